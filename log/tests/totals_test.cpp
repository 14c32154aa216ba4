// The model found must account for the totals: its pointer, simulated again
// from the run's counts with the settings it was reported with, moves as far
// as the run's pointer did, to the pixel, once the movement that had not yet
// landed when the run was cut is added back (truth.json's lost_at_end).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analyse/run_report.h"
#include "fixture.h"
#include "model/transfer.h"
#include "write/text.h"

namespace {

std::unique_ptr<TransferModel> ModelOf(const TransferFound& found) {
  switch (found.Model) {
    case ModelKind::Identity:
      return MakeIdentity();
    case ModelKind::WindowsSpeed:
      return MakeWindowsSpeed(found.MouseSensitivity);
    case ModelKind::WindowsEpp:
      return MakeWindowsEpp(found.EppK);
    case ModelKind::Scale:
      return MakeScale(found.ScaleX, found.ScaleY);
    default:
      return nullptr;
  }
}

// Runs without screen edges (a side takes movement away that no model
// gives back); lost: the generator's movement still on its way at the end.
TEST(Totals, TheModelFoundMovesThePointerAsFarAsTheRun) {
  struct Case {
    const char* fixture;
    int64_t lostX, lostY;
  };
  const Case cases[] = {
      {"ahead_4khz_1ms.txt", 0, 0},
      {"epp_win7_tick6_100.txt", 0, 0},
      {"epp_win7_tick9_125.txt", 0, 0},
      {"epp_win8_tick11_200.txt", 0, 0},
      {"epp_win8_tick3_100.txt", 0, 0},
      {"epp_win8_tick6_100.txt", 0, 0},
      {"epp_win8_tick6_100_splits.txt", 1, 0},
      {"epp_win8_tick6_150.txt", 0, 0},
      {"epp_win8_tick7_125_8khz_lag1ms.txt", 0, 2},
      {"epp_win8_tick8_150.txt", 0, 0},
      {"lag_1khz_1ms.txt", -1, 1},
      {"lag_4khz_1ms.txt", -1, -2},
      {"lag_8khz_2ms.txt", 3, -4},
      {"lag_8khz_varying.txt", 3, 1},
      {"scale_x0.9_y0.8.txt", 0, 0},
      {"speed_x1.25_lag2.txt", 1, 0},
      {"speed_x1_16.txt", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ReportFile file = ReadFixture(std::string("models/") + c.fixture);
    RunReport s = Analyse(file);
    std::unique_ptr<TransferModel> model = ModelOf(s.Transfer);
    ASSERT_NE(model, nullptr) << ModelName(s.Transfer.Model);
    int64_t predicted[2] = {};
    for (const ReportLine& line : file.Lines) {
      Move out = model->Step(line.RawX.Value, line.RawY.Value);
      predicted[0] += out.X;
      predicted[1] += out.Y;
    }
    EXPECT_EQ(predicted[0], s.PointerTotalX + c.lostX);
    EXPECT_EQ(predicted[1], s.PointerTotalY + c.lostY);
  }
}

}  // namespace
