// The summary for scripts: vantrel-log --json FILE.
#pragma once

#include <string>

#include "analyse/run_report.h"

// One JSON object, ASCII only (bytes of the name beyond ASCII are escaped
// one by one), ending in a line end. Field names are in log/README.md.
std::string SummaryJson(const RunReport& report);
