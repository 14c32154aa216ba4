#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

double Length(int64_t x, int64_t y) {
  return std::sqrt((double)x * (double)x + (double)y * (double)y);
}

std::string Percent(int part, int whole) {
  return whole == 0 ? "-" : FormatFixed(100.0 * part / whole, 1) + "%";
}

std::string PercentOf(double part, double whole) {
  return FormatFixed(100.0 * part / whole, 1) + "%";
}

std::string Ratio(double pointer, double raw) {
  return raw == 0 ? "-" : FormatFixed(pointer / raw, 3);
}

// A table row: the label in 20 columns, then each value right-aligned in 12.
std::string Row(const std::string& label, std::initializer_list<std::string> values) {
  const size_t LabelWidth = 20, ValueWidth = 12;
  std::string row = label;
  if (row.size() < LabelWidth) row.resize(LabelWidth, ' ');
  for (const std::string& value : values) {
    row += value.size() >= ValueWidth ? " " + value
                                      : std::string(ValueWidth - value.size(), ' ') + value;
  }
  return row + "\n";
}

// Breaks a paragraph (ending in a line end) between words, lines of at most
// width; the paragraph's leading blanks indent every line.
std::string Wrap(const std::string& paragraph, size_t width) {
  size_t indentWidth = paragraph.find_first_not_of(' ');
  if (indentWidth == std::string::npos) indentWidth = 0;
  const std::string indent(indentWidth, ' ');
  std::string wrapped, line, word;
  for (size_t i = indentWidth; i < paragraph.size(); ++i) {
    char c = paragraph[i];
    if (c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      wrapped += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  }
  return wrapped + indent + line + "\n";
}

std::string Level(const std::pair<int32_t, bool>& level) {
  return std::to_string(level.first) + (level.second ? "... (cut)" : "");
}

std::string DescribeVerdict(const Summary& s) {
  if (s.Result == Verdict::OneToOne) {
    return "Verdict: 1:1. Every one of the " + std::to_string(s.JudgedLines) +
           " lines shows the pointer moving exactly by the raw counts.\n";
  }
  if (s.Result == Verdict::None) {
    return s.CutNumberLines > 0 ? "Verdict: none. No line has both movements whole.\n"
                                : "Verdict: none. The file holds no whole report line.\n";
  }
  std::string text = "Verdict: not 1:1.";
  int unequal = s.PointerFarther + s.OtherUnequal;
  if (unequal == 0) {
    text += " The " + std::to_string(s.JudgedLines) + " lines that can be judged are equal,";
  } else if (s.RawPath > 0) {
    text += ' ';
    text += PercentOf(s.FartherRawPath + s.OtherRawPath, s.RawPath) +
            " of the raw movement (by length) was on lines that differed: " +
            PercentOf(s.FartherRawPath, s.RawPath) + " with the pointer farther, " +
            PercentOf(s.OtherRawPath, s.RawPath) + " otherwise (shorter or elsewhere).";
    text += " Over all judged lines the pointer travelled " + Ratio(s.PointerPath, s.RawPath) +
            " times the raw path.";
  } else {
    text += " There was no raw movement at all, yet the pointer moved.";
  }
  if (s.PointerWithoutCounts > 0) {
    text += ' ';
    text += std::to_string(s.PointerWithoutCounts) +
            (s.PointerWithoutCounts == 1 ? " line moved" : " lines moved") +
            " the pointer with no counts.";
  }
  if (s.CutNumberLines > 0) {
    text += (unequal == 0 ? " but " : " ") + std::to_string(s.CutNumberLines) +
            (s.CutNumberLines == 1 ? " line has" : " lines have") +
            " a number cut at its field's end and cannot be judged.";
  }
  return text + "\n";
}

}  // namespace

double Quantile(const std::vector<double>& sorted, double q) {
  double at = q * (double)(sorted.size() - 1);
  size_t below = (size_t)std::floor(at);
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (at - (double)below) * (sorted[below + 1] - sorted[below]);
}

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

Summary Summarize(const ReportFile& file) {
  Summary s;
  s.WholeLines = (int)file.Lines.size();
  for (const ReportLine& line : file.Lines) {
    // The first report line's rate counts from the program's start.
    bool firstOfRun = line.LineNumber == 2;
    if (!firstOfRun) {
      if (line.RateHz.Cut) {
        ++s.CutRates;
      } else {
        s.Rates.push_back(line.RateHz.Value);
      }
    }
    if (line.AccelerationOn) {
      ++s.AccelerationOnLines;
      s.LevelsSeen.insert({line.AccelerationLevel.Value, line.AccelerationLevel.Cut});
    }

    if (!line.MovementWhole()) {
      if (s.CutNumberLines++ == 0) s.FirstCutNumberLine = line.LineNumber;
      continue;
    }
    ++s.JudgedLines;
    s.RawTotalX += line.RawX.Value;
    s.RawTotalY += line.RawY.Value;
    s.PointerTotalX += line.PointerX.Value;
    s.PointerTotalY += line.PointerY.Value;
    double raw = Length(line.RawX.Value, line.RawY.Value);
    s.RawPath += raw;
    s.PointerPath += Length(line.PointerX.Value, line.PointerY.Value);
    switch (ClassifyLine(line)) {
      case MatchClass::Equal:
        ++s.Equal;
        break;
      case MatchClass::PointerFarther:
        ++s.PointerFarther;
        s.FartherRawPath += raw;
        if (raw == 0) ++s.PointerWithoutCounts;
        break;
      case MatchClass::OtherUnequal:
        ++s.OtherUnequal;
        s.OtherRawPath += raw;
        break;
    }
  }
  std::sort(s.Rates.begin(), s.Rates.end());

  if (s.JudgedLines == 0) {
    s.Result = Verdict::None;
  } else if (s.Equal == s.JudgedLines && s.CutNumberLines == 0) {
    s.Result = Verdict::OneToOne;
  } else {
    s.Result = Verdict::NotOneToOne;
  }
  return s;
}

