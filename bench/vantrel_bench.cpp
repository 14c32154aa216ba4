// Time per cycle of the core on the null platform. The figures belong in
// reports, never in a pass/fail test: these machines are shared and noisy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include <unistd.h>

#include "cycle.h"
#include "cycle_scenarios.h"
#include "match.h"
#include "report.h"
#include "run_state.h"

namespace {

// An 8000 Hz mouse reports every 125 µs: the whole budget of one cycle.
const double ReportInterval = 125e-6;

void Check(benchmark::State& state, CycleScenario scenario, const CycleFigures& before) {
  if (const char* fault = CheckFigures(scenario, before, state.iterations()))
    state.SkipWithError((std::string("unexpected ") + fault).c_str());
}

void BM_Cycle(benchmark::State& state, CycleScenario scenario) {
  StartScenario(scenario);
  CycleFigures before = CurrentFigures();
  for (auto _ : state) {
    PrepareCycle(scenario);
    RunCycle();
  }
  Check(state, scenario, before);
}
BENCHMARK_CAPTURE(BM_Cycle, caught_up_at_once, CaughtUpAtOnce);
BENCHMARK_CAPTURE(BM_Cycle, times_out_after_6_passes, TimesOut);

// The floor: the same platform calls as a caught-up cycle, with nothing of
// the core between them.
void BM_CycleCallsAlone(benchmark::State& state) {
  StartScenario(CaughtUpAtOnce);
  CycleFigures before = CurrentFigures();
  for (auto _ : state) RunCycleCallsAlone();
  Check(state, CaughtUpAtOnce, before);
}
BENCHMARK(BM_CycleCallsAlone);

void BM_FormatDecimal(benchmark::State& state) {
  LONG value = (LONG)state.range(0);
  char text[11];
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    int length = FormatDecimal(value, text);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatDecimal)
    ->Arg(0)
    ->Arg(7)
    ->Arg(-1)
    ->Arg(12345)
    ->Arg(-54321)
    ->Arg(INT32_MAX)
    ->Arg(INT32_MIN);

struct LineCase {
  LONG MouseX, MouseY, PointerX, PointerY;
  INT Acceleration;
  ULONGLONG LineBytes;
};

// One report line from a finished catch-up wait: mouse column, class,
// pointer column, rate, acceleration field, line end and footer.
void BM_ReportLine(benchmark::State& state, LineCase line) {
  StartScenario(CaughtUpAtOnce);
  NullPlatform.Acceleration = line.Acceleration;
  RunState.MouseState.lX = line.MouseX;
  RunState.MouseState.lY = line.MouseY;
  RunState.PointerMove.dx = line.PointerX;
  RunState.PointerMove.dy = line.PointerY;
  RunState.CycleStamp = RunState.LastStamp;
  CycleFigures before = CurrentFigures();
  for (auto _ : state) {
    RunState.CycleStamp.QuadPart += 10000;  // 1000 Hz
    WriteMouseColumn();
    ClassifyMatch();
    FinishReportLine();
  }
  CycleFigures now = CurrentFigures();
  ULONGLONG lines = (ULONGLONG)state.iterations();
  if (now.OutBytes - before.OutBytes != line.LineBytes * lines ||
      now.ErrBytes - before.ErrBytes != 55 * lines)
    state.SkipWithError("unexpected bytes per line");
}
BENCHMARK_CAPTURE(BM_ReportLine, equal_accel_off, LineCase{3, -1, 3, -1, 0, 58});
BENCHMARK_CAPTURE(BM_ReportLine, pointer_farther_accel_2, LineCase{10, -4, 20, -8, 2, 62});

// The console table with each time's share of the report interval (CPU
// time, in percent), then the core's own work per caught-up cycle: the whole
// cycle less the same platform calls made alone (medians when repeated).
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  // Our own reporter does not see --benchmark_color: colour on a terminal only.
  ShareReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (Run& run : shown) {
      if (run.error_occurred || run.aggregate_unit != benchmark::kTime) continue;
      double nanoseconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      run.counters["pct_of_125us"] = nanoseconds / (ReportInterval * 1e9) * 100;
      if (run.run_type == Run::RT_Iteration) {
        last_[run.run_name.str()] = nanoseconds;
      } else if (run.aggregate_name == "median") {
        median_[run.run_name.str()] = nanoseconds;
      }
    }
    ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    double cycle, alone;
    if (!Find("BM_Cycle/caught_up_at_once", &cycle) || !Find("BM_CycleCallsAlone", &alone)) return;
    double core = cycle - alone;
    char line[200];
    std::snprintf(line, sizeof(line),
                  "Caught-up cycle %.1f ns, its platform calls alone %.1f ns: the core's own "
                  "work %.1f ns per cycle, %.3f %% of the 125 us report interval\n",
                  cycle, alone, core, core / (ReportInterval * 1e9) * 100);
    GetOutputStream() << line;
  }

 private:
  bool Find(const std::string& name, double* nanoseconds) const {
    auto median = median_.find(name);
    if (median != median_.end()) {
      *nanoseconds = median->second;
      return true;
    }
    auto last = last_.find(name);
    if (last == last_.end()) return false;
    *nanoseconds = last->second;
    return true;
  }

  std::map<std::string, double> last_;
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
