#include "write/text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "write/report_timing_text.h"

namespace {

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

// One cause a line, its share before it; the text wrapped under itself.
std::string CauseList(const std::vector<Cause>& causes) {
  std::string text;
  for (const Cause& cause : causes) {
    std::string share = FormatFixed(100 * cause.Share, 1) + "%";
    share = std::string(share.size() < 7 ? 7 - share.size() : 0, ' ') + share;
    std::string wrapped = Wrap(std::string(10, ' ') + DescribeCause(cause) + "\n", 78);
    text += "  " + share + wrapped.substr(9);
  }
  return text;
}

std::string Percent1(double share) { return FormatFixed(100 * share, 1) + " %"; }

// EPP's gain against Windows' default: "x1.5", "x1.024".
std::string Gain(double gain) {
  std::string shown = FormatFixed(gain, 3);
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return "x" + shown;
}

std::string SpeedSetting(int mouseSensitivity, int tick) {
  if (tick != 0) return "the " + Ordinal(tick) + " of 11 ticks";
  return "MouseSensitivity " + std::to_string(mouseSensitivity) + " (between the slider's ticks)";
}

// The model in a user's words, with what to do.
std::string DescribeTransfer(const RunReport& s) {
  const TransferFound& t = s.Transfer;
  const std::string predicts = "It predicts " + Percent1(t.PredictedShare) + " of the " +
                               LinesText(t.JudgedLines) +
                               " to the pixel, with timing and screen edges allowed for.";
  switch (t.Model) {
    case ModelKind::Identity:
      return "Transfer: identity, the pointer moved by the counts. " + predicts;
    case ModelKind::WindowsSpeed:
      return "Transfer: Windows' pointer speed scales the pointer " + Multiplier(t.Multiplier) +
             ", with Enhance pointer precision off: the slider at " +
             SpeedSetting(t.MouseSensitivity, t.Tick) +
             (t.Tick != 0 ? " (MouseSensitivity " + std::to_string(t.MouseSensitivity) + ")"
                          : ", set by a program or in the registry") +
             ". " + predicts +
             " For 1:1, move the slider to the 6th tick (Control Panel > Mouse > Pointer "
             "Options).";
    case ModelKind::WindowsEpp: {
      std::string text =
          "Transfer: Windows' \"Enhance pointer precision\" is shaping the pointer (";
      text += t.Windows7 ? "the curve of Windows 7" : "the curve of Windows 8 and later";
      text += t.EppGain == 1 ? ", its default" : ", " + Gain(t.EppGain) + " its default";
      text += ")";
      for (size_t i = 0; i < t.Settings.size(); ++i) {
        const EppSetting& setting = t.Settings[i];
        const std::string scale = std::to_string(setting.DisplayScale) + " %";
        if (i == 0) {
          text += ": slider at " + SpeedSetting(setting.MouseSensitivity, setting.Tick) +
                  " with the display at " + scale;
        } else if (setting.Tick != 0) {
          text += ", or the " + Ordinal(setting.Tick) + " tick (MouseSensitivity " +
                  std::to_string(setting.MouseSensitivity) + ") at " + scale;
        } else {
          text += ", or MouseSensitivity " + std::to_string(setting.MouseSensitivity) +
                  " (between ticks) at " + scale;
        }
      }
      return text + ". " + predicts +
             " For 1:1, turn off Enhance pointer precision and keep the slider at the 6th tick "
             "(Control Panel > Mouse > Pointer Options).";
    }
    case ModelKind::Scale: {
      std::string scale = t.ScaleX == t.ScaleY
                              ? Times(t.ScaleX) + " on both axes"
                              : Times(t.ScaleX) + " on x and " + Times(t.ScaleY) + " on y";
      return "Transfer: a scale that is no Windows pointer speed, " + scale +
             ": mouse software or a tool that scales the pointer. " + predicts +
             " For 1:1, turn that scaling off (look for a sensitivity or DPI setting in the "
             "mouse's software).";
    }
    case ModelKind::Curve:
      return std::string(
                 "Transfer: a curve that no Windows setting gives: pointer / raw grows "
                 "with raw speed (the measured curve is in --csv and --svg). ") +
             (t.AccelerationFieldOn
                  ? "The lines show Windows' acceleration on: Enhance pointer precision with "
                    "curves that are not Windows' own, or software beside it. For 1:1, turn off "
                    "Enhance pointer precision and that software."
                  : "The lines show Windows' acceleration off: mouse software or a curve tool. "
                    "For 1:1, turn that off.");
    case ModelKind::Unknown:
      break;
  }
  return "Transfer: unknown. No model predicts the pointer (identity, Windows' pointer speeds, "
         "Enhance pointer precision, a steady scale); the nearest predicts " +
         Percent1(t.PredictedShare) +
         " of the lines. Look for software that moves or scales the pointer.";
}

}  // namespace

