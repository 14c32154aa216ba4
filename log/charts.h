// Two charts in one self-contained SVG: the measured curve (pointer/raw
// against raw speed, with the 1:1 line) and the distribution of report rates.
#pragma once

#include <string>
#include <vector>

#include "curve.h"

// title: a line above both charts (the file's name, say). rates: as the
// summary takes them, in Hz.
std::string DrawChartsSvg(const std::string& title, const Curve& curve,
                          const std::vector<double>& rates);
