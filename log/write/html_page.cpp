/*
 * Builds a complete HTML page as one string, for a single run or for a before and after pair.
 * PageStart leaves the main element open, the section functions append finished blocks to it, and
 * PageEnd closes it, so that order must hold. Both pages use the same verdict, chart and figure
 * sections; a prefix on the ids keeps the two runs of a comparison apart. Plain text goes through
 * EscapeHtml where it enters the markup, so helpers such as LinesLine return it unescaped.
 */
#include "write/html_page.h"

#include <initializer_list>

#include "numbers.h"
#include "write/charts.h"
#include "write/report_timing_text.h"
#include "write/text.h"

namespace {

const char Style[] = R"(
body { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; font-size: 15px; color: #222;
  background: #f4f4f2; margin: 0; padding: 24px; }
main { max-width: 1000px; margin: 0 auto; }
main.wide { max-width: 1500px; }
h1 { font-size: 24px; margin: 0 0 4px; word-break: break-all; }
h2 { font-size: 19px; margin: 28px 0 10px; }
.sub { color: #555; margin: 0 0 16px; }
.verdict { background: white; border-left: 10px solid #888; padding: 14px 20px; margin: 12px 0;
  box-shadow: 0 1px 3px rgba(0,0,0,0.15); }
.verdict.ok { border-color: #2e8b3e; }
.verdict.bad { border-color: #c0392b; }
.badge { display: inline-block; font-size: 26px; font-weight: bold; padding: 2px 14px;
  color: white; background: #888; border-radius: 4px; }
.ok .badge { background: #2e8b3e; }
.bad .badge { background: #c0392b; }
.model { font-size: 18px; margin: 12px 0 8px; }
.what { white-space: pre-wrap; font-family: "DejaVu Sans Mono", Consolas, monospace;
  font-size: 14px; margin: 8px 0 0; }
figure { background: white; margin: 0 0 18px; padding: 8px;
  box-shadow: 0 1px 3px rgba(0,0,0,0.15); }
figure svg { width: 100%; height: auto; display: block; }
figcaption { color: #555; font-size: 13px; padding: 4px 8px 2px; }
table { border-collapse: collapse; background: white; margin: 0 0 14px;
  box-shadow: 0 1px 3px rgba(0,0,0,0.15); }
th, td { padding: 5px 12px; text-align: right; border-bottom: 1px solid #e4e4e4; }
th:first-child, td:first-child { text-align: left; }
thead th { background: #e9e9e6; }
.pair { display: grid; grid-template-columns: 1fr 1fr; gap: 20px; }
.change { font-size: 22px; font-weight: bold; margin: 4px 0 8px; }
.notes { color: #555; font-size: 13px; }
footer { color: #777; font-size: 12px; margin-top: 24px; }
)";

// What the page says when no line had acceleration on.
const char AccelerationOff[] = "Off in every line";

// Makes one table row from plain text, escaping each cell, so callers must not escape first. The
// tag goes in as it is: th for headings, td for values.
std::string Cells(const char* tag, const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += std::string("<") + tag + ">" + EscapeHtml(cell) + "</" + tag + ">";
  }
  return row + "</tr>\n";
}

std::string Head(const std::vector<std::string>& cells) {
  return "<thead>" + Cells("th", cells) + "</thead>\n";
}

// Gives the heading and rows without the table tags around them, so that callers can choose the
// class and add rows of their own before closing the table.
std::string Table(const FigureTable& table) {
  std::string html = Head(table.Heading);
  for (const auto& row : table.Rows) html += Cells("td", row);
  return html;
}

// Picks the class that colours the border and badge. "none" has no rule in Style, so other
// verdicts keep the grey of .verdict and .badge.
std::string VerdictClass(const RunReport& s) {
  return s.Result == Verdict::OneToOne ? "ok" : s.Result == Verdict::NotOneToOne ? "bad" : "none";
}

std::string LinesLine(const RunReport& run) {
  const RunReport& s = run;
  std::string text =
      std::to_string(s.WholeLines) + (s.WholeLines == 1 ? " report line" : " report lines");
  if (s.WholeLines > 0) text += " (lines 2 to " + std::to_string(s.LastLineNumber) + ")";
  // A line number of 0 means it did not happen. The two endings are tested apart, so a run with
  // both gets both remarks.
  if (run.Ending.CutLineNumber != 0) {
    text += "; the run ends in a cut line (line " + std::to_string(run.Ending.CutLineNumber) +
            "), left out";
  }
  if (run.Ending.FatalLineNumber != 0) {
    text += "; the program stopped itself with \"" + run.Ending.FatalMessage + "\" (line " +
            std::to_string(run.Ending.FatalLineNumber) + ")";
  }
  return text;
}

// The pre element keeps the line breaks of VerdictText. The id is written unescaped, so it must be
// a plain word that is unique on the page.
std::string VerdictSection(const std::string& id, const RunReport& s) {
  return "<section id=\"" + id + "\" class=\"verdict " + VerdictClass(s) +
         "\">\n<div class=\"badge\">" + EscapeHtml(std::string(VerdictName(s.Result))) +
         "</div>\n<p class=\"model\">Transfer model: <strong class=\"label\">" +
         EscapeHtml(TransferLabel(s)) + "</strong></p>\n<pre class=\"what\">" +
         EscapeHtml(VerdictText(s)) + "</pre>\n<p class=\"timing\">" +
         EscapeHtml(ReportTimingText(s.Timing)) + "</p>\n</section>\n";
}

// svg is markup already and must stay unescaped; only the caption is text.
std::string Figure(const std::string& svg, const std::string& caption) {
  return "<figure>\n" + svg + "<figcaption>" + EscapeHtml(caption) + "</figcaption>\n</figure>\n";
}

// The prefix goes before each chart's id, since ids must be unique in a page: "" gives
// "chart-curve" for a lone run, "before-" gives "before-chart-curve" in a comparison.
std::string ChartsSection(const std::string& prefix, const RunReport& run) {
  const RunReport& s = run;
  std::string html = "<section class=\"charts\">\n<h2>Charts</h2>\n";
  html += Figure(CurveChartSvg(prefix + "chart-curve", run.Measured, ModelCurve(s)),
                 "Pointer movement over raw movement against raw speed (log scale). On the "
                 "dashed 1:1 line the pointer moves exactly by the counts.");
  html += Figure(IntervalChartSvg(prefix + "chart-interval", run.Over, run.Timing),
                 "Time between reports, from each line's rate. A steady mouse draws a flat band; "
                 "gaps and spikes are reports that came late.");
  html += Figure(CountsChartSvg(prefix + "chart-counts", run.Over),
                 "Raw counts per report, x and y, as the mouse sent them.");
  html +=
      Figure(RateChartSvg(prefix + "chart-rates", s.Rates), "How many lines had each report rate.");
  return html + "</section>\n";
}

std::string FiguresSection(const RunReport& s) {
  std::string html = "<section class=\"figures\">\n<h2>Figures</h2>\n";
  html += "<table class=\"lines\">\n" + Table(LinesTable(s));
  // This row joins the table while it is still open, and shows only when there is something to
  // count.
  if (s.CutNumberLines > 0) {
    html += Cells("td", {"movement number cut (not judged)", std::to_string(s.CutNumberLines), ""});
  }
  html += "</table>\n";

  html += "<table class=\"movement\">\n" + Table(MovementTable(s));
  html +=
      "</table>\n<p class=\"notes\">x and y: sums of the signed movements; path: sum of the "
      "lengths.</p>\n";

  html += "<table class=\"rate\">\n" + Head({"Report rate", "Hz"});
  // Without rates there is no quantile to show, so the table gets a single row with a dash.
  if (s.Rates.empty()) {
    html += Cells("td", {"no line after the first has a whole rate", "-"});
  } else {
    html += Cells("td", {"median", FormatRate(RateQuantile(s, 0.5))});
    html += Cells("td", {"1st percentile", FormatRate(RateQuantile(s, 0.01))});
    html += Cells("td", {"99th percentile", FormatRate(RateQuantile(s, 0.99))});
    // The 0.25 and 0.75 quantiles bound the middle half of the counted lines.
    html += Cells("td", {"middle half from", FormatRate(RateQuantile(s, 0.25))});
    html += Cells("td", {"middle half to", FormatRate(RateQuantile(s, 0.75))});
    html += Cells("td", {"lines counted", std::to_string(s.RateLines)});
  }
  html += "</table>\n";
  html += "<p class=\"notes\">Acceleration (EnPtPr column): " +
          EscapeHtml(AccelerationText(s, AccelerationOff)) + ".</p>\n";
  return html + "</section>\n";
}

// Leaves body and main open for the sections that follow; PageEnd has the closing tags. wide
// raises the width limit from 1000 to 1500 pixels to make room for two columns.
std::string PageStart(const std::string& title, bool wide) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         EscapeHtml(title) + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n<main" +
         (wide ? " class=\"wide\"" : "") + ">\n";
}

const char PageEnd[] =
    "<footer>Written by vantrel-log. Everything on this page is in this one file.</footer>\n"
    "</main>\n</body>\n</html>\n";

}  // namespace

std::string ReportPage(const RunReport& run) {
  std::string html = PageStart("vantrel-log: " + run.Name, false);
  html += "<h1>Vantrel run: <span class=\"file\">" + EscapeHtml(run.Name) + "</span></h1>\n";
  html += "<p class=\"sub\">" + EscapeHtml(LinesLine(run)) + "</p>\n";
  html += VerdictSection("verdict", run);
  html += ChartsSection("", run);
  html += FiguresSection(run);
  return html + PageEnd;
}

std::string ComparePage(const RunReport& before, const RunReport& after) {
  const RunReport &b = before, &a = after;
  std::string html = PageStart("vantrel-log: " + before.Name + " -> " + after.Name, true);
  html += "<h1>Vantrel: before and after</h1>\n";
  // Badge and colour here follow the after run alone; the before run's verdict has its own section
  // further down.
  html += "<section id=\"change\" class=\"verdict " + VerdictClass(a) +
          "\">\n<div class=\"badge\">after: " + EscapeHtml(std::string(VerdictName(a.Result))) +
          "</div>\n<p class=\"change\">" +
          EscapeHtml(TransferLabel(b) + " -> " + TransferLabel(a)) + "</p>\n</section>\n";
  html += "<table id=\"side-by-side\">\n" + Head({"", "before", "after"});
  html += Cells("td", {"file", before.Name, after.Name});
  for (const CompareRow& row : CompareRows(b, a)) {
    html += Cells("td", {row.label, row.before, row.after});
  }
  html += "</table>\n<div class=\"pair\">\n";
  for (const RunReport* run : {&before, &after}) {
    // The side is told by address, not by content, so two runs with the same name still get
    // different ids.
    const std::string side = run == &before ? "before" : "after";
    html += "<div class=\"run\" id=\"" + side + "\">\n<h2>" + side + ": " + EscapeHtml(run->Name) +
            "</h2>\n<p class=\"sub\">" + EscapeHtml(LinesLine(*run)) + "</p>\n";
    html += VerdictSection(side + "-verdict", *run);
    html += ChartsSection(side + "-", *run);
    html += FiguresSection(*run);
    html += "</div>\n";
  }
  return html + "</div>\n" + PageEnd;
}
