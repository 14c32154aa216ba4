// The judge's allowances at their bounds and one past them, in runs made
// line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analyse/judge_apart.h"
#include "analyse/run_report.h"
#include "fixture.h"
#include "judge/causes.h"
#include "model/prediction.h"
#include "model/transfer.h"
#include "write/json.h"
#include "write/text.h"
#include "write/words.h"

namespace {

// A run of lines (raw x, raw y, pointer x, pointer y) at 1000 Hz unless
// given a rate; a line given as {} has its pointer's y cut at its field's
// end (it cannot be judged, and the pointer's place is lost with it).
struct MadeRun {
  ReportFile File;
  int64_t Number = 1;
  void Add(int rx, int ry, int px, int py, int32_t rateHz = 1000) {
    ReportLine line;
    line.LineNumber = ++Number;
    line.RawX.Value = rx;
    line.RawY.Value = ry;
    line.PointerX.Value = px;
    line.PointerY.Value = py;
    line.RateHz.Value = rateHz;
    File.Lines.push_back(line);
  }
  void AddCut() {
    Add(1, 0, 1, 1234567);
    File.Lines.back().PointerY.Cut = true;
  }
};

// A side learnt in one stretch of lines holds nothing after a line that
// cannot be judged: the pointer's place starts again from there. Both while
// the first lines are kept for the model search and after it, in a run
// longer than those.
TEST(Bounds, SidesLearntBeforeALineThatCannotBeJudgedHoldNothingAfterIt) {
  for (const bool afterTheKeptLines : {false, true}) {
    MadeRun run;
    auto strokes = [&run](int count) {
      for (int i = 0; i < count; ++i) {
        for (int j = 0; j < 20; ++j) run.Add(3, 1, 3, 1);
        for (int j = 0; j < 20; ++j) run.Add(-3, -1, -3, -1);
      }
    };
    // The side is learnt in the last stretch of the kept lines; in the
    // longer run, the cut line comes after them.
    if (afterTheKeptLines) strokes((int)CauseReader::BufferLines / 40 - 4);
    // Pushed on at a side on the right: the counts go on, the pointer not.
    for (int i = 0; i < 30; ++i) run.Add(4, 0, 4, 0);
    for (int i = 0; i < 10; ++i) run.Add(4, 0, 0, 0);
    for (int i = 0; i < 30; ++i) run.Add(-4, 0, -4, 0);
    if (afterTheKeptLines) strokes(20);
    run.AddCut();
    // After it, the pointer goes far beyond where that side stood.
    for (int i = 0; i < 200; ++i) run.Add(4, 0, 4, 0);
    strokes(20);
    const RunReport report = Analyse(run.File);
    SCOPED_TRACE(afterTheKeptLines ? "after the kept lines" : "in the kept lines");
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(LinesOf(report, CauseKind::Edge), 10);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), 0);
  }
}

// Lines that may hold several reports (their pace off any USB rate's grid:
// 1500 Hz) may stand off the path, where the model never stood, for up to
// MostExcursionLines lines and come back to it with no shift: timing. One
// line longer, it is not. On a USB rate's grid (1000 Hz), where a line is
// one report and lands whole, not even one line may.
TEST(Bounds, AnExcursionIsTimingUpToItsBoundAndNotPast) {
  struct Case {
    int32_t rate;
    int64_t length;
    bool timing;
  };
  const Case cases[] = {
      {1500, MostExcursionLines, true}, {1500, MostExcursionLines + 1, false}, {1000, 1, false}};
  for (const Case& c : cases) {
    MadeRun run;
    for (int i = 0; i < 300; ++i) run.Add(3, 0, 3, 0);
    // Off the counts' axis for `length` lines, then back to the pixel.
    for (int64_t i = 0; i < c.length; ++i) run.Add(3, 0, 3, 1);
    run.Add(3, 0, 3, -(int)c.length);
    for (int i = 0; i < 300; ++i) run.Add(3, 0, 3, 0);
    for (ReportLine& line : run.File.Lines) line.RateHz.Value = c.rate;
    const RunReport report = Analyse(run.File);
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.length) + " lines");
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(report.Result, c.timing ? Verdict::OneToOne : Verdict::NotOneToOne);
    // The line that comes back gives the offset back: timing too.
    EXPECT_EQ(LinesOf(report, CauseKind::Timing), c.timing ? c.length + 1 : 0);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained) != 0, !c.timing);
  }
}