std::string VerdictText(const RunReport& s) {
  if (s.Result == Verdict::None) {
    return Wrap(s.CutNumberLines > 0 ? "Verdict: none. No line has both movements whole.\n"
                                     : "Verdict: none. The file holds no whole report line.\n",
                78);
  }
  const std::string transfer = Wrap(DescribeTransfer(s) + "\n", 78);
  if (s.Result == Verdict::OneToOne) {
    if (s.Causes.empty()) {
      return Wrap("Verdict: 1:1. Every one of the " + std::to_string(s.JudgedLines) +
                      " lines shows the pointer moving exactly by the raw counts.\n",
                  78) +
             transfer;
    }
    return Wrap("Verdict: 1:1. The pointer moved by the raw counts; the " +
                    LinesText(s.JudgedLines - s.Equal) +
                    " that differ are no fault of the transfer:\n",
                78) +
           CauseList(s.Causes) + transfer;
  }
  std::string text = "Verdict: not 1:1.";
  if (s.RawPath > 0) {
    text += " Over the judged lines the pointer travelled " + RatioText(s.PointerPath, s.RawPath) +
            " times the raw path.";
  } else if (s.PointerPath > 0) {
    text += " There was no raw movement at all, yet the pointer moved.";
  }
  if (s.CutNumberLines > 0) {
    text += s.Causes.empty() ? " The " + LinesText(s.JudgedLines) + " that can be judged " +
                                   (s.JudgedLines == 1 ? "is" : "are") + " equal, but "
                             : " ";
    text += LinesText(s.CutNumberLines) + (s.CutNumberLines == 1 ? " has" : " have") +
            " a number cut at its field's end and cannot be judged.";
  }
  text = Wrap(text + "\n", 78) + transfer;
  if (!s.Causes.empty()) {
    text += "Causes, by share of the raw path:\n" + CauseList(s.Causes);
  }
  return text;
}

std::string MedianRateText(const RunReport& s) {
  return s.Rates.empty() ? "-" : FormatRate(RateQuantile(s, 0.5)) + " Hz";
}

std::string AccelerationText(const RunReport& s, const char* off) {
  return s.AccelerationOnLines == 0 ? off
                                    : "ON in " + std::to_string(s.AccelerationOnLines) + " of " +
                                          std::to_string(s.WholeLines) + " lines";
}

int64_t TimingSplitLines(const RunReport& report) {
  for (const Cause& cause : report.Causes) {
    if (cause.Kind == CauseKind::Timing) return cause.Lines;
  }
  return 0;
}

std::string TransferLabel(const RunReport& s) {
  const TransferFound& t = s.Transfer;
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      return "pointer speed " + Multiplier(t.Multiplier) +
             (t.Tick != 0 ? " (" + Ordinal(t.Tick) + " tick)"
                          : " (MouseSensitivity " + std::to_string(t.MouseSensitivity) + ")");
    case ModelKind::WindowsEpp: {
      std::string label = "Enhance pointer precision";
      if (!t.Settings.empty()) {
        const EppSetting& first = t.Settings[0];
        label += ", " +
                 (first.Tick != 0 ? Ordinal(first.Tick) + " tick"
                                  : "MouseSensitivity " + std::to_string(first.MouseSensitivity)) +
                 " at " + std::to_string(first.DisplayScale) + " %";
      }
      return label + (t.Windows7 ? " (Windows 7)" : " (Windows 8+)");
    }
    case ModelKind::Scale:
      return "scale " + Times(t.ScaleX) + (t.ScaleX == t.ScaleY ? "" : " / " + Times(t.ScaleY));
    default:
      return ModelName(t.Model);
  }
}

