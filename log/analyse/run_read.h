// A run as read: its name, how it ended, and what its lines gathered, for
// the text, the files, the page and --compare.
#pragma once

#include <string>

#include "analyse/curve.h"
#include "read/report_file.h"
#include "analyse/summary.h"
#include "analyse/timeline.h"

struct RunRead {
  std::string Name;   // the file as it was given
  ReportFile Ending;  // how the run ended (no lines)
  Summary Figures;
  Curve Measured;
  Timeline Over;
};

// Every line goes to the summary, to the curve when a chart or the CSV wants
// it, and to the timeline for the page.
class RunGatherer : public ReportSink {
 public:
  explicit RunGatherer(RunRead* run, bool forCharts = true, bool forPage = true)
      : Run(run), ForCharts(forCharts), ForPage(forPage) {}
  void Line(const ReportLine& line) override;

 private:
  RunRead* Run;
  bool ForCharts, ForPage;
};

// After the last line: the figures and the curve made final.
void FinishRun(RunRead* run);
