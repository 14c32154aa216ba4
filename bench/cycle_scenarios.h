// The cycles that the benchmarks and the instruction counter measure, run on
// the null platform, with the figures that each cycle must show.
#pragma once

#include "null_platform.h"

enum CycleScenario {
  // The pointer has caught up at the first comparison: one cursor read.
  CaughtUpAtOnce,
  // The pointer never catches up: six passes, five catch-up reads, then
  // the half millisecond is up.
  TimesOut,
};

// What one cycle does on the null platform.
struct CycleFigures {
  ULONGLONG Calls;
  ULONGLONG DeviceReads;
  ULONGLONG OutBytes;
  ULONGLONG ErrBytes;
};

// Sets the null platform for the scenario and runs the real StartUp.
void StartScenario(CycleScenario scenario);
// Readies the state for the next cycle: three timeouts in one direction
// switch the catch-up wait off, so the timing-out scenario switches it back
// on before every cycle (two stores).
void PrepareCycle(CycleScenario scenario);
CycleFigures ExpectedFigures(CycleScenario scenario);
// The null platform's counters now.
CycleFigures CurrentFigures();
// Null when cycles cycles since before match the scenario; else what differs.
const char* CheckFigures(CycleScenario scenario, const CycleFigures& before, ULONGLONG cycles);

// The platform calls of one caught-up cycle, same handles, sizes and order,
// with ready-made texts and no logic between them: what a cycle would cost
// if the core did nothing.
void RunCycleCallsAlone();
