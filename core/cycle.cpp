/*
 * Turns each mouse report into one printed line comparing raw and pointer movement. The steps pass
 * data only through RunState: reading and waiting settle MouseState, CycleStamp and PointerMove,
 * which classifying and printing then use. StartUp must come first, as it sets the LastCursor and
 * LastStamp that the first cycle measures from.
 */
#include "cycle.h"

#include "match.h"
#include "mouse_device.h"
#include "report.h"
#include "run_state.h"
#include "startup.h"

void MainRoutine() {
  StartUp();
  for (;;) RunCycle();
}

void RunCycle() {
  (void)WaitForSingleObject(RunState.DataEvent, INFINITE);
  if (ReadMouseState(&RunState.MouseState) != DI_OK)
    FatalError("ERROR: DirectInput.GetDeviceState");
  if (!QueryPerformanceCounter(&RunState.CycleStamp)) FatalError("ERROR: QueryPerformanceCounter");
  WaitForCatchUp();
  RunState.LastCursor = RunState.Cursor;
  WriteMouseColumn();
  // Must run between the two columns: on a mismatch it sets the colour the pointer column is
  // written in.
  ClassifyMatch();
  FinishReportLine();
}

void WaitForCatchUp() {
  for (;;) {
    if (!GetCursorPos(&RunState.Cursor)) FatalError("ERROR: GetCursorPos");
    RunState.PointerMove.dx = WrappingSubtract(RunState.Cursor.x, RunState.LastCursor.x);
    RunState.PointerMove.dy = WrappingSubtract(RunState.Cursor.y, RunState.LastCursor.y);
    if (!RunState.CatchUpAllowed || !RunState.CatchUpActive) return;
    if (RunState.MouseState.lX == RunState.PointerMove.dx &&
        RunState.MouseState.lY == RunState.PointerMove.dy)
      return;

    if (!QueryPerformanceCounter(&RunState.CheckStamp))
      FatalError("ERROR: QueryPerformanceCounter");
    // More than 1/2000 s since CycleStamp, tested by multiplying, never
    // dividing; the product wraps rather than overflowing.
    ULONGLONG elapsed =
        (ULONGLONG)RunState.CheckStamp.QuadPart - (ULONGLONG)RunState.CycleStamp.QuadPart;
    // At 10 MHz, 5000 ticks give exactly 10,000,000 and polling goes on; 5001 end it.
    if ((LONGLONG)(elapsed * 2000u) > RunState.CounterFrequency.QuadPart) return;

    Sleep(0);
    if (ReadMouseState(&RunState.CatchUpState) != DI_OK)
      FatalError("ERROR: DirectInput.GetDeviceState");
    // A report signalled during the wait has just been read into this cycle.
    (void)ResetEvent(RunState.DataEvent);
    // Reads are relative, so they add up; LastCursor stays fixed meanwhile, so both movements keep
    // growing from the cycle's start.
    RunState.MouseState.lX = WrappingAdd(RunState.MouseState.lX, RunState.CatchUpState.lX);
    RunState.MouseState.lY = WrappingAdd(RunState.MouseState.lY, RunState.CatchUpState.lY);
  }
}
