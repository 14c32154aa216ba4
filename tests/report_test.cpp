// The report line and the footer, byte by byte with their attributes.
#include <climits>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "match.h"
#include "report.h"
#include "run_state.h"

namespace {

// The footer is 46 + 9 = 55 bytes, in two parts because only the label can be highlighted. It ends
// in a carriage return without a line feed, so the cursor goes back to the start and the next
// report line overwrites the footer.
const std::string FooterText = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY ";
const std::string FooterLabel = " EnPtPr \r";

std::string Text(LONG value) {
  // Eleven characters are exactly enough for "-2147483648" and leave no room for a terminating
  // NUL, so the string is built from the returned length.
  char text[11];
  return std::string(text, FormatDecimal(value, text));
}

TEST(FormatDecimalTest, WritesTheDigitsWithASignForNegatives) {
  const std::pair<LONG, const char*> cases[] = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {10, "10"},
      {-10, "-10"},
      {123456, "123456"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Text(value), text) << value;
}

TEST(RateTest, DividesAndRoundsHalvesToEven) {
  struct RateCase {
    LONGLONG frequency;
    LONGLONG interval;
    LONG rate;
  };
  // Only the low 32 bits of the rounded quotient are kept: 0x300000005 gives 5, and LLONG_MAX,
  // whose low half is all ones, gives -1. LLONG_MIN / -1 is 2^63, which does not fit a signed
  // 64-bit integer and has a low half of zero.
  const RateCase cases[] = {
      {10, 4, 2},   // 2.5
      {7, 2, 4},    // 3.5
      {10, 20, 0},  // 0.5
      {3, 2, 2},    // 1.5
      {10, 1, 10},
      {1000, 2000, 0},  // a first cycle exactly two seconds after start-up
      {1000, 3000, 0},
      {10000000, 10001, 1000},
      {10000000, 9999, 1000},
      {3579545, 3579, 1000},  // 1000.1
      {10, 0, 0},             // an empty interval: no division
      {10, -4, -2},           // -2.5
      {10, -12, -1},          // -0.83
      {0x300000005LL, 1, 5},  // the low 32 bits
      {LLONG_MAX, 1, -1},
      {LLONG_MIN, -1, 0},
      // 2.5 + 2^-60 and 3.5 - 2^-60: a 53-bit quotient would round to the
      // tie and then to 2 and 4.
      {(1LL << 61) + (1LL << 59) + 1, 1LL << 60, 3},
      {(1LL << 61) + (1LL << 60) + (1LL << 59) - 1, 1LL << 60, 3},
  };
  for (const RateCase& c : cases)
    EXPECT_EQ(ComputeRateHz(c.frequency, c.interval), c.rate) << c.frequency << " / " << c.interval;
}

// WriteLine plays one cycle without the device. Successive calls within a test behave like
// successive cycles, because RunState and the console attribute carry over.
class ReportLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    RunState.OutHandle = FakeOut;
    RunState.ErrHandle = FakeErr;
    RunState.CatchUpAllowed = RunState.CatchUpActive = true;
    // This has to follow ResetFake, which puts back 0x1E. The mouse column is written without
    // setting an attribute first, so it would otherwise be recorded with that value.
    Fake.ConsoleAttribute = 0x07;  // as every cycle starts
    // At a million ticks a second an interval is in microseconds: 2000 ticks make 500 Hz.
    RunState.CounterFrequency.QuadPart = 1000000;
  }

  // One cycle's line as the cycle writes it, with the given rate interval.
  void WriteLine(LONG lX, LONG lY, LONG dx, LONG dy, LONGLONG interval, INT acceleration) {
    // Only the recordings are cleared, so the expectations see just this line while AccelSeen and
    // LastStamp keep what earlier lines left.
    Fake.Written.clear();
    Fake.Trace.clear();
    RunState.MouseState.lX = lX;
    RunState.MouseState.lY = lY;
    RunState.PointerMove.dx = dx;
    RunState.PointerMove.dy = dy;
    // FinishReportLine moves LastStamp up to CycleStamp, so the interval always counts from the
    // previous line.
    RunState.CycleStamp.QuadPart = RunState.LastStamp.QuadPart + interval;
    // The third value is the acceleration level that the line reports. No test here fills the
    // queue, so this array answers the query.
    Fake.MouseParams = {6, 10, acceleration};
    // The order matters: ClassifyMatch sets the colour for the pointer column that
    // FinishReportLine writes, so the mouse column must already be out by then.
    WriteMouseColumn();
    ClassifyMatch();
    FinishReportLine();
  }
};

