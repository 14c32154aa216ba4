/*
 * Tallies a run in one pass, with memory that does not grow by a record per line. Add first counts
 * what any line can tell, its rate and acceleration, then goes on to movement only when that is
 * whole. Finish joins the two rate tallies and moves the facts out, so it is called once, after
 * the last line.
 */
#include "analyse/line_facts.h"

#include <cmath>

namespace {

double Length(int64_t x, int64_t y) {
  // Converted before multiplying: two squares of 2^31 would sum to 2^63, one past the largest
  // int64_t.
  return std::sqrt((double)x * (double)x + (double)y * (double)y);
}

}  // namespace

LineLengths MeasureLine(const ReportLine& line) {
  LineLengths lengths;
  lengths.Raw = Length(line.RawX.Value, line.RawY.Value);
  lengths.Pointer = line.PointerX.Value == line.RawX.Value && line.PointerY.Value == line.RawY.Value
                        ? lengths.Raw
                        : Length(line.PointerX.Value, line.PointerY.Value);
  return lengths;
}

void LineCounter::Add(const ReportLine& line, const LineLengths& lengths) {
  LineFacts& s = Facts;
  ++s.WholeLines;
  s.LastLineNumber = line.LineNumber;
  if (!CountsFromStart(line)) {
    if (line.RateHz.Cut) {
      ++s.CutRates;
    } else if (line.RateHz.Value >= 0 && line.RateHz.Value < (int32_t)CommonRates) {
      if (CommonRateCounts.empty()) CommonRateCounts.resize(CommonRates);
      ++CommonRateCounts[line.RateHz.Value];
    } else {
      // Rates the array cannot index, negative or from 8192 up, are counted by value.
      RateCounts.Add(line.RateHz.Value);
    }
  }
  if (line.AccelerationOn) {
    ++s.AccelerationOnLines;
    // The level seldom changes: look it up only when it does.
    std::pair<int32_t, bool> level = {line.AccelerationLevel.Value, line.AccelerationLevel.Cut};
    if (s.AccelerationOnLines == 1 || level != LastLevel) {
      s.LevelsSeen.insert(level);
      LastLevel = level;
    }
  }

  if (!line.MovementWhole()) {
    if (s.CutNumberLines++ == 0) s.FirstCutNumberLine = line.LineNumber;
    return;
  }
  // Each line ends up either here or in CutNumberLines, so the two add up to WholeLines.
  ++s.JudgedLines;
  s.RawTotalX += line.RawX.Value;
  s.RawTotalY += line.RawY.Value;
  s.PointerTotalX += line.PointerX.Value;
  s.PointerTotalY += line.PointerY.Value;
  s.RawPath += lengths.Raw;
  s.PointerPath += lengths.Pointer;
  if (line.RawX.Value == 0 && line.RawY.Value == 0) {
    s.NoCountsPath += lengths.Pointer;
  } else {
    LineFacts::SpeedGroupPaths& group = s.Groups[SpeedGroup(line)];
    ++group.Lines;
    group.Raw += lengths.Raw;
    group.Pointer += lengths.Pointer;
  }
  if (line.AccelerationOn) ++s.JudgedAccelerationOnLines;
  switch (ClassifyLine(line)) {
    case MatchClass::Equal:
      ++s.Equal;
      break;
    case MatchClass::PointerFarther:
      ++s.PointerFarther;
      break;
    case MatchClass::OtherUnequal:
      ++s.OtherUnequal;
      break;
  }
}

LineFacts LineCounter::Finish() {
  for (size_t rate = 0; rate < CommonRateCounts.size(); ++rate) {
    int64_t count = CommonRateCounts[rate];
    if (count == 0) continue;
    // Must precede Sorted and Total, or the common rates would be missing. A rate of 1000 seen 500
    // times goes in as one entry with count 500.
    RateCounts.Add((double)rate, 0, count);
    CommonRateCounts[rate] = 0;
  }
  Facts.Rates = RateCounts.Sorted();
  Facts.RateLines = RateCounts.Total();
  Facts.RatesExact = RateCounts.Exact();
  return std::move(Facts);
}

double RateQuantile(const LineFacts& facts, double q) {
  return facts.Rates.empty() ? 0 : CountsQuantile(facts.Rates, q);
}
