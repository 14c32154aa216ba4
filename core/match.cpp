#include "match.h"

#include "colours.h"
#include "run_state.h"

namespace {

const LONG LongMaximum = 0x7FFFFFFF;

// Squares of 32-bit values fit 62 bits, so the sum of two is exact unsigned.
ULONGLONG SquaredLength(LONG x, LONG y) {
  LONGLONG wideX = x;
  LONGLONG wideY = y;
  return (ULONGLONG)(wideX * wideX) + (ULONGLONG)(wideY * wideY);
}

// The runs only ask "3 or more"; stopping at the range's end keeps the
// answer right for ever instead of overflowing.
LONG RunStep(LONG run, LONG step) {
  if (step > 0) return run == LongMaximum ? run : run + 1;
  return run == -LongMaximum ? run : run - 1;
}

}  // namespace

void ClassifyMatch() {
  const DIMOUSESTATE& mouse = RunState.MouseState;
  const PointerMovement& pointer = RunState.PointerMove;

  if (mouse.lX == pointer.dx && mouse.lY == pointer.dy) {
    RunState.MatchSign = 0;
    if (RunState.PrevMatchSign != 0) RunState.EqualRun = 0;
    RunState.EqualRun = RunStep(RunState.EqualRun, 1);
    if (RunState.EqualRun >= 3) {
      RunState.CatchUpActive = RunState.CatchUpAllowed;
      RunState.MismatchRun = 0;
    }
  } else {
    if (SquaredLength(pointer.dx, pointer.dy) > SquaredLength(mouse.lX, mouse.lY)) {
      RunState.MatchSign = 1;
      (void)SetConsoleTextAttribute(RunState.OutHandle, PointerFartherAttribute);
    } else {
      RunState.MatchSign = -1;
      (void)SetConsoleTextAttribute(RunState.OutHandle, OtherwiseUnequalAttribute);
    }
    if ((RunState.MatchSign > 0) != (RunState.MismatchRun > 0)) RunState.MismatchRun = 0;
    RunState.MismatchRun = RunStep(RunState.MismatchRun, RunState.MatchSign);
    if (RunState.MismatchRun >= 3 || RunState.MismatchRun <= -3) RunState.CatchUpActive = false;
  }
  RunState.PrevMatchSign = RunState.MatchSign;
}
