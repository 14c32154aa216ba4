// Small numeric and text helpers shared by the summary, the causes, the
// curve and the charts: percentiles, counts of distinct values, speed
// groups, numbers as text, text for HTML.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How often each distinct value was seen, under a small tag (a group number),
// so that percentiles stay exact while memory grows with the number of
// distinct values, not with the number of lines. Past MostDistinct values
// the values are rounded to a grid on a log scale (first 1/4096 of an
// octave, coarser if need be) and Exact() turns false: the memory stays
// bounded whatever the input.
struct DistinctCounts {
  static const size_t MostDistinct = 1 << 15;

  // count: how many times the value was seen.
  void Add(double value, uint8_t tag = 0, int64_t count = 1);
  int64_t Total(uint8_t tag = 0) const;
  // (value, count) for one tag, by value.
  std::vector<std::pair<double, int64_t>> Sorted(uint8_t tag = 0) const;
  bool Exact() const { return GridStep == 0; }

  // Open addressing, linear probing; a slot is free when its count is 0.
  std::vector<double> Keys;
  std::vector<uint8_t> Tags;
  std::vector<int64_t> Counts;
  size_t Used = 0;
  int64_t Totals[256] = {};
  // 0 while exact; otherwise values are rounded to multiples of this many
  // octaves.
  double GridStep = 0;

  void Insert(double value, uint8_t tag, int64_t count);
  // Into a free slot or onto the same value's count; the table's size stays.
  void Place(double value, uint8_t tag, int64_t count);
  // value on the grid of GridStep (values of 0 or below stay).
  double OnGrid(double value) const;
  void Coarsen();
};

// The value below which a share q (0 to 1) of the counted values lie, as if
// every value were laid out in order, between neighbours linearly (the median
// of 1, 2, 3, 4 is 2.5). counts: by value, not empty, every count above 0.
double CountsQuantile(const std::vector<std::pair<double, int64_t>>& counts, double q);

// (x, y)'s squared length, exact for any two 32-bit numbers.
uint64_t SquaredLength(int32_t x, int32_t y);
// Index of the highest set bit (0 for 0 and 1): of a squared length, the
// raw speed's half-octave group (SpeedGroup).
int HighestBit(uint64_t value);

std::string FormatFixed(double value, int decimals);
// Whole numbers without decimals, others with one.
std::string FormatRate(double hz);
// A share (0 to 1) as "12.3 %".
std::string SharePercent(double share);
// "12.3%" of whole, or "-" when whole is 0.
std::string PercentText(int64_t part, int64_t whole);
// over / under to three decimals, or "-" when under is 0.
std::string RatioText(double over, double under);
// "1 line", "2 lines".
std::string LinesText(int64_t lines);
// "1st", "2nd", "3rd", "4th" up to "20th" (past 20 the suffix is wrong: "21th").
std::string Ordinal(int n);
// A ratio or a scale found on a grid of 1/1000: "x0.900".
std::string Times(double value);
// A Windows pointer speed's multiplier: x0.75 as "x0.750", x1/32 as "x0.03125".
std::string Multiplier(double m);
// Text for HTML and SVG (content and attribute values): & < > " ' as
// entities, other control bytes but line ends and tabs as '?'.
std::string EscapeHtml(const std::string& text);
