#include "judge/report_timing.h"

#include <algorithm>
#include <bit>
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
//   by chance: at 10 % at most 54 % of their moving intervals do.
// - SteadyShare, 95 %: one interval in twenty off time is uneven. A read
//   late by a third of a period puts two intervals off (the late one and
//   the short one after it), so a steady run has fewer than one late read
//   in forty.
// - GridKeptShare, 80 %: a real mouse's reads stay on the grid but for the
//   late ones; under Wine at most 54 % are on it, so an interval that falls
//   on the grid there may do so by chance, and no gap is laid to the mouse.

namespace {

constexpr double Tolerance = TimingReader::Tolerance;

int UsbRate(int index) { return 125 << index; }

double Period(int index) { return 1000.0 / UsbRate(index); }

// What a rate is against every USB rate, and the whole periods in its
// interval (at least 1; 1 for no interval): worked out once for every rate
// up to HighestRate, so that a line costs a few look-ups and no division.
struct FitTables {
  static constexpr int Rates = TimingReader::HighestRate + 1;
  TimingReader::Fit Fits[TimingReader::UsbRates][Rates];
  uint16_t Spans[TimingReader::UsbRates][Rates];
  // Per rate, a bit for each USB rate that finds it long, or short.
  uint8_t LongMask[Rates], ShortMask[Rates];

  FitTables() {
    for (int rate = 0; rate < Rates; ++rate) LongMask[rate] = ShortMask[rate] = 0;
    for (int k = 0; k < TimingReader::UsbRates; ++k) {
      const double period = Period(k), slack = Tolerance * period;
      Fits[k][0] = TimingReader::Fit::LongUnsure;
      Spans[k][0] = 1;
      for (int rate = 1; rate < Rates; ++rate) {
        const double interval = 1000.0 / rate;
        Spans[k][rate] = (uint16_t)std::clamp<long>(std::lround(interval / period), 1, 65535);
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
          if (periods >= 2 && low >= periods * period - slack && high <= periods * period + slack) {
            Fits[k][rate] = TimingReader::Fit::LongOnGrid;
          } else {
            Fits[k][rate] = near ? TimingReader::Fit::LongUnsure : TimingReader::Fit::LongOffGrid;
          }
        }
        if (Fits[k][rate] == TimingReader::Fit::Short) ShortMask[rate] |= 1 << k;
        if (Fits[k][rate] >= TimingReader::Fit::LongOffGrid) LongMask[rate] |= 1 << k;
      }
    }
  }
};

const FitTables& Tables() {
  static const FitTables tables;
  return tables;
}

int RateIndex(int32_t rateHz) { return std::min<int32_t>(rateHz, TimingReader::HighestRate); }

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
  if (FitOf(rateHz, usbIndex) != Fit::LongOnGrid) return 0;
  return Tables().Spans[usbIndex][rateHz];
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

void TimingReader::Marks::Add(double timeS) {
  if (Seen++ % Stride != 0) return;
  TimesS.push_back(timeS);
  if (TimesS.size() < MostMarks) return;
  for (size_t i = 0; i < MostMarks / 2; ++i) TimesS[i] = TimesS[2 * i];
  TimesS.resize(MostMarks / 2);
  Stride *= 2;
}

void TimingReader::Line(const ReportLine& line) {
  const double x = line.RawX.Value, y = line.RawY.Value;
  Line(line, line.MovementWhole() ? std::sqrt(x * x + y * y) : 0);
}