// A line with no counts whose pointer stands ahead on the path, past the
// bound, and the lines after it back on the path with no shift: the
// pointer was read ahead of the counts, not moved by another device. Under
// Wine on a busy machine the program was held up between reading the
// counts and the pointer while moves came in; or the reports a merged
// line holds turned, and passed a place its ends do not show. The lines
// after may come back up to MostExcursionLines lines on, and not one more;
// another device's move leaves them off the path.
TEST(Bounds, ALineAheadWithNoCountsIsTimingWhenTheLinesAfterComeBack) {
  struct Line {
    int rx, ry, px, py;
    int32_t rate;
  };
  struct Case {
    const char* what;
    Line steady;               // every line before, and after
    std::vector<Line> lines;   // from the line with no counts on
    int64_t timing, noCounts;  // lines
    int64_t otherMove;
  };
  // Off the counts' axis on a line with no counts, and back `after` lines
  // later, at 1500 Hz (off any grid: lines may merge reports).
  auto excursion = [](int64_t after) {
    std::vector<Line> lines = {{0, 0, 0, 5, 1500}};
    for (int64_t k = 1; k < after; ++k) lines.push_back({3, 0, 3, 0, 1500});
    lines.push_back({3, 0, 3, -5, 1500});
    return lines;
  };
  const int64_t bound = MostExcursionLines;
  const Case cases[] = {
      // Three moves ahead for 5 ms: the line after is 2.5 ms long.
      {"read ahead by a busy computer",
       {3, 2, 3, 2, 1000},
       {{0, 0, 9, 6, 400}, {3, 2, 3, 2, 400}, {12, 8, 3, 2, 250}},
       3,
       0,
       0},
      // The walk turns from -3 x -2 to -3 x 2 within the merged line after.
      {"a merged line that turns",
       {-3, -2, -3, -2, 1000},
       {{0, 0, -9, -2, 850}, {-15, 2, -6, 4, 250}, {-3, 2, -3, 2, 1000}},
       2,
       0,
       0},
      {"another device's move", {3, 2, 3, 2, 1000}, {{0, 0, 9, 6, 1000}}, 0, 1, 0},
      {"back at the bound", {3, 0, 3, 0, 1500}, excursion(bound), bound + 1, 0, 0},
      // The lines between are then on the path from the shifted place, and
      // the line that comes back is another device's move.
      {"back one past the bound", {3, 0, 3, 0, 1500}, excursion(bound + 1), 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeRun run;
    const Line& s = c.steady;
    for (int i = 0; i < 100; ++i) run.Add(s.rx, s.ry, s.px, s.py, s.rate);
    for (const Line& l : c.lines) run.Add(l.rx, l.ry, l.px, l.py, l.rate);
    for (int i = 0; i < 100; ++i) run.Add(s.rx, s.ry, s.px, s.py, s.rate);
    const RunReport report = Analyse(run.File);
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(report.Result, Verdict::OneToOne);
    EXPECT_EQ(LinesOf(report, CauseKind::Timing), c.timing);
    EXPECT_EQ(LinesOf(report, CauseKind::NoCounts), c.noCounts);
    EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), c.otherMove);
  }
}

// On a USB rate's grid a line is one report and lands whole: a line between
// a report's ends is timing only once a later line stands at one again. At
// the run's end, the last line alone may be cut off while its report landed;
// more such lines never came back.
TEST(Bounds, LinesBetweenReportEndsAtTheEndAreTimingOnlyForTheLastLine) {
  for (const int between : {1, 3}) {
    MadeRun run;
    for (int i = 0; i < 300; ++i) run.Add(4, 0, 4, 0);
    for (int i = 0; i < between; ++i) run.Add(4, 0, 3, 0);
    const RunReport report = Analyse(run.File);
    SCOPED_TRACE(std::to_string(between) + " lines at the end");
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(report.Result, between == 1 ? Verdict::OneToOne : Verdict::NotOneToOne);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), between == 1 ? 0 : between);
  }
}

// A constant gain split over a merged line's reports may round its
// remainder a pixel apart, so its places widen by a pixel there; a gain of 1
// leaves no remainder. A scale of 1 follows a run exactly as identity does,
// line by line, or it would win runs that are identity's (and name a scale
// with no line to show for it).
TEST(Bounds, AScaleOfOneIsIdentityOnMergedLines) {
  ModelRun identity(MakeIdentity()), one(MakeScale(1, 1));
  int64_t number = 1;
  for (int stroke = 0; stroke < 40; ++stroke) {
    const int way = stroke % 2 == 0 ? 1 : -1;
    for (int i = 0; i < 20; ++i) {
      // The pointer overshoots each turn by a pixel and gives it back.
      const int over = i == 19 ? way : i == 0 && stroke > 0 ? way : 0;
      for (ModelRun* run : {&identity, &one}) {
        run->UseReportPeriod(0.125, false);
        run->AddLine(++number, 3 * way, 1, 3 * way + over, 1, 0.667, 3.2, 3.2);
      }
    }
  }
  identity.Flush();
  one.Flush();
  const Evidence& a = identity.Found();
  const Evidence& b = one.Found();
  EXPECT_EQ(a.Lines, 800);
  EXPECT_EQ(b.Lines, a.Lines);
  EXPECT_EQ(b.Same, a.Same);
  EXPECT_EQ(b.Transfer, a.Transfer);
  EXPECT_EQ(b.Timing, a.Timing);
  EXPECT_EQ(b.Unpredicted, a.Unpredicted);
}

