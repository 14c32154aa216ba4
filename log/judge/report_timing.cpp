#include "judge/report_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "numbers.h"

// Why these bounds (log/README.md, "Report timing", says the same):
// - Tolerance, 10 % of the period either way. The rate is rounded to whole
//   Hz, which at 125 Hz is 0.4 % of the period at most, and the counter's
//   tick (0.1 us at 10 MHz) is 0.08 % of an 8 kHz period: both far inside.
//   A poll with no report doubles the interval, and a read late by a tenth
//   of a period or more is off the grid by as much, so 10 % leaves 80 % of
//   every period to tell a late read from a whole number of periods. The
//   runs recorded under Wine are paced by the computer and land on the grid
//   by chance: at 10 % at most 53 % of their moving intervals do.
// - SteadyShare, 95 %: one interval in twenty off time is uneven. A read
//   late by a third of a period puts two intervals off (the late one and
//   the short one after it), so a steady run has fewer than one late read
//   in forty.
// - GridKeptShare, 80 %: a real mouse's reads stay on the grid but for the
//   late ones; under Wine at most 53 % are on it, so an interval that falls
//   on the grid there may do so by chance, and no gap is laid to the mouse.

namespace {

constexpr double Tolerance = TimingReader::Tolerance;

int UsbRate(int index) { return 125 << index; }

double Period(int index) { return 1000.0 / UsbRate(index); }

// What a rate is against every USB rate, and the periods it spans when on
// the grid: worked out once for every rate up to HighestRate.
struct FitTables {
  TimingReader::Fit Fits[TimingReader::UsbRates][TimingReader::HighestRate + 1];
  uint8_t Periods[TimingReader::UsbRates][TimingReader::HighestRate + 1];

  FitTables() {
    for (int k = 0; k < TimingReader::UsbRates; ++k) {
      const double period = Period(k), slack = Tolerance * period;
      Fits[k][0] = TimingReader::Fit::LongUnsure;
      Periods[k][0] = 0;
      for (int rate = 1; rate <= TimingReader::HighestRate; ++rate) {
        const double interval = 1000.0 / rate;
        Periods[k][rate] = 0;
        if (interval < period - slack) {
          Fits[k][rate] = TimingReader::Fit::Short;
        } else if (interval <= period + slack) {
          Fits[k][rate] = TimingReader::Fit::Within;
        } else {
          // The rate is rounded to whole Hz: the interval was anywhere in
          // [low, high]. On the grid when all of that is within the
          // tolerance of one whole number of periods, off it when none of it
          // is near any; otherwise the rate cannot tell.
          const double low = 1000.0 / (rate + 0.5), high = 1000.0 / (rate - 0.5);
          const long periods = std::lround(interval / period);
          const bool near =
              std::ceil((low - slack) / period) <= std::floor((high + slack) / period);
          if (periods >= 2 && periods <= 255 && low >= periods * period - slack &&
              high <= periods * period + slack) {
            Fits[k][rate] = TimingReader::Fit::LongOnGrid;
            Periods[k][rate] = (uint8_t)periods;
          } else {
            Fits[k][rate] = near ? TimingReader::Fit::LongUnsure : TimingReader::Fit::LongOffGrid;
          }
        }
      }
    }
  }
};

const FitTables& Tables() {
  static const FitTables tables;
  return tables;
}

int RateIndex(int32_t rateHz) { return std::min<int32_t>(rateHz, TimingReader::HighestRate); }

// Whole periods in a neighbour's interval, at least 1 (1 with no interval).
double PeriodsNear(int32_t rateHz, int index) {
  if (rateHz <= 0) return 1;
  return std::max<long>(1, std::lround((double)UsbRate(index) / rateHz));
}

bool Shorter(const TimingStall& a, const TimingStall& b) {
  return a.ms != b.ms ? a.ms > b.ms : a.line < b.line;  // heap: the shortest, latest on top
}

// The value below which half the counted values lie; 0 when none is counted.
double Median(const std::vector<std::pair<double, int64_t>>& counts) {
  return counts.empty() ? 0 : CountsQuantile(counts, 0.5);
}

}  // namespace

TimingReader::Fit TimingReader::FitOf(int rateHz, int usbIndex) {
  if (rateHz > HighestRate) return Fit::Short;
  return Tables().Fits[usbIndex][std::max(rateHz, 0)];
}

