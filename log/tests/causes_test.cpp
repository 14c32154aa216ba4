// The verdict and its causes: runs made from models of the transfer
// (fixtures/make_fixtures.py), and short runs that sit on the rule's edges.
#include "causes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "summary.h"

namespace {

const Cause* Find(const Summary& s, CauseKind kind) {
  for (const Cause& cause : s.Causes) {
    if (cause.Kind == kind) return &cause;
  }
  return nullptr;
}

TEST(Causes, RunsFromModelsGetTheirVerdictAndTheirCauseFirst) {
  struct Case {
    const char* fixture;
    Verdict verdict;
    CauseKind first;
    CauseKind alsoNamed;  // Timing when nothing more is asked
  };
  const Case cases[] = {
      {"scale_0.75.txt", Verdict::NotOneToOne, CauseKind::Scale, CauseKind::Timing},
      {"scale_1.25.txt", Verdict::NotOneToOne, CauseKind::Scale, CauseKind::Timing},
      {"axes_differ.txt", Verdict::NotOneToOne, CauseKind::AxesDiffer, CauseKind::Timing},
      {"curve_on.txt", Verdict::NotOneToOne, CauseKind::Acceleration, CauseKind::Timing},
      {"curve_off.txt", Verdict::NotOneToOne, CauseKind::Acceleration, CauseKind::Timing},
      {"edge_one_to_one.txt", Verdict::OneToOne, CauseKind::Edge, CauseKind::Edge},
      {"edge_scaled.txt", Verdict::NotOneToOne, CauseKind::Scale, CauseKind::Edge},
      {"no_counts_one_to_one.txt", Verdict::OneToOne, CauseKind::NoCounts, CauseKind::NoCounts},
      {"no_counts_scaled.txt", Verdict::NotOneToOne, CauseKind::Scale, CauseKind::NoCounts},
      {"timing_splits.txt", Verdict::OneToOne, CauseKind::Timing, CauseKind::Timing},
      {"timing_chains.txt", Verdict::OneToOne, CauseKind::Timing, CauseKind::Timing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Summary s = Summarize(ReadFixture(std::string("models/") + c.fixture));
    EXPECT_EQ(s.Result, c.verdict);
    ASSERT_FALSE(s.Causes.empty());
    EXPECT_EQ(s.Causes[0].Kind, c.first) << CauseName(s.Causes[0].Kind);
    EXPECT_NE(Find(s, c.alsoNamed), nullptr) << CauseName(c.alsoNamed);
    double shares = 0;
    for (size_t i = 0; i < s.Causes.size(); ++i) {
      shares += s.Causes[i].Share;
      if (i > 0) {
        EXPECT_GE(s.Causes[i - 1].Share, s.Causes[i].Share);
      }
      // A 1:1 run names nothing that is a fault of the transfer.
      if (c.verdict == Verdict::OneToOne) {
        EXPECT_FALSE(IsTransferFault(s.Causes[i].Kind));
      }
    }
    EXPECT_LE(shares, 1 + 1e-9);
  }
}

TEST(Causes, AScaleIsMeasuredPerAxisAndNamedAsAWindowsPointerSpeed) {
  Summary slow = Summarize(ReadFixture("models/scale_0.75.txt"));
  const Cause* scale = Find(slow, CauseKind::Scale);
  ASSERT_NE(scale, nullptr);
  EXPECT_NEAR(scale->ScaleX, 0.75, 0.01);
  EXPECT_NEAR(scale->ScaleY, 0.75, 0.01);
  EXPECT_EQ(scale->MouseSensitivity, 8);
  EXPECT_EQ(scale->Tick, 5);
  EXPECT_GT(scale->Share, 0.8);
  EXPECT_NE(DescribeCause(*scale).find("x0.748 on x and x0.749 on y: pointer speed at the 5th of "
                                       "11 ticks (MouseSensitivity 8, x0.750): move the slider to "
                                       "the 6th tick"),
            std::string::npos)
      << DescribeCause(*scale);

  // 1.25 is MouseSensitivity 11, which no tick of the slider gives.
  Summary fast = Summarize(ReadFixture("models/scale_1.25.txt"));
  ASSERT_NE(Find(fast, CauseKind::Scale), nullptr);
  EXPECT_EQ(Find(fast, CauseKind::Scale)->MouseSensitivity, 11);
  EXPECT_EQ(Find(fast, CauseKind::Scale)->Tick, 0);

  Summary axes = Summarize(ReadFixture("models/axes_differ.txt"));
  const Cause* differ = Find(axes, CauseKind::AxesDiffer);
  ASSERT_NE(differ, nullptr);
  EXPECT_NEAR(differ->ScaleX, 1.0, 0.01);
  EXPECT_NEAR(differ->ScaleY, 0.75, 0.01);
}

TEST(Causes, AccelerationGivesItsRangeAndWhereItComesFrom) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    Summary s = Summarize(ReadFixture(on ? "models/curve_on.txt" : "models/curve_off.txt"));
    const Cause* curve = Find(s, CauseKind::Acceleration);
    ASSERT_NE(curve, nullptr);
    // The model: 0.6 when slow to 2.2 from 30 counts a report on.
    EXPECT_LT(curve->RatioLow, 0.8);
    EXPECT_NEAR(curve->RatioHigh, 2.2, 0.05);
    EXPECT_EQ(curve->AccelerationFieldOn, on);
    std::string text = DescribeCause(*curve);
    EXPECT_EQ(text.find("Enhance pointer precision") != std::string::npos, on) << text;
    EXPECT_EQ(text.find("mouse software or a curve tool") != std::string::npos, !on) << text;
  }
}

