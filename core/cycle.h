// The main routine and the sampling cycle.
#pragma once

// Start-up, then one cycle per mouse report, for ever.
[[noreturn]] void MainRoutine();
// One report: wait for data, read it, wait for the pointer, print the line.
void RunCycle();
// Reads the pointer and, while catch-up is in force, polls for up to 1/2000 s
// from CycleStamp until the pointer movement equals the raw movement.
void WaitForCatchUp();