int TimingReader::PeriodsOf(int rateHz, int usbIndex) {
  if (rateHz <= 0 || rateHz > HighestRate) return 0;
  return Tables().Periods[usbIndex][rateHz];
}

TimingReader::TimingReader()
    : AllByRate(HighestRate + 1),
      MovingByRate(HighestRate + 1),
      FirstMovingByRate(HighestRate + 1),
      StallsByRate(StallRateHz + 1),
      Candidates(UsbRates) {
  for (int k = 0; k < UsbRates; ++k) Candidates[k].LateByRate.resize(UsbRate(k));
  Longest.reserve(MostStalls + 1);
  (void)Tables();
}

void TimingReader::Line(const ReportLine& line) {
  // Time as the timeline sums it: the first line counts from start-up, and
  // a line with no usable rate takes the last interval known.
  Seen now;
  const bool first = Lines++ == 0;
  if (!first && !line.RateHz.Cut && line.RateHz.Value > 0) {
    now.RateHz = line.RateHz.Value;
    LastIntervalMs = 1000.0 / now.RateHz;
    ++AllByRate[RateIndex(now.RateHz)];
  }
  if (!first) Seconds += LastIntervalMs / 1000.0;
  now.LineNumber = line.LineNumber;
  now.TimeS = Seconds;
  if (line.MovementWhole()) {
    const int64_t x = std::abs((int64_t)line.RawX.Value), y = std::abs((int64_t)line.RawY.Value);
    now.Motion = x == 0 && y == 0 ? 0 : x <= 1 && y <= 1 ? 1 : 2;
    now.Length = std::sqrt((double)x * (double)x + (double)y * (double)y);
  }
  if (HasPending) Judge(&now);
  Before = Pending;
  HasBefore = HasPending;
  Pending = now;
  HasPending = true;
}

void TimingReader::Judge(const Seen* next) {
  const Seen& line = Pending;
  if (line.RateHz <= 0 || line.Motion == 0) return;
  const int index = RateIndex(line.RateHz);
  if (MovingByRate[index]++ == 0) FirstMovingByRate[index] = {line.LineNumber, line.TimeS};
  // Whether a read came late, or a poll brought nothing, shows only from the
  // line after it; the run's last line is not judged so.
  if (next == nullptr) return;

  const FitTables& tables = Tables();
  const bool nextHasRate = next->RateHz > 0;
  const int nextIndex = RateIndex(next->RateHz);
  const bool slow = !HasBefore || Before.Motion < 2 || next->Motion < 2;
  for (int k = 0; k < UsbRates; ++k) {
    const Fit fit = tables.Fits[k][index];
    if (fit == Fit::Short || fit == Fit::Within) continue;
    Candidate& c = Candidates[k];
    // A read off the grid, or one whose next interval is short (the report
    // after it came on time), woke late.
    if (fit == Fit::LongOffGrid || (nextHasRate && tables.Fits[k][nextIndex] == Fit::Short)) {
      if (c.LateReads++ == 0) c.FirstLateLine = line.LineNumber, c.FirstLateS = line.TimeS;
      ++c.LateByRate[index];
      continue;
    }
    if (fit != Fit::LongOnGrid) continue;
    // A whole number of periods: polls that brought no report. In slow
    // motion the mouse had no count to send; moving faster, it skipped them.
    if (slow) {
      ++c.SlowGaps;
      continue;
    }
    const int periods = tables.Periods[k][index];
    c.SkippedPolls += periods - 1;
    const double perPeriod = (Before.Length / PeriodsNear(Before.RateHz, k) +
                              next->Length / PeriodsNear(next->RateHz, k)) /
                             2;
    // Nearer the counts of every skipped period than those of one.
    if (line.Length >= perPeriod * (periods + 1) / 2) c.CountsKept += periods - 1;
  }

  if (line.RateHz <= StallRateHz && HasBefore && Before.Motion == 2 && next->Motion == 2) {
    ++StallsByRate[line.RateHz];
    Longest.push_back({line.LineNumber, line.TimeS, 1000.0 / line.RateHz});
    std::push_heap(Longest.begin(), Longest.end(), Shorter);
    if (Longest.size() > MostStalls) {
      std::pop_heap(Longest.begin(), Longest.end(), Shorter);
      Longest.pop_back();
    }
  }
}

