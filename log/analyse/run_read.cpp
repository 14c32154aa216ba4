/*
 * Passes lines on as they come; FinishRun completes figures and curve, while the timeline needs no
 * finishing.
 */
#include "analyse/run_read.h"

void RunGatherer::Line(const ReportLine& line) {
  AddToSummary(&Run->Figures, line);
  if (ForCharts) AddToCurve(&Run->Measured, line);
  if (ForPage) AddToTimeline(&Run->Over, line);
}

void FinishRun(RunRead* run) {
  FinishSummary(&run->Figures);
  FinishCurve(&run->Measured);
}
