#include "analyse/run_report.h"
#include "write/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "write/json.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Paragraphs are wrapped for the terminal: compare them as one line.
bool ContainsFlat(const std::string& text, const std::string& part) {
  return Contains(Unwrapped(text), part);
}

// Every figure of accelerated.txt, worked out by hand from its ten lines.
TEST(Summarize, PinsTheFiguresOfAnAcceleratedRun) {
  ReportFile file = ReadFixture("accelerated.txt");
  RunReport s = Analyse(file);
  EXPECT_EQ(s.WholeLines, 10);
  EXPECT_EQ(s.JudgedLines, 10);
  EXPECT_EQ(s.Equal, 3);
  EXPECT_EQ(s.PointerFarther, 5);
  EXPECT_EQ(s.OtherUnequal, 2);
  EXPECT_EQ(s.RawTotalX, 24);
  EXPECT_EQ(s.RawTotalY, 14);
  EXPECT_EQ(s.PointerTotalX, 45);
  EXPECT_EQ(s.PointerTotalY, 17);
  EXPECT_NEAR(s.RawPath, 42 + std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(s.PointerPath, 72 + std::sqrt(2.0), 1e-9);
  EXPECT_EQ(s.Result, Verdict::NotOneToOne);
  EXPECT_EQ(VerdictExitCode(s), 1);

  // The first line's rate (0 Hz, from start-up) is left out.
  EXPECT_EQ(s.Rates,
            (std::vector<std::pair<double, int64_t>>{{125, 6}, {250, 1}, {500, 1}, {1000, 1}}));
  EXPECT_EQ(s.AccelerationOnLines, 9);
  EXPECT_EQ(s.LevelsSeen, (std::set<std::pair<int32_t, bool>>{{1, false}, {2, false}}));

  std::string text = FormatSummary(Named(s, "accelerated.txt"));
  EXPECT_TRUE(Contains(text, "accelerated.txt: 10 report lines (lines 2 to 11)")) << text;
  EXPECT_TRUE(Contains(text, "  equal                        3       30.0%\n")) << text;
  EXPECT_TRUE(Contains(text, "  pointer farther              5       50.0%\n")) << text;
  EXPECT_TRUE(Contains(text, "  other unequal                2       20.0%\n")) << text;
  EXPECT_TRUE(Contains(text, "  raw (counts)                24          14        43.4\n")) << text;
  EXPECT_TRUE(Contains(text, "  pointer (pixels)            45          17        73.4\n")) << text;
  EXPECT_TRUE(Contains(text, "  pointer / raw            1.875       1.214       1.691\n")) << text;
  EXPECT_TRUE(ContainsFlat(text,
                           "Verdict: not 1:1. Over the judged lines the pointer travelled 1.691 "
                           "times the raw path. Transfer: unknown."))
      << text;
  EXPECT_TRUE(ContainsFlat(text, "the nearest predicts 70.0 % of the lines.")) << text;
  EXPECT_TRUE(Contains(text, "Causes, by share of the raw path:\n")) << text;
  EXPECT_TRUE(Contains(text, "median 125 Hz, 1st percentile 125 Hz, 99th percentile 960 Hz\n"))
      << text;
  EXPECT_TRUE(Contains(text, "the middle half from 125 to 250 Hz\n")) << text;
  EXPECT_TRUE(Contains(text, "Acceleration on in 9 of 10 lines; levels seen: 1, 2\n")) << text;
}

TEST(Summarize, CallsARunOfEqualLines1To1) {
  ReportFile file = ReadFixture("one_to_one.txt");
  RunReport s = Analyse(file);
  EXPECT_EQ(s.Equal, 5);
  EXPECT_EQ(s.RawTotalX, 139);
  EXPECT_EQ(s.RawTotalY, -75);
  EXPECT_EQ(s.PointerTotalX, 139);
  EXPECT_EQ(s.PointerTotalY, -75);
  EXPECT_EQ(s.Result, Verdict::OneToOne);
  EXPECT_EQ(VerdictExitCode(s), 0);
  std::string text = FormatSummary(Named(s, "one_to_one.txt"));
  EXPECT_TRUE(ContainsFlat(text, "Verdict: 1:1. Every one of the 5 lines")) << text;
  EXPECT_TRUE(Contains(text, "median 500 Hz, 1st percentile 498.1 Hz, 99th percentile 985 Hz\n"))
      << text;
  EXPECT_TRUE(Contains(text, "the middle half from 499.5 to 625 Hz\n")) << text;
  EXPECT_TRUE(Contains(text, "Acceleration on in 0 of 5 lines\n")) << text;
}

// A 1:1 run with differences names them as notes, each with its share, and
// a run that is not 1:1 ranks its causes under the verdict.
TEST(Summarize, NamesTheCausesUnderTheVerdict) {
  ReportFile edge = ReadFixture("models/edge_one_to_one.txt");
  RunReport held = Analyse(edge);
  std::string text = FormatSummary(Named(held, "edge"));
  EXPECT_TRUE(ContainsFlat(text,
                           "Verdict: 1:1. The pointer moved by the raw counts; the 70 lines "
                           "that differ are no fault of the transfer: 3.8% edge: 70 lines held "
                           "at a screen edge"))
      << text;

  ReportFile scaled = ReadFixture("models/no_counts_scaled.txt");
  RunReport s = Analyse(scaled);
  text = FormatSummary(Named(s, "scaled"));
  EXPECT_TRUE(ContainsFlat(text,
                           "Causes, by share of the raw path: 94.6% scale: pointer / raw is the "
                           "same at every speed, x0.750 on x and x0.750 on y: pointer speed at "
                           "the 5th of 11 ticks (MouseSensitivity 8, x0.750)"))
      << text;
  EXPECT_TRUE(ContainsFlat(text, "3.1% no counts: 3 lines moved the pointer with no counts"))
      << text;
}

TEST(Summarize, ALineThatCannotBeJudgedKeepsTheVerdictFrom1To1) {
  ReportFile file = ReadFixture("cut_numbers.txt");
  RunReport s = Analyse(file);
  EXPECT_EQ(s.WholeLines, 7);
  EXPECT_EQ(s.JudgedLines, 6);
  EXPECT_EQ(s.CutNumberLines, 1);
  EXPECT_EQ(s.FirstCutNumberLine, 3);
  EXPECT_EQ(s.Equal, 5);
  EXPECT_EQ(s.PointerFarther, 1);
  // Whole rates only, the first line's left out; the cut one is counted apart.
  EXPECT_EQ(s.Rates,
            (std::vector<std::pair<double, int64_t>>{{125, 3}, {123456, 1}, {1234567, 1}}));
  EXPECT_EQ(s.CutRates, 1);
  EXPECT_EQ(s.LevelsSeen, (std::set<std::pair<int32_t, bool>>{{3, false}, {100, true}}));
  EXPECT_EQ(s.Result, Verdict::NotOneToOne);
  std::string text = FormatSummary(Named(s, "cut_numbers.txt"));
  EXPECT_TRUE(ContainsFlat(text,
                           "0.0% and 1 line with a movement number cut at its field's end (the "
                           "first is line 3), left out of every figure but rate and "
                           "acceleration"))
      << text;
  EXPECT_TRUE(
      ContainsFlat(text, "1 line has a number cut at its field's end and cannot be judged."))
      << text;
  EXPECT_TRUE(Contains(text, "1 line has a rate cut")) << text;
  EXPECT_TRUE(Contains(text, "levels seen: 3, 100... (cut)")) << text;

  // Of several, the first is named.
  const std::string whole = "5 x 5             5 x 5             ~ 125 Hz   Off      \r\n";
  const std::string cutLine = "1234567 x 123456781234567 x 1234567 ~ 125 Hz   Off      \r\n";
  ReportFile twoCut;
  ReadError twoCutError;
  ASSERT_TRUE(ReadReportFile(std::string(Heading) + whole + cutLine + whole + cutLine + whole,
                             &twoCut, &twoCutError))
      << twoCutError.Message;
  RunReport two = Analyse(twoCut);
  EXPECT_EQ(two.CutNumberLines, 2);
  EXPECT_TRUE(ContainsFlat(FormatSummary(Named(two, "two")),
                           "and 2 lines with a movement number cut at its field's end (the first "
                           "is line 3)"))
      << FormatSummary(Named(two, "two"));

  // Equal where it can be read is still not 1:1.
  ReportFile equalButCut;
  ReadError error;
  ASSERT_TRUE(ReadReportFile(std::string(Heading) +
                                 "5 x 5             5 x 5             ~ 0 Hz     Off      \r\n"
                                 "1234567 x 123456781234567 x 1234567 ~ 125 Hz   Off      \r\n",
                             &equalButCut, &error))
      << error.Message;
  RunReport cut = Analyse(equalButCut);
  EXPECT_EQ(cut.Result, Verdict::NotOneToOne);
  EXPECT_EQ(VerdictExitCode(cut), 1);
  EXPECT_TRUE(ContainsFlat(FormatSummary(Named(cut, "x")),
                           "The 1 line that can be judged is equal, but 1 line has a number cut"));
}

// The counts that --json gives, from the right figure each: whole lines,
// lines judged, lines with a cut number, how the run ended; a Windows path
// as a JSON string; and no verdict when no line has both movements whole.
TEST(Summarize, JsonCountsLinesJudgedAndCut) {
  struct Case {
    std::string bytes;
    std::vector<std::string> fields;
  };
  const std::string cutLine = "1234567 x 123456781234567 x 1234567 ~ 125 Hz   Off      \r\n";
  const Case cases[] = {
      {FixtureBytes("cut_numbers.txt"),
       {R"("file": "C:\\runs\\\"cut\".txt",)", "\"ended\": \"whole line\"",
        "\"verdict\": \"not 1:1\"", "\"lines\": 7,", "\"judged_lines\": 6,",
        "\"cut_number_lines\": 1,", "\"classes\": {\"equal\": 5, \"pointer_farther\": 1, "}},
      {std::string(Heading) + cutLine + cutLine + cutLine,
       {"\"verdict\": \"none\"", "\"lines\": 3,", "\"judged_lines\": 0,",
        "\"cut_number_lines\": 3,",
        "\"transfer\": {\"model\": \"unknown\", \"predicted_lines\": 0,", "\"causes\": [],"}},
      {FixtureBytes("cut_end.txt"), {"\"ended\": \"cut line\""}},
  };
  for (const Case& c : cases) {
    ReportFile file;
    ReadError error;
    ASSERT_TRUE(ReadReportFile(c.bytes, &file, &error)) << error.Message;
    RunReport s = Analyse(file, R"(C:\runs\"cut".txt)");
    std::string json = SummaryJson(s);
    for (const std::string& field : c.fields) {
      EXPECT_TRUE(Contains(json, field)) << field << " in\n" << json;
    }
  }
  ReportFile allCut;
  ReadError error;
  ASSERT_TRUE(ReadReportFile(std::string(Heading) + cutLine + cutLine, &allCut, &error));
  RunReport none = Analyse(allCut);
  EXPECT_EQ(none.Result, Verdict::None);
  EXPECT_EQ(VerdictExitCode(none), 1);
  EXPECT_TRUE(ContainsFlat(FormatSummary(Named(none, "c")),
                           "Verdict: none. No line has both movements whole."));
}

