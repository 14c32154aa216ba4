// The figures of a run and its verdict, as shown on the terminal.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report_file.h"

// The value below which a share q (0 to 1) of the sorted values lie, between
// neighbours linearly (the median of 1, 2, 3, 4 is 2.5). values: not empty.
double Quantile(const std::vector<double>& sorted, double q);

enum class Verdict {
  OneToOne,     // every line equal
  NotOneToOne,  // some line differs, or cannot be read whole
  None,         // no line to judge
};

struct Summary {
  int WholeLines = 0;
  int JudgedLines = 0;  // lines whose movements are whole
  int CutNumberLines = 0;
  int FirstCutNumberLine = 0;

  int Equal = 0;
  int PointerFarther = 0;
  int OtherUnequal = 0;
  int PointerWithoutCounts = 0;  // unequal lines with no raw movement at all

  int64_t RawTotalX = 0, RawTotalY = 0;
  int64_t PointerTotalX = 0, PointerTotalY = 0;
  // Sums of the lengths of the movements, and the raw length on lines of
  // each unequal class: the share of the movement that differed.
  double RawPath = 0, PointerPath = 0;
  double FartherRawPath = 0, OtherRawPath = 0;

  // Rates of every line but the run's first (which counts from start-up, not
  // from a report) whose number is whole, sorted.
  std::vector<double> Rates;
  int CutRates = 0;

  int AccelerationOnLines = 0;
  // (level, cut): 1 is " ON " alone.
  std::set<std::pair<int32_t, bool>> LevelsSeen;

  Verdict Result = Verdict::None;
};

Summary Summarize(const ReportFile& file);

// The summary as text for the terminal: name is how the file was given.
std::string FormatSummary(const std::string& name, const ReportFile& file, const Summary& summary);

// 0 for 1:1, 1 otherwise.
int VerdictExitCode(const Summary& summary);

// Helpers for the figures in text, shared with the charts and the CSV.
std::string FormatFixed(double value, int decimals);
// Whole numbers without decimals, others with one.
std::string FormatRate(double hz);
