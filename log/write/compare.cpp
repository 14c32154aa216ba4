/*
 * Builds the plain-text comparison of two runs: a name and line count for each, a table whose rows
 * come from CompareRows and are laid out by Row, a sentence on whether the transfer label changed,
 * then the after run's verdict in full.
 */
#include "write/compare.h"

#include <initializer_list>

#include "numbers.h"
#include "write/report_timing_text.h"
#include "write/text.h"

namespace {

// A row: the label in 24 columns, then before and after in 28 each; values
// too long for that go on lines of their own.
std::string Row(const std::string& label, const std::string& before, const std::string& after) {
  const size_t LabelWidth = 24, ValueWidth = 28;
  // A value of exactly 28 characters also takes the long form, since a full column would leave no
  // space before the next one.
  if (before.size() >= ValueWidth || after.size() >= ValueWidth) {
    return label + "\n  before: " + before + "\n  after:  " + after + "\n";
  }
  std::string row = label;
  row.resize(LabelWidth, ' ');
  row += before;
  row.resize(LabelWidth + ValueWidth, ' ');
  return row + after + "\n";
}

}  // namespace

std::string CompareText(const RunReport& before, const RunReport& after) {
  const RunReport &b = before, &a = after;
  std::string text = "Before: " + before.Name + ": " + LinesText(b.WholeLines) + "\n";
  text += "After:  " + after.Name + ": " + LinesText(a.WholeLines) + "\n\n";
  text += Row("", "before", "after");
  for (const CompareRow& row : CompareRows(b, a)) text += Row(row.label, row.before, row.after);
  const std::string from = TransferLabel(b), to = TransferLabel(a);
  text += from == to ? "\nUnchanged: " + to : "\nChanged: " + from + " -> " + to;
  text += "\n\nAfter:\n";
  text += VerdictText(a);
  return text;
}