int VerdictExitCode(const Summary& summary) { return summary.Result == Verdict::OneToOne ? 0 : 1; }

std::string FormatSummary(const std::string& name, const ReportFile& file, const Summary& s) {
  std::string text = name + ": " + std::to_string(s.WholeLines) +
                     (s.WholeLines == 1 ? " report line" : " report lines");
  if (s.WholeLines > 0) {
    text += " (lines 2 to " + std::to_string(file.Lines.back().LineNumber) + ")";
  }
  text += "\n";
  if (file.CutLineNumber != 0) {
    text +=
        Wrap("The run ends in a cut line (line " + std::to_string(file.CutLineNumber) + ", " +
                 std::to_string(file.CutLineText.size()) +
                 " bytes with no line end: the process ended while writing it); it is left out.\n",
             78);
  }
  if (file.FatalLineNumber != 0) {
    text += "The program stopped itself with \"" + file.FatalMessage + "\" (line " +
            std::to_string(file.FatalLineNumber) + ").\n";
  }

  if (s.WholeLines == 0) {
    text += '\n';
    return text + Wrap(DescribeVerdict(s), 78);
  }

  text += '\n';
  text += Row("Lines", {"lines", "share"});
  text += Row("  equal", {std::to_string(s.Equal), Percent(s.Equal, s.JudgedLines)});
  text += Row("  pointer farther",
              {std::to_string(s.PointerFarther), Percent(s.PointerFarther, s.JudgedLines)});
  text += Row("  other unequal",
              {std::to_string(s.OtherUnequal), Percent(s.OtherUnequal, s.JudgedLines)});
  if (s.CutNumberLines > 0) {
    text += Wrap("  and " + std::to_string(s.CutNumberLines) +
                     (s.CutNumberLines == 1 ? " line" : " lines") +
                     " with a movement number cut at its field's end (the first is line " +
                     std::to_string(s.FirstCutNumberLine) +
                     "), left out of every figure but rate and acceleration\n",
                 78);
  }

  text += '\n';
  text += Row("Movement", {"x", "y", "path"});
  text += Row("  raw (counts)", {std::to_string(s.RawTotalX), std::to_string(s.RawTotalY),
                                 FormatFixed(s.RawPath, 1)});
  text +=
      Row("  pointer (pixels)", {std::to_string(s.PointerTotalX), std::to_string(s.PointerTotalY),
                                 FormatFixed(s.PointerPath, 1)});
  text += Row("  pointer / raw", {Ratio((double)s.PointerTotalX, (double)s.RawTotalX),
                                  Ratio((double)s.PointerTotalY, (double)s.RawTotalY),
                                  Ratio(s.PointerPath, s.RawPath)});
  text += "  (x and y: sums of the signed movements; path: sum of the lengths)\n";

  // (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
  text += '\n';
  text += Wrap(DescribeVerdict(s), 78);

  text += "\nReport rate";
  if (s.Rates.empty()) {
    text += ": no line after the first has a whole rate.\n";
  } else {
    text += " over " + std::to_string(s.Rates.size()) +
            " lines (the first line counts from start-up and is left out)\n";
    text += "  median " + FormatRate(Quantile(s.Rates, 0.5)) + " Hz, 1st percentile " +
            FormatRate(Quantile(s.Rates, 0.01)) + " Hz, 99th percentile " +
            FormatRate(Quantile(s.Rates, 0.99)) + " Hz\n";
    text += "  spread: the middle half from " + FormatRate(Quantile(s.Rates, 0.25)) + " to " +
            FormatRate(Quantile(s.Rates, 0.75)) + " Hz\n";
  }
  if (s.CutRates > 0) {
    text += "  " + std::to_string(s.CutRates) + (s.CutRates == 1 ? " line has" : " lines have") +
            " a rate cut at its field's end (eight digits or more), left out\n";
  }

  text += "\nAcceleration on in " + std::to_string(s.AccelerationOnLines) + " of " +
          std::to_string(s.WholeLines) + " lines";
  if (!s.LevelsSeen.empty()) {
    text += "; levels seen:";
    const char* separator = " ";
    for (const auto& level : s.LevelsSeen) {
      text += separator + Level(level);
      separator = ", ";
    }
  }
  text += "\n";
  return text;
}
