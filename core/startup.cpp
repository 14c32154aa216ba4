#include "startup.h"

#include "colours.h"
#include "mouse_device.h"
#include "report.h"
#include "run_state.h"

namespace {

const char NoCatchUpOption[] = "-nocatchup";
const int NoCatchUpLength = sizeof(NoCatchUpOption) - 1;

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

DWORD TextLength(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // namespace

void WriteStartupHeading() {
  (void)SetConsoleTextAttribute(RunState.OutHandle, NormalAttribute);
  (void)WriteFile(RunState.OutHandle, ColumnHeading, ColumnHeadingLength, &RunState.WrittenCount,
                  NULL);
}

// The command line is cut here, not by the C runtime: its argv treats
// backslashes and doubled quotes differently. Quotes toggle and are dropped,
// two quotes in a row are dropped without toggling, bytes 1 to 32 separate
// outside quotes, and the first token is the program's own name.
bool HoldsNoCatchUpOption(const char* commandLine) {
  const unsigned char* at = (const unsigned char*)commandLine;
  bool found = false;
  for (int token = 0;; ++token) {
    while (IsSeparator(*at)) ++at;
    if (*at == '\0') break;

    bool quoted = false;
    int length = 0;
    bool matches = true;
    for (;;) {
      unsigned char c = *at;
      if (c == '\0' || (!quoted && IsSeparator(c))) break;
      ++at;
      if (c == '"') {
        if (*at == '"') {
          ++at;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + 0x20);
      if (length >= NoCatchUpLength || c != (unsigned char)NoCatchUpOption[length]) matches = false;
      ++length;
    }
    if (token > 0 && matches && length == NoCatchUpLength) found = true;
  }
  return found;
}

void FatalError(const char* message) {
  (void)SetConsoleTextAttribute(RunState.OutHandle, ErrorAttribute);
  (void)WriteFile(RunState.OutHandle, message, TextLength(message), &RunState.WrittenCount, NULL);
  (void)SetConsoleTextAttribute(RunState.OutHandle, NormalAttribute);
  ReleaseMouseDevice();
  ExitProcess(1);
}

void StartUp() {
  (void)SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  (void)SetConsoleTitleA("Vantrel");

  RunState.OutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (RunState.OutHandle == INVALID_HANDLE_VALUE) FatalError("ERROR: GetStdHandle");
  RunState.ErrHandle = GetStdHandle(STD_ERROR_HANDLE);
  if (RunState.ErrHandle == INVALID_HANDLE_VALUE) FatalError("ERROR: GetErrHandle");

  // Processed output alone: wrapping off, so a report row never spills
  // onto the footer's row.
  (void)SetConsoleMode(RunState.OutHandle, ENABLE_PROCESSED_OUTPUT);
  (void)SetConsoleMode(RunState.ErrHandle, ENABLE_PROCESSED_OUTPUT);

  if (!OpenMouseDevice()) FatalError("ERROR: DirectInputCreate");
  if (!QueryPerformanceFrequency(&RunState.CounterFrequency))
    FatalError("ERROR: QueryPerformanceFrequency");
  if (!QueryPerformanceCounter(&RunState.LastStamp)) FatalError("ERROR: QueryPerformanceCounter");
  if (AcquireMouseDevice() != DI_OK) FatalError("ERROR: DirectInput.Acquire");
  if (!GetCursorPos(&RunState.LastCursor)) FatalError("ERROR: GetCursorPos");

  WriteStartupHeading();

  RunState.AccelSeen = false;
  RunState.CatchUpAllowed = true;
  if (HoldsNoCatchUpOption(GetCommandLineA())) RunState.CatchUpAllowed = false;

  RunState.CatchUpActive = RunState.CatchUpAllowed;
  RunState.MismatchRun = 0;
  RunState.EqualRun = 0;
  RunState.PrevMatchSign = 0;
}
