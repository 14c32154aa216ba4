// A platform that costs (almost) nothing, for measuring the core alone:
// every call succeeds, the counter advances by a fixed step, device reads
// return movement from a short table, the pointer follows that movement,
// and writes are dropped after their bytes are counted.
#pragma once

#include "platform.h"

struct NullPlatformState {
  // What the platform returns; a benchmark sets these before it runs.
  LONGLONG CounterFrequency;  // ticks per second
  LONGLONG CounterStep;       // ticks added by each QueryPerformanceCounter
  // The pointer moves CursorScale times the counts read from the device:
  // 1 lets the catch-up wait end at its first comparison, 2 never does.
  LONG CursorScale;
  INT Acceleration;  // third value of SPI_GETMOUSE
  const char* CommandLine;

  // What the core did, so that a benchmark can check that it measured the
  // path it meant to measure.
  ULONGLONG Calls;  // every platform function and interface method
  ULONGLONG DeviceReads;
  ULONGLONG OutBytes;  // written to the standard output
  ULONGLONG ErrBytes;  // written to the standard error
};

extern NullPlatformState NullPlatform;
