// The report-timing judgement in a user's words.
#pragma once

#include <string>

#include "judge/report_timing.h"

// One paragraph in plain ASCII, beginning "Report timing: ", with no line
// end and not wrapped: the terminal's text wraps it as its other paragraphs,
// and the page lets the browser do it.
std::string ReportTimingText(const TimingFound& found);
// A few words for --compare: "steady at 1000 Hz", "uneven at 500 Hz: 120
// late", "uneven, no USB rate: 750 late, 2 stalls", "-" with nothing judged.
std::string ReportTimingLabel(const TimingFound& found);