// A file name is bytes of whatever code page (or UTF-8) made it: each byte
// beyond ASCII, and each control byte, goes as \u00XX, the byte read as
// Latin-1, so that the JSON stays ASCII and a reader gets the bytes back.
TEST(Summarize, JsonEscapesEveryByteOfTheNameBeyondAscii) {
  ReportFile file = ReadFixture("one_to_one.txt");
  std::string json = SummaryJson(Named(Analyse(file), "run\t\x7f\xe9\xc3\xa9\xff.txt"));
  EXPECT_TRUE(Contains(json, R"("file": "run\u0009\u007f\u00e9\u00c3\u00a9\u00ff.txt",)")) << json;
  for (char c : json) EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127)) << (int)(unsigned char)c;
}

// Rates past the common ones are counted apart; once they are so many that
// they are rounded, the common ones join them on the same rounding.
TEST(Summarize, CommonRatesJoinTheRoundedRatesOnTheirGrid) {
  LineCounter counter;
  ReportLine line;
  line.RawX.Value = line.PointerX.Value = 1;
  int64_t number = 2;
  for (int i = 0; i < 3; ++i) {
    line.LineNumber = ++number;
    line.RateHz.Value = 1000;
    counter.Add(line, MeasureLine(line));
  }
  const int rare = (int)DistinctCounts::MostDistinct + 10;
  for (int rate = 10000; rate < 10000 + rare; ++rate) {
    line.LineNumber = ++number;
    line.RateHz.Value = rate;
    counter.Add(line, MeasureLine(line));
  }
  const LineFacts s = counter.Finish();
  ASSERT_FALSE(s.RatesExact);
  // As if every rate had been counted apart, the common ones last.
  DistinctCounts apart;
  for (int rate = 10000; rate < 10000 + rare; ++rate) apart.Add(rate);
  apart.Add(1000, 0, 3);
  EXPECT_EQ(s.Rates, apart.Sorted());
  EXPECT_EQ(s.RateLines, 3 + rare);
  EXPECT_NEAR(s.Rates.front().first, 1000, 1);
  EXPECT_EQ(s.Rates.front().second, 3);
}

