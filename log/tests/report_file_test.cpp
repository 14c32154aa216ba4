#include "report_file.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

ReportLine ReadOneLine(const std::string& line) {
  ReportFile file;
  ReadError error;
  EXPECT_TRUE(ReadReportFile(Heading + line, &file, &error))
      << error.LineNumber << ": " << error.Message;
  EXPECT_EQ(file.Lines.size(), 1u);
  return file.Lines.empty() ? ReportLine() : file.Lines[0];
}

TEST(ReadReportFile, ReadsEveryFieldOfTheThreeLineShapes) {
  // 58 bytes (Off), 62 (ON with a level) and 57 (ON alone).
  ReportLine off = ReadOneLine("3 x -1            3 x -1            ~ 500 Hz   Off      \r\n");
  EXPECT_EQ(off.LineNumber, 2);
  EXPECT_EQ(off.RawX.Value, 3);
  EXPECT_EQ(off.RawY.Value, -1);
  EXPECT_EQ(off.PointerX.Value, 3);
  EXPECT_EQ(off.PointerY.Value, -1);
  EXPECT_EQ(off.RateHz.Value, 500);
  EXPECT_FALSE(off.AccelerationOn);
  EXPECT_EQ(off.AccelerationLevel.Value, 0);
  EXPECT_TRUE(off.MovementWhole());

  ReportLine level =
      ReadOneLine("10 x -4           20 x -8           ~ 125 Hz   ON  (2)      \r\n");
  EXPECT_EQ(level.RawX.Value, 10);
  EXPECT_EQ(level.RawY.Value, -4);
  EXPECT_EQ(level.PointerX.Value, 20);
  EXPECT_EQ(level.PointerY.Value, -8);
  EXPECT_EQ(level.RateHz.Value, 125);
  EXPECT_TRUE(level.AccelerationOn);
  EXPECT_EQ(level.AccelerationLevel.Value, 2);
  EXPECT_FALSE(level.AccelerationLevel.Cut);

  ReportLine on = ReadOneLine("0 x 0             -7 x 0            ~ 8000 Hz  ON      \r\n");
  EXPECT_EQ(on.PointerX.Value, -7);
  EXPECT_EQ(on.RateHz.Value, 8000);
  EXPECT_TRUE(on.AccelerationOn);
  EXPECT_EQ(on.AccelerationLevel.Value, 1);
}

// A number that runs to its field's last byte: whole only if no digit more
// would fit in 32 bits.
TEST(ReadReportFile, ANumberThatFillsItsFieldIsCutUnlessNoDigitCouldFollow) {
  struct Case {
    const char* mouseColumn;  // 18 bytes
    int32_t second;
    bool cut;
  };
  const Case cases[] = {
      {"12345 x 2147483647", 2147483647, false},  // ten digits: the largest
      {"12345 x 1147483647", 1147483647, false},  // ten digits
      {"123456 x 214748364", 214748364, true},    // 2147483640 would fit
      {"123456 x 214748365", 214748365, false},   // 2147483650 would not
      {"12345 x -214748364", -214748364, true},   // -2147483640 would fit
      {"12345 x -214748365", -214748365, false},  // -2147483650 would not
      {"-1234567890 x 1234", 1234, true},         // the widest first number
      {"1234567 x 12345678", 12345678, true},
      {"123456 x 12345678 ", 12345678, false},  // a blank follows: whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mouseColumn);
    ASSERT_EQ(std::string(c.mouseColumn).size(), 18u);
    ReportLine line =
        ReadOneLine(std::string(c.mouseColumn) + "0 x 0             ~ 500 Hz   Off      \r\n");
    EXPECT_EQ(line.RawY.Value, c.second);
    EXPECT_EQ(line.RawY.Cut, c.cut);
    EXPECT_EQ(line.MovementWhole(), !c.cut);
  }
}

TEST(ReadReportFile, CutNumbersOfTheFixtureAreMarkedAndWholeOnesRead) {
  ReportFile file = ReadFixture("cut_numbers.txt");
  ASSERT_EQ(file.Lines.size(), 7u);
  struct Expected {
    bool movementWhole;
    int32_t rate;
    bool rateCut;
    int32_t level;
    bool levelCut;
  };
  const Expected expected[] = {
      {true, 0, false, 0, false},       {false, 125, false, 0, false},  // -2147483648 x -214: cut
      {true, 123456, false, 0, false},                                  // " ~ 123456 H"
      {true, 1234567, false, 3, false},                                 // " ~ 1234567 "
      {true, 12345678, true, 0, false},  // " ~ 12345678": digits may be missing
      {true, 125, false, 100, true},     // " (100": digits may be missing
      {true, 125, false, 0, false},      // both columns full and whole
  };
  for (size_t i = 0; i < file.Lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(file.Lines[i].LineNumber));
    const ReportLine& line = file.Lines[i];
    EXPECT_EQ(line.MovementWhole(), expected[i].movementWhole);
    EXPECT_EQ(line.RateHz.Value, expected[i].rate);
    EXPECT_EQ(line.RateHz.Cut, expected[i].rateCut);
    EXPECT_EQ(line.AccelerationLevel.Value, expected[i].level);
    EXPECT_EQ(line.AccelerationLevel.Cut, expected[i].levelCut);
  }
  EXPECT_EQ(file.Lines[1].RawX.Value, INT32_MIN);
  EXPECT_EQ(file.Lines[1].RawY.Value, -214);
  EXPECT_EQ(file.Lines[6].RawY.Value, INT32_MAX);
  EXPECT_EQ(file.Lines[6].PointerY.Value, INT32_MIN);
}

