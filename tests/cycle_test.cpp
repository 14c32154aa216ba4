// The main routine end to end through the fake: the cycle, the catch-up wait
// and its switching, and failures inside the cycle.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "run_state.h"

namespace {

const std::string Heading = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r\n";
const LONGLONG Frequency = 1000000;  // 1 µs ticks: 1/2000 s is 500 ticks

using Calls = std::vector<std::string>;

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A cycle without polling: the read, the stamp, one cursor read.
const Calls PlainCycle = {"WaitForSingleObject(event,INFINITE)", "GetDeviceState(16)",
                          "QueryPerformanceCounter", "GetCursorPos"};
// One pass of the wait that does not end it.
const Calls CatchUpPass = {"QueryPerformanceCounter", "Sleep(0)", "GetDeviceState(16)",
                           "ResetEvent(event)", "GetCursorPos"};
// The wait for the next report, where the script ends.
const Calls NextWait = {"WaitForSingleObject(event,INFINITE)"};

// Each line's attributes: the mouse column, the pointer column, the rest.
const std::string Plain = "58x07";
const std::string Red = "18x07 17x47 23x07";
const std::string Green = "18x07 17x27 23x07";

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    Fake.Frequency = Frequency;
    ScriptStartUp(0, {500, 400});
  }

  // Queues one report: its first read, its stamp and the pointer after it.
  static void Report(LONG lX, LONG lY, LONGLONG stamp, POINT cursor) {
    Fake.DeviceReads.push_back({lX, lY});
    Fake.CounterReadings.push_back(stamp);
    Fake.CursorPositions.push_back(cursor);
  }

  // One more pass of the wait: the check stamp, the catch-up read, the pointer.
  static void Pass(LONGLONG check, LONG lX, LONG lY, POINT cursor) {
    Fake.CounterReadings.push_back(check);
    Fake.DeviceReads.push_back({lX, lY});
    Fake.CursorPositions.push_back(cursor);
  }

  // The calls that read input or wait, with their arguments, in order,
  // after start-up.
  static Calls InputCalls() {
    Calls calls;
    bool started = false;
    for (const std::string& entry : Fake.Trace) {
      if (entry == "GetCommandLineA") started = true;
      if (!started) continue;
      for (const char* name : {"WaitForSingleObject", "GetDeviceState", "QueryPerformanceCounter",
                               "GetCursorPos", "Sleep", "ResetEvent"}) {
        if (entry.rfind(std::string(name) + "(", 0) == 0 || entry == name) calls.push_back(entry);
      }
    }
    return calls;
  }

  // The report lines after the heading; a cut line last, if any.
  static std::vector<std::string> Lines() {
    std::string out = Output(FakeOut);
    EXPECT_EQ(out.substr(0, Heading.size()), Heading);
    std::vector<std::string> lines;
    size_t at = Heading.size();
    while (at < out.size()) {
      size_t end = out.find("\r\n", at);
      if (end == std::string::npos) {
        lines.push_back(out.substr(at));
        break;
      }
      lines.push_back(out.substr(at, end + 2 - at));
      at = end + 2;
    }
    return lines;
  }

  // The attributes of each line as runs: Plain, Red or Green when the mouse
  // column and the rest of the line are in 0x07.
  static std::vector<std::string> LineColours() {
    std::vector<WORD> attributes = Attributes(FakeOut);
    std::vector<std::string> colours;
    size_t at = Heading.size();
    for (const std::string& line : Lines()) {
      colours.push_back(AttributeRuns(
          std::vector<WORD>(attributes.begin() + at, attributes.begin() + at + line.size())));
      at += line.size();
    }
    return colours;
  }
};

TEST_F(CycleTest, WithoutCatchUpEachCycleReadsOnceAndReportsItsFirstRead) {
  Fake.CommandLine = "vantrel.exe -nocatchup";
  Report(3, 2, 1000, {502, 401});
  Report(-1, 0, 2000, {504, 401});

  EXPECT_EQ(RunMainRoutine(), -1);
  EXPECT_EQ(InputCalls(), PlainCycle + PlainCycle + NextWait);
  const std::vector<std::string> lines = {
      "3 x 2             2 x 1             ~ 1000 Hz  Off      \r\n",
      "-1 x 0            2 x 0             ~ 1000 Hz  Off      \r\n",
  };
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(LineColours(), (std::vector<std::string>{Green, Red}));
  EXPECT_EQ(Fake.ConsoleAttribute, 0x07);
}

