// The report-timing judgement: the runs made from a model of the hardware
// (fixtures/timing/README.md), the runs recorded under Wine, the bounds of
// each rule, and the paragraph's words.
#include "judge/report_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "write/compare.h"
#include "write/html_page.h"
#include "write/json.h"
#include "write/report_timing_text.h"
#include "write/text.h"

namespace {

using Fit = TimingReader::Fit;

TimingFound JudgeFixture(const std::string& name) {
  TimingReader reader;
  ReportFile ending;
  ReadError error;
  EXPECT_TRUE(ReadReportBytes(FixtureBytes(name), &reader, &ending, &error))
      << name << ":" << error.LineNumber << ": " << error.Message;
  return reader.Finish();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A run made in the test, line by line: counts and rate (the first line's
// rate counts from start-up and is never judged).
class MadeRun {
 public:
  MadeRun& Add(int32_t x, int32_t y, int32_t rateHz, int count = 1, bool rateCut = false) {
    for (int i = 0; i < count; ++i) {
      ReportLine line;
      line.LineNumber = ++Number;
      line.RawX.Value = line.PointerX.Value = x;
      line.RawY.Value = line.PointerY.Value = y;
      line.RateHz.Value = rateHz;
      line.RateHz.Cut = rateCut;
      Reader.Line(line);
    }
    return *this;
  }
  TimingFound Finish() const { return Reader.Finish(); }

 private:
  TimingReader Reader;
  int64_t Number = 1;  // the heading
};

// What each run was made with (fixtures/timing/README.md, from the model's
// own bookkeeping), found again from its lines alone.
TEST(ReportTiming, FindsWhatEachModelledRunWasMadeWith) {
  struct Case {
    const char* fixture;
    int nominalHz;
    bool steady;
    int64_t lateReads;
    int64_t skippedPolls, countsKept;
    int64_t slowGaps;
    int64_t stalls;
    double longestStallMs;  // as the rate gives it
  };
  const Case cases[] = {
      {"steady_125hz.txt", 125, true, 0, 0, 0, 0, 0, 0},
      {"steady_1000hz.txt", 1000, true, 0, 0, 0, 0, 0, 0},
      {"steady_8000hz.txt", 8000, true, 0, 0, 0, 0, 0, 0},
      // One late read in a hundred stays steady; two of them read two
      // reports together.
      {"late_1000hz.txt", 1000, true, 22, 0, 0, 0, 0, 0},
      // One in twelve puts one interval in six off time.
      {"busy_500hz.txt", 500, false, 120, 0, 0, 0, 0, 0},
      {"skipped_1000hz.txt", 1000, true, 0, 21, 16, 0, 0, 0},
      {"slow_1000hz.txt", 1000, true, 0, 0, 0, 538, 0, 0},
      // The 23.5 ms hold is a late read and a stall; the silent mouse's 12
      // and 9 polls are skipped polls and stalls.
      {"mixed_1000hz.txt", 1000, true, 4, 23, 13, 229, 3, 1000.0 / 41},  // 24.5 ms, 41 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TimingFound f = JudgeFixture(std::string("timing/") + c.fixture);
    EXPECT_EQ(f.NominalHz, c.nominalHz);
    EXPECT_TRUE(f.GridKept);
    EXPECT_EQ(f.Steady, c.steady) << f.WithinShare;
    EXPECT_EQ(f.LateReads, c.lateReads);
    EXPECT_EQ(f.SkippedPolls, c.skippedPolls);
    EXPECT_EQ(f.SkippedCountsKept, c.countsKept);
    EXPECT_EQ(f.SlowGaps, c.slowGaps);
    EXPECT_EQ(f.Stalls, c.stalls);
    EXPECT_EQ((int64_t)f.LongestStalls.size(), c.stalls);
    EXPECT_DOUBLE_EQ(f.LongestStallMs, c.longestStallMs);
  }

  // The holds of late_1000hz.txt: 0.2 to 0.9 ms, and two of 1.4 ms; the
  // first at the 90th poll after the first line's (line 92, 90 ms in).
  TimingFound late = JudgeFixture("timing/late_1000hz.txt");
  EXPECT_NEAR(late.LateMaxMs, 1.4, 0.05);
  EXPECT_GT(late.LateMedianMs, 0.4);
  EXPECT_LT(late.LateMedianMs, 0.8);
  EXPECT_EQ(late.FirstLateLine, 92);
  EXPECT_NEAR(late.FirstLateS, 0.090, 0.001);
}

// The program's own pace: a 2000 Hz mouse read by a program that takes
// 0.35 ms and more a line. Its reads keep no USB rate; every long one is the
// computer's.
TEST(ReportTiming, AProgramSlowerThanItsMouseIsTheComputer) {
  TimingFound f = JudgeFixture("timing/paced_2000hz.txt");
  EXPECT_EQ(f.NominalHz, 0);
  EXPECT_FALSE(f.Steady);
  EXPECT_GT(f.LateReads, f.MovingIntervals / 4);
  EXPECT_EQ(f.SkippedPolls, 0);
  EXPECT_EQ(f.SlowGaps, 0);
}

// Under Wine the reads follow the program's own pace (a console line costs
// about 0.35 ms) and the moves that the test injects, not a USB grid: the
// computer, never the mouse.
TEST(ReportTiming, RunsUnderWineAreTheComputers) {
  const char* runs[] = {
      "wine/steady_125hz.txt",           "wine/steady_500hz.txt",     "wine/steady_1000hz.txt",
      "wine/steady_2000hz.txt",          "wine/flood_20000.txt",      "wine/nocatchup_flood.txt",
      "wine/nocatchup_flood_loaded.txt", "wine/flood_6000_32bit.txt", "wine_run.txt"};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    TimingFound f = JudgeFixture(run);
    ASSERT_GT(f.MovingIntervals, 10);
    EXPECT_FALSE(f.Steady);
    EXPECT_FALSE(f.GridKept) << f.OnGridShare;
    EXPECT_GT(f.LateReads, 0);
    EXPECT_EQ(f.SkippedPolls, 0);
    EXPECT_EQ(f.SlowGaps, 0);
    const std::string text = ReportTimingText(f);
    EXPECT_TRUE(Contains(text, "the computer was busy, not the mouse.")) << text;
    EXPECT_FALSE(Contains(text, "USB link")) << text;
  }
}

// The tolerance (10 % of the period) at 1000 Hz, and the grid: whole
// periods within the tolerance, however the rate's rounding to whole Hz
// spreads the interval.
TEST(ReportTiming, FitsARateAgainstAPeriodAtTheBounds) {
  const int usb1000 = 3;
  struct Case {
    int rateHz;
    Fit fit;
    int periods;
  };
  const Case cases[] = {
      {1112, Fit::Short, 0},       // 0.899 ms
      {1111, Fit::Within, 0},      // 0.9001 ms
      {910, Fit::Within, 0},       // 1.0989 ms
      {909, Fit::LongUnsure, 0},   // 1.0995 to 1.1007: either side of 1.1
      {905, Fit::LongOffGrid, 0},  // 1.1044 to 1.1056
      {527, Fit::LongOffGrid, 0},  // 1.8957 to 1.8993
      {526, Fit::LongUnsure, 0},   // 1.8993 to 1.9029
      {525, Fit::LongOnGrid, 2},   // 1.9029 to 1.9066
      {500, Fit::LongOnGrid, 2},   // 2 ms: a poll with no report
      {477, Fit::LongOnGrid, 2},   // 2.0942 to 2.0986
      {476, Fit::LongUnsure, 0},   // 2.0986 to 2.1030: either side of 2.1
      {475, Fit::LongOffGrid, 0},  // 2.1030 to 2.1075
      {100, Fit::LongOnGrid, 10},  // 9.95 to 10.05
      {43, Fit::LongUnsure, 0},    // 22.99 to 23.53: the rate cannot tell
      {20000, Fit::Short, 0},      // beyond every table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateHz);
    EXPECT_EQ(TimingReader::FitOf(c.rateHz, usb1000), c.fit);
    EXPECT_EQ(TimingReader::PeriodsOf(c.rateHz, usb1000), c.periods);
  }
  // At 8000 Hz the tolerance is 12.5 us: two periods are 250 +- 12.5 us.
  EXPECT_EQ(TimingReader::FitOf(4000, 6), Fit::LongOnGrid);
  EXPECT_EQ(TimingReader::FitOf(3800, 6), Fit::LongOffGrid);  // 263.2 us
}

// The nominal rate: the median interval within the tolerance of a USB
// period, else none, and then the median interval is the period.
TEST(ReportTiming, NamesAUsbRateOnlyNearTheMedian) {
  struct Case {
    int32_t rateHz;
    int nominalHz;
  };
  const Case cases[] = {{910, 1000}, {909, 0}, {1111, 1000}, {1112, 0}, {114, 125}, {113, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateHz);
    TimingFound f = MadeRun().Add(5, 0, 0).Add(5, 0, c.rateHz, 50).Finish();
    EXPECT_EQ(f.NominalHz, c.nominalHz);
    EXPECT_DOUBLE_EQ(f.MedianHz, c.rateHz);
    EXPECT_TRUE(f.Steady);
    EXPECT_DOUBLE_EQ(f.PeriodMs, c.nominalHz > 0 ? 1000.0 / c.nominalHz : 1000.0 / c.rateHz);
  }
}

// Steady from 95 % of the moving intervals on time; the first line's rate,
// a cut rate, a rate of 0 and lines with no counts are not judged.
TEST(ReportTiming, SteadyFrom95PercentOfTheMovingIntervals) {
  for (int shortOnes : {5, 6}) {
    SCOPED_TRACE(shortOnes);
    MadeRun run;
    run.Add(5, 0, 7);                           // from start-up
    run.Add(5, 0, 1000, 100 - shortOnes);       // on time
    run.Add(5, 0, 1500, shortOnes);             // short
    run.Add(0, 0, 1500, 40);                    // no counts
    run.Add(5, 0, 1500, 40, /*rateCut=*/true);  // "~ 1500..." cut
    run.Add(5, 0, 0, 40);                       // two seconds and more
    TimingFound f = run.Finish();
    EXPECT_EQ(f.Intervals, 140);  // the cut and the 0 Hz lines have none
    EXPECT_EQ(f.MovingIntervals, 100);
    EXPECT_DOUBLE_EQ(f.WithinShare, (100 - shortOnes) / 100.0);
    EXPECT_EQ(f.Steady, shortOnes == 5);
    EXPECT_EQ(f.LateReads, 0);
  }
}

// A read late by a third of a period, then one on time; one late by nearly a
// whole period, whose interval looks like two periods but whose next is
// short; and two periods with an on-time read after: no report at one poll.
TEST(ReportTiming, TellsALateReadFromAPollWithNoReport) {
  struct Case {
    const char* what;
    int32_t gapRateHz, nextRateHz;
    int64_t late, skipped;
  };
  const Case cases[] = {
      {"late by a third", 750, 1500, 1, 0},
      {"late by nearly a period", 513, 20000, 1, 0},  // 1.95 ms, then 0.05 ms
      {"no report at a poll", 500, 1000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimingFound f = MadeRun()
                        .Add(5, 0, 3)
                        .Add(5, 0, 1000, 100)
                        .Add(10, 0, c.gapRateHz)
                        .Add(5, 0, c.nextRateHz)
                        .Add(5, 0, 1000, 100)
                        .Finish();
    EXPECT_EQ(f.NominalHz, 1000);
    EXPECT_EQ(f.LateReads, c.late);
    EXPECT_EQ(f.SkippedPolls, c.skipped);
    EXPECT_EQ(f.SkippedCountsKept, c.skipped);
    if (c.late > 0) {
      EXPECT_EQ(f.FirstLateLine, 103);
      EXPECT_DOUBLE_EQ(f.LateMaxMs, 1000.0 / c.gapRateHz - 1);
    }
  }
}

// A poll with no report while moving fast keeps its counts when the gap
// holds nearer n times its neighbours' counts than once; next to a report
// of one count (slow motion) it is a slow gap, normal.
TEST(ReportTiming, CountsKeptAndSlowGapsAtTheirBounds) {
  struct Case {
    int32_t before, gap, after;  // counts on x
    int32_t afterRateHz;
    int64_t skipped, kept, slow;
  };
  const Case cases[] = {
      {10, 15, 10, 1000, 1, 1, 0},  // 1.5 times a period's: kept
      {10, 14, 10, 1000, 1, 0, 0},  // lost
      // The next is itself two periods (a gap, kept): 10 a period.
      {10, 15, 20, 500, 2, 2, 0},
      {1, 1, 1, 1000, 0, 0, 1},   // slow motion
      {10, 1, 1, 1000, 0, 0, 1},  // slowing down
      {2, 2, 2, 1000, 1, 0, 0},   // two counts: moving too fast for a gap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " " << c.gap << " " << c.after);
    TimingFound f = MadeRun()
                        .Add(5, 0, 3)
                        .Add(5, 0, 1000, 100)
                        .Add(c.before, 0, 1000)
                        .Add(c.gap, 0, 500)
                        .Add(c.after, 0, c.afterRateHz)
                        .Add(5, 0, 1000, 100)
                        .Finish();
    EXPECT_EQ(f.SkippedPolls, c.skipped);
    EXPECT_EQ(f.SkippedCountsKept, c.kept);
    EXPECT_EQ(f.SlowGaps, c.slow);
    EXPECT_EQ(f.LateReads, 0);
  }
}

// No gap is laid to the mouse unless 80 % of the moving intervals keep to
// the grid: below, every long interval is a late read.
TEST(ReportTiming, LaysGapsToTheMouseOnlyOnAKeptGrid) {
  for (int offGrid : {20, 21}) {
    SCOPED_TRACE(offGrid);
    MadeRun run;
    run.Add(5, 0, 3);
    for (int i = 0; i < offGrid; ++i) run.Add(5, 0, 1000).Add(5, 0, 700);  // 1.43 ms
    run.Add(5, 0, 1000, 98 - 2 * offGrid).Add(10, 0, 500).Add(5, 0, 1000);
    TimingFound f = run.Finish();
    ASSERT_EQ(f.MovingIntervals, 100);
    EXPECT_DOUBLE_EQ(f.OnGridShare, (100 - offGrid) / 100.0);
    EXPECT_EQ(f.GridKept, offGrid == 20);
    EXPECT_EQ(f.SkippedPolls, offGrid == 20 ? 1 : 0);
    EXPECT_EQ(f.LateReads, offGrid + (offGrid == 20 ? 0 : 1));
  }
}

// A stall: 8 ms and more, beyond a normal interval, between two reports of
// a moving mouse.
TEST(ReportTiming, StallsAtTheirBounds) {
  struct Case {
    const char* what;
    int32_t steadyHz, stallHz, neighbour;
    int64_t stalls;
  };
  const Case cases[] = {
      {"exactly 8 ms", 1000, 125, 5, 1},
      {"just under 8 ms", 1000, 126, 5, 0},
      {"8 ms after slow motion", 1000, 125, 1, 0},
      {"at 125 Hz, 8.85 ms", 125, 113, 5, 1},
      {"at 125 Hz, 8.77 ms: a normal interval", 125, 114, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimingFound f = MadeRun()
                        .Add(5, 0, 3)
                        .Add(5, 0, c.steadyHz, 99)
                        .Add(c.neighbour, 0, c.steadyHz)
                        .Add(40, 0, c.stallHz)
                        .Add(c.neighbour, 0, c.steadyHz)
                        .Add(5, 0, c.steadyHz, 100)
                        .Finish();
    EXPECT_EQ(f.NominalHz, c.steadyHz);
    EXPECT_EQ(f.Stalls, c.stalls);
    ASSERT_EQ((int64_t)f.LongestStalls.size(), c.stalls);
    if (c.stalls == 0) continue;
    const TimingStall& stall = f.LongestStalls[0];
    EXPECT_EQ(stall.line, 103);
    EXPECT_DOUBLE_EQ(stall.ms, 1000.0 / c.stallHz);
    EXPECT_NEAR(stall.timeS, 100 * (1.0 / c.steadyHz) + 1.0 / c.stallHz, 1e-9);
    EXPECT_DOUBLE_EQ(f.LongestStallMs, stall.ms);
  }
}

// Of many stalls the 20 longest are kept, in line order, and all counted.
TEST(ReportTiming, KeepsTheTwentyLongestStalls) {
  MadeRun run;
  run.Add(5, 0, 3).Add(5, 0, 1000, 10);
  const int32_t stallRates[] = {120, 40, 100, 30,  110, 50, 90, 60,  80,  70,  45,  55, 65,
                                75,  85, 95,  105, 115, 35, 25, 122, 124, 123, 121, 119};
  for (int32_t rate : stallRates) run.Add(5, 0, rate).Add(5, 0, 1000, 10);
  TimingFound f = run.Finish();
  EXPECT_EQ(f.Stalls, 25);
  ASSERT_EQ(f.LongestStalls.size(), TimingReader::MostStalls);
  for (size_t i = 0; i < f.LongestStalls.size(); ++i) {
    // The five shortest (124, 123, 122, 121 and 120 Hz) are left out.
    EXPECT_LT(1000.0 / f.LongestStalls[i].ms, 120) << i;
    if (i > 0) {
      EXPECT_LT(f.LongestStalls[i - 1].line, f.LongestStalls[i].line);
    }
  }
  EXPECT_DOUBLE_EQ(f.LongestStallMs, 1000.0 / 25);
}

// Past NarrowAfter intervals only the USB rate nearest the median and its
// neighbours are followed line by line: a poll with no report is still the
// mouse's when the median stays within an octave; when it moves two, the
// run is judged from its intervals alone, the same poll a late read.
TEST(ReportTiming, FollowsTheRatesNearTheMedianAfterAWhile) {
  struct Case {
    int32_t firstHz;
    int64_t skipped, late;
  };
  const Case cases[] = {{1000, 1, 0}, {500, 1, 0}, {250, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstHz);
    MadeRun run;
    // Still (not judged), but counted in the median.
    run.Add(5, 0, 3).Add(0, 0, c.firstHz, (int)TimingReader::NarrowAfter);
    run.Add(5, 0, 1000, (int)TimingReader::NarrowAfter + 10);
    TimingFound f = run.Add(10, 0, 500).Add(5, 0, 1000, 10).Finish();
    EXPECT_EQ(f.NominalHz, 1000);
    EXPECT_TRUE(f.GridKept);
    EXPECT_EQ(f.SkippedPolls, c.skipped);
    EXPECT_EQ(f.LateReads, c.late);
  }
}

TEST(ReportTiming, SaysItInWords) {
  TimingFound steady;
  steady.Intervals = steady.MovingIntervals = 2998;
  steady.MedianHz = 1000;
  steady.NominalHz = 1000;
  steady.PeriodMs = 1;
  steady.OnGridShare = 1;
  steady.GridKept = true;
  steady.WithinShare = 1;
  steady.Steady = true;
  EXPECT_EQ(ReportTimingText(steady),
            "Report timing: steady at 1000 Hz, 100.0 % of intervals within 10 % while moving. No "
            "read came late, no poll went without a report and nothing stalled.");

  TimingFound all = steady;
  all.WithinShare = 0.997;
  all.LateReads = 14;
  all.LateMedianMs = 0.3, all.LateMaxMs = 0.9;
  all.FirstLateLine = 1207, all.FirstLateS = 1.204;
  all.SkippedPolls = 3, all.SkippedCountsKept = 3;
  all.SlowGaps = 41;
  all.Stalls = 1;
  all.LongestStalls = {{41201, 41.2, 1000.0 / 43}};
  all.LongestStallMs = 1000.0 / 43;
  EXPECT_EQ(ReportTimingText(all),
            "Report timing: steady at 1000 Hz, 99.7 % of intervals within 10 % while moving. 14 "
            "reads came late (by up to 0.90 ms, median 0.30 ms; the first at 1.2 s, line 1207): "
            "the computer was busy, not the mouse. 3 polls had no report while the mouse moved "
            "fast, and their counts came with the next report: the mouse or its USB link "
            "skipped them. 41 gaps in slow motion, when the mouse had no count to send: normal. "
            "One stall of 23.3 ms at 41.2 s (line 41201).");

  TimingFound one = all;
  one.LateReads = 1, one.LateMaxMs = 1.26;
  one.SkippedPolls = 1, one.SkippedCountsKept = 0;
  one.SlowGaps = 1;
  one.Stalls = 30;
  one.LongestStalls = {{900, 0.9, 12.5}, {41201, 41.2, 83.3}};
  EXPECT_TRUE(Contains(ReportTimingText(one),
                       " One read came late (by 1.3 ms, at 1.2 s, line 1207): the computer was "
                       "busy, not the mouse. One poll had no report while the mouse moved fast, "
                       "and its counts were lost: the mouse or its USB link skipped it. One gap "
                       "in slow motion, when the mouse had no count to send: normal. 30 stalls "
                       "of 8 ms or more while moving, the longest 83.3 ms at 41.2 s (line "
                       "41201)."))
      << ReportTimingText(one);
  one.SkippedPolls = 5, one.SkippedCountsKept = 2;
  EXPECT_TRUE(Contains(ReportTimingText(one),
                       "5 polls had no report while the mouse moved fast (the counts of 2 came "
                       "with the next report, those of 3 were lost)"))
      << ReportTimingText(one);

  TimingFound wine = steady;
  wine.NominalHz = 0;
  wine.MedianHz = 519.5;
  wine.PeriodMs = 1000 / 519.5;
  wine.GridKept = false;
  wine.OnGridShare = 0;
  wine.Steady = false;
  wine.WithinShare = 0.185;
  EXPECT_EQ(ReportTimingText(wine),
            "Report timing: uneven at 519.5 Hz, no USB rate, 18.5 % of intervals within 10 % of "
            "the median while moving. The reads keep no USB rate's pace: the computer set it, or "
            "a mouse that is not on USB. No read came late, no poll went without a report and "
            "nothing stalled.");
  wine.NominalHz = 500;
  wine.OnGridShare = 0.246;
  EXPECT_TRUE(Contains(ReportTimingText(wine),
                       "Report timing: uneven at 500 Hz, 18.5 % of intervals within 10 % while "
                       "moving. Only 24.6 % of the reads fell on its USB grid, so the computer, "
                       "not the mouse, set their pace."))
      << ReportTimingText(wine);

  EXPECT_EQ(ReportTimingText(TimingFound()),
            "Report timing: no interval between two reports while the mouse moved: nothing to "
            "judge.");
}

}  // namespace

// The judgement reaches every output from the one report: the text's
// paragraph, the JSON object, the --compare row and the page's marks.
TEST(ReportTiming, ReachesEveryOutput) {
  const RunReport mixed = Analyse(ReadFixture("timing/mixed_1000hz.txt"), "mixed.txt");
  EXPECT_NE(Unwrapped(FormatSummary(mixed)).find(ReportTimingText(mixed.Timing)),
            std::string::npos);
  const std::string json = SummaryJson(mixed);
  for (const char* field :
       {"\"nominal_hz\": 1000", "\"steady\": true", "\"late_reads\": {\"count\": 4,",
        "\"skipped_polls\": {\"count\": 23, \"counts_kept\": 13}", "\"slow_gaps\": 229",
        "\"stall_count\": 3", "{\"line\": 701, \"time_s\": 0.723354, \"ms\": 24.3902}"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << " in\n" << json;
  }

  const RunReport steady = Analyse(ReadFixture("timing/steady_1000hz.txt"), "steady.txt");
  EXPECT_EQ(ReportTimingLabel(steady.Timing), "steady at 1000 Hz");
  EXPECT_EQ(ReportTimingLabel(mixed.Timing), "steady at 1000 Hz: 4 late, 23 skipped, 3 stalls");
  const std::string compare = CompareText(steady, mixed);
  EXPECT_NE(compare.find("  before: steady at 1000 Hz\n  after:  steady at 1000 Hz: 4 late"),
            std::string::npos)
      << compare;

  // The marks and their legend, only for what the run had; the paragraph
  // beside the verdict.
  const std::string page = ReportPage(mixed);
  EXPECT_NE(page.find("<p class=\"timing\">Report timing: steady at 1000 Hz"), std::string::npos);
  for (const char* legend :
       {"late read (4)", "poll with no report (23)", "stall of 8 ms or more (3)"}) {
    EXPECT_NE(page.find(legend), std::string::npos) << legend;
  }
  EXPECT_EQ(Count(page, "stroke=\"#c01818\""), 3u + 1);  // three rings and the legend's line
  EXPECT_EQ(mixed.Timing.LateMarksS.size(), 4u);
  // A mark a gap; a gap lets one poll go by or more.
  EXPECT_FALSE(mixed.Timing.SkippedMarksS.empty());
  EXPECT_LE(mixed.Timing.SkippedMarksS.size(), 23u);
  const std::string quiet = ReportPage(steady);
  EXPECT_EQ(quiet.find("late read ("), std::string::npos);
  EXPECT_EQ(quiet.find("stall of 8 ms"), std::string::npos);
}

// Marks stay few in a long run, and spread over all of it.
TEST(ReportTiming, ThinsTheMarksEvenly) {
  MadeRun run;
  const int late = 2000;
  for (int i = 0; i < late; ++i) {
    // 18 reads on time, one 0.3 ms late and the next on time again.
    run.Add(3, 2, 1000, 18).Add(3, 2, 769).Add(3, 2, 1429);
  }
  const TimingFound found = run.Finish();
  ASSERT_EQ(found.NominalHz, 1000);
  EXPECT_EQ(found.LateReads, late);
  const std::vector<double>& marks = found.LateMarksS;
  ASSERT_LE(marks.size(), TimingReader::MostMarks);
  ASSERT_GE(marks.size(), TimingReader::MostMarks / 2);
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  EXPECT_LT(marks.front(), 0.1);
  EXPECT_GT(marks.back(), 0.9 * 20 * late / 1000.0);
}
