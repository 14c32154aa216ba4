// The floor of bench/wine-throughput: the program's cycle with everything
// but its reads taken out. Through the same platform seam and the same
// device code it waits for the mouse's event, reads the device, reads the
// counter and the cursor, and writes nothing, so its cycles per second are
// the most that Wine's input lets any reader of this kind reach. The program's
// own rate as a share of it says what the program's output costs.
//
// Once the device is acquired it writes "ready" (the runner's cue to start
// moving the pointer). It counts its cycles in memory and, once no report
// has come for two
// seconds after the first, writes one line and exits:
//   cycles N sum_dx X sum_dy Y first_stamp T0 last_stamp T1 frequency F
// (stamps of the counter after the first and the last read). Exit code 1
// when the device cannot be opened.
#include "platform.h"

#include "mouse_device.h"
#include "run_state.h"

namespace {

const DWORD QuietMilliseconds = 2000;
const char ReadyText[] = "ready\r\n";

char* AppendText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

char* AppendDecimal(char* at, long long value) {
  char digits[24];
  int count = 0;
  unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : value;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *at++ = '-';
  while (count > 0) *at++ = digits[--count];
  return at;
}

}  // namespace

extern "C" void mainCRTStartup() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!OpenMouseDevice() || AcquireMouseDevice() != DI_OK) ExitProcess(1);
  (void)QueryPerformanceFrequency(&RunState.CounterFrequency);
  DWORD written = 0;
  (void)WriteFile(out, ReadyText, sizeof(ReadyText) - 1, &written, NULL);

  long long cycles = 0;
  long long sumDx = 0;
  long long sumDy = 0;
  LARGE_INTEGER first = {};
  for (;;) {
    DWORD wait = cycles == 0 ? INFINITE : QuietMilliseconds;
    if (WaitForSingleObject(RunState.DataEvent, wait) != WAIT_OBJECT_0) break;
    if (ReadMouseState(&RunState.MouseState) != DI_OK) continue;
    (void)QueryPerformanceCounter(&RunState.CycleStamp);
    (void)GetCursorPos(&RunState.Cursor);
    if (cycles == 0) first = RunState.CycleStamp;
    ++cycles;
    sumDx += RunState.MouseState.lX;
    sumDy += RunState.MouseState.lY;
  }

  char line[256];
  char* at = AppendText(line, "cycles ");
  at = AppendDecimal(at, cycles);
  at = AppendText(at, " sum_dx ");
  at = AppendDecimal(at, sumDx);
  at = AppendText(at, " sum_dy ");
  at = AppendDecimal(at, sumDy);
  at = AppendText(at, " first_stamp ");
  at = AppendDecimal(at, first.QuadPart);
  at = AppendText(at, " last_stamp ");
  at = AppendDecimal(at, RunState.CycleStamp.QuadPart);
  at = AppendText(at, " frequency ");
  at = AppendDecimal(at, RunState.CounterFrequency.QuadPart);
  at = AppendText(at, "\r\n");
  (void)WriteFile(out, line, (DWORD)(at - line), &written, NULL);
  ReleaseMouseDevice();
  ExitProcess(0);
}
