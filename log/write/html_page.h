// The report page (--html): one self-contained HTML file with the verdict,
// the transfer model, what to do, the charts and the figures of a run, or of
// two runs side by side (--compare).
#pragma once

#include <string>

#include "analyse/run_report.h"

std::string ReportPage(const RunReport& run);
std::string ComparePage(const RunReport& before, const RunReport& after);