TEST_F(CycleTest, APointerThatAlreadyCaughtUpEndsTheWaitAtOnce) {
  Report(3, -2, 4000, {503, 398});
  EXPECT_EQ(RunMainRoutine(), -1);
  EXPECT_EQ(InputCalls(), PlainCycle + NextWait);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "3 x -2            3 x -2            ~ 250 Hz   Off      \r\n"});
  EXPECT_EQ(RunState.LastCursor.x, 503);
  EXPECT_EQ(RunState.LastCursor.y, 398);
}

TEST_F(CycleTest, CatchUpReadsAddTheirMovementUntilThePointerAgrees) {
  Report(2, 1, 1000, {501, 400});  // the pointer lags behind
  Pass(1100, 0, 0, {501, 401});    // a read with no new movement still resets the event
  Pass(1200, 3, 2, {505, 403});    // a report that came in during the wait
  Report(1, 1, 2000, {506, 404});  // the next cycle measures from the caught-up pointer

  EXPECT_EQ(RunMainRoutine(), -1);
  EXPECT_EQ(InputCalls(), PlainCycle + CatchUpPass + CatchUpPass + PlainCycle + NextWait);
  const std::vector<std::string> lines = {
      "5 x 3             5 x 3             ~ 1000 Hz  Off      \r\n",
      "1 x 1             1 x 1             ~ 1000 Hz  Off      \r\n",
  };
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(LineColours(), (std::vector<std::string>{Plain, Plain}));
}

TEST_F(CycleTest, TheWaitEndsOnceMoreThanHalfAMillisecondHasPassed) {
  struct TimeCase {
    std::vector<LONGLONG> checks;  // check stamps; the last one ends the wait
    int passes;                    // passes that read the device again
  };
  const TimeCase cases[] = {
      {{1501}, 0},              // time already up at the first test
      {{1100, 1300, 1501}, 2},  // up after several passes
      {{1500, 1501}, 1},        // exactly 1/2000 s goes on for one more pass
      {{999, 1501}, 1},         // a check stamp before the cycle's: a negative time, not up
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE("first check " + std::to_string(c.checks[0]) + ", passes " +
                 std::to_string(c.passes));
    SetUp();
    Report(4, 0, 1000, {502, 400});
    for (int i = 0; i < c.passes; ++i) Pass(c.checks[i], 1, 0, {503 + i, 400});
    Fake.CounterReadings.push_back(c.checks.back());

    EXPECT_EQ(RunMainRoutine(), -1);
    Calls expected = PlainCycle;
    for (int i = 0; i < c.passes; ++i) expected = expected + CatchUpPass;
    expected = expected + Calls{"QueryPerformanceCounter"} + NextWait;
    EXPECT_EQ(InputCalls(), expected);

    // Unequal: the raw sum and the pointer's own movement, in green.
    std::string mouse = std::to_string(4 + c.passes) + " x 0";
    std::string pointer = std::to_string(2 + c.passes) + " x 0";
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].substr(0, 35), (mouse + std::string(18 - mouse.size(), ' ')) +
                                            (pointer + std::string(17 - pointer.size(), ' ')));
    EXPECT_EQ(LineColours(), std::vector<std::string>{Green});
    EXPECT_EQ(RunState.CycleStamp.QuadPart, 1000);  // the wait never moves the stamp
  }
}

TEST_F(CycleTest, AnElapsedTimeThatWouldOverflowWrapsInsteadOfFailing) {
  // (2^62 ticks) x 2000 wraps to 0 in 64 bits, which is not "time up".
  Report(4, 0, 0, {502, 400});
  Pass(LONGLONG(1) << 62, 2, 0, {506, 400});
  EXPECT_EQ(RunMainRoutine(), -1);
  EXPECT_EQ(InputCalls(), PlainCycle + CatchUpPass + NextWait);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "6 x 0             6 x 0             ~ 0 Hz     Off      \r\n"});
}

