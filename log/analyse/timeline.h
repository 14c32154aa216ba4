// The run over time, for the page's charts: report interval and counts per
// report, thinned as the run grows so that memory stays flat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/report_file.h"

// Stride consecutive lines (fewer in the last): their time, and the lowest
// and highest interval and counts among them, so that thinning hides no spike.
struct TimelineBucket {
  double Seconds = 0;  // of the bucket's first line
  int64_t Lines = 0;
  bool HasInterval = false;
  double IntervalLow = 0, IntervalHigh = 0;  // ms
  bool HasCounts = false;
  int32_t XLow = 0, XHigh = 0, YLow = 0, YHigh = 0;
};

struct Timeline {
  // When full, neighbours are merged in pairs and the stride doubles.
  static constexpr size_t MostBuckets = 2000;
  std::vector<TimelineBucket> Buckets;
  int64_t Stride = 1;
  int64_t Lines = 0;
  // Time is summed from the lines' rates ("~ 500 Hz": 2 ms); the first line
  // counts from start-up, and a line with no usable rate takes the last
  // interval known.
  LineClock Clock;  // its Seconds: the time of the last line
  int64_t NoIntervalLines = 0;
};

void AddToTimeline(Timeline* timeline, const ReportLine& line);