// Off any USB grid (the computer set the pace, as under Wine), a line of
// EPP three report periods long holds three reports: EPP's gain follows
// each one's speed, and the model steps it as three. After a rest (a line
// longer than the bound) the counts are one report. On a grid, the same
// lines are polls the mouse had nothing for, and one report each: the
// model that takes them so parts from this pointer.
TEST(Bounds, OffTheGridAnEppLineIsTheReportsItSpans) {
  for (bool onGrid : {false, true}) {
    SCOPED_TRACE(onGrid ? "on a grid" : "off any grid");
    ModelRun run(MakeWindowsEpp(0.8));
    run.UseReportPeriod(0.125, onGrid);
    std::unique_ptr<TransferModel> windows = MakeWindowsEpp(0.8);
    int64_t number = 1;
    for (int stroke = 0; stroke < 60; ++stroke) {
      const int way = stroke % 2 == 0 ? 1 : -1;
      // Speeds across EPP's segments, a report at a time.
      const int rx = way * (1 + stroke % 7), ry = stroke % 3;
      for (int i = 0; i < 12; ++i) {
        Move moved{0, 0};
        for (int r = 0; r < 3; ++r) {
          const Move m = windows->Step(rx, ry);
          moved.X += m.X;
          moved.Y += m.Y;
        }
        run.AddLine(++number, 3 * rx, 3 * ry, (int32_t)moved.X, (int32_t)moved.Y, 0.375, 1, 1);
      }
      // A rest, then a stroke's first report alone.
      const Move m = windows->Step(2 * rx, ry);
      run.AddLine(++number, 2 * rx, ry, (int32_t)m.X, (int32_t)m.Y, 20, 1, 1);
    }
    run.Flush();
    const Evidence& e = run.Found();
    EXPECT_EQ(e.Lines, 60 * 13);
    if (onGrid) {
      EXPECT_GT(e.Missed(), 60);
    } else {
      EXPECT_EQ(e.Missed(), 0);
      EXPECT_EQ(e.Exact(), 2 * e.Lines);
    }
  }
}

// A hand going round in circles at 1000 Hz with no rest: counts per report
// from a point moving on a circle of `radius` counts, `reportsPerTurn`
// reports a turn, whole counts only.
std::vector<std::pair<int, int>> Circles(int reports, double radius, int reportsPerTurn) {
  std::vector<std::pair<int, int>> counts;
  const double step = 2 * 3.14159265358979 / reportsPerTurn;
  long x = 0, y = 0;
  for (int i = 1; i <= reports; ++i) {
    const long nx = std::lround(radius * std::cos(step * i));
    const long ny = std::lround(radius * std::sin(step * i));
    counts.push_back({(int)(nx - x), (int)(ny - y)});
    x = nx;
    y = ny;
  }
  return counts;
}

// A pointer that follows the counts later than the bound, at a steady lag,
// is named identity with its lag and is never 1:1, however long it follows.
TEST(Bounds, APointerLaterThanTheBoundIsLateAndNamedWithItsLag) {
  struct Case {
    int lagReports;  // at 1000 Hz: ms
    bool late;
  };
  for (const Case c : {Case{2, false}, Case{3, true}, Case{12, true}}) {
    const auto counts = Circles(3000, 150, 400);
    MadeRun run;
    for (size_t i = 0; i < counts.size(); ++i) {
      const size_t shown = i >= (size_t)c.lagReports ? i - c.lagReports : counts.size();
      const auto pointer = shown < counts.size() ? counts[shown] : std::make_pair(0, 0);
      run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
    }
    const RunReport report = Analyse(run.File);
    SCOPED_TRACE(std::to_string(c.lagReports) + " ms");
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(report.Transfer.Match, MatchKind::Pixel);
    EXPECT_EQ(report.Result, c.late ? Verdict::NotOneToOne : Verdict::OneToOne);
    const Cause* late = Find(report, CauseKind::Late);
    ASSERT_EQ(late != nullptr, c.late);
    if (late == nullptr) continue;
    // Every line after the first few shows the lag, and the most is it.
    EXPECT_GT(late->Lines, 2900);
    EXPECT_DOUBLE_EQ(late->LagMaxMs, c.lagReports);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), 0);
  }
}

