#include "numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

uint64_t Mix(double value, uint8_t tag) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits ^= (uint64_t)tag * 0x9e3779b97f4a7c15ull;
  bits ^= bits >> 33;
  bits *= 0xff51afd7ed558ccdull;
  bits ^= bits >> 33;
  return bits;
}

// -0.0 and 0.0 are one value; NaN never reaches here (lengths and rates).
double Canonical(double value) { return value == 0 ? 0.0 : value; }

}  // namespace

void DistinctCounts::Place(double value, uint8_t tag, int64_t count) {
  size_t mask = Keys.size() - 1;
  for (size_t slot = Mix(value, tag) & mask;; slot = (slot + 1) & mask) {
    if (Counts[slot] == 0) {
      Keys[slot] = value;
      Tags[slot] = tag;
      Counts[slot] = count;
      ++Used;
      return;
    }
    if (Keys[slot] == value && Tags[slot] == tag) {
      Counts[slot] += count;
      return;
    }
  }
}

double DistinctCounts::OnGrid(double value) const {
  return value > 0 ? std::exp2(std::round(std::log2(value) / GridStep) * GridStep) : value;
}

void DistinctCounts::Insert(double value, uint8_t tag, int64_t count) {
  if (Keys.empty()) {
    Keys.assign(1024, 0);
    Tags.assign(1024, 0);
    Counts.assign(1024, 0);
  }
  Place(value, tag, count);
  if (Used * 2 <= Keys.size()) return;
  if (Used > MostDistinct) {
    Coarsen();
    return;
  }
  // Grow: twice the slots, every entry placed again.
  std::vector<double> keys(Keys.size() * 2, 0);
  std::vector<uint8_t> tags(Keys.size() * 2, 0);
  std::vector<int64_t> counts(Keys.size() * 2, 0);
  Keys.swap(keys);
  Tags.swap(tags);
  Counts.swap(counts);
  Used = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (counts[i] != 0) Place(keys[i], tags[i], counts[i]);
  }
}

void DistinctCounts::Coarsen() {
  std::vector<double> keys;
  std::vector<uint8_t> tags;
  std::vector<int64_t> counts;
  do {
    GridStep = GridStep == 0 ? 1.0 / 4096 : GridStep * 8;
    keys.swap(Keys);
    tags.swap(Tags);
    counts.swap(Counts);
    Keys.assign(keys.size(), 0);
    Tags.assign(keys.size(), 0);
    Counts.assign(keys.size(), 0);
    Used = 0;
    // Not through Insert: the table keeps its size while it shrinks.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (counts[i] != 0) Place(OnGrid(keys[i]), tags[i], counts[i]);
    }
    keys.clear();
    tags.clear();
    counts.clear();
  } while (Used > MostDistinct / 2);
}

void DistinctCounts::Add(double value, uint8_t tag, int64_t count) {
  value = Canonical(value);
  if (GridStep != 0) value = OnGrid(value);
  Totals[tag] += count;
  Insert(value, tag, count);
}

int64_t DistinctCounts::Total(uint8_t tag) const { return Totals[tag]; }

std::vector<std::pair<double, int64_t>> DistinctCounts::Sorted(uint8_t tag) const {
  std::vector<std::pair<double, int64_t>> sorted;
  for (size_t i = 0; i < Keys.size(); ++i) {
    if (Counts[i] != 0 && Tags[i] == tag) sorted.push_back({Keys[i], Counts[i]});
  }
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

double CountsQuantile(const std::vector<std::pair<double, int64_t>>& counts, double q) {
  int64_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  double at = q * (double)(total - 1);
  int64_t below = (int64_t)std::floor(at);
  // The values at positions below and below + 1 of the laid-out order.
  double low = counts.back().first, high = counts.back().first;
  int64_t seen = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    seen += counts[i].second;
    if (below < seen) {
      low = counts[i].first;
      high = below + 1 < seen || i + 1 == counts.size() ? low : counts[i + 1].first;
      break;
    }
  }
  return low + (at - (double)below) * (high - low);
}

uint64_t SquaredLength(int32_t x, int32_t y) {
  int64_t wideX = x, wideY = y;
  return (uint64_t)(wideX * wideX) + (uint64_t)(wideY * wideY);
}

int HighestBit(uint64_t value) { return value == 0 ? 0 : std::bit_width(value) - 1; }

std::string FormatFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  std::string shown = text;
  if (shown.find_first_not_of("-0.") == std::string::npos && shown[0] == '-') shown.erase(0, 1);
  return shown;
}

std::string FormatRate(double hz) {
  std::string shown = FormatFixed(hz, 1);
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
    shown.resize(shown.size() - 2);
  return shown;
}

std::string LinesText(int64_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

std::string Ordinal(int n) {
  const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
std::string Times(double value) {
  std::string text = "x";
  return text += FormatFixed(value, 3);
}

std::string Multiplier(double m) {
  std::string text = "x";
  return text += FormatFixed(m, m * 8 == std::floor(m * 8) ? 3 : 5);
}

std::string EscapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += (unsigned char)c < 32 && c != '\n' && c != '\t' ? '?' : c;
    }
  }
  return escaped;
}

std::string PercentText(int64_t part, int64_t whole) {
  return whole == 0 ? "-" : FormatFixed(100.0 * (double)part / (double)whole, 1) + "%";
}

std::string RatioText(double over, double under) {
  return under == 0 ? "-" : FormatFixed(over / under, 3);
}

std::string SharePercent(double share) { return FormatFixed(100 * share, 1) + " %"; }
