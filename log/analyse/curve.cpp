/*
 * Compares pointer length with raw length line by line and gathers the results by raw speed. Add
 * stores a line's ratio under the same group number as its counts, so that Finish can take
 * quartiles per group. Finish moves the result out, so one gatherer serves one run; CurveCsv
 * prints what it returned.
 */
#include "analyse/curve.h"

#include <cmath>
#include <cstdint>

#include "numbers.h"

void CurveGatherer::Add(const ReportLine& line) {
  Curve* curve = &Made;
  if (!line.MovementWhole()) return;
  uint64_t raw = SquaredLength(line.RawX.Value, line.RawY.Value);
  uint64_t pointer = SquaredLength(line.PointerX.Value, line.PointerY.Value);
  // Must come before the division by raw. RatioLines stays put too, so the stride counts only
  // lines that have a ratio.
  if (raw == 0) {
    ++curve->NoRawLines;
    if (pointer != 0) ++curve->NoRawPointerMoved;
    return;
  }
  int bin = SpeedGroup(line);
  // Only lengths are compared: raw (3, 4) against pointer (4, 3) is 25 against 25, ratio 1, though
  // the movements differ.
  double ratio = raw == pointer ? 1.0 : std::sqrt((double)pointer / (double)raw);
  Ratios.Add(ratio, (uint8_t)bin);
  if (RatioLines++ % curve->PointStride == 0) {
    curve->Points.push_back({std::sqrt((double)raw), ratio});
    if (curve->Points.size() == MostCurvePoints) {
      // Every other point kept: the sample stays even over the whole run.
      size_t kept = 0;
      for (size_t i = 0; i < curve->Points.size(); i += 2) curve->Points[kept++] = curve->Points[i];
      curve->Points.resize(kept);
      curve->PointStride *= 2;
    }
  }
  CurveGroup& group = Building[bin];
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

Curve CurveGatherer::Finish() {
  Curve* curve = &Made;
  curve->Groups.clear();
  for (int bin = 0; bin < 64; ++bin) {
    if (Building[bin].Lines == 0) continue;
    CurveGroup group = Building[bin];
    group.Bin = bin;
    // Bounds are roots because bins are powers of two of the squared length: bin 4 is 16 to 32, so
    // lengths 4 to 5.657.
    group.RawFrom = std::sqrt(std::ldexp(1.0, bin));
    group.RawTo = std::sqrt(std::ldexp(1.0, bin + 1));
    std::vector<std::pair<double, int64_t>> ratios = Ratios.Sorted((uint8_t)bin);
    group.RatioLow = CountsQuantile(ratios, 0.25);
    group.RatioMedian = CountsQuantile(ratios, 0.5);
    group.RatioHigh = CountsQuantile(ratios, 0.75);
    curve->Groups.push_back(group);
  }
  return std::move(Made);
}

Curve MeasureCurve(const ReportFile& file) {
  CurveGatherer gatherer;
  for (const ReportLine& line : file.Lines) gatherer.Add(line);
  return gatherer.Finish();
}

std::string CurveCsv(const Curve& curve) {
  std::string csv =
      "raw_from,raw_to,lines,equal,pointer_farther,other_unequal,ratio_median,ratio_p25,ratio_"
      "p75\n";
  // Lines with no counts have no ratio: a row of their own, ratios empty.
  if (curve.NoRawLines > 0) {
    // With no counts, a line is equal when the pointer stayed still too: 10 such lines, 3 of them
    // moved, give 7 equal and 3 farther.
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