// What a transfer does wrong stays not 1:1 in continuous motion with a lag
// of 1 ms: a pixel gained now and then and never given back, and a transfer
// that changes in the middle of the run, either way.
TEST(Bounds, WhatTheTransferDoesWrongStaysNotOneToOne) {
  const auto counts = Circles(4000, 200, 500);
  struct Case {
    const char* what;
    std::function<std::pair<int, int>(size_t, std::pair<int, int>)> pointer;
  };
  // x0.75 with its remainder carried, as Windows' 5th tick moves it.
  auto slower = [](std::pair<int, int> c, double* rest) {
    std::pair<int, int> out;
    for (int a = 0; a < 2; ++a) {
      const double v = (a == 0 ? c.first : c.second) * 0.75 + rest[a];
      const int whole = (int)std::trunc(v);
      rest[a] = v - whole;
      (a == 0 ? out.first : out.second) = whole;
    }
    return out;
  };
  double restAfter[2] = {0, 0}, restBefore[2] = {0, 0};
  const Case cases[] = {
      {"a pixel gained every 250 lines",
       [](size_t i, std::pair<int, int> c) {
         if (i % 250 == 125) ++c.first;
         return c;
       }},
      {"identity, then x0.75 from the middle",
       [&](size_t i, std::pair<int, int> c) { return i < 2000 ? c : slower(c, restAfter); }},
      {"x0.75, then identity from the middle",
       [&](size_t i, std::pair<int, int> c) { return i < 2000 ? slower(c, restBefore) : c; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The transfer's output for each report, shown one line late.
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < counts.size(); ++i) out.push_back(c.pointer(i, counts[i]));
    MadeRun run;
    for (size_t i = 0; i < counts.size(); ++i) {
      const auto pointer = i == 0 ? std::make_pair(0, 0) : out[i - 1];
      run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
    }
    const RunReport report = Analyse(run.File);
    EXPECT_EQ(report.Result, Verdict::NotOneToOne);
    EXPECT_GT(LinesOf(report, CauseKind::Unexplained) + LinesOf(report, CauseKind::Scale), 0);
  }
}

// One line's counts and pointer movement.
struct Counted {
  int RawX, RawY, PointerX, PointerY;
};

// What identity's run finds in `lines` lines at 1 kHz, a report a line.
Evidence JudgedByIdentity(int lines, const std::function<Counted(int)>& line) {
  ModelRun run(MakeIdentity());
  run.UseReportPeriod(1.0, true);
  for (int i = 0; i < lines; ++i) {
    const Counted c = line(i);
    run.AddLine(i + 2, c.RawX, c.RawY, c.PointerX, c.PointerY, 1.0, 1, 1);
  }
  run.Flush();
  return run.Found();
}

// Another device moves the pointer a few pixels while the mouse moves, on a
// line with counts: a note where the lines after go on from there as the
// transfer says, in continuous motion with and without a lag. A pixel is
// what a faulty transfer does: not 1:1. The lines after must follow for
// OtherMoveLines lines: a fault one line sooner leaves the move not
// predicted.
// Along a straight stroke a shift of the pointer is a shift in time: where
// another device's move lands as the pointer catches up from a line late
// to none, the lines after follow the move's own place and the place a
// line back alike, and the one that keeps the lag before is taken, a pixel
// off. Where the stroke turns, the line there is off the path by that
// pixel: the move's other place puts it back, up to TiedLines lines after
// the move, when at least OtherMoveLines of the lines after follow it there.
// A stray pixel ends the lines that follow; so does a second move, and
// then the lines before it are all there are, none where it is the line
// right after the turn: the turn's line is on the tied place, and the
// second move goes on from there.
TEST(Bounds, AMovesTiedPlaceIsTakenWhereEnoughOfTheLinesAfterFollowIt) {
  const int moved = 30;
  struct Case {
    const char* what;
    int turn;       // the line where the stroke turns
    int endsAfter;  // lines after the turn, the line that ends those following; 0: none
    int gain;       // pixels that line gains on x: 3 a second move, 1 a stray pixel
    int64_t unexplained, otherMoves;
  };
  const Case cases[] = {
      {"no second move", 60, 0, 0, 0, 1},
      {"4 lines follow the tied place", 60, OtherMoveLines + 1, 1, 0, 1},
      {"3 lines follow it", 60, OtherMoveLines, 1, 2, 1},
      // Another move ends the lines following: those before it are all
      // there are, and one is enough.
      {"3 lines follow it up to a second move", 60, OtherMoveLines, 3, 0, 2},
      {"1 line follows it up to a second move", 60, 2, 3, 0, 2},
      {"none does, up to a second move", 60, 1, 3, 0, 2},
      // The stray pixel is no move: the turn's line stays off the path (the
      // stray pixel puts the line after back on it).
      {"none does, up to a stray pixel", 60, 1, 1, 1, 1},
      {"the turn the last line the move's places are kept", moved + (int)TiedLines, 0, 0, 0, 1},
      {"the turn a line later", moved + (int)TiedLines + 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Evidence e = JudgedByIdentity(200, [&](int i) {
      const int rx = i < c.turn ? 1 : 0, ry = i < c.turn ? 0 : 1;
      // A line late up to the move, where it catches up and another
      // device moves it by (3, 3); in step after it.
      int px = i < moved ? (i > 0 ? 1 : 0) : rx, py = ry;
      if (i == moved) {
        px = 2 + 3;
        py = 3;
      }
      if (c.endsAfter > 0 && i == c.turn + c.endsAfter) px += c.gain;
      return Counted{rx, ry, px, py};
    });
    EXPECT_EQ(e.Lines, 200);
    EXPECT_EQ(e.Unpredicted, c.unexplained);
    EXPECT_EQ(e.Moved, c.otherMoves);
  }
}

// A second move within the lines a move keeps its tied places for. On a
// stroke one of those places lies along the path where the second move
// left the pointer; the line's own movement, a move's away from the
// counts, says the move is its own.
TEST(Bounds, AMoveWithinTheLastMovesTiedLinesIsAMoveOfItsOwn) {
  const int first = 30, second = 45, turn = 60;
  struct Case {
    const char* what;
    int secondX, secondY;  // the second move; 0, 0: none
    int64_t otherMoves, unexplained;
  };
  const Case cases[] = {
      {"no second move", 0, 0, 1, 0},
      {"3 pixels back along the stroke", -3, 0, 2, 0},
      {"4 pixels back along the stroke", -4, 0, 2, 0},
      // A move's size off the counts is a move of its own too, though the
      // first move's tied place would hold the line as well.
      {"2 pixels back along the stroke", -2, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Evidence e = JudgedByIdentity(200, [&](int i) {
      const int rx = i < turn ? 1 : 0, ry = i < turn ? 0 : 1;
      // A line late throughout.
      int px = i == 0 ? 0 : i - 1 < turn ? 1 : 0, py = i == 0 || i - 1 < turn ? 0 : 1;
      if (i == first) {
        px += 3;
        py += 3;
      }
      if (i == second) {
        px += c.secondX;
        py += c.secondY;
      }
      return Counted{rx, ry, px, py};
    });
    EXPECT_EQ(e.Lines, 200);
    EXPECT_EQ(e.Moved, c.otherMoves);
    EXPECT_EQ(e.Unpredicted, c.unexplained);
  }
}

// A line that moved on its own by a move's size where no move's place is
// followed: the last move's tied place. Another device's move along a
// straight stroke as the pointer falls two lines behind is a shift in
// time as much as a move, and the place taken may be a line or two off;
// where the stroke turns with the pointer two lines late, the line there
// moves a move's away from its counts (its movement is the line before
// last's), and only the move's tied place puts it back on the path. Else
// it is unexplained, and the run not 1:1.
TEST(Bounds, ALineThatMovedOnItsOwnWhereNoMoveIsFollowedTakesTheLastMovesTiedPlace) {
  const int lines = 200;
  // Up the screen a count a line, back down and left from line 71, then
  // right from line 74.
  auto raw = [](int i) {
    return i < 71   ? std::pair<int, int>{0, 1}
           : i < 74 ? std::pair<int, int>{-1, -3}
                    : std::pair<int, int>{2, 0};
  };
  // The pointer a line late; another device moves it by (1, -4) at line 44
  // as it catches up, and by (-2, 3) at line 63 as it falls two lines
  // behind.
  std::vector<std::pair<int, int>> counted(lines + 1, {0, 0});
  for (int i = 0; i < lines; ++i) {
    counted[i + 1] = {counted[i].first + raw(i).first, counted[i].second + raw(i).second};
  }
  int lag = 1, shiftX = 0, shiftY = 0, lastX = 0, lastY = 0;
  std::vector<Counted> run;
  for (int i = 0; i < lines; ++i) {
    if (i == 44) {
      shiftX += 1;
      shiftY -= 4;
      lag = 0;
    }
    if (i == 63) {
      shiftX -= 2;
      shiftY += 3;
      lag = 2;
    }
    const std::pair<int, int> at = counted[std::max(0, i + 1 - lag)];
    const int x = at.first + shiftX, y = at.second + shiftY;
    run.push_back({raw(i).first, raw(i).second, x - lastX, y - lastY});
    lastX = x;
    lastY = y;
  }
  const Evidence e = JudgedByIdentity(lines, [&](int i) { return run[i]; });
  EXPECT_EQ(e.Lines, lines);
  EXPECT_EQ(e.Moved, 2);
  EXPECT_EQ(e.Unpredicted, 0);
}

// Another device's move every 30 lines on a slow curve, with the pointer
// in step or a line late, the lag changing at moves (as the catch-up wait
// turns off after the unequal lines a move makes, and on again). Between
// moves, places a line apart along the curve are followed alike, and the
// one taken may put the pointer a line later on the path than it was: the
// next move's place then lies before the last match.
TEST(Bounds, AMovesPlaceIsLookedForOverTheWholeBoundBehind) {
  struct Case {
    const char* what;
    double turnPerLine, startAngle;          // radians
    int toggleEvery;                         // the lag changes at every nth move
    std::vector<std::pair<int, int>> moves;  // in turn
  };
  const std::vector<std::pair<int, int>> square = {{3, 0}, {0, 3}, {-3, 0}, {0, -3}};
  const std::vector<std::pair<int, int>> slanted = {{2, 2}, {-2, 2}, {3, -2}, {-3, -2}};
  const Case cases[] = {
      {"the lag changes at every move", 0.01, 1, 1, square},
      {"at every second", 0.02, 2, 2, square},
      {"at every third, slanted moves", 0.03, 0, 3, slanted},
  };
  const int lines = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int64_t, int64_t>> place = {{0, 0}};  // after each count
    std::vector<std::pair<int, int>> counts;
    double angle = c.startAngle, fx = 0, fy = 0;
    for (int i = 0; i < lines; ++i) {
      angle += c.turnPerLine;
      fx += 1.5 * std::cos(angle);
      fy += 1.5 * std::sin(angle);
      const int cx = (int)std::lround(fx), cy = (int)std::lround(fy);
      fx -= cx;
      fy -= cy;
      counts.push_back({cx, cy});
      place.push_back({place.back().first + cx, place.back().second + cy});
    }
    MadeRun run;
    int64_t ox = 0, oy = 0, lastX = 0, lastY = 0;
    int lag = 0, moved = 0;
    for (int i = 0; i < lines; ++i) {
      if (i > 0 && i % 30 == 0) {
        const auto& m = c.moves[(size_t)moved % c.moves.size()];
        ox += m.first;
        oy += m.second;
        if (++moved % c.toggleEvery == 0) lag = 1 - lag;
      }
      const auto& at = place[(size_t)std::max(0, i + 1 - lag)];
      const int64_t x = at.first + ox, y = at.second + oy;
      run.Add(counts[(size_t)i].first, counts[(size_t)i].second, (int)(x - lastX),
              (int)(y - lastY));
      lastX = x;
      lastY = y;
    }
    const RunReport report = Analyse(run.File);
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(report.Result, Verdict::OneToOne);
    EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), (lines - 1) / 30);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), 0);
  }
}

