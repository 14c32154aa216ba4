// Two charts in one self-contained SVG: the measured curve (pointer/raw
// against raw speed, with the 1:1 line) and the distribution of report rates.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyse/curve.h"
#include "analyse/run_report.h"
#include "analyse/timeline.h"

// title: a line above both charts (the file's name, say). rates: in Hz, each
// with how many lines had it, by rate (as the summary counts them).
std::string DrawChartsSvg(const std::string& title, const Curve& curve,
                          const std::vector<std::pair<double, int64_t>>& rates);

// --svg: the run's curve and rates, titled with its name and line count.
std::string DrawChartsSvg(const RunReport& report);

// The charts of the page, each an inline <svg> element with the given id and
// a <title>, drawn to a width of 960 (scaled by the page).
// model: the transfer model's gain against raw speed, drawn over the
// measured curve (none when empty).
std::string CurveChartSvg(const std::string& id, const Curve& curve,
                          const std::vector<std::pair<double, double>>& model);
std::string RateChartSvg(const std::string& id,
                         const std::vector<std::pair<double, int64_t>>& rates);
// Interval between reports, and raw counts x and y, against time.
// timing: its late reads, skipped polls and stalls are marked.
std::string IntervalChartSvg(const std::string& id, const Timeline& timeline,
                             const TimingFound& timing);
std::string CountsChartSvg(const std::string& id, const Timeline& timeline);
