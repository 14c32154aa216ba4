/*
 * Keeps a bounded outline of a run: each line becomes a bucket of one, which is merged into the
 * last bucket or appended after it. When the list is full, pairs are merged and the stride
 * doubles, so early and late parts keep the same resolution.
 */
#include "analyse/timeline.h"

#include <algorithm>

namespace {

// Seconds is left alone, so into must be the earlier of the two.
void Merge(TimelineBucket* into, const TimelineBucket& other) {
  into->Lines += other.Lines;
  if (other.HasInterval) {
    into->IntervalLow =
        into->HasInterval ? std::min(into->IntervalLow, other.IntervalLow) : other.IntervalLow;
    into->IntervalHigh =
        into->HasInterval ? std::max(into->IntervalHigh, other.IntervalHigh) : other.IntervalHigh;
    into->HasInterval = true;
  }
  if (other.HasCounts) {
    // Without the flag, the default zeros would count as readings: a lone XLow of 5 would become
    // 0.
    if (!into->HasCounts) {
      into->XLow = other.XLow, into->XHigh = other.XHigh;
      into->YLow = other.YLow, into->YHigh = other.YHigh;
    } else {
      into->XLow = std::min(into->XLow, other.XLow),
      into->XHigh = std::max(into->XHigh, other.XHigh);
      into->YLow = std::min(into->YLow, other.YLow),
      into->YHigh = std::max(into->YHigh, other.YHigh);
    }
    into->HasCounts = true;
  }
}

}  // namespace

void AddToTimeline(Timeline* timeline, const ReportLine& line) {
  Timeline& t = *timeline;
  TimelineBucket one;
  ++t.Lines;
  // Ticked first, since the interval and time read below are this line's.
  t.Clock.Tick(line);
  if (IntervalRate(line) != 0) {
    one.HasInterval = true;
    one.IntervalLow = one.IntervalHigh = t.Clock.LastIntervalMs;
  } else if (!CountsFromStart(line)) {
    ++t.NoIntervalLines;
  }
  one.Seconds = t.Clock.Seconds;
  one.Lines = 1;
  if (line.MovementWhole()) {
    one.HasCounts = true;
    one.XLow = one.XHigh = line.RawX.Value;
    one.YLow = one.YHigh = line.RawY.Value;
  }

  if (!t.Buckets.empty() && t.Buckets.back().Lines < t.Stride) {
    Merge(&t.Buckets.back(), one);
    return;
  }
  // Reached only when the last bucket is full, so all pairs are even: 2000 buckets of 1 line
  // become 1000 of 2.
  if (t.Buckets.size() == Timeline::MostBuckets) {
    for (size_t i = 0; i < Timeline::MostBuckets / 2; ++i) {
      TimelineBucket merged = t.Buckets[2 * i];
      Merge(&merged, t.Buckets[2 * i + 1]);
      t.Buckets[i] = merged;
    }
    t.Buckets.resize(Timeline::MostBuckets / 2);
    t.Stride *= 2;
  }
  t.Buckets.push_back(one);
}
