/*
 * Turns a finished run report into plain text for the terminal. FormatSummary builds the whole
 * summary from top to bottom: tables go through Table and Row, prose goes through Wrap at 78
 * columns, and VerdictText fills the verdict section. The sentences and figures come from
 * write/words.h and the timing paragraph from ReportTimingText, so this code decides order, layout
 * and which sections appear. The functions only read the report and share no state, so they can be
 * called in any order.
 */
#include "write/text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "write/report_timing_text.h"
#include "write/words.h"

namespace {

// A table row: the label in 20 columns, then each value right-aligned in 12.
std::string Row(const std::vector<std::string>& cells, const std::string& indent) {
  // The indent counts towards the label's 20 columns, so an indented row's values still stand
  // under an unindented heading. A longer label is not cut but pushes its values to the right. At
  // least one cell is required, since the first is read unchecked.
  const size_t LabelWidth = 20, ValueWidth = 12;
  std::string row = indent + cells[0];
  if (row.size() < LabelWidth) row.resize(LabelWidth, ' ');
  for (size_t i = 1; i < cells.size(); ++i) {
    const std::string& value = cells[i];
    // A value of 12 characters or more gets a single blank, which keeps it apart from its
    // neighbour; without this case the unsigned subtraction would wrap round for 13 or more.
    row += value.size() >= ValueWidth ? " " + value
                                      : std::string(ValueWidth - value.size(), ' ') + value;
  }
  return row + "\n";
}

// Its heading, then its rows indented under it.
std::string Table(const FigureTable& table) {
  std::string text = Row(table.Heading, "");
  for (const auto& row : table.Rows) text += Row(row, "  ");
  return text;
}

// Breaks a paragraph (ending in a line end) between words, lines of at most
// width; the paragraph's leading blanks indent every line.
std::string Wrap(const std::string& paragraph, size_t width) {
  // A paragraph that is empty or all blanks has no first word; it is taken as unindented and comes
  // out as a bare line end.
  size_t indentWidth = paragraph.find_first_not_of(' ');
  if (indentWidth == std::string::npos) indentWidth = 0;
  const std::string indent(indentWidth, ' ');
  std::string wrapped, line, word;
  // A word joins the line only when a blank or line end follows it, so a paragraph without that
  // ending would lose its last word. A line end inside the paragraph counts as a blank, so text
  // already wrapped must not be passed through again.
  for (size_t i = indentWidth; i < paragraph.size(); ++i) {
    char c = paragraph[i];
    if (c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    // The 1 is the blank before the word. A line of exactly the width is kept, and a word too long
    // for any line stands whole on its own, because an empty line is never broken off.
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
    // The share fills 7 columns, so "12.5%" gets two blanks in front. With the two blanks added
    // below, that makes 9 columns; cutting 9 of the wrapped text's 10 leading blanks then leaves
    // one, and the first line's words start in the same column as those beneath.
    share = std::string(share.size() < 7 ? 7 - share.size() : 0, ' ') + share;
    std::string wrapped = Wrap(std::string(10, ' ') + DescribeCause(cause) + "\n", 78);
    text += "  " + share + wrapped.substr(9);
  }
  return text;
}

}  // namespace

// With nothing judged there is no transfer to describe, so that case returns first. The others put
// the transfer after the verdict, or after the causes when the verdict is 1:1.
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
    // A 1:1 verdict can still have unequal lines: with 1000 judged and 990 equal, the sentence
    // speaks of 10 and the causes account for them.
    return Wrap("Verdict: 1:1. The pointer moved by the raw counts; the " +
                    LinesText(s.JudgedLines - s.Equal) +
                    " that differ are no fault of the transfer:\n",
                78) +
           CauseList(s.Causes) + transfer;
  }
  std::string text = "Verdict: not 1:1.";
  // The ratio needs a raw path above zero. When both paths are zero neither sentence is added.
  if (s.RawPath > 0) {
    text += " Over the judged lines the pointer travelled " + RatioText(s.PointerPath, s.RawPath) +
            " times the raw path.";
  } else if (s.PointerPath > 0) {
    text += " There was no raw movement at all, yet the pointer moved.";
  }
  if (s.CutNumberLines > 0) {
    // With no causes, the lines cut at a field's end are what stands against 1:1, so the sentence
    // first says that the judged lines are equal.
    text += s.Causes.empty() ? " The " + LinesText(s.JudgedLines) + " that can be judged " +
                                   (s.JudgedLines == 1 ? "is" : "are") + " equal, but "
                             : " ";
    text += LinesText(s.CutNumberLines) + (s.CutNumberLines == 1 ? " has" : " have") +
            " a number cut at its field's end and cannot be judged.";
  }
  // The causes are added after wrapping because CauseList has laid out its own lines.
  text = Wrap(text + "\n", 78) + transfer;
  if (!s.Causes.empty()) {
    text += "Causes, by share of the raw path:\n" + CauseList(s.Causes);
  }
  return text;
}

std::string MedianRateText(const RunReport& s) {
  return s.Rates.empty() ? "-" : FormatRate(RateQuantile(s, 0.5)) + " Hz";
}

// The total is all whole lines, not the judged ones: a cut movement number does not keep a line
// out of the acceleration count.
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

std::vector<std::pair<double, double>> ModelCurve(const RunReport& s) { return s.Transfer.Gains; }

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
  // Line numbers start at 1, so 0 means that the run has no cut line; the fatal line below follows
  // the same rule.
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

  // Without a whole line there are no figures to show, and VerdictText gives the reason.
  if (s.WholeLines == 0) {
    text += '\n';
    return text + VerdictText(s);
  }

  text += '\n';
  text += Table(LinesTable(s));
  if (s.CutNumberLines > 0) {
    text += Wrap("  and " + LinesText(s.CutNumberLines) +
                     " with a movement number cut at its field's end (the first is line " +
                     std::to_string(s.FirstCutNumberLine) +
                     "), left out of every figure but rate and acceleration\n",
                 78);
  }

  text += '\n';
  text += Table(MovementTable(s));
  text += "  (x and y: sums of the signed movements; path: sum of the lengths)\n";

  // (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
  text += '\n';
  text += VerdictText(s);

  text += "\nReport rate";
  // The quantiles are asked for only when there is at least one rate.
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
    // One step is a factor of 2^(1/4096), about 0.17 Hz at 1000 Hz, so the quantiles above are
    // then that coarse.
    if (!s.RatesExact) {
      text += "  (so many distinct rates that they were rounded to 1/4096 of an octave)\n";
    }
  }
  // Stands outside the branch above, so cut rates are reported even when no whole rate was found.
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
    // The first level follows a blank and the later ones a comma, as in "levels seen: 0, 1".
    const char* separator = " ";
    for (const auto& level : s.LevelsSeen) {
      text += separator + Level(level);
      separator = ", ";
    }
  }
  text += "\n";
  return text;
}