TEST(ReadReportFile, TellsHowTheRunEnded) {
  ReportFile fatal = ReadFixture("fatal_end.txt");
  EXPECT_EQ(fatal.Lines.size(), 2u);
  EXPECT_EQ(fatal.FatalLineNumber, 4);
  EXPECT_EQ(fatal.FatalMessage, "ERROR: GetCursorPos");
  EXPECT_EQ(fatal.CutLineNumber, 0);

  ReportFile cut = ReadFixture("cut_end.txt");
  EXPECT_EQ(cut.Lines.size(), 3u);
  EXPECT_EQ(cut.CutLineNumber, 5);
  EXPECT_EQ(cut.CutLineText, "7 x 2             7 x 2");
  EXPECT_EQ(cut.FatalLineNumber, 0);

  ReportFile startup = ReadFixture("startup_error.txt");
  EXPECT_TRUE(startup.Lines.empty());
  EXPECT_EQ(startup.FatalLineNumber, 1);
  EXPECT_EQ(startup.FatalMessage, "ERROR: DirectInputCreate");

  ReportFile clean = ReadFixture("one_to_one.txt");
  EXPECT_EQ(clean.Lines.size(), 5u);
  EXPECT_EQ(clean.CutLineNumber, 0);
  EXPECT_EQ(clean.FatalLineNumber, 0);

  // Killed while writing the heading, or after each field of a line.
  ReportFile file;
  ReadError error;
  ASSERT_TRUE(ReadReportFile("MOUSE MOVEMENT", &file, &error));
  EXPECT_EQ(file.CutLineNumber, 1);
  const std::string line = "10 x -4           20 x -8           ~ 125 Hz   ON  (2)      \r\n";
  for (size_t length : {1, 18, 35, 46, 50, 55, 61}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(ReadReportFile(Heading + line + line.substr(0, length), &file, &error))
        << error.Message;
    EXPECT_EQ(file.Lines.size(), 1u);
    EXPECT_EQ(file.CutLineNumber, 3);
  }
}

TEST(ReadReportFile, NamesTheLineAndTheFaultOfEachMalformedFile) {
  struct Case {
    const char* name;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"empty.txt", 1, "empty"},
      {"not_a_report.txt", 1, "not the report heading"},
      {"unix_line_ends.txt", 1, "LF without CR"},
      {"utf16.txt", 1, "UTF-16"},
      {"trimmed_blanks.txt", 3, "57, 58 or 62 bytes with its CR LF, this one 52"},
      {"leading_zero.txt", 2, "leading zero"},
      {"letter_for_digit.txt", 3,
       "no number where the second number of the mouse column should be"},
      {"no_separator.txt", 2, "no \" x \""},
      {"three_numbers.txt", 2, "more than two numbers"},
      {"beyond_32_bits.txt", 2, "beyond 32 bits"},
      {"rate_lead.txt", 2, "does not start with \" ~ \""},
      {"rate_tail.txt", 2, "does not go on with \" Hz\""},
      {"acceleration_word.txt", 2, "\" Off \" from byte 47"},
      {"level_one.txt", 2, "shown only above 1"},
      {"second_heading.txt", 3, "more than one run"},
      {"text_after_error.txt", 3, "program writes nothing after it"},
      {"garbage_at_end.txt", 3, "not the start of a report line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFile file;
    ReadError error;
    EXPECT_FALSE(ReadReportFile(FixtureBytes(std::string("malformed/") + c.name), &file, &error));
    EXPECT_EQ(error.LineNumber, c.line);
    EXPECT_NE(error.Message.find(c.says), std::string::npos) << error.Message;
  }
}

TEST(ClassifyLine, FollowsTheProgramsRuleEvenAtThe32BitLimits) {
  struct Case {
    int32_t rawX, rawY, pointerX, pointerY;
    MatchClass expected;
  };
  const Case cases[] = {
      {3, -1, 3, -1, MatchClass::Equal},
      {10, -4, 20, -8, MatchClass::PointerFarther},
      {0, 0, 1, 0, MatchClass::PointerFarther},
      {4, 0, 3, 0, MatchClass::OtherUnequal},
      {0, 5, 5, 0, MatchClass::OtherUnequal},  // same length elsewhere
      {3, 4, -4, -3, MatchClass::OtherUnequal},
      // 2^63 and just below it: a signed 64-bit sum would overflow.
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, MatchClass::OtherUnequal},
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, MatchClass::PointerFarther},
  };
  for (const Case& c : cases) {
    ReportLine line;
    line.RawX.Value = c.rawX;
    line.RawY.Value = c.rawY;
    line.PointerX.Value = c.pointerX;
    line.PointerY.Value = c.pointerY;
    EXPECT_EQ(ClassifyLine(line), c.expected)
        << c.rawX << " x " << c.rawY << " / " << c.pointerX << " x " << c.pointerY;
  }
}

}  // namespace
