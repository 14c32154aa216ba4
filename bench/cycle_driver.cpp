// Runs a fixed number of cycles on the null platform and checks what each
// did: the program that bench/callgrind counts instructions in, and a quick
// check that the benchmarks measure the paths they are named for.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cycle.h"
#include "cycle_scenarios.h"

int main(int argc, char** argv) {
  const char* mode = argc == 3 ? argv[1] : "";
  long cycles = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  bool callsAlone = std::strcmp(mode, "calls-alone") == 0;
  CycleScenario scenario = std::strcmp(mode, "times-out") == 0 ? TimesOut : CaughtUpAtOnce;
  if (cycles <= 0 ||
      (!callsAlone && std::strcmp(mode, "caught-up") != 0 && std::strcmp(mode, "times-out") != 0)) {
    std::fprintf(stderr, "usage: %s caught-up|times-out|calls-alone CYCLES\n", argv[0]);
    return 2;
  }

  StartScenario(scenario);
  CycleFigures before = CurrentFigures();
  for (long i = 0; i < cycles; ++i) {
    if (callsAlone) {
      RunCycleCallsAlone();
    } else {
      PrepareCycle(scenario);
      RunCycle();
    }
  }

  if (const char* fault = CheckFigures(scenario, before, (ULONGLONG)cycles)) {
    std::fprintf(stderr, "%s: unexpected %s\n", mode, fault);
    return 1;
  }
  CycleFigures each = ExpectedFigures(scenario);
  std::printf("%s: %ld cycles, each %llu platform calls, %llu device reads, %llu + %llu bytes\n",
              mode, cycles, (unsigned long long)each.Calls, (unsigned long long)each.DeviceReads,
              (unsigned long long)each.OutBytes, (unsigned long long)each.ErrBytes);
  return 0;
}