TimingFound TimingReader::Finish() const {
  TimingReader last = *this;
  if (last.HasPending) last.Judge(nullptr);
  TimingFound found;

  std::vector<std::pair<double, int64_t>> all;
  for (int rate = 1; rate <= HighestRate; ++rate) {
    if (last.AllByRate[rate] > 0) all.push_back({(double)rate, last.AllByRate[rate]});
    found.Intervals += last.AllByRate[rate];
    found.MovingIntervals += last.MovingByRate[rate];
  }
  found.MedianHz = Median(all);
  if (found.MovingIntervals == 0 || found.MedianHz <= 0) return found;

  const double medianMs = 1000.0 / found.MedianHz;
  int nominal = -1;
  for (int k = 0; k < UsbRates; ++k) {
    if (std::fabs(medianMs - Period(k)) <= Tolerance * Period(k)) nominal = k;
  }
  found.NominalHz = nominal >= 0 ? UsbRate(nominal) : 0;
  const double period = nominal >= 0 ? Period(nominal) : medianMs;
  found.PeriodMs = period;

  // Each rate's place against the period; with no nominal rate there is no
  // grid, only the median interval.
  auto fitOf = [&](int rate) {
    if (nominal >= 0) return FitOf(rate, nominal);
    const double interval = 1000.0 / rate;
    return interval < period * (1 - Tolerance)    ? Fit::Short
           : interval <= period * (1 + Tolerance) ? Fit::Within
                                                  : Fit::LongOffGrid;
  };
  int64_t within = 0, onGrid = 0, placed = 0;
  for (int rate = 1; rate <= HighestRate; ++rate) {
    const int64_t n = last.MovingByRate[rate];
    if (n == 0) continue;
    const Fit fit = fitOf(rate);
    if (fit == Fit::Within) within += n;
    if (fit == Fit::Within || fit == Fit::LongOnGrid) onGrid += n;
    if (fit != Fit::LongUnsure) placed += n;
  }
  found.OnGridShare = nominal >= 0 && placed > 0 ? (double)onGrid / (double)placed : 0;
  found.GridKept = nominal >= 0 && found.OnGridShare >= GridKeptShare;

  // Late reads, by their rate: with the grid kept, as judged line by line;
  // without it every long interval, the computer having set the pace.
  std::vector<std::pair<double, int64_t>> lateBy;  // ms late, by value
  if (found.GridKept) {
    const Candidate& c = last.Candidates[nominal];
    found.LateReads = c.LateReads;
    found.FirstLateLine = c.FirstLateLine;
    found.FirstLateS = c.FirstLateS;
    for (int rate = (int)c.LateByRate.size() - 1; rate >= 1; --rate) {
      if (c.LateByRate[rate] > 0) lateBy.push_back({1000.0 / rate - period, c.LateByRate[rate]});
    }
    found.SkippedPolls = c.SkippedPolls;
    found.SkippedCountsKept = c.CountsKept;
    found.SlowGaps = c.SlowGaps;
  } else {
    for (int rate = HighestRate; rate >= 1; --rate) {
      const int64_t n = last.MovingByRate[rate];
      if (n == 0 || fitOf(rate) < Fit::LongOffGrid) continue;
      lateBy.push_back({1000.0 / rate - period, n});
      found.LateReads += n;
      const Where& first = last.FirstMovingByRate[rate];
      if (found.FirstLateLine == 0 || first.LineNumber < found.FirstLateLine) {
        found.FirstLateLine = first.LineNumber;
        found.FirstLateS = first.TimeS;
      }
    }
  }
  found.LateMedianMs = Median(lateBy);
  found.LateMaxMs = lateBy.empty() ? 0 : lateBy.back().first;

  const int64_t judged = found.MovingIntervals - found.SlowGaps;
  found.WithinShare = judged > 0 ? (double)within / (double)judged : 0;
  found.Steady = found.WithinShare >= SteadyShare;

  // A stall is longer than a normal interval too (at 125 Hz one is 8 ms).
  const double longerThan = period * (1 + Tolerance);
  for (int rate = 1; rate <= StallRateHz; ++rate) {
    if (1000.0 / rate > longerThan) found.Stalls += last.StallsByRate[rate];
  }
  for (const TimingStall& stall : last.Longest) {
    if (stall.ms <= longerThan) continue;
    found.LongestStalls.push_back(stall);
    found.LongestStallMs = std::max(found.LongestStallMs, stall.ms);
  }
  std::sort(found.LongestStalls.begin(), found.LongestStalls.end(),
            [](const TimingStall& a, const TimingStall& b) { return a.line < b.line; });
  return found;
}
