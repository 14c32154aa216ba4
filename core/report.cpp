#include "report.h"

#include "colours.h"
#include "run_state.h"

const char ColumnHeading[] = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r\n";
static_assert(sizeof(ColumnHeading) - 1 == ColumnHeadingLength, "heading is 56 bytes");

namespace {

// The footer is the heading itself: its first 46 bytes, then the label with
// the CR of the heading's CR LF.
const DWORD FooterTextLength = 46;
const DWORD FooterLabelLength = 9;

const char MovementSeparator[] = " x ";
const char MouseFill[] = "             ";
const char PointerFill[] = "            ";
const char RateLead[] = " ~ ";
const char RateTail[] = " Hz    ";
const char AccelOn[] = " ON ";
const char LevelLead[] = " (";
const char LevelTail[] = ") ";
const char AccelOff[] = " Off ";
const char LineEnd[] = "     \r\n";
static_assert(sizeof(MouseFill) - 1 == 13 && sizeof(PointerFill) - 1 == 12, "column fills");
static_assert(sizeof(RateTail) - 1 == 7 && sizeof(LineEnd) - 1 == 7, "rate tail, line end");

const DWORD MouseColumnWidth = 18;
const DWORD PointerColumnWidth = 17;
const DWORD RateWidth = 11;
const DWORD LevelWidth = 5;

// Longest join: two 11-byte numbers, " x " and the 13-byte fill.
const int JoinCapacity = 40;

template <int N>
char* Append(char* at, const char (&text)[N]) {
  for (int i = 0; i < N - 1; ++i) *at++ = text[i];
  return at;
}

char* AppendDecimal(char* at, LONG value) { return at + FormatDecimal(value, at); }

// Every field is its own write. A fixed-width field writes its width from
// the start of its join: the join cut to the width, or left-aligned in it,
// since every join ends in enough blanks to fill the width.
void WriteOut(const char* text, DWORD length) {
  (void)WriteFile(RunState.OutHandle, text, length, &RunState.WrittenCount, NULL);
}

// Mouse and pointer columns: both numbers, " x " between them, then the fill.
template <int N>
void WriteMovementField(LONG first, LONG second, const char (&fill)[N], DWORD width) {
  char join[JoinCapacity];
  char* at = AppendDecimal(join, first);
  at = Append(at, MovementSeparator);
  at = AppendDecimal(at, second);
  Append(at, fill);
  WriteOut(join, width);
}

}  // namespace

int FormatDecimal(LONG value, char* text) {
  char digits[11];
  int start = sizeof(digits);
  ULONG magnitude = value < 0 ? 0u - (ULONG)value : (ULONG)value;
  do {
    digits[--start] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  int length = (int)sizeof(digits) - start;
  for (int i = 0; i < length; ++i) text[i] = digits[start + i];
  return length;
}

LONG ComputeRateHz(LONGLONG frequency, LONGLONG interval) {
  // The counter is monotonic, so an empty interval only comes from two reads
  // in the same tick; show 0 rather than divide by zero.
  if (interval == 0) return 0;
  long double quotient = (long double)frequency / (long double)interval;
  // Only the most negative frequency over -1 reaches 2^63, past the 64-bit
  // range; its low 32 bits are 0.
  if (quotient >= 0x1p63L) return 0;
  // Round to nearest, ties to even, without depending on the FPU's mode.
  // Both the truncation and the remainder are exact.
  LONGLONG whole = (LONGLONG)quotient;
  long double remainder = quotient - (long double)whole;
  if (remainder > 0.5L || (remainder == 0.5L && (whole & 1) != 0)) {
    ++whole;
  } else if (remainder < -0.5L || (remainder == -0.5L && (whole & 1) != 0)) {
    --whole;
  }
  return (LONG)(ULONG)(ULONGLONG)whole;
}

void WriteMouseColumn() {
  WriteMovementField(RunState.MouseState.lX, RunState.MouseState.lY, MouseFill, MouseColumnWidth);
}

void FinishReportLine() {
  WriteMovementField(RunState.PointerMove.dx, RunState.PointerMove.dy, PointerFill,
                     PointerColumnWidth);
  (void)SetConsoleTextAttribute(RunState.OutHandle, NormalAttribute);

  RunState.RateHz = ComputeRateHz(
      RunState.CounterFrequency.QuadPart,
      (LONGLONG)((ULONGLONG)RunState.CycleStamp.QuadPart - (ULONGLONG)RunState.LastStamp.QuadPart));
  RunState.LastStamp = RunState.CycleStamp;
  char join[JoinCapacity];
  char* at = Append(join, RateLead);
  at = AppendDecimal(at, RunState.RateHz);
  Append(at, RateTail);
  WriteOut(join, RateWidth);

  (void)SystemParametersInfoA(SPI_GETMOUSE, 0, RunState.MouseParams, 0);
  INT acceleration = RunState.MouseParams[2];
  if (acceleration > 0) {
    RunState.AccelSeen = true;
    (void)SetConsoleTextAttribute(RunState.OutHandle, HighlightAttribute);
    WriteOut(AccelOn, sizeof(AccelOn) - 1);
    if (acceleration > 1) {
      at = Append(join, LevelLead);
      at = AppendDecimal(at, acceleration);
      Append(at, LevelTail);
      WriteOut(join, LevelWidth);
    }
    (void)SetConsoleTextAttribute(RunState.OutHandle, NormalAttribute);
  } else {
    WriteOut(AccelOff, sizeof(AccelOff) - 1);
  }
  WriteOut(LineEnd, sizeof(LineEnd) - 1);
  WriteFooter();
}

void WriteFooter() {
  (void)WriteConsoleA(RunState.ErrHandle, ColumnHeading, FooterTextLength, &RunState.WrittenCount,
                      NULL);
  if (RunState.AccelSeen) (void)SetConsoleTextAttribute(RunState.ErrHandle, HighlightAttribute);
  (void)WriteConsoleA(RunState.ErrHandle, ColumnHeading + FooterTextLength, FooterLabelLength,
                      &RunState.WrittenCount, NULL);
  (void)SetConsoleTextAttribute(RunState.ErrHandle, NormalAttribute);
}