TEST(Causes, TheSlidersMultipliers) {
  const double expected[21] = {0,      1 / 32., 2 / 32., 1 / 8., 2 / 8., 3 / 8., 4 / 8.,
                               5 / 8., 6 / 8.,  7 / 8.,  1,      1.25,   1.5,    1.75,
                               2,      2.25,    2.5,     2.75,   3,      3.25,   3.5};
  for (int n = 0; n <= 20; ++n) EXPECT_DOUBLE_EQ(WindowsPointerSpeed(n), expected[n]) << n;
  EXPECT_EQ(WindowsPointerSpeed(21), 0);
  const int ticks[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
  for (int tick = 1; tick <= 11; ++tick) EXPECT_EQ(SliderTick(ticks[tick - 1]), tick);
  EXPECT_EQ(SliderTick(3), 0);
  EXPECT_EQ(SliderTick(11), 0);
  EXPECT_DOUBLE_EQ(WindowsPointerSpeed(10), 1.0);  // the 6th tick
}

// Short runs, each line (raw x, raw y, pointer x, pointer y).
Summary Lines(const std::vector<std::vector<int>>& moves) {
  ReportFile file;
  int64_t number = 2;
  for (const auto& m : moves) {
    ReportLine line;
    line.LineNumber = number++;
    line.RawX.Value = m[0];
    line.RawY.Value = m[1];
    line.PointerX.Value = m[2];
    line.PointerY.Value = m[3];
    file.Lines.push_back(line);
  }
  return Summarize(file);
}

TEST(Causes, TheOffsetMustComeBackWithinTheLastLinesMovement) {
  // Half a line late, caught up on the next: timing.
  Summary split = Lines({{10, 0, 10, 0}, {10, 0, 5, 0}, {10, 0, 15, 0}, {10, 0, 10, 0}});
  EXPECT_EQ(split.Result, Verdict::OneToOne);
  EXPECT_EQ(TimingSplitLines(split), 2);

  // A pixel lost on every line: the offset outgrows the last lines' movement.
  std::vector<std::vector<int>> lossy(40, {4, 0, 3, 0});
  Summary lost = Lines(lossy);
  EXPECT_EQ(lost.Result, Verdict::NotOneToOne);

  // The same loss, given back before it outgrows them, cannot be told from
  // timing.
  Summary back = Lines({{4, 0, 3, 0}, {4, 0, 3, 0}, {-4, 0, -3, 0}, {-4, 0, -3, 0}});
  EXPECT_EQ(back.Result, Verdict::OneToOne);

  // Cut off by the end: what is open must be part of the last line.
  Summary late = Lines({{10, 0, 10, 0}, {10, 0, 4, 0}});
  EXPECT_EQ(late.Result, Verdict::OneToOne);
  Summary wrong = Lines({{10, 0, 10, 0}, {10, 0, -10, 0}});
  EXPECT_EQ(wrong.Result, Verdict::NotOneToOne);
}

TEST(Causes, AHoldIsAnEdgeOnlyIfThePointerNeverGoesPastIt) {
  // Right into an edge: held for 20 lines, then away.
  std::vector<std::vector<int>> edge(10, {5, 0, 5, 0});
  for (int i = 0; i < 20; ++i) edge.push_back({5, 1, 0, 1});
  for (int i = 0; i < 10; ++i) edge.push_back({-5, 0, -5, 0});
  Summary held = Lines(edge);
  EXPECT_EQ(held.Result, Verdict::OneToOne);
  ASSERT_NE(Find(held, CauseKind::Edge), nullptr);
  EXPECT_EQ(Find(held, CauseKind::Edge)->Lines, 20);

  // The pointer stands still now and then but goes on past where it stood
  // (a small scale): no edge, but the transfer.
  std::vector<std::vector<int>> creep;
  for (int i = 0; i <= 40; ++i) creep.push_back({1, 0, i % 4 == 0 ? 1 : 0, 0});
  Summary scaled = Lines(creep);
  EXPECT_EQ(scaled.Result, Verdict::NotOneToOne);
  EXPECT_EQ(Find(scaled, CauseKind::Edge), nullptr);
}

}  // namespace
