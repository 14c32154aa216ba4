// A run of the real vantrel.exe under Wine (log/fixtures/make_wine_run.sh),
// against the motion that was injected while it ran.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "analyse/curve.h"
#include "analyse/run_report.h"
#include "fixture.h"
#include "write/text.h"

namespace {

// "name value" lines; '#' starts a comment.
std::map<std::string, long long> ReadTotals(const std::string& name) {
  std::map<std::string, long long> totals;
  std::ifstream in(FixturePath(name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    long long value;
    if (fields >> key >> value) totals[key] = value;
  }
  return totals;
}

TEST(WineRun, TotalsMatchTheInjectedMotion) {
  std::map<std::string, long long> injected = ReadTotals("wine_run.totals");
  ASSERT_EQ(injected.count("x"), 1u);
  ASSERT_EQ(injected.count("y"), 1u);
  ASSERT_EQ(injected.count("moves"), 1u);

  ReportFile file = ReadFixture("wine_run.txt");
  RunReport s = Analyse(file);
  ASSERT_GT(s.WholeLines, 0);
  EXPECT_EQ(s.CutNumberLines, 0);
  EXPECT_EQ(file.CutLineNumber, 0);
  EXPECT_EQ(file.FatalLineNumber, 0);
  // Reports may merge several moves, never split one.
  EXPECT_LE(s.WholeLines, injected["moves"]);
  EXPECT_EQ(s.RawTotalX, injected["x"]);
  EXPECT_EQ(s.RawTotalY, injected["y"]);
  // The pointer stayed inside the virtual desktop, so it went all the way.
  EXPECT_EQ(s.PointerTotalX, injected["x"]);
  EXPECT_EQ(s.PointerTotalY, injected["y"]);
  EXPECT_FALSE(s.Rates.empty());
  // Two lines differ, split by timing, the run under Wine being 1:1; a
  // third stands off the model's path while the pointer catches up.
  EXPECT_EQ(s.Equal, s.WholeLines - 2);
  EXPECT_EQ(s.Result, Verdict::OneToOne);
  EXPECT_EQ(s.Transfer.Model, ModelKind::Identity);
  EXPECT_EQ(TimingSplitLines(s), 3);
}

// Fresh runs at several paces, floods and -nocatchup among them
// (fixtures/wine/README.md): all 1:1, with nothing but timing named.
TEST(WineRuns, EveryRunIs1To1AndOnlyTimingIsNamed) {
  const char* runs[] = {"steady_125hz.txt",           "steady_500hz.txt",    "steady_1000hz.txt",
                        "steady_2000hz.txt",          "flood_20000.txt",     "nocatchup_flood.txt",
                        "nocatchup_flood_loaded.txt", "flood_6000_32bit.txt"};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    ReportFile file = ReadFixture(std::string("wine/") + run);
    RunReport s = Analyse(file);
    ASSERT_GT(s.WholeLines, 10);
    EXPECT_EQ(s.RawTotalX, s.PointerTotalX);
    EXPECT_EQ(s.RawTotalY, s.PointerTotalY);
    EXPECT_EQ(s.Result, Verdict::OneToOne);
    EXPECT_EQ(s.Transfer.Model, ModelKind::Identity);
    EXPECT_EQ(s.Transfer.PredictedLines, s.JudgedLines);
    for (const Cause& cause : s.Causes) EXPECT_EQ(cause.Kind, CauseKind::Timing);
    // Every line that differs is timing, and so may be an equal line that
    // stands off the path while the pointer catches up.
    EXPECT_GE(TimingSplitLines(s), s.WholeLines - s.Equal);
  }
}

}  // namespace
