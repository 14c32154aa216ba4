// The measured curve: pointer length over raw length, grouped by raw speed.
#pragma once

#include <string>
#include <vector>

#include "report_file.h"

// Lines whose raw length lies in [RawFrom, RawTo) counts per report. The
// groups are half octaves, taken on the squared length so that a line's group
// is exact: 2^Bin <= lX^2 + lY^2 < 2^(Bin+1).
struct CurveGroup {
  int Bin = 0;
  double RawFrom = 0, RawTo = 0;
  int Lines = 0;
  int Equal = 0, PointerFarther = 0, OtherUnequal = 0;
  // Pointer length / raw length over the group's lines: median and the
  // middle half (the spread).
  double RatioMedian = 0, RatioLow = 0, RatioHigh = 0;
};

struct CurvePoint {
  double RawLength = 0;
  double Ratio = 0;
};

struct Curve {
  std::vector<CurveGroup> Groups;  // only groups with lines, by speed
  std::vector<CurvePoint> Points;  // one per line with raw movement
  // Lines with no raw movement have no ratio; those that still moved the
  // pointer are counted apart.
  int NoRawLines = 0;
  int NoRawPointerMoved = 0;
};

// Over the lines whose movements are whole.
Curve MeasureCurve(const ReportFile& file);

// The groups as CSV, one row each, with a header row.
std::string CurveCsv(const Curve& curve);
