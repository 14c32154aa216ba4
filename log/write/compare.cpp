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
  text += Row("Verdict", std::string(VerdictName(b.Result)), std::string(VerdictName(a.Result)));
  text += Row("Transfer model", TransferLabel(b), TransferLabel(a));
  text += Row("Acceleration (EnPtPr)", AccelerationText(b, "Off"), AccelerationText(a, "Off"));
  text += Row("Report rate (median)", MedianRateText(b), MedianRateText(a));
  text += Row("Report timing", ReportTimingLabel(b.Timing), ReportTimingLabel(a.Timing));
  text += Row("Pointer / raw (path)", RatioText(b.PointerPath, b.RawPath),
              RatioText(a.PointerPath, a.RawPath));
  const std::string from = TransferLabel(b), to = TransferLabel(a);
  text += from == to ? "\nUnchanged: " + to : "\nChanged: " + from + " -> " + to;
  text += "\n\nAfter:\n";
  text += VerdictText(a);
  return text;
}
