// Two charts in one self-contained SVG: the measured curve (pointer/raw
// against raw speed, with the 1:1 line) and the distribution of report rates.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "curve.h"

// title: a line above both charts (the file's name, say). rates: in Hz, each
// with how many lines had it, by rate (as the summary counts them).
std::string DrawChartsSvg(const std::string& title, const Curve& curve,
                          const std::vector<std::pair<double, int64_t>>& rates);
