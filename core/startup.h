// Start-up, the one command-line option, and the fatal stop.
#pragma once

#include "platform.h"

// Readies the console, the mouse and the clock, prints the heading and gives
// RunState its first values. Every failure ends in FatalError.
void StartUp();
// The 56-byte column heading, in the normal attribute, on the standard output.
void WriteStartupHeading();
// True when an argument of the raw command line is "-nocatchup" once its
// letters A to Z are folded to lower case.
bool HoldsNoCatchUpOption(const char* commandLine);
// Writes message in bright red to the standard output, releases the mouse
// device and exits with code 1.
[[noreturn]] void FatalError(const char* message);
