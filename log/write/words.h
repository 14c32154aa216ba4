// The words of each verdict, model and cause, written once: the text, the
// JSON, the page and --compare all take them from here.
#pragma once

#include <string>
#include <vector>

#include "analyse/run_report.h"

// "1:1", "not 1:1" or "none", as the text, the page and --json name it.
const char* VerdictName(Verdict verdict);
// The name that --json gives the kind: "timing", "scale", ...
const char* CauseName(CauseKind kind);
// One line of text per cause: what it is, its evidence, what to change.
std::string DescribeCause(const Cause& cause);

// The model in a user's words, with what to do.
std::string DescribeTransfer(const RunReport& report);
// Short name of the transfer found, for --compare and the page's heading:
// "identity", "Enhance pointer precision, 6th tick at 150 % (Windows 8+)",
// "pointer speed x0.750 (5th tick)", "scale x0.900 / x0.800", "curve", "unknown".
std::string TransferLabel(const RunReport& report);

// A table of figures, as the text and the page both show it.
struct FigureTable {
  std::vector<std::string> Heading;            // the table's name, then its columns' names
  std::vector<std::vector<std::string>> Rows;  // each: its label, then its values
};
// The lines by class, and the movement's sums and paths.
FigureTable LinesTable(const RunReport& report);
FigureTable MovementTable(const RunReport& report);

// A row of --compare: what it shows of each run.
struct CompareRow {
  std::string label, before, after;
};
// The rows of --compare, for the text and the page alike.
std::vector<CompareRow> CompareRows(const RunReport& before, const RunReport& after);