TEST_F(CycleTest, ThreeUnequalCyclesSwitchTheWaitOffAndThreeEqualOnesBackOn) {
  // Three cycles whose pointer runs ahead and whose time is up at once.
  LONG x = 500;
  LONGLONG t = 0;
  for (int i = 0; i < 3; ++i) {
    Report(1, 0, t += 10000, {x += 2, 400});
    Fake.CounterReadings.push_back(t + 501);
  }
  // The wait is off now: no poll although these cycles are unequal too...
  Report(1, 0, t += 10000, {x += 2, 400});
  // ...then three equal cycles...
  for (int i = 0; i < 3; ++i) Report(1, 0, t += 10000, {x += 1, 400});
  // ...and the wait is on again for an unequal one.
  Report(1, 0, t += 10000, {x += 3, 400});
  Fake.CounterReadings.push_back(t + 501);

  EXPECT_EQ(RunMainRoutine(), -1);
  Calls timedOut = PlainCycle + Calls{"QueryPerformanceCounter"};
  EXPECT_EQ(InputCalls(), timedOut + timedOut + timedOut + PlainCycle + PlainCycle + PlainCycle +
                              PlainCycle + timedOut + NextWait);
  EXPECT_EQ(LineColours(),
            (std::vector<std::string>{Red, Red, Red, Red, Plain, Plain, Plain, Red}));
  EXPECT_TRUE(RunState.CatchUpActive);
}

struct CycleFailure {
  const char* service;
  int call;
  const char* message;
};

TEST_F(CycleTest, AFailureInTheCycleStopsItBeforeItWritesAnything) {
  // Calls counted from the start of the run: start-up reads the counter and
  // the pointer once each; one good cycle with a pass comes first.
  const CycleFailure failures[] = {
      {"GetDeviceState", 3, "ERROR: DirectInput.GetDeviceState"},        // next cycle's first read
      {"GetDeviceState", 4, "ERROR: DirectInput.GetDeviceState"},        // its catch-up read
      {"QueryPerformanceCounter", 4, "ERROR: QueryPerformanceCounter"},  // its stamp
      {"QueryPerformanceCounter", 5, "ERROR: QueryPerformanceCounter"},  // its check
      {"GetCursorPos", 4, "ERROR: GetCursorPos"},                        // its first cursor read
      {"GetCursorPos", 5, "ERROR: GetCursorPos"},                        // in the wait
  };
  for (const CycleFailure& f : failures) {
    SCOPED_TRACE(std::string(f.service) + " call " + std::to_string(f.call));
    SetUp();
    Report(2, 0, 1000, {501, 400});
    Pass(1100, 1, 0, {503, 400});
    Report(2, 0, 2000, {504, 400});
    Pass(2100, 1, 0, {506, 400});
    Report(1, 0, 3000, {507, 400});
    Fake.FailAt[f.service] = f.call;

    EXPECT_EQ(RunMainRoutine(), 1);
    EXPECT_EQ(Output(FakeOut),
              Heading + "3 x 0             3 x 0             ~ 1000 Hz  Off      \r\n" + f.message);
    std::vector<WORD> attributes = Attributes(FakeOut);
    EXPECT_EQ(std::vector<WORD>(attributes.end() - std::string(f.message).size(), attributes.end()),
              std::vector<WORD>(std::string(f.message).size(), 0x0C));
    EXPECT_EQ(Fake.ConsoleAttribute, 0x07);
    EXPECT_EQ(Fake.DeviceReleases, 1);
    EXPECT_EQ(Fake.DeviceReferences, 0);
  }
}

TEST_F(CycleTest, ADeviceReadWithASuccessCodeOtherThanZeroStillStops) {
  Fake.DeviceReads.push_back({0, 0, 1 /* S_FALSE */});
  EXPECT_EQ(RunMainRoutine(), 1);
  EXPECT_EQ(Output(FakeOut), Heading + "ERROR: DirectInput.GetDeviceState");
}

TEST_F(CycleTest, ARedirectedOutputGetsPlainLinesAndTheConsoleTheFooterAlone) {
  Fake.OutIsConsole = false;
  Fake.MouseParams = {6, 10, 1};
  Report(2, 0, 1000, {503, 400});
  Fake.CounterReadings.push_back(1600);  // time up at the first test
  EXPECT_EQ(RunMainRoutine(), -1);
  EXPECT_EQ(Output(FakeOut),
            Heading + "2 x 0             3 x 0             ~ 1000 Hz  ON      \r\n");
  for (WORD attribute : Attributes(FakeOut)) EXPECT_EQ(attribute, NoAttribute);
  EXPECT_EQ(Output(FakeErr), "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r");
}

}  // namespace
