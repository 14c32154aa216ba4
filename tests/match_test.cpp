// Classification of a cycle and the catch-up switch, through sequences.
#include <climits>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "match.h"
#include "run_state.h"

namespace {

// Both moves go into the global RunState before ClassifyMatch reads them. The run counters and the
// catch-up flag stay there between calls, so calling this repeatedly plays a sequence of cycles.
void Classify(LONG lX, LONG lY, LONG dx, LONG dy) {
  RunState.MouseState.lX = lX;
  RunState.MouseState.lY = lY;
  RunState.PointerMove.dx = dx;
  RunState.PointerMove.dy = dy;
  ClassifyMatch();
}

// A cycle of the wanted class: equal, pointer farther, or otherwise unequal.
void ClassifyAs(int sign) {
  // The squared lengths decide between the two unequal classes: 4 against 9 gives 1, 9 against 4
  // gives -1.
  if (sign == 0) Classify(2, -1, 2, -1);
  if (sign > 0) Classify(2, 0, 3, 0);
  if (sign < 0) Classify(3, 0, 2, 0);
}

// ResetFake empties RunState, so the assignments have to follow it. Catch-up starts out active
// exactly when it is allowed.
void StartRunState(bool catchUpAllowed) {
  ResetFake();
  RunState.OutHandle = FakeOut;
  RunState.CatchUpAllowed = catchUpAllowed;
  RunState.CatchUpActive = catchUpAllowed;
}

// The lists run in parallel, one entry per cycle. A positive mismatchRun counts cycles with the
// pointer farther, a negative one the otherwise unequal cycles.
struct SequenceCase {
  bool catchUpAllowed;
  std::vector<int> signs;
  std::vector<LONG> mismatchRun;
  std::vector<LONG> equalRun;  // empty: not checked
  std::string active;          // '1' on, '0' off, after each cycle
};

// In the first case the third mismatch brings the run to 3 and switches catch-up off. The equal
// cycles leave that 3 standing until the third of them clears it and switches catch-up on again.
// Fewer equal cycles do not break a run (-1, -1, 0, -1 still reaches -3), while a mismatch of the
// other sign restarts it at 1 or -1. EqualRun keeps its value through mismatches and restarts at 1
// on the next equal cycle.
const SequenceCase SequenceCases[] = {
    {true, {1, 1, 1, 0, 0, 0}, {1, 2, 3, 3, 3, 0}, {0, 0, 0, 1, 2, 3}, "110001"},
    {true, {-1, -1, 1, 1, 1}, {-1, -2, 1, 2, 3}, {}, "11110"},
    {true, {1, 0, 1, 0, 1}, {1, 1, 2, 2, 3}, {0, 1, 1, 1, 1}, "11110"},
    {true, {-1, -1, 0, -1}, {-1, -2, -2, -3}, {0, 0, 1, 1}, "1110"},
    {true, {1, 1, 0, 0, 0, 1, 1}, {1, 2, 2, 2, 0, 1, 2}, {0, 0, 1, 2, 3, 3, 3}, "1111111"},
    {true, {1, 1, 1, -1, 0, 0, 0}, {1, 2, 3, -1, -1, -1, 0}, {}, "1100001"},
    {true,
     {1, 1, 1, 0, 0, 1, 0, 0, 0},
     {1, 2, 3, 3, 3, 4, 4, 4, 0},
     {0, 0, 0, 1, 2, 2, 1, 2, 3},
     "110000001"},
    {false, {0, 0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 2, 3, 3, 3, 0}, {}, "000000000"},
    {true,
     {0, 0, 0, 0, -1, -1, -1, -1, 0},
     {0, 0, 0, 0, -1, -2, -3, -4, -4},
     {1, 2, 3, 4, 4, 4, 4, 4, 1},
     "111111000"},
};

TEST(MatchTest, RunCountersAndCatchUpFollowTheSequenceOfClasses) {
  for (const SequenceCase& c : SequenceCases) {
    StartRunState(c.catchUpAllowed);
    for (size_t i = 0; i < c.signs.size(); ++i) {
      SCOPED_TRACE("case of " + std::to_string(c.signs.size()) + " cycles starting " + c.active +
                   ", cycle " + std::to_string(i + 1));
      ClassifyAs(c.signs[i]);
      EXPECT_EQ(RunState.MatchSign, c.signs[i]);
      EXPECT_EQ(RunState.PrevMatchSign, c.signs[i]);
      EXPECT_EQ(RunState.MismatchRun, c.mismatchRun[i]);
      if (!c.equalRun.empty()) {
        EXPECT_EQ(RunState.EqualRun, c.equalRun[i]);
      }
      EXPECT_EQ(RunState.CatchUpActive, c.active[i] == '1');
    }
  }
}

struct ClassCase {
  LONG lX, lY, dx, dy;
  LONG sign;
  const char* attributeCall;  // nullptr: none
};

// In the third row 25 equals 9 + 16, so equal length alone does not make a cycle equal. With both
// parts INT_MIN the squared length is 2^63, one more than a signed 64-bit integer holds.
const ClassCase ClassCases[] = {
    {2, 0, 3, 0, 1, "SetConsoleTextAttribute(out,0x47)"},
    {3, 0, 2, 0, -1, "SetConsoleTextAttribute(out,0x27)"},
    {5, 0, 3, 4, -1, "SetConsoleTextAttribute(out,0x27)"},  // same length, other direction
    {1, 0, -1, 0, -1, "SetConsoleTextAttribute(out,0x27)"},
    {0, 0, 1, 0, 1, "SetConsoleTextAttribute(out,0x47)"},
    {-4, 3, -4, 3, 0, nullptr},
    {0, 0, 0, 0, 0, nullptr},
    // Squared lengths past 32 bits are still compared exactly.
    {46341, 0, 46340, 0, -1, "SetConsoleTextAttribute(out,0x27)"},
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1, "SetConsoleTextAttribute(out,0x27)"},
    {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 1, "SetConsoleTextAttribute(out,0x47)"},
    {INT_MIN, 0, 0, INT_MIN, -1, "SetConsoleTextAttribute(out,0x27)"},
};