TEST(Summarize, SaysHowTheRunEndedAndGivesNoVerdictWithoutLines) {
  ReportFile fatal = ReadFixture("fatal_end.txt");
  RunReport s = Analyse(fatal);
  EXPECT_EQ(s.Result, Verdict::OneToOne);
  EXPECT_TRUE(Contains(FormatSummary(Named(s, "f")),
                       "The program stopped itself with \"ERROR: GetCursorPos\" (line 4).\n"));

  ReportFile cut = ReadFixture("cut_end.txt");
  RunReport c = Analyse(cut);
  EXPECT_EQ(c.WholeLines, 3);
  EXPECT_EQ(c.Equal, 2);  // the cut line (7 x 2 / 7 x 2) is not one of them
  EXPECT_EQ(c.PointerFarther, 1);
  EXPECT_TRUE(
      ContainsFlat(FormatSummary(Named(c, "c")), "The run ends in a cut line (line 5, 23 bytes"));

  ReportFile startup = ReadFixture("startup_error.txt");
  RunReport none = Analyse(startup);
  EXPECT_EQ(none.Result, Verdict::None);
  EXPECT_EQ(VerdictExitCode(none), 1);
  std::string text = FormatSummary(Named(none, "s"));
  EXPECT_TRUE(ContainsFlat(text, "Verdict: none. The file holds no whole report line.")) << text;
  // Nothing but the stop and the verdict: no tables of zeros.
  EXPECT_EQ(text,
            "s: 0 report lines\n"
            "The program stopped itself with \"ERROR: DirectInputCreate\" (line 1).\n"
            "\n"
            "Verdict: none. The file holds no whole report line.\n");
}

}  // namespace
