// The measured curve: pointer length over raw length, grouped by raw speed,
// gathered line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numbers.h"
#include "read/report_file.h"

// Lines whose raw length lies in [RawFrom, RawTo) counts per report. The
// groups are half octaves, taken on the squared length so that a line's group
// is exact: 2^Bin <= lX^2 + lY^2 < 2^(Bin+1).
struct CurveGroup {
  int Bin = 0;
  double RawFrom = 0, RawTo = 0;
  int64_t Lines = 0;
  int64_t Equal = 0, PointerFarther = 0, OtherUnequal = 0;
  // Pointer length / raw length over the group's lines: median and the
  // middle half (the spread).
  double RatioMedian = 0, RatioLow = 0, RatioHigh = 0;
};

struct CurvePoint {
  double RawLength = 0;
  double Ratio = 0;
};

// A chart of a long run draws a sample of its lines: at most this many.
const size_t MostCurvePoints = 20000;

struct Curve {
  std::vector<CurveGroup> Groups;  // only groups with lines, by speed
  // Every PointStride-th line with raw movement, so that there are never
  // more than MostCurvePoints.
  std::vector<CurvePoint> Points;
  int64_t PointStride = 1;
  // Lines with no raw movement have no ratio; those that still moved the
  // pointer are counted apart.
  int64_t NoRawLines = 0;
  int64_t NoRawPointerMoved = 0;
};

// Gathers the curve line by line, over the lines whose movements are whole
// (others are passed over); its running state is its own.
class CurveGatherer {
 public:
  void Add(const ReportLine& line);
  Curve Finish();

 private:
  Curve Made;
  // Per group, and every ratio counted under its group.
  CurveGroup Building[64];
  DistinctCounts Ratios;
  int64_t RatioLines = 0;
};

Curve MeasureCurve(const ReportFile& file);

// The groups as CSV, one row each, with a header row.
std::string CurveCsv(const Curve& curve);