TEST(MatchTest, ClassifiesSingleCyclesAndColoursThePointerColumn) {
  for (const ClassCase& c : ClassCases) {
    SCOPED_TRACE(testing::Message()
                 << "raw " << c.lX << "," << c.lY << " pointer " << c.dx << "," << c.dy);
    StartRunState(true);
    Classify(c.lX, c.lY, c.dx, c.dy);
    EXPECT_EQ(RunState.MatchSign, c.sign);
    // An equal cycle must leave the attribute alone, and the whole trace is compared, so any other
    // service call would fail the test too.
    if (c.attributeCall == nullptr) {
      EXPECT_TRUE(Fake.Trace.empty());
    } else {
      EXPECT_EQ(Fake.Trace, std::vector<std::string>{c.attributeCall});
    }
  }
}

TEST(MatchTest, LongRunsStayDefinedAndKeepTheirMeaning) {
  StartRunState(true);
  // One more plain increment would overflow a signed integer. The previous sign is 0 after the
  // reset, so the run has to go on, and a restart at 1 would fail the check.
  RunState.EqualRun = INT_MAX;
  ClassifyAs(0);
  EXPECT_GE(RunState.EqualRun, 3);
  EXPECT_TRUE(RunState.CatchUpActive);

  RunState.MismatchRun = INT_MAX;
  RunState.PrevMatchSign = 1;
  ClassifyAs(1);
  EXPECT_EQ(RunState.MismatchRun, INT_MAX);
  EXPECT_FALSE(RunState.CatchUpActive);

  // PrevMatchSign is still 1 from the call above, yet the negative run must continue: its own sign
  // counts, not the class of the previous cycle. The bound accepts a run that stops here or takes
  // one more step to INT_MIN.
  RunState.MismatchRun = -INT_MAX;
  ClassifyAs(-1);
  EXPECT_LE(RunState.MismatchRun, -3);
  EXPECT_FALSE(RunState.CatchUpActive);
}

}  // namespace
