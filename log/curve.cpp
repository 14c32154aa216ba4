#include "curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "summary.h"

namespace {

// Index of the highest set bit: squared lengths up to 2^63.
int HighestBit(uint64_t value) {
  int bit = 0;
  while (value >>= 1) ++bit;
  return bit;
}

uint64_t SquaredLength(int32_t x, int32_t y) {
  int64_t wideX = x, wideY = y;
  return (uint64_t)(wideX * wideX) + (uint64_t)(wideY * wideY);
}

}  // namespace

Curve MeasureCurve(const ReportFile& file) {
  Curve curve;
  std::vector<std::vector<double>> ratios(64);
  std::vector<CurveGroup> groups(64);
  for (const ReportLine& line : file.Lines) {
    if (!line.MovementWhole()) continue;
    uint64_t raw = SquaredLength(line.RawX.Value, line.RawY.Value);
    uint64_t pointer = SquaredLength(line.PointerX.Value, line.PointerY.Value);
    if (raw == 0) {
      ++curve.NoRawLines;
      if (pointer != 0) ++curve.NoRawPointerMoved;
      continue;
    }
    int bin = HighestBit(raw);
    double ratio = std::sqrt((double)pointer / (double)raw);
    ratios[bin].push_back(ratio);
    curve.Points.push_back({std::sqrt((double)raw), ratio});
    CurveGroup& group = groups[bin];
    ++group.Lines;
    switch (ClassifyLine(line)) {
      case MatchClass::Equal:
        ++group.Equal;
        break;
      case MatchClass::PointerFarther:
        ++group.PointerFarther;
        break;
      case MatchClass::OtherUnequal:
        ++group.OtherUnequal;
        break;
    }
  }
  for (int bin = 0; bin < 64; ++bin) {
    if (ratios[bin].empty()) continue;
    CurveGroup group = groups[bin];
    group.Bin = bin;
    group.RawFrom = std::sqrt(std::ldexp(1.0, bin));
    group.RawTo = std::sqrt(std::ldexp(1.0, bin + 1));
    std::sort(ratios[bin].begin(), ratios[bin].end());
    group.RatioLow = Quantile(ratios[bin], 0.25);
    group.RatioMedian = Quantile(ratios[bin], 0.5);
    group.RatioHigh = Quantile(ratios[bin], 0.75);
    curve.Groups.push_back(group);
  }
  return curve;
}

std::string CurveCsv(const Curve& curve) {
  std::string csv =
      "raw_from,raw_to,lines,equal,pointer_farther,other_unequal,ratio_median,ratio_p25,ratio_"
      "p75\n";
  // Lines with no counts have no ratio: a row of their own, ratios empty.
  if (curve.NoRawLines > 0) {
    csv += "0,0," + std::to_string(curve.NoRawLines) + "," +
           std::to_string(curve.NoRawLines - curve.NoRawPointerMoved) + "," +
           std::to_string(curve.NoRawPointerMoved) + ",0,,,\n";
  }
  for (const CurveGroup& group : curve.Groups) {
    csv += FormatFixed(group.RawFrom, 3) + "," + FormatFixed(group.RawTo, 3) + "," +
           std::to_string(group.Lines) + "," + std::to_string(group.Equal) + "," +
           std::to_string(group.PointerFarther) + "," + std::to_string(group.OtherUnequal) + "," +
           FormatFixed(group.RatioMedian, 4) + "," + FormatFixed(group.RatioLow, 4) + "," +
           FormatFixed(group.RatioHigh, 4) + "\n";
  }
  return csv;
}
