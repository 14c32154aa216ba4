// What the lines themselves say, counted once while reading: how many, how
// they compare, the movement, the rates and the acceleration field.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "numbers.h"
#include "read/report_file.h"

struct LineFacts {
  int64_t WholeLines = 0;
  int64_t LastLineNumber = 0;
  int64_t JudgedLines = 0;  // lines whose movements are whole
  int64_t CutNumberLines = 0;
  int64_t FirstCutNumberLine = 0;

  int64_t Equal = 0;
  int64_t PointerFarther = 0;
  int64_t OtherUnequal = 0;

  int64_t RawTotalX = 0, RawTotalY = 0;
  int64_t PointerTotalX = 0, PointerTotalY = 0;
  // Sums of the lengths of the judged lines' movements (the path).
  double RawPath = 0, PointerPath = 0;
  // The pointer path of judged lines with no counts.
  double NoCountsPath = 0;

  // The rate of every line that does not count from start-up, in Hz, with how many lines had it, by
  // rate; RateLines in all. Not exact when there were so many distinct rates
  // that they were rounded to 1/4096 of an octave.
  std::vector<std::pair<double, int64_t>> Rates;
  int64_t RateLines = 0;
  bool RatesExact = true;
  int64_t CutRates = 0;

  // The judged lines with counts by raw speed, in the curve's half-octave
  // groups (SpeedGroup): how many, and their raw and pointer paths.
  struct SpeedGroupPaths {
    int64_t Lines = 0;
    double Raw = 0, Pointer = 0;
  };
  SpeedGroupPaths Groups[64];

  int64_t AccelerationOnLines = 0;
  // Of the judged lines: whether Windows' acceleration is on is decided by
  // these (more than half), as the judge sees the same lines.
  int64_t JudgedAccelerationOnLines = 0;
  // (level, cut): 1 is " ON " alone.
  std::set<std::pair<int32_t, bool>> LevelsSeen;
};

// A judged line's two movements as lengths: computed here only, for the
// facts, the curve and the judge alike.
struct LineLengths {
  double Raw = 0, Pointer = 0;
};
LineLengths MeasureLine(const ReportLine& line);

// Counts the facts line by line; its running state is its own.
class LineCounter {
 public:
  // lengths: the line's, when its movements are whole.
  void Add(const ReportLine& line, const LineLengths& lengths);
  LineFacts Finish();

 private:
  LineFacts Facts;
  DistinctCounts RateCounts;
  // Rates below 8192 Hz (an 8 kHz mouse's among them), counted in place:
  // the common case, without a look-up. Made at the first.
  static const size_t CommonRates = 8192;
  std::vector<int64_t> CommonRateCounts;
  std::pair<int32_t, bool> LastLevel;
};

// The rate below which a share q of the rates lie; 0 when there is none.
double RateQuantile(const LineFacts& facts, double q);
