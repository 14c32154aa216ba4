#include "read/report_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "fixture.h"

namespace {

const std::string Good = "3 x -1            3 x -1            ~ 500 Hz   Off      \r\n";

// Everything a reading gives, or its fault: two readings of a run agree
// when these texts are equal.
struct Collector : ReportSink {
  std::ostringstream Text;
  void Line(const ReportLine& l) override {
    const FieldNumber* fields[] = {&l.RawX,     &l.RawY,   &l.PointerX,
                                   &l.PointerY, &l.RateHz, &l.AccelerationLevel};
    Text << l.LineNumber << ":";
    for (const FieldNumber* field : fields) Text << " " << field->Value << (field->Cut ? "+" : "");
    Text << (l.AccelerationOn ? " on\n" : " off\n");
  }
};

std::string Described(bool read, Collector& lines, const ReportFile& ending,
                      const ReadError& error) {
  if (!read) return "fault at line " + std::to_string(error.LineNumber) + ": " + error.Message;
  return lines.Text.str() + "cut " + std::to_string(ending.CutLineNumber) + " \"" +
         ending.CutLineText + "\", fatal " + std::to_string(ending.FatalLineNumber) + " \"" +
         ending.FatalMessage + "\"";
}

std::string ReadFromMemory(const std::string& bytes) {
  Collector lines;
  ReportFile ending;
  ReadError error;
  bool read = ReadReportBytes(bytes, &lines, &ending, &error);
  return Described(read, lines, ending, error);
}

// A file, or bytes in memory (no file descriptor: read with fread).
std::string ReadFromStream(std::FILE* in, size_t mostPerRead) {
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return "";
  Collector lines;
  ReportFile ending;
  ReadError error;
  bool read = ReadReportStream(in, &lines, &ending, &error, mostPerRead);
  std::fclose(in);
  return Described(read, lines, ending, error);
}

// The reading of bytes in memory, after checking that the stream reader,
// taking them in pieces of every size, reads the same.
std::string ReadEveryWay(std::string bytes) {
  std::string expected = ReadFromMemory(bytes);
  for (size_t most : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1) << 20}) {
    SCOPED_TRACE("pieces of " + std::to_string(most));
    EXPECT_EQ(ReadFromStream(fmemopen(bytes.data(), bytes.size(), "rb"), most), expected);
  }
  return expected;
}

