// --compare BEFORE AFTER: two runs side by side and what changed.
#pragma once

#include <string>

#include "analyse/run_report.h"

// The text for the terminal: both runs' verdict, transfer model, settings
// and rate, "<before> -> <after>", and the after run's verdict in full.
std::string CompareText(const RunReport& before, const RunReport& after);
