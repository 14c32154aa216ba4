#include "write/html_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyse/run_report.h"
#include "analyse/timeline.h"
#include "driver.h"
#include "fixture.h"
#include "write/compare.h"
#include "write/text.h"

namespace {

// A run read the way the driver reads it for the page.
RunReport ReadForPage(const std::string& fixture, const std::string& name) {
  return Analyse(ReadFixture(fixture), name);
}

ReportLine MakeLine(int64_t number, int32_t x, int32_t y, int32_t rate) {
  ReportLine line;
  line.LineNumber = number;
  line.RawX.Value = line.PointerX.Value = x;
  line.RawY.Value = line.PointerY.Value = y;
  line.RateHz.Value = rate;
  return line;
}

TEST(Timeline, ThinsAsTheRunGrowsAndKeepsEverySpike) {
  Timeline timeline;
  const int64_t lines = 5 * Timeline::MostBuckets + 123;
  for (int64_t i = 0; i < lines; ++i) {
    // 1000 Hz, with one report at 50 Hz (20 ms) and one count spike.
    int32_t rate = i == 7777 ? 50 : 1000;
    AddToTimeline(&timeline, MakeLine(i + 2, i == 9001 ? -300 : 1, 2, rate));
  }
  EXPECT_LE(timeline.Buckets.size(), Timeline::MostBuckets);
  EXPECT_GT(timeline.Buckets.size(), Timeline::MostBuckets / 2);
  EXPECT_EQ(timeline.Stride, 8);
  int64_t total = 0;
  double longest = 0;
  int32_t lowestX = 0;
  for (const TimelineBucket& bucket : timeline.Buckets) {
    total += bucket.Lines;
    longest = std::max(longest, bucket.IntervalHigh);
    lowestX = std::min(lowestX, bucket.XLow);
    EXPECT_EQ(bucket.YLow, 2);
  }
  EXPECT_EQ(total, lines);
  EXPECT_DOUBLE_EQ(longest, 20.0);
  EXPECT_EQ(lowestX, -300);
  // The first line counts from start-up: no interval, time 0.
  EXPECT_DOUBLE_EQ(timeline.Buckets[0].Seconds, 0.0);
  EXPECT_NEAR(timeline.Clock.Seconds, (lines - 2) * 0.001 + 0.020, 1e-9);
  // Buckets are in time order, each starting where its first line does.
  EXPECT_NEAR(timeline.Buckets[1].Seconds, 8 * 0.001, 1e-9);
}

TEST(Timeline, ALineWithNoRateTakesTheLastIntervalAndHasNoneOfItsOwn) {
  Timeline timeline;
  AddToTimeline(&timeline, MakeLine(2, 1, 1, 0));
  AddToTimeline(&timeline, MakeLine(3, 1, 1, 0));  // no interval known yet
  AddToTimeline(&timeline, MakeLine(4, 1, 1, 500));
  ReportLine cut = MakeLine(5, 1, 1, 1234);
  cut.RateHz.Cut = true;
  AddToTimeline(&timeline, cut);
  ASSERT_EQ(timeline.Buckets.size(), 4u);
  EXPECT_FALSE(timeline.Buckets[1].HasInterval);
  EXPECT_TRUE(timeline.Buckets[2].HasInterval);
  EXPECT_FALSE(timeline.Buckets[3].HasInterval);
  EXPECT_DOUBLE_EQ(timeline.Clock.Seconds, 0.004);
  EXPECT_EQ(timeline.NoIntervalLines, 2);
}

TEST(ReportPage, HoldsTheVerdictTheChartsAndTheFigures) {
  struct Case {
    const char* fixture;
    const char* badge;
    const char* label;
  };
  const Case cases[] = {
      {"wine_run.txt", "verdict ok", "identity"},
      {"models/scale_0.75.txt", "verdict bad", "pointer speed x0.750 (5th tick)"},
      {"accelerated.txt", "verdict bad", ""},
      {"startup_error.txt", "verdict none", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    RunReport run = ReadForPage(c.fixture, c.fixture);
    std::string page = ReportPage(run);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find(c.badge), std::string::npos);
    EXPECT_NE(page.find("<strong class=\"label\">" + std::string(c.label)), std::string::npos);
    // The text output's verdict, word for word.
    EXPECT_NE(page.find(EscapeHtml(VerdictText(run))), std::string::npos);
    for (const char* id : {"chart-curve", "chart-interval", "chart-counts", "chart-rates"}) {
      EXPECT_EQ(Count(page, "<svg id=\"" + std::string(id) + "\""), 1u) << id;
    }
    for (const char* table : {"class=\"lines\"", "class=\"movement\"", "class=\"rate\""}) {
      EXPECT_NE(page.find(table), std::string::npos) << table;
    }
    EXPECT_EQ(Count(page, "<svg"), Count(page, "</svg>"));
    // Nothing from elsewhere, nothing to run.
    for (const char* outside : {"href", "src=", "<script", "url(", "@import", "nan", "inf"}) {
      EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
  }
}

TEST(ReportPage, EscapesWhatComesFromTheInput) {
  RunReport run = ReadForPage("fatal_end.txt", "<script>alert(1)</script>&\"'.txt");
  ASSERT_NE(run.Ending.FatalLineNumber, 0);
  run.Ending.FatalMessage = "ERROR: <b>&";
  std::string page = ReportPage(run);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;.txt"),
            std::string::npos);
  EXPECT_NE(page.find("ERROR: &lt;b&gt;&amp;"), std::string::npos);
  EXPECT_EQ(EscapeHtml("a\x01z\n"), "a?z\n");
}

TEST(ReportPage, StaysSmallForALongRun) {
  // 200000 lines of a 1000 Hz sweep: the charts draw at most their
  // buckets and dots, whatever the length.
  RunAnalyser analyser;
  for (int64_t i = 0; i < 200000; ++i) {
    analyser.Line(MakeLine(i + 2, (int32_t)(i % 89) + 1, (int32_t)(i % 7) - 3, 1000));
  }
  const RunReport run = analyser.Finish("long", ReportFile());
  std::string page = ReportPage(run);
  EXPECT_LT(page.size(), 1000000u);
  EXPECT_NE(page.find("each mark spans 128 lines"), std::string::npos);
}

TEST(Compare, SaysWhatChangedAndShowsBothRuns) {
  RunReport before = ReadForPage("models/scale_0.75.txt", "before.txt");
  RunReport after = ReadForPage("wine_run.txt", "after.txt");
  std::string text = CompareText(before, after);
  EXPECT_NE(text.find("Changed: pointer speed x0.750 (5th tick) -> identity"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Verdict                 not 1:1                     1:1"), std::string::npos)
      << text;
  EXPECT_NE(text.find(VerdictText(after)), std::string::npos);
  EXPECT_NE(CompareText(after, after).find("Unchanged: identity"), std::string::npos);

  std::string page = ComparePage(before, after);
  EXPECT_NE(page.find("pointer speed x0.750 (5th tick) -&gt; identity"), std::string::npos);
  // Every row from its own run, in the same words in the text and on the
  // page: the two runs differ in each.
  const std::string rows[][2] = {
      {"Acceleration (EnPtPr)   Off                         ON in 222 of 222 lines\n",
       "<tr><td>Acceleration (EnPtPr)</td><td>Off</td><td>ON in 222 of 222 lines</td></tr>"},
      {"Report rate (median)    1000 Hz                     95 Hz\n",
       "<tr><td>Report rate (median)</td><td>1000 Hz</td><td>95 Hz</td></tr>"},
      {"Pointer / raw (path)    0.750                       1.000\n",
       "<tr><td>Pointer / raw (path)</td><td>0.750</td><td>1.000</td></tr>"},
      {"Report lines            870                         222\n",
       "<tr><td>Report lines</td><td>870</td><td>222</td></tr>"},
      {"Transfer model\n  before: pointer speed x0.750 (5th tick)\n  after:  identity\n",
       "<tr><td>Transfer model</td><td>pointer speed x0.750 (5th tick)</td><td>identity</td></tr>"},
  };
  for (const auto& row : rows) {
    EXPECT_NE(text.find(row[0]), std::string::npos) << row[0] << " in\n" << text;
    EXPECT_NE(page.find(row[1]), std::string::npos) << row[1];
  }
  // The badge at the top is AFTER's, in AFTER's colour, either way round.
  EXPECT_NE(page.find("<section id=\"change\" class=\"verdict ok\">\n<div class=\"badge\">after: "
                      "1:1</div>"),
            std::string::npos);
  EXPECT_NE(ComparePage(after, before)
                .find("<section id=\"change\" class=\"verdict bad\">\n<div class=\"badge\">after: "
                      "not 1:1</div>"),
            std::string::npos);
  for (const char* id : {"before-chart-curve", "after-chart-curve", "before-chart-interval",
                         "after-chart-rates", "before-verdict", "after-verdict"}) {
    EXPECT_EQ(Count(page, "id=\"" + std::string(id) + "\""), 1u) << id;
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace

namespace {

// --compare through the driver: AFTER's verdict is the exit code, a run that
// cannot be read is 2, and with --html the page holds both.
TEST(Compare, ExitsWithAftersVerdictAndTwoOnAFault) {
  const std::string scaled = FixturePath("models/scale_0.75.txt");
  const std::string oneToOne = FixturePath("wine_run.txt");
  const std::filesystem::path dir = NewTempDir("vantrel-log-compare");
  const std::string page = (dir / "page.html").string();
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"--compare", scaled, oneToOne}, 0, "Changed: pointer speed x0.750 (5th tick) -> identity"},
      {{"--compare", oneToOne, scaled}, 1, "Changed: identity -> pointer speed x0.750 (5th tick)"},
      {{"--compare", oneToOne, FixturePath("no_such_run.txt")}, 2, "cannot read"},
      {{"--compare", FixturePath("malformed/trimmed_blanks.txt"), oneToOne}, 2, ":3: "},
      {{"--compare", oneToOne}, 2, "needs two report files"},
      {{"--compare", oneToOne, scaled, "--json", "-"}, 2, "no other files"},
      {{"--compare", "-", "-"}, 2, "only one of BEFORE and AFTER"},
      {{"--html", page, "--compare", scaled, oneToOne}, 0, "Report page written to"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    int code = RunVantrelLog(c.arguments, out, err);
    SCOPED_TRACE(out.str() + err.str());
    EXPECT_EQ(code, c.code);
    EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos);
  }
  std::ifstream in(page, std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_NE(written.str().find("id=\"before-chart-curve\""), std::string::npos);
  EXPECT_NE(written.str().find("id=\"after-chart-curve\""), std::string::npos);
  in.close();
  std::filesystem::remove_all(dir);
}

}  // namespace