TEST(Bounds, AnotherDevicesMoveOnALineWithCountsIsANoteWhereTheLinesAfterFollow) {
  const auto counts = Circles(3000, 150, 400);
  struct Case {
    const char* what;
    int lagReports;       // at 1000 Hz: ms
    int moveX, moveY;     // added to every 30th line's pointer
    int faultAfter;       // a pixel gained this many lines after the first move; 0: none
    int64_t otherMoves;   // lines named another device's move
    int64_t unexplained;  // lines not predicted
  };
  const int64_t moves = 3000 / 30 - 1;  // from line 30 on
  const Case cases[] = {
      {"3 pixels, no lag", 0, 3, -2, 0, moves, 0},
      {"3 pixels, 1 ms late", 1, -2, 3, 0, moves, 0},
      {"2 pixels, 1 ms late", 1, 2, 0, 0, moves, 0},
      {"1 pixel, 1 ms late", 1, 1, 1, 0, 0, moves},
      {"4 lines follow, then a fault", 0, 3, -2, OtherMoveLines + 1, moves, 1},
      {"3 lines follow, then a fault", 0, 3, -2, OtherMoveLines, moves - 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeRun run;
    for (size_t i = 0; i < counts.size(); ++i) {
      const size_t shown = i >= (size_t)c.lagReports ? i - c.lagReports : counts.size();
      auto pointer = shown < counts.size() ? counts[shown] : std::make_pair(0, 0);
      if (i > 0 && i % 30 == 0) {
        pointer.first += c.moveX;
        pointer.second += c.moveY;
      }
      if (c.faultAfter != 0 && i == 30 + (size_t)c.faultAfter) ++pointer.first;
      run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
    }
    const RunReport report = Analyse(run.File);
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), c.otherMoves);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), c.unexplained);
    EXPECT_EQ(report.Result, c.unexplained == 0 ? Verdict::OneToOne : Verdict::NotOneToOne);
  }
  // Near the run's end, fewer lines are there to follow: every one of them
  // must, and at least one. A move on the last line is not predicted.
  for (const int after : {0, 1, 2}) {
    for (const bool faultAfter : {false, true}) {
      if (after == 0 && faultAfter) continue;
      SCOPED_TRACE(std::to_string(after) + " lines after" + (faultAfter ? ", the last off" : ""));
      MadeRun run;
      const size_t moved = counts.size() - 1 - after;
      for (size_t i = 0; i < counts.size(); ++i) {
        auto pointer = counts[i];
        if (i == moved) pointer.first += 3;
        if (faultAfter && i == counts.size() - 1) ++pointer.second;
        run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
      }
      const RunReport report = Analyse(run.File);
      const bool note = after > 0 && !faultAfter;
      EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), note ? 1 : 0);
      // (A stray pixel on the last line itself may pass for timing: it had
      // no time to land.)
      EXPECT_EQ(LinesOf(report, CauseKind::Unexplained) > 0, !note);
    }
  }
}