TEST_F(ReportLineTest, AnEqualCycleWithAccelerationOff) {
  WriteLine(3, -1, 3, -1, 2000, 0);  // 500 Hz
  EXPECT_EQ(Output(FakeOut), "3 x -1            3 x -1            ~ 500 Hz   Off      \r\n");
  // The fields add up to 18 + 17 + 11 + 5 + 7 bytes: mouse, pointer, rate, acceleration and the
  // blanks with the line end.
  EXPECT_EQ(Output(FakeOut).size(), 58u);
  EXPECT_EQ(AttributeRuns(Attributes(FakeOut)), "58x07");
  EXPECT_EQ(Output(FakeErr), FooterText + FooterLabel);
  EXPECT_EQ(AttributeRuns(Attributes(FakeErr)), "55x07");

  // The attribute is set back after the pointer column even when no colour was set, and the footer
  // goes out only after the line end.
  const std::vector<std::string> calls = {
      "WriteFile(out,\"3 x -1            \")",
      "WriteFile(out,\"3 x -1           \")",
      "SetConsoleTextAttribute(out,0x07)",
      "WriteFile(out,\" ~ 500 Hz  \")",
      "SystemParametersInfoA(3,0,MouseParams,0)",
      "WriteFile(out,\" Off \")",
      "WriteFile(out,\"     \r\n\")",
      "WriteConsoleA(err,\"" + FooterText + "\")",
      "WriteConsoleA(err,\"" + FooterLabel + "\")",
      "SetConsoleTextAttribute(err,0x07)",
  };
  EXPECT_EQ(Fake.Trace, calls);
  EXPECT_EQ(RunState.RateHz, 500);
  EXPECT_EQ(RunState.LastStamp.QuadPart, RunState.CycleStamp.QuadPart);
  EXPECT_FALSE(RunState.AccelSeen);
}

TEST_F(ReportLineTest, APointerFartherCycleWithAccelerationLevelTwo) {
  WriteLine(10, -4, 20, -8, 8000, 2);  // 125 Hz
  EXPECT_EQ(Output(FakeOut), "10 x -4           20 x -8           ~ 125 Hz   ON  (2)      \r\n");
  EXPECT_EQ(Output(FakeOut).size(), 62u);
  // The acceleration field has the mismatch red over 4 + 5 bytes, the level being a field of its
  // own. The rate between the two red fields is back at 0x07.
  EXPECT_EQ(AttributeRuns(Attributes(FakeOut)), "18x07 17x47 11x07 9x47 7x07");
  EXPECT_EQ(Output(FakeErr), FooterText + FooterLabel);
  EXPECT_EQ(AttributeRuns(Attributes(FakeErr)), "46x07 9x47");
  // Both handles share one console attribute, so a highlight left on by the footer would colour
  // the next line's mouse column.
  EXPECT_EQ(Fake.ConsoleAttribute, 0x07);
  EXPECT_TRUE(RunState.AccelSeen);

  const std::vector<std::string> calls = {
      "WriteFile(out,\"10 x -4           \")",
      "SetConsoleTextAttribute(out,0x47)",
      "WriteFile(out,\"20 x -8          \")",
      "SetConsoleTextAttribute(out,0x07)",
      "WriteFile(out,\" ~ 125 Hz  \")",
      "SystemParametersInfoA(3,0,MouseParams,0)",
      "SetConsoleTextAttribute(out,0x47)",
      "WriteFile(out,\" ON \")",
      "WriteFile(out,\" (2) \")",
      "SetConsoleTextAttribute(out,0x07)",
      "WriteFile(out,\"     \r\n\")",
      "WriteConsoleA(err,\"" + FooterText + "\")",
      "SetConsoleTextAttribute(err,0x47)",
      "WriteConsoleA(err,\"" + FooterLabel + "\")",
      "SetConsoleTextAttribute(err,0x07)",
  };
  EXPECT_EQ(Fake.Trace, calls);
}

// The vectors 5,0 and 3,4 have the same length but differ, hence green. At level one the five-byte
// level field is missing altogether, not blank, so the line is 18 + 17 + 11 + 4 + 7 = 57 bytes.
TEST_F(ReportLineTest, AnOtherwiseUnequalCycleIsGreenAndLevelOneHasNoLevelField) {
  WriteLine(5, 0, 3, 4, 1000, 1);
  EXPECT_EQ(Output(FakeOut), "5 x 0             3 x 4             ~ 1000 Hz  ON      \r\n");
  EXPECT_EQ(Output(FakeOut).size(), 57u);
  EXPECT_EQ(AttributeRuns(Attributes(FakeOut)), "18x07 17x27 11x07 4x47 7x07");
}

