#include "cycle_scenarios.h"

#include "run_state.h"
#include "startup.h"

void StartScenario(CycleScenario scenario) {
  NullPlatform.CounterFrequency = 10000000;
  NullPlatform.Acceleration = 0;
  NullPlatform.CommandLine = "vantrel";
  if (scenario == CaughtUpAtOnce) {
    NullPlatform.CounterStep = 10000;  // 1000 Hz
    NullPlatform.CursorScale = 1;
  } else {
    // 1/10 of the half millisecond per counter read: the test passes at
    // exactly 5000 ticks and ends the wait at the sixth check.
    NullPlatform.CounterStep = 1000;
    NullPlatform.CursorScale = 2;
  }
  StartUp();
}

void PrepareCycle(CycleScenario scenario) {
  if (scenario == TimesOut) {
    RunState.CatchUpActive = true;
    RunState.MismatchRun = 0;
  }
}

CycleFigures ExpectedFigures(CycleScenario scenario) {
  // Both lines are 58 bytes (acceleration off) and both footers 46 + 9.
  if (scenario == CaughtUpAtOnce) {
    // Wait, read, counter, cursor; five writes, one attribute, the mouse
    // parameters; two footer writes and one attribute.
    return {14, 1, 58, 55};
  }
  // As above, plus five catch-up passes (counter check, Sleep, read, reset
  // and the next cursor read), the check that ends the wait, and the
  // pointer column's colour.
  return {14 + 5 * 5 + 1 + 1, 6, 58, 55};
}

CycleFigures CurrentFigures() {
  return {NullPlatform.Calls, NullPlatform.DeviceReads, NullPlatform.OutBytes,
          NullPlatform.ErrBytes};
}

const char* CheckFigures(CycleScenario scenario, const CycleFigures& before, ULONGLONG cycles) {
  CycleFigures expected = ExpectedFigures(scenario);
  CycleFigures now = CurrentFigures();
  if (now.Calls - before.Calls != expected.Calls * cycles) return "platform calls per cycle";
  if (now.DeviceReads - before.DeviceReads != expected.DeviceReads * cycles)
    return "device reads per cycle";
  if (now.OutBytes - before.OutBytes != expected.OutBytes * cycles) return "bytes per report line";
  if (now.ErrBytes - before.ErrBytes != expected.ErrBytes * cycles) return "bytes per footer";
  return nullptr;
}

namespace {

const char MouseColumn[] = "3 x -1             ";
const char PointerColumn[] = "3 x -1            ";
const char Rate[] = " ~ 1000 Hz ";
const char AccelOff[] = " Off ";
const char LineEnd[] = "     \r\n";
const char FooterText[] = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY ";
const char FooterLabel[] = " EnPtPr \r";
static_assert(sizeof(FooterText) - 1 == 46 && sizeof(FooterLabel) - 1 == 9, "footer");

}  // namespace

void RunCycleCallsAlone() {
  HANDLE out = RunState.OutHandle;
  HANDLE err = RunState.ErrHandle;
  DWORD* written = &RunState.WrittenCount;
  (void)WaitForSingleObject(RunState.DataEvent, INFINITE);
  (void)RunState.MouseDevice->GetDeviceState(sizeof(DIMOUSESTATE), &RunState.MouseState);
  (void)QueryPerformanceCounter(&RunState.CycleStamp);
  (void)GetCursorPos(&RunState.Cursor);
  (void)WriteFile(out, MouseColumn, 18, written, NULL);
  (void)WriteFile(out, PointerColumn, 17, written, NULL);
  (void)SetConsoleTextAttribute(out, 0x07);
  (void)WriteFile(out, Rate, 11, written, NULL);
  (void)SystemParametersInfoA(SPI_GETMOUSE, 0, RunState.MouseParams, 0);
  (void)WriteFile(out, AccelOff, 5, written, NULL);
  (void)WriteFile(out, LineEnd, 7, written, NULL);
  (void)WriteConsoleA(err, FooterText, 46, written, NULL);
  (void)WriteConsoleA(err, FooterLabel, 9, written, NULL);
  (void)SetConsoleTextAttribute(err, 0x07);
}