// A late pointer stands still on an axis as the counts start to push it
// further than it has been, the way a side would hold it. When another
// device then moves it back, with the counts still pushing on, that is no
// side: the pointer goes back from a side only by counts that turned back.
TEST(Bounds, AMoveBackFromWhereALatePointerStoodStillIsNoSide) {
  const int lines = 1000, turn = 100;
  std::vector<std::pair<int, int>> counts;
  for (int i = 0; i < lines; ++i) counts.push_back({i % 3 == 0 ? 2 : 1, i < turn ? 0 : -1});
  MadeRun run;
  for (int i = 0; i < lines; ++i) {
    // A line late; the other device's 3 pixels up land with the turn's
    // first count.
    auto pointer = i > 0 ? counts[i - 1] : std::make_pair(0, 0);
    if (i == turn + 1) pointer.second += 3;
    run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
  }
  const RunReport report = Analyse(run.File);
  EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
  EXPECT_EQ(report.Result, Verdict::OneToOne);
  EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), 1);
  EXPECT_EQ(LinesOf(report, CauseKind::Edge), 0);
  EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), 0);
}

// Held at a side the judge knows, the pointer is moved off it by another
// device, and the counts push it back to the side and on against it. The
// lines after the move are held from where the move left the pointer, not
// from the side: before the move was taken, they had been held at the side
// already. In step, or with the pointer a line late.
TEST(Bounds, AMoveOffASideIsHeldFromWhereItLeftThePointer) {
  for (const int lag : {0, 1}) {
    SCOPED_TRACE(lag == 0 ? "in step" : "a line late");
    std::vector<std::pair<int, int>> counts, pointer;
    int at = 0;  // the pointer's x; the side is at 300
    auto add = [&](int rx, int ry, int moved = 0) {
      counts.push_back({rx, ry});
      const int to = std::min(300, at + rx + moved);
      pointer.push_back({to - at, ry});
      at = to;
    };
    // Up to the side and back, twice, held at it for 20 lines each time:
    // the side is learnt.
    for (int stroke = 0; stroke < 2; ++stroke) {
      for (int i = 0; i < 170; ++i) add(2, i % 2);
      for (int i = 0; i < 150; ++i) add(-2, -(i % 2));
    }
    for (int i = 0; i < 170; ++i) add(2, i % 2);
    // At the side: another device's move of 8 to the left on a line of 2
    // counts to the right, then the counts take the pointer back to the
    // side in 3 lines and on against it.
    add(2, 0, -8);
    for (int i = 0; i < 20; ++i) add(2, 0);
    for (int i = 0; i < 400; ++i) add(-2, i % 2);
    MadeRun run;
    for (size_t i = 0; i < counts.size(); ++i) {
      const auto shown = i >= (size_t)lag ? pointer[i - lag] : std::make_pair(0, 0);
      run.Add(counts[i].first, counts[i].second, shown.first, shown.second);
    }
    const RunReport report = Analyse(run.File);
    EXPECT_EQ(report.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(LinesOf(report, CauseKind::OtherMove), 1);
    EXPECT_EQ(LinesOf(report, CauseKind::Unexplained), 0);
    EXPECT_EQ(report.Result, Verdict::OneToOne);
  }
}

// A hand with no rest for `reports` reports at 1000 Hz, at speed(i) counts
// report i, while the direction turns; whole counts, the fractions carried.
// By default the speed swings between about 1 and 12 every 3000 reports.
double Swing(int i) { return 1 + 11 * (1 + std::sin(2 * 3.14159265358979 * i / 3000.0)) / 2; }
std::vector<std::pair<int, int>> SwingingHand(int reports, double (*speed)(int) = Swing) {
  std::vector<std::pair<int, int>> counts;
  double x = 0, y = 0, angle = 0;
  long shownX = 0, shownY = 0;
  for (int i = 0; i < reports; ++i) {
    angle += 0.013;
    x += speed(i) * std::cos(angle);
    y += speed(i) * std::sin(angle);
    counts.push_back({(int)(std::lround(x) - shownX), (int)(std::lround(y) - shownY)});
    shownX = std::lround(x);
    shownY = std::lround(y);
  }
  return counts;
}

// Mouse software's power law, which no model predicts: gain min(3, 0.55 x
// speed^0.45) of each report's counts, the remainder carried.
std::pair<int, int> PowerCurve(std::pair<int, int> c, double* rest) {
  const double speed = std::hypot(c.first, c.second);
  const double gain = speed > 0 ? std::min(3.0, 0.55 * std::pow(speed, 0.45)) : 1;
  int out[2];
  for (int a = 0; a < 2; ++a) {
    const double v = (a == 0 ? c.first : c.second) * gain + rest[a];
    out[a] = (int)std::trunc(v);
    rest[a] = v - out[a];
  }
  return {out[0], out[1]};
}

// A swinging hand's run: its first curveLines lines through the power
// curve, the rest 1:1; the lines at `cuts` cannot be judged instead.
MadeRun CurveThen1To1(int64_t lines, int64_t curveLines, double (*speed)(int) = Swing,
                      const std::vector<int64_t>& cuts = {}) {
  const auto counts = SwingingHand((int)lines, speed);
  MadeRun run;
  double rest[2] = {0, 0};
  for (int64_t i = 0; i < lines; ++i) {
    if (std::find(cuts.begin(), cuts.end(), i) != cuts.end()) {
      run.AddCut();
      continue;
    }
    const auto pointer = i < curveLines ? PowerCurve(counts[i], rest) : counts[i];
    run.Add(counts[i].first, counts[i].second, pointer.first, pointer.second);
  }
  return run;
}

// Past the kept lines, a run that no model keeps in step with is followed
// one block in SampleEvery, and what the blocks show stands for the lines
// coasted: the same findings, near enough, as with every line followed. A
// block in step ends the coasting: a run that turns 1:1 is followed whole
// from the first block that shows it. A 1:1 run is never sampled.
TEST(Sample, ARunNoModelKeepsInStepIsFollowedInBlocks) {
  const int64_t block = CauseReader::SampleBlock, every = CauseReader::SampleEvery;
  const int64_t kept = (int64_t)CauseReader::BufferLines;
  // Slow in the blocks followed, fast in those coasted through: their
  // path is the coasted lines' own, not the blocks' that stand for them.
  auto slowWhenFollowed = [](int i) {
    const int64_t at = i - (int64_t)CauseReader::BufferLines;
    if (at < 0) return Swing(i);
    return at / CauseReader::SampleBlock % CauseReader::SampleEvery == 0 ? 2.0 : 9.0;
  };
  struct Case {
    const char* what;
    double (*speed)(int);
    int64_t blocks;       // past the kept lines
    int64_t curveBlocks;  // of them, still the curve; identity after
    int64_t followed;     // lines followed past the kept ones
    // How far the estimate may be from every line followed: where the
    // transfer changes, the block before stands for the lines coasted.
    // Where the blocks followed are slow and the rest fast, what the
    // causes are is the slow lines' (a sample cannot tell), but the path
    // they share out is the whole run's.
    double tolerance;
    bool mixHolds = true;
  };
  const Case cases[] = {
      // Blocks 0, 8, 16, 24 and 32 of 37 followed, the last with 5 more.
      {"a curve throughout", Swing, 37, 37, 4 * block + block, 0.02},
      {"a curve, slow in the blocks followed", slowWhenFollowed, 37, 37, 4 * block + block, 0.05,
       false},
      // Block 0 off, 1 to 7 coasted, 8 in step and all after it followed;
      // blocks 3 to 7 are taken for the curve.
      {"a curve, then 1:1 from block 3", Swing, 20, 3, 20 * block - (every - 1) * block,
       5.0 * block / (kept + 20 * block) + 0.01},
      {"1:1 throughout", Swing, 10, 0, 10 * block, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t lines = kept + c.blocks * block;
    const MadeRun run =
        CurveThen1To1(lines, c.curveBlocks > 0 ? kept + c.curveBlocks * block : 0, c.speed);
    Wanted every;
    every.Sample = false;
    const RunReport sampled = Analyse(run.File);
    const RunReport whole = Analyse(run.File, "run.txt", every);
    EXPECT_EQ(sampled.Transfer.JudgedLines, lines);
    EXPECT_EQ(sampled.Transfer.FollowedLines, kept + c.followed);
    EXPECT_EQ(whole.Transfer.FollowedLines, lines);
    const bool coasted = c.followed < c.blocks * block;
    EXPECT_EQ(
        Unwrapped(FormatSummary(sampled)).find("followed one block of 1024 lines in every 8") !=
            std::string::npos,
        coasted);
    EXPECT_EQ(SummaryJson(sampled).find("\"followed_lines\"") != std::string::npos, coasted);
    if (c.curveBlocks == 0) {
      EXPECT_EQ(sampled.Result, Verdict::OneToOne);
      continue;
    }
    EXPECT_EQ(sampled.Result, Verdict::NotOneToOne);
    EXPECT_EQ(sampled.Transfer.Model, whole.Transfer.Model);
    // The path the causes share out.
    double sampledPath = 0, wholePath = 0;
    for (const Cause& cause : sampled.Causes) sampledPath += cause.Share;
    for (const Cause& cause : whole.Causes) wholePath += cause.Share;
    EXPECT_NEAR(sampledPath, wholePath, c.tolerance);
    if (!c.mixHolds) continue;
    EXPECT_NEAR(sampled.Transfer.PredictedShare, whole.Transfer.PredictedShare, c.tolerance);
    // Every cause the whole run shows, by share and by lines; and no other.
    ASSERT_EQ(sampled.Causes.size(), whole.Causes.size());
    for (const Cause& cause : whole.Causes) {
      SCOPED_TRACE(CauseName(cause.Kind));
      const Cause* estimate = Find(sampled, cause.Kind);
      ASSERT_NE(estimate, nullptr);
      EXPECT_NEAR(estimate->Share, cause.Share, c.tolerance);
      EXPECT_NEAR((double)estimate->Lines, (double)cause.Lines, c.tolerance * (double)lines);
    }
  }
}

// One clock for the timeline and the report timing: the first
// line stands at 0 whatever its rate, and a line with no interval of its own
// (a cut rate, a rate of 0) lasts the last interval known.
TEST(LineClock, ALineWithNoIntervalLastsTheLastOneKnown) {
  struct Step {
    int32_t rate;
    bool cut;
    double lastIntervalMs, seconds;
  };
  const Step steps[] = {
      {500, false, 0, 0},   {1000, false, 1, 0.001}, {1234567, true, 1, 0.002},
      {0, false, 1, 0.003}, {250, false, 4, 0.007},  {0, false, 4, 0.011},
  };
  LineClock clock;
  int64_t number = 2;
  for (const Step& step : steps) {
    ReportLine line;
    line.LineNumber = number++;
    line.RateHz.Value = step.rate;
    line.RateHz.Cut = step.cut;
    clock.Tick(line);
    EXPECT_DOUBLE_EQ(clock.LastIntervalMs, step.lastIntervalMs) << line.LineNumber;
    EXPECT_NEAR(clock.Seconds, step.seconds, 1e-12) << line.LineNumber;
  }
}

// The judge on its own thread is handed the lines in batches: it finds
// what it finds inline, to the byte of every output, whatever falls on a
// batch's edge (a line that cannot be judged, the end of the kept lines,
// the sample's blocks), and in a run shorter than a batch or with no lines.
TEST(Apart, TheJudgeOnItsOwnThreadFindsWhatItFindsInline) {
  {
    CauseReader causes;
    JudgeApart apart(&causes, true);
    ASSERT_TRUE(apart.Apart()) << "no second thread: the comparison below would be inline twice";
  }
  const int64_t kept = (int64_t)CauseReader::BufferLines;
  const int64_t batch = (int64_t)JudgeApart::BatchLines;
  struct Case {
    const char* what;
    int64_t lines;
  };
  const Case cases[] = {
      {"no lines", 0},
      {"fewer lines than a batch", 100},
      {"a curve for the kept lines and the sample, then 1:1", kept + 24 * CauseReader::SampleBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lines that cannot be judged on both sides of batch edges, and at the
    // kept lines' end.
    const MadeRun run = CurveThen1To1(c.lines, kept + 12 * CauseReader::SampleBlock, Swing,
                                      {batch - 1, batch, 3 * batch - 1, kept - 1, kept});
    Wanted inline_;
    inline_.Apart = false;
    const RunReport apart = Analyse(run.File);
    const RunReport alone = Analyse(run.File, "run.txt", inline_);
    EXPECT_EQ(apart.Transfer.JudgedLines, alone.Transfer.JudgedLines);
    EXPECT_EQ(FormatSummary(apart), FormatSummary(alone));
    EXPECT_EQ(SummaryJson(apart), SummaryJson(alone));
  }
}

}  // namespace
