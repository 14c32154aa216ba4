// The run's report as text for the terminal, and the words of its verdict
// and transfer that the page and --compare use too.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analyse/run_report.h"
#include "write/words.h"

// The summary: the file's name and how the run ended, the lines, the
// movement, the verdict with its causes and transfer, the rates and the
// acceleration field.
std::string FormatSummary(const RunReport& report);

// Lines explained by timing, 0 when none.
int64_t TimingSplitLines(const RunReport& report);
// The median report rate as "1000 Hz", or "-" with no rate.
std::string MedianRateText(const RunReport& report);
// "ON in 5 of 9 lines", or `off` when no line had acceleration on.
std::string AccelerationText(const RunReport& report, const char* off);

// The verdict and what to do, as the text output prints it (wrapped, ASCII).
std::string VerdictText(const RunReport& report);
// The model's gain (pointer / raw) against raw speed in counts per report,
// for the chart; empty when no model beyond 1:1 was found.
std::vector<std::pair<double, double>> ModelCurve(const RunReport& report);

// 0 for 1:1, 1 otherwise.
int VerdictExitCode(const RunReport& report);
