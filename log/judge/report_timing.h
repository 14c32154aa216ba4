// The timing of the reports: did the reads keep to the mouse's USB polling,
// and where they did not, was it the computer (a read that came late) or the
// mouse (a poll that brought no report)? Judged from each line's rate (the
// interval between two reads' stamps) and its counts, in one pass, in a
// fixed amount of memory whatever the run's length.
#pragma once

#include <cstdint>
#include <vector>

#include "read/report_file.h"

// An interval of 8 ms or more while the mouse moved.
struct TimingStall {
  int64_t line = 0;  // the line that ends it, in the file (the heading is line 1)
  double timeS = 0;  // that line's time in the run
  double ms = 0;     // its length
};

// What the judgement found; log/README.md ("Report timing") gives the rules.
struct TimingFound {
  // Lines with an interval (every line but the first, with a whole rate
  // above 0), and of those the lines with counts, the ones judged.
  int64_t Intervals = 0;
  int64_t MovingIntervals = 0;
  // The median rate of the lines with an interval (as the summary takes it).
  double MedianHz = 0;
  // The USB rate (125 Hz to 8000 Hz, doubling) whose period is within the
  // tolerance of the median interval; 0 for none.
  int NominalHz = 0;
  // The period the intervals are judged against: the nominal rate's, or the
  // median interval when there is no nominal rate; 0 with no interval.
  double PeriodMs = 0;
  // Of the moving intervals that can be placed, the share on the nominal
  // rate's grid (a whole number of periods); when too few are, no gap is
  // laid to the mouse: the computer set the pace.
  double OnGridShare = 0;
  bool GridKept = false;
  // Of the moving intervals (slow gaps left out), the share within the
  // tolerance of the period; steady from SteadyShare on.
  double WithinShare = 0;
  bool Steady = false;

  // Reads that came late: the computer or the program woke after the report.
  int64_t LateReads = 0;
  double LateMedianMs = 0, LateMaxMs = 0;  // by how much: the interval less a period
  int64_t FirstLateLine = 0;
  double FirstLateS = 0;

  // Polls with no report while the mouse moved fast, and of them those whose
  // counts came with the next report.
  int64_t SkippedPolls = 0;
  int64_t SkippedCountsKept = 0;
  // Gaps with no report in slow motion, when the mouse had no count to send.
  int64_t SlowGaps = 0;

  // Every stall, and the longest of them (at most MostStalls), in line order.
  int64_t Stalls = 0;
  std::vector<TimingStall> LongestStalls;
  double LongestStallMs = 0;

  // Where the late reads and the skipped polls were, in seconds, for the
  // page's marks: every one, or when there were more than MostMarks an even
  // sample of them, in time order. None without a USB rate.
  std::vector<double> LateMarksS, SkippedMarksS;
};

// Fed every whole report line in order; per line a few table look-ups and
// no allocation.
class TimingReader : public ReportSink {
 public:
  // An interval is on time within this share of the period either way.
  static constexpr double Tolerance = 0.10;
  // Steady when at least this share of the moving intervals is on time.
  static constexpr double SteadyShare = 0.95;
  // A gap is laid to the mouse only when at least this share of the moving
  // intervals lies on the USB grid.
  static constexpr double GridKeptShare = 0.80;
  static constexpr int StallRateHz = 125;  // 8 ms and longer
  static constexpr size_t MostStalls = 20;
  static constexpr size_t MostMarks = 512;
  // The USB rates: 125 * 2^k Hz.
  static constexpr int UsbRates = 7;
  // Rates kept apart for the median and the histograms; higher ones (an
  // interval under 61 us) count as this one.
  static constexpr int HighestRate = 16384;
  // Until this many intervals every USB rate is followed line by line; from
  // then on only the one nearest the median so far and its two neighbours.
  // A run whose median ends further away (its mouse's rate changed) is
  // judged from its intervals alone: every long one a late read.
  static constexpr int64_t NarrowAfter = 65536;

  TimingReader();
  void Line(const ReportLine& line) override;
  // rawLength: the line's raw length, when its movement is whole, as the
  // analyser measured it already.
  void Line(const ReportLine& line, double rawLength);
  TimingFound Finish() const;

  // What the rules make of a rate against a USB rate, usbIndex 0 for 125 Hz
  // to 6 for 8000 Hz (for tests).
  enum class Fit : uint8_t { Short, Within, LongOffGrid, LongUnsure, LongOnGrid };
  static Fit FitOf(int rateHz, int usbIndex);
  // Periods in a LongOnGrid interval.
  static int PeriodsOf(int rateHz, int usbIndex);

 private:
  // The last lines, as the judgement needs them.
  struct Seen {
    int64_t LineNumber = 0;
    double TimeS = 0;
    int32_t RateHz = 0;  // 0: no interval
    // 0 no counts, 1 slow (at most one count on each axis), 2 faster.
    uint8_t Motion = 0;
    double Length = 0;  // of the counts
  };
  // Times of one kind of event, thinned as they grow: every Stride-th is
  // kept, and the stride doubles when MostMarks are held.
  struct Marks {
    std::vector<double> TimesS;
    int64_t Seen = 0, Stride = 1;
    void Add(double timeS);
  };
  struct Candidate {
    Marks Late, Skipped, OtherLong;
    int64_t LateReads = 0;
    std::vector<int64_t> LateByRate;  // late reads by their rate
    int64_t FirstLateLine = 0;
    double FirstLateS = 0;
    int64_t SkippedPolls = 0, CountsKept = 0, SlowGaps = 0;
  };
  struct Where {
    int64_t LineNumber = 0;
    double TimeS = 0;
  };

  // Judges the pending line with next after it (null at the run's end).
  void Judge(const Seen* next);
  // The median rate so far.
  double MedianHz() const;
  // At the end, with the period found: the stalls and the longest of them.
  void FindStalls(TimingFound* found) const;

  int64_t IntervalLines = 0;
  unsigned Followed = (1u << UsbRates) - 1;  // a bit for each USB rate
  LineClock Clock;                           // as the timeline keeps time
  bool HasPending = false, HasBefore = false;
  Seen Before, Pending;
  std::vector<int64_t> AllByRate;     // every interval, for the median
  std::vector<int64_t> MovingByRate;  // judged intervals with counts
  std::vector<Where> FirstMovingByRate;
  std::vector<int64_t> StallsByRate;  // rates 1 to StallRateHz
  std::vector<Candidate> Candidates;
  std::vector<TimingStall> Longest;  // a heap, shortest first, at most MostStalls
};