// Text as PowerShell 5.1 saves it: UTF-16LE (each byte taken as a Latin-1
// character), with its byte order mark.
std::string Utf16(const std::string& text, bool mark = true) {
  std::string out = mark ? "\xff\xfe" : "";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string WithLf(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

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
      {"utf16be.txt", 1, "the file is UTF-16BE text"},
      {"utf32le.txt", 1, "the file is UTF-32LE text"},
      {"utf32be.txt", 1, "the file is UTF-32BE text"},
      {"trimmed_blanks.txt", 3, "57, 58 or 62 bytes with its CR LF, this one 52"},
      {"leading_zero.txt", 2, "leading zero"},
      {"minus_zero.txt", 2, "is -0"},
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

// What cmd, PowerShell 5.1 and 7 or a converter saved of one real run under
// Wine reads as the program's bytes do, from memory and from the file, in
// one read or in small pieces.
TEST(ReadReportFile, ReadsEveryShellsSavingAsTheProgramsBytes) {
  const std::string cmd = FixtureBytes("shells/cmd.txt");
  const std::string cmdError = FixtureBytes("shells/cmd_error.txt");
  const std::string read = ReadFromMemory(cmd), readError = ReadFromMemory(cmdError);
  EXPECT_NE(read.find("\n222: "), std::string::npos);
  EXPECT_NE(read.find("cut 223 \"5 x -3            5 x -3            ~ 70\""), std::string::npos)
      << read;
  EXPECT_NE(readError.find("fatal 42 \"ERROR: GetCursorPos\""), std::string::npos) << readError;
  struct Case {
    const char* file;
    std::string programsBytes;
  };
  const Case cases[] = {
      {"shells/cmd.txt", cmd},
      {"shells/powershell5.txt", cmd},
      {"shells/utf16le_no_bom.txt", cmd},
      {"shells/powershell5_utf8.txt", cmd},
      {"shells/powershell7.txt", cmd},
      {"shells/lf.txt", cmd},
      {"shells/blank_end.txt", cmd},
      {"shells/powershell5_error.txt", cmdError},
      {"shells/heading_only_utf16.txt", Heading},
      {"shells/one_line_lf.txt", Heading + Good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string expected = ReadFromMemory(c.programsBytes);
    EXPECT_EQ(expected.rfind("fault", 0), std::string::npos) << expected;
    EXPECT_EQ(ReadFromMemory(FixtureBytes(c.file)), expected);
    for (size_t most : {size_t(7), size_t(1) << 20}) {
      EXPECT_EQ(ReadFromStream(std::fopen(FixturePath(c.file).c_str(), "rb"), most), expected);
    }
  }
}

// A shell ends the last line anew, cut or not, and may leave blank lines
// after it; any line after those makes them faults again.
TEST(ReadReportFile, TakesTheEndAShellWritesAndNothingElse) {
  const std::string cut = Good.substr(0, 23);
  const std::string leadingZero = "03 x -1           3 x -1            ~ 500 Hz   Off      \r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string reading;  // the start of what ReadEveryWay gives
  };
  const Case cases[] = {
      {"cut line with CR LF, blank lines", Heading + Good + cut + "\r\n\r\n  \r\n",
       "2: 3 -1 3 -1 500 0 off\ncut 3 \"" + cut + "\", fatal 0"},
      {"the same in UTF-16", Utf16(Heading + Good + cut + "\r\n\r\n  \r\n"),
       "2: 3 -1 3 -1 500 0 off\ncut 3 \"" + cut + "\", fatal 0"},
      {"LF, cut line with LF", WithLf(Heading + Good + cut + "\r\n"),
       "2: 3 -1 3 -1 500 0 off\ncut 3"},
      {"message with CR LF", Heading + Good + "ERROR: GetCursorPos\r\n",
       "2: 3 -1 3 -1 500 0 off\ncut 0 \"\", fatal 3 \"ERROR: GetCursorPos\""},
      {"message alone", Utf16("ERROR: DirectInputCreate\r\n"),
       "cut 0 \"\", fatal 1 \"ERROR: DirectInputCreate\""},
      {"cut heading", Utf16(Heading.substr(0, 20) + "\r\n"), "cut 1 \"MOUSE MOVEMENT    PO\""},
      {"blank end without a line end", Heading + Good + "\r\n  ", "2: 3 -1 3 -1 500 0 off\ncut 0"},

      {"cut-looking line in the middle", Heading + cut + "\r\n" + Good,
       "fault at line 2: a report line has 57, 58 or 62 bytes with its CR LF, this one 25"},
      {"cut-looking line, blank line, line", Utf16(Heading + cut + "\r\n\r\n" + Good),
       "fault at line 2: a report line has"},
      {"blank line in the middle", Heading + Good + "\r\n" + Good,
       "fault at line 3: a blank line with more lines after it"},
      {"blank lines in the middle", Heading + Good + "\r\n  \r\n" + Good,
       "fault at line 3: a blank line with more lines after it"},
      {"message in the middle", Heading + "ERROR: GetCursorPos\r\n\r\n" + Good,
       "fault at line 2: the message \"ERROR: GetCursorPos\\r\\n\" goes on"},
      {"malformed last line", Heading + Good + leadingZero,
       "fault at line 3: the first number of the mouse column in \"03 x -1"},
      {"LF alone among CR LF", Heading + Good + WithLf(Good),
       "fault at line 3: the line ends in LF alone"},
      {"CR LF among LF", WithLf(Heading + Good) + Good, "fault at line 3: the line ends in CR LF"},
      {"character beyond ASCII", Utf16(Heading + Good + "3 x -1 \xe9" + Good),
       "fault at line 3: the character U+00E9 is not ASCII"},
      {"character beyond the first 64K",
       Utf16(Heading + Good + "3 x ") + std::string("\x3d\xd8\x00\xde", 4) + Utf16(Good, false),
       "fault at line 3: the character U+1F600 is not ASCII"},
      {"character beyond ASCII after a cut-looking line", Utf16(Heading + cut + "\r\n\xe9"),
       "fault at line 2: a report line has"},
      {"odd byte count", Utf16(Heading + Good) + "3", "fault at line 3: the file ends in half"},
      {"UTF-16BE with no mark", std::string("\0M\0O\0U", 6),
       "fault at line 1: the file is UTF-16BE"},
      {"UTF-32LE with no mark", std::string("M\0\0\0O\0\0\0", 8),
       "fault at line 1: the file is UTF-32LE"},
      {"UTF-32BE with no mark", std::string("\0\0\0M\0\0\0O", 8),
       "fault at line 1: the file is UTF-32BE"},
      {"UTF-16 mark alone", "\xff\xfe", "fault at line 1: the file is empty"},
      {"UTF-8 mark alone", "\xef\xbb\xbf", "fault at line 1: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reading = ReadEveryWay(c.bytes);
    EXPECT_EQ(reading.substr(0, c.reading.size()), c.reading) << reading;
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