std::vector<std::pair<double, double>> ModelCurve(const RunReport& s) {
  const TransferFound& t = s.Transfer;
  std::vector<std::pair<double, double>> curve;
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      return {{1, t.Multiplier}, {128, t.Multiplier}};
    case ModelKind::Scale:
      return {{1, (t.ScaleX + t.ScaleY) / 2}, {128, (t.ScaleX + t.ScaleY) / 2}};
    case ModelKind::WindowsEpp:
      // Eight points an octave from half a count to 128 counts a report.
      for (int i = -8; i <= 56; ++i) {
        double m = std::exp2(i / 8.0);
        curve.push_back({m, t.EppK * EppShapeGain(m)});
      }
      return curve;
    case ModelKind::Curve:
      return t.Measured;
    default:
      return curve;
  }
}

int VerdictExitCode(const RunReport& report) { return report.Result == Verdict::OneToOne ? 0 : 1; }

std::string FormatSummary(const RunReport& s) {
  const std::string& name = s.Name;
  const ReportFile& file = s.Ending;
  std::string text = name + ": " + std::to_string(s.WholeLines) +
                     (s.WholeLines == 1 ? " report line" : " report lines");
  if (s.WholeLines > 0) {
    text += " (lines 2 to " + std::to_string(s.LastLineNumber) + ")";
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
    return text + VerdictText(s);
  }

  text += '\n';
  text += Row("Lines", {"lines", "share"});
  text += Row("  equal", {std::to_string(s.Equal), PercentText(s.Equal, s.JudgedLines)});
  text += Row("  pointer farther",
              {std::to_string(s.PointerFarther), PercentText(s.PointerFarther, s.JudgedLines)});
  text += Row("  other unequal",
              {std::to_string(s.OtherUnequal), PercentText(s.OtherUnequal, s.JudgedLines)});
  if (s.CutNumberLines > 0) {
    text += Wrap("  and " + LinesText(s.CutNumberLines) +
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
  text += Row("  pointer / raw", {RatioText((double)s.PointerTotalX, (double)s.RawTotalX),
                                  RatioText((double)s.PointerTotalY, (double)s.RawTotalY),
                                  RatioText(s.PointerPath, s.RawPath)});
  text += "  (x and y: sums of the signed movements; path: sum of the lengths)\n";

  // (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
  text += '\n';
  text += VerdictText(s);

  text += "\nReport rate";
  if (s.Rates.empty()) {
    text += ": no line after the first has a whole rate.\n";
  } else {
    text += " over " + std::to_string(s.RateLines) +
            " lines (the first line counts from start-up and is left out)\n";
    text += "  median " + FormatRate(RateQuantile(s, 0.5)) + " Hz, 1st percentile " +
            FormatRate(RateQuantile(s, 0.01)) + " Hz, 99th percentile " +
            FormatRate(RateQuantile(s, 0.99)) + " Hz\n";
    text += "  spread: the middle half from " + FormatRate(RateQuantile(s, 0.25)) + " to " +
            FormatRate(RateQuantile(s, 0.75)) + " Hz\n";
    if (!s.RatesExact) {
      text += "  (so many distinct rates that they were rounded to 1/4096 of an octave)\n";
    }
  }
  if (s.CutRates > 0) {
    text += "  " + std::to_string(s.CutRates) + (s.CutRates == 1 ? " line has" : " lines have") +
            " a rate cut at its field's end (eight digits or more), left out\n";
  }

  text += '\n';
  text += Wrap(ReportTimingText(s.Timing) + "\n", 78);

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