void TimingReader::Line(const ReportLine& line, double rawLength) {
  Seen now;
  Clock.Tick(line);
  if ((now.RateHz = IntervalRate(line)) != 0) {
    ++AllByRate[RateIndex(now.RateHz)];
    if (++IntervalLines == NarrowAfter) {
      // A few rates cost less than seven: from here on the median moves
      // little, and a rate an octave off is kept in case it does.
      const double octaves = std::log2(MedianHz() / UsbRate(0));
      const int nearest = (int)std::clamp<long>(std::lround(octaves), 0, UsbRates - 1);
      Followed = (7u << nearest >> 1) & ((1u << UsbRates) - 1);
    }
  }
  now.LineNumber = line.LineNumber;
  now.TimeS = Clock.Seconds;
  if (line.MovementWhole()) {
    const int64_t x = std::abs((int64_t)line.RawX.Value), y = std::abs((int64_t)line.RawY.Value);
    now.Motion = x == 0 && y == 0 ? 0 : x <= 1 && y <= 1 ? 1 : 2;
    now.Length = rawLength;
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
  const int nextIndex = RateIndex(next->RateHz);
  const int beforeIndex = HasBefore ? RateIndex(Before.RateHz) : 0;
  const unsigned nextShort = next->RateHz > 0 ? tables.ShortMask[nextIndex] : 0;
  const bool slow = !HasBefore || Before.Motion < 2 || next->Motion < 2;
  // Only the USB rates that find this interval long.
  for (unsigned left = tables.LongMask[index] & Followed; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    const Fit fit = tables.Fits[k][index];
    Candidate& c = Candidates[k];
    // A read off the grid, or one whose next interval is short (the report
    // after it came on time), woke late.
    if (fit == Fit::LongOffGrid || (nextShort >> k & 1) != 0) {
      if (c.LateReads++ == 0) c.FirstLateLine = line.LineNumber, c.FirstLateS = line.TimeS;
      ++c.LateByRate[index];
      c.Late.Add(line.TimeS);
      continue;
    }
    if (fit != Fit::LongOnGrid) {
      c.OtherLong.Add(line.TimeS);
      continue;
    }
    // A whole number of periods: polls that brought no report. In slow
    // motion the mouse had no count to send; moving faster, it skipped them.
    if (slow) {
      ++c.SlowGaps;
      c.OtherLong.Add(line.TimeS);
      continue;
    }
    const int periods = tables.Spans[k][index];
    c.Skipped.Add(line.TimeS);
    c.SkippedPolls += periods - 1;
    // Kept when the gap holds nearer all its periods' counts than one's, at
    // the neighbours' counts a period: length >= (n + 1) / 2 * (a / na + c /
    // nc) / 2, multiplied out.
    const double spansBefore = tables.Spans[k][beforeIndex], spansNext = tables.Spans[k][nextIndex];
    if (4 * line.Length * spansBefore * spansNext >=
        (periods + 1) * (Before.Length * spansNext + next->Length * spansBefore)) {
      c.CountsKept += periods - 1;
    }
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

double TimingReader::MedianHz() const {
  std::vector<std::pair<double, int64_t>> all;
  for (int rate = 1; rate <= HighestRate; ++rate) {
    if (AllByRate[rate] > 0) all.push_back({(double)rate, AllByRate[rate]});
  }
  return Median(all);
}

TimingFound TimingReader::Finish() const {
  TimingReader last = *this;
  if (last.HasPending) last.Judge(nullptr);
  TimingFound found;

  found.Intervals = IntervalLines;
  for (int rate = 1; rate <= HighestRate; ++rate) found.MovingIntervals += last.MovingByRate[rate];
  found.MedianHz = MedianHz();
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
  if (found.GridKept && (last.Followed >> nominal & 1) != 0) {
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
    found.LateMarksS = c.Late.TimesS;
    found.SkippedMarksS = c.Skipped.TimesS;
  } else {
    // Every long interval is a late read here: the marks are all of them
    // that the nominal rate's candidate saw.
    if (nominal >= 0 && (last.Followed >> nominal & 1) != 0) {
      const Candidate& c = last.Candidates[nominal];
      for (const Marks* marks : {&c.Late, &c.Skipped, &c.OtherLong}) {
        found.LateMarksS.insert(found.LateMarksS.end(), marks->TimesS.begin(), marks->TimesS.end());
      }
      std::sort(found.LateMarksS.begin(), found.LateMarksS.end());
    }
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

  last.FindStalls(&found);
  return found;
}

void TimingReader::FindStalls(TimingFound* found) const {
  // A stall is longer than a normal interval too (at 125 Hz one is 8 ms).
  const double longerThan = found->PeriodMs * (1 + Tolerance);
  for (int rate = 1; rate <= StallRateHz; ++rate) {
    if (1000.0 / rate > longerThan) found->Stalls += StallsByRate[rate];
  }
  for (const TimingStall& stall : Longest) {
    if (stall.ms <= longerThan) continue;
    found->LongestStalls.push_back(stall);
    found->LongestStallMs = std::max(found->LongestStallMs, stall.ms);
  }
  std::sort(found->LongestStalls.begin(), found->LongestStalls.end(),
            [](const TimingStall& a, const TimingStall& b) { return a.line < b.line; });
}