TEST_F(ReportLineTest, FieldsAreCutToTheirWidths) {
  struct CutCase {
    LONG lX, lY, dx, dy;
    LONGLONG interval;
    INT acceleration;
    const char* line;
  };
  // The mouse column holds 18 bytes and the pointer column 17, so the same INT_MIN pair ends in
  // -214 in one and -21 in the other, with no blank between them. The rate field holds 11: 100000
  // loses the z of Hz, 1000000 the whole unit. The level field holds 5, so (123) loses its closing
  // bracket. Negative levels count as off.
  const CutCase cases[] = {
      {0, 0, 0, 0, 1000000, 0, "0 x 0             0 x 0             ~ 1 Hz     Off      \r\n"},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1000, 0,
       "-2147483648 x -214-2147483648 x -21 ~ 1000 Hz  Off      \r\n"},
      {1, 1, 1, 1, 100, 0, "1 x 1             1 x 1             ~ 10000 Hz Off      \r\n"},
      {1, 1, 1, 1, 10, 0, "1 x 1             1 x 1             ~ 100000 H Off      \r\n"},
      {1, 1, 1, 1, 1, 10, "1 x 1             1 x 1             ~ 1000000  ON  (10)     \r\n"},
      {1, 1, 1, 1, 1000, -1, "1 x 1             1 x 1             ~ 1000 Hz  Off      \r\n"},
      {1, 1, 1, 1, 1000, INT_MIN, "1 x 1             1 x 1             ~ 1000 Hz  Off      \r\n"},
      {123456, -654321, 1234, -5, 1000, 123,
       "123456 x -654321  1234 x -5         ~ 1000 Hz  ON  (123     \r\n"},
  };
  for (const CutCase& c : cases) {
    WriteLine(c.lX, c.lY, c.dx, c.dy, c.interval, c.acceleration);
    EXPECT_EQ(Output(FakeOut), c.line);
  }
}

TEST_F(ReportLineTest, TheFooterLabelStaysHighlightedOnceAccelerationWasSeen) {
  WriteLine(1, 0, 1, 0, 1000, 0);
  EXPECT_EQ(AttributeRuns(Attributes(FakeErr)), "55x07");
  WriteLine(1, 0, 1, 0, 1000, 3);
  // Offset 46 is 18 + 17 + 11, where the acceleration field begins.
  EXPECT_EQ(Output(FakeOut).substr(46, 11), " ON  (3)   ");
  // Acceleration is off again for this third line, which therefore says Off, but AccelSeen is not
  // cleared and the footer label keeps its highlight.
  WriteLine(1, 0, 1, 0, 1000, 0);
  EXPECT_EQ(Output(FakeOut).substr(46), " Off      \r\n");
  EXPECT_EQ(AttributeRuns(Attributes(FakeErr)), "46x07 9x47");
  EXPECT_TRUE(RunState.AccelSeen);
}

TEST_F(ReportLineTest, ARedirectedOutputGetsPlainBytes) {
  // Attribute calls on the output now fail. The failures are ignored and the bytes stay the same
  // as on a console.
  Fake.OutIsConsole = false;
  WriteLine(10, -4, 20, -8, 8000, 2);
  EXPECT_EQ(Output(FakeOut), "10 x -4           20 x -8           ~ 125 Hz   ON  (2)      \r\n");
  EXPECT_EQ(AttributeRuns(Attributes(FakeOut)), "62xFFFF");
  // The console now shows the footer alone, the label highlighted.
  EXPECT_EQ(Output(FakeErr), FooterText + FooterLabel);
  EXPECT_EQ(AttributeRuns(Attributes(FakeErr)), "46x07 9x47");
}

TEST_F(ReportLineTest, ARedirectedErrorStreamGetsNoFooter) {
  // The footer is written with WriteConsoleA, which works only on a console. A redirected error
  // stream therefore stays empty, while the report line keeps its colours.
  Fake.ErrIsConsole = false;
  WriteLine(10, -4, 20, -8, 8000, 2);
  EXPECT_EQ(Output(FakeOut), "10 x -4           20 x -8           ~ 125 Hz   ON  (2)      \r\n");
  EXPECT_EQ(AttributeRuns(Attributes(FakeOut)), "18x07 17x47 11x07 9x47 7x07");
  EXPECT_TRUE(Output(FakeErr).empty());
  EXPECT_EQ(TraceOf("WriteConsoleA").size(), 2u);  // tried and failed, ignored
}

TEST_F(ReportLineTest, TheFirstLineMeasuresFromTheStartUpReading) {
  // The value stands for the counter reading taken at start-up, from which the first interval is
  // measured.
  RunState.LastStamp.QuadPart = 5000;
  WriteLine(1, 1, 1, 1, 2 * 1000000, 0);  // exactly two seconds: 0.5 goes to 0
  EXPECT_EQ(RunState.RateHz, 0);
  EXPECT_EQ(Output(FakeOut).substr(35, 11), " ~ 0 Hz    ");
  EXPECT_EQ(RunState.LastStamp.QuadPart, 5000 + 2 * 1000000);
  // An interval of zero skips the division and reports 0 Hz. Offset 35 is 18 + 17, the start of
  // the rate field.
  WriteLine(1, 1, 1, 1, 0, 0);  // two cycles in the same tick
  EXPECT_EQ(Output(FakeOut).substr(35, 11), " ~ 0 Hz    ");
}

}  // namespace
