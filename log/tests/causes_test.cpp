// The models of the transfer and the verdict: runs generated from the
// models elsewhere (fixtures/models, with truth.json), and short runs made
// here that sit on the rules' edges.
#include "judge/causes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyse/run_report.h"
#include "fixture.h"
#include "model/transfer.h"
#include "write/json.h"
#include "write/text.h"

namespace {

// The transfer's object in --json, less how it was named (its last two
// fields, "match" and "shape_error"), which go to *match when asked for.
std::string TransferLine(const std::string& name, const RunReport& s,
                         std::string* match = nullptr) {
  std::string json = SummaryJson(Named(s, name));
  size_t at = json.find("  \"transfer\": ");
  if (at == std::string::npos) return "";
  std::string line = json.substr(at + 14, json.find(",\n", at) - at - 14);
  size_t named = line.rfind(", \"match\": ");
  if (named == std::string::npos) return line;
  if (match != nullptr) *match = line.substr(named + 2, line.size() - named - 3);
  return line.substr(0, named) + "}";
}

// Each run generated from a model (make_model_fixtures.py, truth.json):
// the model found, its settings and the share it predicts, as --json gives
// them. EPP lists every setting with the same constant; its first is the
// nearest to the default tick.
TEST(Models, EachGeneratedRunIsFoundWithItsSettings) {
  const std::string epp6 =
      R"("epp": {"curve": "windows8", "gain": 1, "settings": [{"mouse_sensitivity": 10, "tick": 6, "display_scale": 100}, {"mouse_sensitivity": 8, "tick": 5, "display_scale": 125}, {"mouse_sensitivity": 5, "tick": null, "display_scale": 200}]}})";
  const std::string epp150 =
      R"("epp": {"curve": "windows8", "gain": 1.5, "settings": [{"mouse_sensitivity": 10, "tick": 6, "display_scale": 150}, {"mouse_sensitivity": 12, "tick": 7, "display_scale": 125}, {"mouse_sensitivity": 15, "tick": null, "display_scale": 100}]}})";
  const std::string none = R"("lag_ms": {"median": 0, "max": 0})";
  const std::string cases[][3] = {
      {"epp_win8_tick6_100.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none + ", " + epp6},
      {"epp_win8_tick6_150.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none + ", " + epp150},
      {"epp_win8_tick8_150.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none +
           R"(, "epp": {"curve": "windows8", "gain": 2.1, "settings": [{"mouse_sensitivity": 12, "tick": 7, "display_scale": 175}, {"mouse_sensitivity": 14, "tick": 8, "display_scale": 150}]}})"},
      {"epp_win8_tick3_100.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none +
           R"(, "epp": {"curve": "windows8", "gain": 0.4, "settings": [{"mouse_sensitivity": 4, "tick": 3, "display_scale": 100}, {"mouse_sensitivity": 2, "tick": 2, "display_scale": 200}]}})"},
      {"epp_win8_tick11_200.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none +
           R"(, "epp": {"curve": "windows8", "gain": 4, "settings": [{"mouse_sensitivity": 20, "tick": 11, "display_scale": 200}]}})"},
      {"epp_win7_tick6_100.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none +
           R"(, "epp": {"curve": "windows7", "gain": 1.024, "settings": [{"mouse_sensitivity": 10, "tick": 6, "display_scale": 100}, {"mouse_sensitivity": 8, "tick": 5, "display_scale": 125}, {"mouse_sensitivity": 5, "tick": null, "display_scale": 200}]}})"},
      {"epp_win7_tick9_125.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, )" + none +
           R"(, "epp": {"curve": "windows7", "gain": 2.048, "settings": [{"mouse_sensitivity": 10, "tick": 6, "display_scale": 200}, {"mouse_sensitivity": 16, "tick": 9, "display_scale": 125}, {"mouse_sensitivity": 20, "tick": 11, "display_scale": 100}]}})"},
      {"epp_win8_tick6_100_splits.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, "lag_ms": {"median": 1, "max": 1.99906}, )" +
           epp6},
      {"epp_win8_tick7_125_8khz_lag1ms.txt", "not 1:1",
       R"({"model": "windows_epp", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.87066}, )" +
           epp150},
      {"speed_x1.25_lag2.txt", "not 1:1",
       R"({"model": "windows_speed", "predicted_lines": 1, "lag_ms": {"median": 1.07812, "max": 1.99996}, "mouse_sensitivity": 11, "multiplier": 1.25, "tick": null})"},
      {"speed_x1_16.txt", "not 1:1",
       R"({"model": "windows_speed", "predicted_lines": 1, )" + none +
           R"(, "mouse_sensitivity": 2, "multiplier": 0.0625, "tick": 2})"},
      {"scale_x0.9_y0.8.txt", "not 1:1",
       R"({"model": "scale", "predicted_lines": 1, )" + none +
           R"(, "multiplier": {"x": 0.9, "y": 0.8}})"},
      {"curve_power.txt", "not 1:1",
       R"({"model": "curve", "predicted_lines": 0.624113, "lag_ms": {"median": 0.921875, "max": 1.99919}})"},
      {"lag_1khz_1ms.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.99601}})"},
      {"lag_4khz_1ms.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.96758}})"},
      {"lag_8khz_2ms.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 1.875, "max": 2}})"},
      {"lag_8khz_varying.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.99996}})"},
      {"ahead_4khz_1ms.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.734375, "max": 0.774054}})"},
      {"lag_1khz_2ms_edges.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 1.07812, "max": 1.99988}})"},
      {"lag_4khz_varying_edges.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 1.25, "max": 1.99994}})"},
      {"lag_8khz_1ms_edges.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.94261}})"},
      {"screen_four_sides.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, )" + none + "}"},
      {"screen_four_sides_4khz_lag1ms.txt", "1:1",
       R"({"model": "identity", "predicted_lines": 1, "lag_ms": {"median": 0.984375, "max": 1.49816}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    RunReport s = Analyse(ReadFixture("models/" + c[0]));
    std::string match;
    EXPECT_EQ(TransferLine(c[0], s, &match), c[2]);
    // Each is named to the pixel, or is a curve, which names no model.
    EXPECT_EQ(match, s.Transfer.Model == ModelKind::Curve
                         ? R"("match": null, "shape_error": null)"
                         : R"("match": "pixel", "shape_error": null)");
    EXPECT_EQ(std::string(s.Result == Verdict::OneToOne ? "1:1" : "not 1:1"), c[1]);
    // Unnamed to the pixel, what moved the pointer off identity's path is
    // the transfer, not another device.
    if (s.Transfer.Match != MatchKind::Pixel) {
      EXPECT_EQ(LinesOf(s, CauseKind::OtherMove), 0);
    }
    // A 1:1 run names nothing that is a fault of the transfer, and the
    // causes never claim more than the whole.
    for (const Cause& cause : s.Causes) {
      EXPECT_LE(cause.Share, 1.0);
      if (s.Result == Verdict::OneToOne) {
        EXPECT_FALSE(IsTransferFault(cause.Kind));
      }
    }
  }
}

// The first group of model runs (make_fixtures.py): the model found, and
// the causes that go with it.
TEST(Models, OlderModelRunsGetTheirModelAndCauses) {
  struct Case {
    const char* fixture;
    ModelKind model;
    Verdict verdict;
    CauseKind first;
    int64_t unexplained;
  };
  const Case cases[] = {
      {"scale_0.75.txt", ModelKind::WindowsSpeed, Verdict::NotOneToOne, CauseKind::Scale, 0},
      {"scale_1.25.txt", ModelKind::WindowsSpeed, Verdict::NotOneToOne, CauseKind::Scale, 0},
      {"axes_differ.txt", ModelKind::Scale, Verdict::NotOneToOne, CauseKind::AxesDiffer, 0},
      {"curve_on.txt", ModelKind::Curve, Verdict::NotOneToOne, CauseKind::Acceleration, 0},
      {"curve_off.txt", ModelKind::Curve, Verdict::NotOneToOne, CauseKind::Acceleration, 0},
      {"edge_one_to_one.txt", ModelKind::Identity, Verdict::OneToOne, CauseKind::Edge, 0},
      // Its hold was made with a model of its own, whose remainder the rest
      // of the run does not carry: lines differ by a pixel, one way then the
      // other, until the remainders meet again (the model goes on from the
      // place of its path that the lines after follow, not from its
      // remainder).
      {"edge_scaled.txt", ModelKind::WindowsSpeed, Verdict::NotOneToOne, CauseKind::Scale, 37},
      {"no_counts_one_to_one.txt", ModelKind::Identity, Verdict::OneToOne, CauseKind::NoCounts, 0},
      {"no_counts_scaled.txt", ModelKind::WindowsSpeed, Verdict::NotOneToOne, CauseKind::Scale, 0},
      {"timing_splits.txt", ModelKind::Identity, Verdict::OneToOne, CauseKind::Timing, 0},
      {"timing_chains.txt", ModelKind::Identity, Verdict::OneToOne, CauseKind::Timing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    RunReport s = Analyse(ReadFixture(std::string("models/") + c.fixture));
    EXPECT_EQ(s.Transfer.Model, c.model) << ModelName(s.Transfer.Model);
    EXPECT_EQ(s.Result, c.verdict);
    ASSERT_FALSE(s.Causes.empty());
    EXPECT_EQ(s.Causes[0].Kind, c.first) << CauseName(s.Causes[0].Kind);
    EXPECT_EQ(LinesOf(s, CauseKind::Unexplained), c.unexplained);
    for (size_t i = 1; i < s.Causes.size(); ++i) {
      EXPECT_GE(s.Causes[i - 1].Share, s.Causes[i].Share);
    }
  }
  RunReport slow = Analyse(ReadFixture("models/scale_0.75.txt"));
  EXPECT_EQ(slow.Transfer.MouseSensitivity, 8);
  EXPECT_EQ(slow.Transfer.Tick, 5);
  EXPECT_EQ(
      TransferLine("s", slow),
      R"({"model": "windows_speed", "predicted_lines": 1, "lag_ms": {"median": 0, "max": 0}, )"
      R"("mouse_sensitivity": 8, "multiplier": 0.75, "tick": 5})");
  EXPECT_NE(DescribeCause(*Find(slow, CauseKind::Scale))
                .find("x0.750 on x and x0.750 on y: pointer speed at the 5th of 11 ticks "
                      "(MouseSensitivity 8, x0.750): move the slider to the 6th tick"),
            std::string::npos)
      << DescribeCause(*Find(slow, CauseKind::Scale));
  RunReport axes = Analyse(ReadFixture("models/axes_differ.txt"));
  EXPECT_EQ(axes.Transfer.ScaleX, 1.0);
  EXPECT_EQ(axes.Transfer.ScaleY, 0.75);
  for (bool on : {true, false}) {
    RunReport s = Analyse(ReadFixture(on ? "models/curve_on.txt" : "models/curve_off.txt"));
    const Cause* curve = Find(s, CauseKind::Acceleration);
    ASSERT_NE(curve, nullptr);
    // The model: 0.6 when slow to 2.2 from 30 counts a report on.
    EXPECT_LT(curve->RatioLow, 0.8);
    EXPECT_NEAR(curve->RatioHigh, 2.2, 0.05);
    EXPECT_EQ(curve->AccelerationFieldOn, on);
    EXPECT_NE(SummaryJson(Named(s, "c"))
                  .find(on ? "\"acceleration_on\": true" : "\"acceleration_on\": false"),
              std::string::npos);
    EXPECT_FALSE(s.Transfer.Measured.empty());
  }
}

// "Most lines" is more than half: exactly half showing ON is off, one more
// is on. The transfer's sentence, the cause's and --json say the same, and
// a line that cannot be judged counts in none of them.
TEST(Models, AccelerationIsOnWhenMoreThanHalfTheJudgedLinesShowIt) {
  struct Case {
    const char* what;
    size_t on;  // of the 870 lines, the first ones
    bool cutLineOn;
    bool fieldOn;
  };
  const Case cases[] = {
      {"exactly half", 435, false, false},
      {"one more than half", 436, false, true},
      {"exactly half, and a line with a cut number", 435, true, false},
  };
  const ReportFile run = ReadFixture("models/curve_on.txt");
  ASSERT_EQ(run.Lines.size(), 870u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportFile file = run;
    for (size_t i = 0; i < file.Lines.size(); ++i) file.Lines[i].AccelerationOn = i < c.on;
    if (c.cutLineOn) {
      ReportLine cut = file.Lines.back();
      cut.LineNumber += 1;
      cut.RawY.Cut = true;
      cut.AccelerationOn = true;
      file.Lines.push_back(cut);
    }
    RunReport s = Analyse(file);
    ASSERT_EQ(s.Transfer.Model, ModelKind::Curve);
    const Cause* curve = Find(s, CauseKind::Acceleration);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->AccelerationFieldOn, c.fieldOn);
    const std::string text = Unwrapped(VerdictText(s));
    for (bool on : {true, false}) {
      const std::string shows =
          on ? "show Windows' acceleration on" : "show Windows' acceleration off";
      EXPECT_EQ(Count(text, shows), on == c.fieldOn ? 2u : 0u) << shows << " in\n" << text;
    }
    EXPECT_NE(SummaryJson(Named(s, "c"))
                  .find(std::string("\"acceleration_on\": ") + (c.fieldOn ? "true" : "false")),
              std::string::npos);
  }
}

// Runs whose arithmetic differs a little from a model's (make_model_fixtures.py:
// EPP's gain waving by 0.5 %, EPP without the averaging with the previous
// segment, a Windows speed rounded down with the remainder dropped at a turn)
// predict too few lines to the pixel and are named by their curve's shape,
// with the setting they were made with; a curve near EPP's that is no
// Windows curve, and a power law, stay curves; a run that holds to the pixel
// is named so.
TEST(Models, ArithmeticThatDiffersIsNamedByShape) {
  struct Case {
    const char* fixture;
    ModelKind model;
    MatchKind match;
    const char* label;  // TransferLabel: the setting, and how it was named
    CauseKind first;
  };
  const Case cases[] = {
      {"epp_win8_tick6_150_gain_off.txt", ModelKind::WindowsEpp, MatchKind::Shape,
       "Enhance pointer precision, 6th tick at 150 % (Windows 8+) (by shape)",
       CauseKind::Acceleration},
      {"epp_win7_tick6_100_no_averaging.txt", ModelKind::WindowsEpp, MatchKind::Shape,
       "Enhance pointer precision, 6th tick at 100 % (Windows 7) (by shape)",
       CauseKind::Acceleration},
      {"speed_x0.75_floor.txt", ModelKind::WindowsSpeed, MatchKind::Shape,
       "pointer speed x0.750 (5th tick) (by shape)", CauseKind::Scale},
      {"curve_near_epp.txt", ModelKind::Curve, MatchKind::None, "curve", CauseKind::Acceleration},
      {"curve_power.txt", ModelKind::Curve, MatchKind::None, "curve", CauseKind::Acceleration},
      {"epp_win8_tick6_150.txt", ModelKind::WindowsEpp, MatchKind::Pixel,
       "Enhance pointer precision, 6th tick at 150 % (Windows 8+)", CauseKind::Acceleration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    RunReport s = Analyse(ReadFixture(std::string("models/") + c.fixture));
    EXPECT_EQ(s.Transfer.Model, c.model) << ModelName(s.Transfer.Model);
    EXPECT_EQ(s.Transfer.Match, c.match);
    EXPECT_EQ(TransferLabel(s), c.label);
    EXPECT_EQ(s.Result, Verdict::NotOneToOne);
    ASSERT_FALSE(s.Causes.empty());
    EXPECT_EQ(s.Causes[0].Kind, c.first) << CauseName(s.Causes[0].Kind);
    std::string match;
    TransferLine(c.fixture, s, &match);
    const std::string text = Unwrapped(DescribeTransfer(s));
    const bool shape = c.match == MatchKind::Shape;
    EXPECT_EQ(Count(text, "Named by the curve's shape"), shape ? 1u : 0u) << text;
    if (shape) {
      // The pixels did not hold, the shape did: within the tolerance, and
      // the lines the model moved are its cause, none unexplained.
      EXPECT_LT(s.Transfer.PredictedShare, 0.9);
      EXPECT_GT(s.Transfer.ShapeError, 0);
      EXPECT_LE(s.Transfer.ShapeError, 0.016);
      EXPECT_EQ(LinesOf(s, CauseKind::Unexplained), 0);
      EXPECT_EQ(match.rfind(R"("match": "shape", "shape_error": 0.)", 0), 0u) << match;
      EXPECT_EQ(Count(text, "% of the " + std::to_string(s.JudgedLines) +
                                " lines to the pixel, so this system's arithmetic differs a "
                                "little from the model's."),
                1u)
          << text;
    } else {
      EXPECT_EQ(match, c.match == MatchKind::Pixel ? R"("match": "pixel", "shape_error": null)"
                                                   : R"("match": null, "shape_error": null)");
    }
  }
}

// Curves made here, held against the models' at the tolerance of 1.6 %: a
// group just inside it or just past it, a group of many that misses, the
// simplest of the models that fit, and EPP only where its curve rises.
TEST(Models, TheMatchByShapeAtItsBounds) {
  // Windows 8's default at 150 % (k = 1.2) over two groups, one above the
  // curve and one below by as much: only k = 1.2 can be that near both.
  const double k = 1.2;
  auto epp = [k](double off) {
    return std::vector<ShapePoint>{{k * 1.0 * (1 + off), 1.0}, {k * 2.0 * (1 - off), 2.0}};
  };
  struct Case {
    const char* what;
    std::vector<ShapePoint> curve;
    ModelKind model;
    double error;
  };
  std::vector<ShapePoint> oneOff = epp(0);
  oneOff.push_back({k * 3.0 * 1.05, 3.0});
  const Case cases[] = {
      {"EPP 1.59 % off", epp(0.0159), ModelKind::WindowsEpp, 0.0159},
      {"EPP 1.61 % off", epp(0.0161), ModelKind::Unknown, 0},
      {"EPP, and one group of three 5 % off", oneOff, ModelKind::Unknown, 0},
      {"x0.75 1.59 % off, one group", {{0.75 * 1.0159, 1.0}}, ModelKind::WindowsSpeed, 0.0159},
      // Past it, a steady scale: x0.762, on its grid.
      {"x0.75 1.61 % off, one group", {{0.75 * 1.0161, 1.0}}, ModelKind::Scale, 0.0000984},
      {"flat at x1: identity, not a scale", {{1.0, 1.0}, {1.0, 2.0}}, ModelKind::Identity, 0},
      {"flat at x0.75: a Windows speed, not a scale",
       {{0.75, 1.0}, {0.75, 2.0}},
       ModelKind::WindowsSpeed,
       0},
      {"EPP over one group is no shape", {{k * 2.0, 2.0}}, ModelKind::Scale, 0},
      {"EPP where its curve is flat is no shape",
       {{k * 0.711, 0.711}, {k * 0.711, 0.711}},
       ModelKind::Scale,
       0.000234},
      {"nothing to compare", {}, ModelKind::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShapeMatch found = MatchByShape(c.curve);
    EXPECT_EQ(found.model, c.model) << ModelName(found.model);
    EXPECT_NEAR(found.error, c.error, 1e-6);
    if (c.model == ModelKind::WindowsEpp) {
      EXPECT_EQ(found.settings.K, k);
    }
    if (c.model == ModelKind::WindowsSpeed) {
      EXPECT_EQ(found.settings.MouseSensitivity, 8);
    }
  }
  // Windows 7's k = 0.90112 and Windows 8's 0.9 (gains 1.1264 and 1.125) are
  // 0.12 % apart: both fit, the nearer is named.
  const double win7 = EppGainConstant({11, 0, 100, true});
  ASSERT_EQ(win7, 0.90112);
  const ShapeMatch nearest = MatchByShape({{win7 * 1.0, 1.0}, {win7 * 2.0, 2.0}});
  EXPECT_EQ(nearest.model, ModelKind::WindowsEpp);
  EXPECT_EQ(nearest.settings.K, win7);
}

// The short names --compare and the page use, and the model's curve.
TEST(Models, LabelsAndCurvesForThePage) {
  const std::pair<const char*, const char*> cases[] = {
      {"epp_win8_tick6_150.txt", "Enhance pointer precision, 6th tick at 150 % (Windows 8+)"},
      {"epp_win7_tick9_125.txt", "Enhance pointer precision, 6th tick at 200 % (Windows 7)"},
      {"scale_0.75.txt", "pointer speed x0.750 (5th tick)"},
      {"speed_x1.25_lag2.txt", "pointer speed x1.250 (MouseSensitivity 11)"},
      {"speed_x1_16.txt", "pointer speed x0.06250 (2nd tick)"},
      {"scale_x0.9_y0.8.txt", "scale x0.900 / x0.800"},
      {"curve_power.txt", "curve"},
      {"lag_1khz_1ms.txt", "identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RunReport s = Analyse(ReadFixture(std::string("models/") + c.first));
    EXPECT_EQ(TransferLabel(s), c.second);
    std::vector<std::pair<double, double>> curve = ModelCurve(s);
    EXPECT_EQ(curve.empty(), s.Transfer.Model == ModelKind::Identity);
  }
  // EPP's curve: k times the shape, rising with speed from its slowest.
  RunReport epp = Analyse(ReadFixture("models/epp_win8_tick6_150.txt"));
  std::vector<std::pair<double, double>> curve = ModelCurve(epp);
  ASSERT_GE(curve.size(), 2u);
  EXPECT_DOUBLE_EQ(curve.back().second, 1.2 * EppShapeGain(curve.back().first));
  EXPECT_GT(curve.back().second, curve.front().second);
  EXPECT_TRUE(std::all_of(curve.begin(), curve.end(), [](const auto& p) { return p.second > 0; }));
}

TEST(Models, TheArithmeticOfWindowsSettings) {
  const double expected[21] = {0,      1 / 32., 2 / 32., 1 / 8., 2 / 8., 3 / 8., 4 / 8.,
                               5 / 8., 6 / 8.,  7 / 8.,  1,      1.25,   1.5,    1.75,
                               2,      2.25,    2.5,     2.75,   3,      3.25,   3.5};
  for (int n = 0; n <= 20; ++n) EXPECT_DOUBLE_EQ(WindowsPointerSpeed(n), expected[n]) << n;
  EXPECT_EQ(WindowsPointerSpeed(21), 0);
  const int ticks[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
  for (int tick = 1; tick <= 11; ++tick) EXPECT_EQ(SliderTick(ticks[tick - 1]), tick);
  EXPECT_EQ(SliderTick(3), 0);
  EXPECT_EQ(SliderTick(11), 0);
  // k = n * DPI / 1200 from Windows 8 on; Windows 7: n * DPI * 32 / 37500.
  EXPECT_EQ(EppGainConstant({10, 6, 100, false}), 0.8);
  EXPECT_EQ(EppGainConstant({10, 6, 150, false}), 1.2);
  EXPECT_EQ(EppGainConstant({12, 7, 125, false}), 1.2);
  EXPECT_EQ(EppGainConstant({10, 6, 100, true}), 0.8192);
  EXPECT_EQ(AllEppSettings().size(), 200u);
  // The shape at 1 count a report: segment 0, the line through (0, 0) and
  // (0x6E15 / 65536 * 3.5, 0x111FD / 65536).
  EXPECT_DOUBLE_EQ(EppShapeGain(1.0), (0x111FD / 65536.0) / (0x6E15 / 65536.0 * 3.5));
}

// The models step by step, with the remainder carried.
TEST(Models, TheRemainderIsCarriedAndKeepsItsSign) {
  auto speed = MakeWindowsSpeed(8);  // x0.75
  std::vector<int64_t> out;
  for (int32_t d : {1, 1, 1, 1, -1, -1}) out.push_back(speed->Step(d, 0).X);
  // 0.75, 1.5 -> 1 (0.5 left), 1.25 -> 1, 1.0 -> 1, -0.75 -> 0 (-0.75), -1.5 -> -1.
  EXPECT_EQ(out, (std::vector<int64_t>{0, 1, 1, 1, 0, -1}));
  auto scale = MakeScale(0.5, 2.0);
  Move m = scale->Step(3, -3);
  EXPECT_EQ(m.X, 1);
  EXPECT_EQ(m.Y, -6);
  EXPECT_EQ(scale->Step(1, 0).X, 1);  // 0.5 + 0.5
  // EPP at the default (k = 0.8), in 16.16: (10, 0) is m = 10, segment 2,
  // risen from 0, so its gain is halfway to segment 0's line at m. Segment
  // 2's slope is 85191 and intercept -155617 (the next test has how such
  // are made), segment 0's 37282 and 1: (85191 - 15561 + 37282 + 0) / 2 =
  // 53456; 10 * 53456 = 8 pixels and 10272 left, which a count at segment
  // 0's 37283 (no rise) brings to 47555, no pixel, and another to 84838.
  auto epp = MakeWindowsEpp(0.8);
  Move first = epp->Step(10, 0);
  EXPECT_EQ(first.X, 8);
  EXPECT_EQ(first.Y, 0);
  EXPECT_EQ(epp->Step(1, 0).X, 0);
  EXPECT_EQ(epp->Step(1, 0).X, 1);
}

// EPP is Windows' 16.16 arithmetic (log/README.md, "windows_epp"): runs of
// reports where IEEE double gives another pixel, against values worked out
// from the rules. In 65536ths: the X points times 3.5, rounded down:
// 0x6E15 -> 98633, 0x3DC29 -> 885391, 0x280000 -> 9175040.
TEST(Models, EppIsWindowsSixteenDotSixteenArithmetic) {
  struct Case {
    const char* what;
    EppSetting setting;
    int32_t dx;  // every report's counts, on x alone
    int reports;
    int64_t pixels;  // the pointer's path over them
  };
  const Case cases[] = {
      // The display's factor floor(96 * 65536 / 120) = 52428, n / 10 = 65536;
      // Y1 = floor(0x111FD * 52428 / 65536) = 56111; slope 0 =
      // floor(56111 * 65536 / 98633) = 37282, its intercept through point 1
      // 56111 - floor(37282 * 98633 / 65536) = 1; at 1 count a report the
      // gain is 37282 + 1 * 65536 / 65536 = 37283, and 508 * 37283 =
      // 18939764 is short of 289 * 65536. In double, 0.8 * 0.7111 = 0.56890
      // a count: 289.002.
      {"Windows 8 at 100 %, 1 count a report", {10, 6, 100, false}, 1, 508, 288},
      // Y3 = floor(0x12FC00 * 52428 / 65536) = 995312, Y4 = 23264925; slope
      // 3 = floor(22269613 * 65536 / 8289649) = 176058, intercept 23264925 -
      // floor(176058 * 9175040 / 65536) = -1383195. At m = 14 the quotient
      // -1383195 * 65536 / 917504 = -98799.6 is truncated toward zero: gain
      // 77259 (rounded down, 77258: 1051 pixels). The first report rose from
      // segment 0 (37282 + 0 at m = 14): (77259 + 37282) / 2 = 57270. 14 *
      // 57270 + 63 * 14 * 77259 = 68944218, 1052 pixels and 346 left.
      // In double: 1051.
      {"Windows 8 at 100 %, 14 counts a report", {10, 6, 100, false}, 14, 64, 1052},
      // Y times the display's factor, rounded down, then times n / 10 =
      // 98304: floor(56111 * 98304 / 65536) = 84166 (the factors multiplied
      // first, 78642, would give 84167); slope 0 55923, intercept 1: 75 *
      // 55924 = 4194300, 4 short of 64 pixels. In double (k = 1.2): 64.001.
      {"Windows 8, n = 15 at 100 %", {15, 0, 100, false}, 1, 75, 63},
      // Windows 7's own curve and DPI / 150: floor(96 * 65536 / 150) =
      // 41943, Y1 = floor(0x15EB8 * 41943 / 65536) = 57461, slope 0 =
      // floor(57461 * 65536 / 98633) = 38179, intercept 1: 218 * 38180 =
      // 8323240, 127 pixels. In double (k = 0.8192 times Windows 8's
      // shape): 126.997.
      {"Windows 7 at 100 %, 1 count a report", {10, 6, 100, true}, 1, 218, 127},
      // Equal constants (k = 1.6384), other factors: at 125 %, 52428 and
      // floor(16 * 65536 / 10) = 104857, Y1 = floor(floor(0x15EB8 * 52428 /
      // 65536) * 104857 / 65536) = floor(71826 * 104857 / 65536) = 114920,
      // slope 76357, intercept 2: 333 * 76359 = 25427547, 387 pixels; at
      // 200 %, floor(192 * 65536 / 150) = 83886 and 65536, Y1 = 114923,
      // slope 76359, intercept 2: 333 * 76361 = 25428213, 388 pixels.
      {"Windows 7, n = 16 at 125 %", {16, 9, 125, true}, 1, 333, 387},
      {"Windows 7, n = 10 at 200 %", {10, 6, 200, true}, 1, 333, 388},
  };
  auto pathOf = [](TransferModel* model, int32_t dx, int reports) {
    int64_t pixels = 0;
    for (int i = 0; i < reports; ++i) {
      const Move m = model->Step(dx, 0);
      EXPECT_EQ(m.Y, 0);
      pixels += m.X;
    }
    return pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pathOf(MakeWindowsEpp(c.setting).get(), c.dx, c.reports), c.pixels);
  }
  // From its constant alone, the setting that vantrel-log names first: the
  // 6th tick at 200 %.
  const double k = EppGainConstant({16, 9, 125, true});
  ASSERT_EQ(k, EppGainConstant({10, 6, 200, true}));
  EXPECT_EQ(pathOf(MakeWindowsEpp(k).get(), 1, 333), 388);
}

// Short runs, each line (raw x, raw y, pointer x, pointer y) at 1000 Hz, or
// at the rate of its fifth number (0: the rate cut).
RunReport Lines(const std::vector<std::vector<int>>& moves) {
  ReportFile file;
  int64_t number = 2;
  for (const auto& m : moves) {
    ReportLine line;
    line.LineNumber = number++;
    line.RawX.Value = m[0];
    line.RawY.Value = m[1];
    line.PointerX.Value = m[2];
    line.PointerY.Value = m[3];
    line.RateHz.Value = m.size() > 4 ? m[4] : 1000;
    line.RateHz.Cut = m.size() > 4 && m[4] == 0;
    file.Lines.push_back(line);
  }
  return Analyse(file);
}

TEST(Verdict, TimingIsWithinTheBoundAndGivesTheOffsetBack) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> moves;
    Verdict verdict;
    int64_t timing;
  };
  std::vector<std::vector<int>> lossy(40, {4, 0, 3, 0});
  std::vector<std::vector<int>> late(10, {5, 0, 5, 0});
  // Three lines (3 ms at 1000 Hz) late, caught up after: beyond the bound,
  // the third line late; the two before it and the catch-up are timing.
  late[3] = late[4] = late[5] = {5, 0, 0, 0};
  late[6] = {5, 0, 20, 0};
  std::vector<std::vector<int>> lateWithin = late;
  lateWithin[5] = {5, 0, 10, 0};
  lateWithin[6] = {5, 0, 10, 0};
  // The same, a rate cut where it is late and slower lines before: the
  // run's median rate (not its slowest) stands in for the cut one.
  std::vector<std::vector<int>> cutRate = lateWithin;
  cutRate[1].push_back(500);
  cutRate[2].push_back(500);
  cutRate[4].push_back(0);
  const Case cases[] = {
      {"half a line late, caught up on the next",
       {{10, 0, 10, 0}, {10, 0, 5, 0}, {10, 0, 15, 0}, {10, 0, 10, 0}},
       Verdict::OneToOne,
       2},
      {"a pixel lost on every line: the offset grows", lossy, Verdict::NotOneToOne, 0},
      {"3 ms late", late, Verdict::NotOneToOne, 3},
      {"2 ms late", lateWithin, Verdict::OneToOne, 4},
      {"2 ms late, a rate cut", cutRate, Verdict::OneToOne, 4},
      {"cut off by the end while late", {{10, 0, 10, 0}, {10, 0, 4, 0}}, Verdict::OneToOne, 1},
      {"the other way at the end", {{10, 0, 10, 0}, {10, 0, -20, 0}}, Verdict::NotOneToOne, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunReport s = Lines(c.moves);
    EXPECT_EQ(s.Result, c.verdict);
    EXPECT_EQ(TimingSplitLines(s), c.timing);
  }
  // x0.75 is a Windows speed: the lossy run is that, to the pixel.
  RunReport lost = Lines(lossy);
  EXPECT_EQ(lost.Transfer.Model, ModelKind::WindowsSpeed);
  EXPECT_EQ(lost.Transfer.MouseSensitivity, 8);
  EXPECT_EQ(lost.Transfer.PredictedLines, 40);
}

// The pointer held inside a rectangle, learnt from where it stops: both
// sides of both axes, a corner, and a sweep back to the same pixel.
TEST(Verdict, ScreenSidesHoldThePointerWithPartialLines) {
  struct Case {
    const char* what;
    int dx, dy;    // the counts of every line of a push
    int64_t edge;  // lines held: one partial line and the rest standing
  };
  const Case cases[] = {
      {"right", 7, 0, 5}, {"left", -7, 0, 5},   {"bottom", 0, 7, 5},
      {"top", 0, -7, 5},  {"corner", 7, -7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 10 lines of counts from the middle of a 101 x 101 screen (50 away),
    // so that the 8th reaches the side 1 pixel into its 7 counts, then
    // back, three times: the sides are the same pixel every time.
    std::vector<std::vector<int>> moves;
    for (int sweep = 0; sweep < 3; ++sweep) {
      int x = 50, y = 50;
      for (int i = 0; i < 11; ++i) {
        int px = std::clamp(x + c.dx, 0, 100) - x, py = std::clamp(y + c.dy, 0, 100) - y;
        moves.push_back({c.dx, c.dy, px, py});
        x += px;
        y += py;
      }
      for (; x != 50 || y != 50;) {
        int px = std::clamp(50 - x, -7, 7), py = std::clamp(50 - y, -7, 7);
        moves.push_back({px, py, px, py});
        x += px;
        y += py;
      }
    }
    RunReport s = Lines(moves);
    EXPECT_EQ(s.Result, Verdict::OneToOne);
    EXPECT_EQ(s.Transfer.Model, ModelKind::Identity);
    // Per sweep: the 8th line reaches the side with 1 pixel of its 7, the
    // 9th to 11th stand there.
    EXPECT_EQ(LinesOf(s, CauseKind::Edge), 3 * 4);
    EXPECT_EQ(LinesOf(s, CauseKind::Unexplained), 0);
  }
}

TEST(Verdict, MovementWithNoCountsIsANoteUnlessTheMouseMoved) {
  std::vector<std::vector<int>> moves(20, {3, 0, 3, 0});
  // A program moved the pointer while the mouse rested: a note.
  moves[10] = {0, 0, 40, -9};
  RunReport rested = Lines(moves);
  EXPECT_EQ(rested.Result, Verdict::OneToOne);
  EXPECT_EQ(LinesOf(rested, CauseKind::NoCounts), 1);
  // On an axis with no counts, while the mouse moved on the other, the
  // pointer went the other way: no model moves an axis it has no counts for.
  // A pixel is what a faulty transfer does; two or more, with the lines
  // after going on from there, another device moving the pointer while the
  // mouse moved. Also when the lines after it move faster on that axis: an
  // offset left there would look like a late pointer to the end.
  std::vector<std::vector<int>> faster = moves;
  for (int i = 11; i < 20; ++i) faster[i] = {3, 10, 3, 10};
  struct Case {
    const std::vector<std::vector<int>>* run;
    int y;
    bool otherMove;
  };
  const Case cases[] = {{&moves, -3, true}, {&moves, 3, true},   {&moves, 2, true},
                        {&moves, 1, false}, {&moves, -1, false}, {&faster, -7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    std::vector<std::vector<int>> run = *c.run;
    run[10] = {3, 0, 3, c.y};
    RunReport astray = Lines(run);
    EXPECT_EQ(astray.Result, c.otherMove ? Verdict::OneToOne : Verdict::NotOneToOne);
    EXPECT_EQ(LinesOf(astray, CauseKind::Unexplained), c.otherMove ? 0 : 1);
    EXPECT_EQ(LinesOf(astray, CauseKind::OtherMove), c.otherMove ? 1 : 0);
    EXPECT_EQ(LinesOf(astray, CauseKind::NoCounts), 0);
    EXPECT_EQ(TimingSplitLines(astray), 0);
    // The model goes on from the pointer's place: one line, not the rest.
    EXPECT_EQ(astray.Transfer.PredictedLines, 19);
  }
}

// An axis with (almost) no counts takes the other's scale: a run straight
// down at x0.9, which is no Windows speed.
TEST(Models, AnAxisWithoutCountsTakesTheOthersScale) {
  RunReport s = Lines(std::vector<std::vector<int>>(40, {0, 10, 0, 9}));
  EXPECT_EQ(s.Transfer.Model, ModelKind::Scale) << ModelName(s.Transfer.Model);
  EXPECT_DOUBLE_EQ(s.Transfer.ScaleX, 0.9);
  EXPECT_DOUBLE_EQ(s.Transfer.ScaleY, 0.9);
  EXPECT_EQ(s.Transfer.PredictedLines, 40);
}

// A hand at work, as the mouse reports it: sweeps out and back at 1 to 40
// counts a report in many directions, between them the small strokes back
// and forth of putting the pointer on a target, at 1 to 3 counts a report.
// At a low speed such a stroke moves the pointer a few pixels, and each turn
// keeps up to a pixel in the remainder: the pointer's path falls well short
// of the multiplier times the counts' path.
std::vector<std::pair<int, int>> HandCounts() {
  std::vector<std::pair<int, int>> counts;
  auto stroke = [&counts](int degrees, int speed, int reports) {
    const double angle = degrees * 3.14159265358979 / 180;
    int dx = (int)std::lround(speed * std::cos(angle));
    int dy = (int)std::lround(speed * std::sin(angle));
    if (dx == 0 && dy == 0) dx = 1;
    for (int i = 0; i < reports; ++i) counts.push_back({dx, dy});
  };
  const int sweepSpeeds[] = {1, 2, 3, 5, 8, 13, 20, 30, 40, 4, 16, 25};
  for (int i = 0; i < 12; ++i) {
    stroke(i * 67, sweepSpeeds[i], 12);
    stroke(i * 67 + 180, sweepSpeeds[i], 10);
    // Onto the target: strokes of 2 to 5 reports, each turning back.
    for (int j = 0; j < 48; ++j) {
      stroke(i * 67 + j * 23 + (j % 2) * 180, 1 + j % 3, 2 + j % 4);
    }
  }
  return counts;
}

// Each of the twenty MouseSensitivity values with acceleration off, the
// pointer moved by Windows' arithmetic from the hand's counts.
TEST(Models, EveryWindowsPointerSpeedIsNamed) {
  const std::vector<std::pair<int, int>> counts = HandCounts();
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE("MouseSensitivity " + std::to_string(n));
    std::unique_ptr<TransferModel> windows = MakeWindowsSpeed(n);
    std::vector<std::vector<int>> moves;
    for (const auto& [dx, dy] : counts) {
      const Move pointer = windows->Step(dx, dy);
      moves.push_back({dx, dy, (int)pointer.X, (int)pointer.Y});
    }
    const RunReport s = Lines(moves);
    // The twenty multipliers all differ, and these counts tell each from its
    // neighbours: every speed is named as itself, none merely accepted.
    if (n == 10) {
      EXPECT_EQ(s.Transfer.Model, ModelKind::Identity) << ModelName(s.Transfer.Model);
      EXPECT_EQ(s.Result, Verdict::OneToOne);
    } else {
      EXPECT_EQ(s.Transfer.Model, ModelKind::WindowsSpeed) << ModelName(s.Transfer.Model);
      EXPECT_EQ(s.Transfer.MouseSensitivity, n);
      EXPECT_EQ(s.Transfer.Multiplier, WindowsPointerSpeed(n));
      EXPECT_EQ(s.Result, Verdict::NotOneToOne);
    }
    EXPECT_EQ(s.Transfer.PredictedLines, (int64_t)moves.size());
  }
}

}  // namespace
