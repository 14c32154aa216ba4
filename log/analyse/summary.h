// The figures of a run, its verdict and its causes, gathered line by line.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "judge/causes.h"
#include "numbers.h"
#include "read/report_file.h"

struct Summary {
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
  // Sums of the lengths of the movements (the path).
  double RawPath = 0, PointerPath = 0;

  // Rates of every line but the run's first (which counts from start-up, not
  // from a report) whose number is whole: counted while reading, sorted by
  // FinishSummary.
  DistinctCounts RateCounts;
  // Rates below 8192 Hz (an 8 kHz mouse's among them), counted in place
  // while reading: the common case, without a look-up. Made at the first.
  static const size_t CommonRates = 8192;
  std::vector<int64_t> CommonRateCounts;
  std::vector<std::pair<double, int64_t>> Rates;
  int64_t CutRates = 0;

  int64_t AccelerationOnLines = 0;
  // (level, cut): 1 is " ON " alone.
  std::set<std::pair<int32_t, bool>> LevelsSeen;
  std::pair<int32_t, bool> LastLevel;

  CauseReader Reader;
  // From FinishSummary: the model found, the causes ranked by share, and
  // the verdict.
  TransferFound Transfer;
  std::vector<Cause> Causes;
  Verdict Result = Verdict::None;
};

void AddToSummary(Summary* summary, const ReportLine& line);
void FinishSummary(Summary* summary);
// Both over a whole file.
Summary Summarize(const ReportFile& file);

// The rate below which a share q of the rates lie; 0 when there is none.
double RateQuantile(const Summary& summary, double q);
// Lines explained by timing, 0 when none.
int64_t TimingSplitLines(const Summary& summary);
// The median report rate as "1000 Hz", or "-" with no rate.
std::string MedianRateText(const Summary& summary);
// "ON in 5 of 9 lines", or `off` when no line had acceleration on.
std::string AccelerationText(const Summary& summary, const char* off);

// The summary as text for the terminal: name is how the file was given;
// ending says how the run ended.
std::string FormatSummary(const std::string& name, const ReportFile& ending,
                          const Summary& summary);

// Short name of the transfer found, for --compare and the page's heading:
// "identity", "Enhance pointer precision, 6th tick at 150 % (Windows 8+)",
// "pointer speed x0.750 (5th tick)", "scale x0.900 / x0.800", "curve", "unknown".
std::string TransferLabel(const Summary& summary);
// The verdict and what to do, as the text output prints it (wrapped, ASCII).
std::string VerdictText(const Summary& summary);
// The model's gain (pointer / raw) against raw speed in counts per report,
// for the chart; empty when no model beyond 1:1 was found.
std::vector<std::pair<double, double>> ModelCurve(const Summary& summary);

// 0 for 1:1, 1 otherwise.
int VerdictExitCode(const Summary& summary);
