/*
 * Feeds each line to the fact counter, the judge, the timing and, where wanted, the curve and
 * timeline, then gathers their results into one report. A line is measured once, and one whose
 * movement is not whole reaches the judge as a barrier. Both Analyse functions take this path,
 * from a stream or from lines in memory.
 */
#include "analyse/run_report.h"

void RunAnalyser::Line(const ReportLine& line) {
  const bool whole = line.MovementWhole();
  const LineLengths lengths = whole ? MeasureLine(line) : LineLengths();
  Counter.Add(line, lengths);
  if (whole) {
    Judging.AddLine(line, lengths.Raw, lengths.Pointer);
  } else {
    Judging.Barrier();
  }
  Timing.Line(line, lengths.Raw);
  if (What.Curve) Measured.Add(line);
  if (What.Timeline) AddToTimeline(&Over, line);
}

RunReport RunAnalyser::Finish(const std::string& name, const ReportFile& ending) {
  RunReport report;
  static_cast<LineFacts&>(report) = Counter.Finish();
  report.Name = name;
  report.Ending = ending;
  report.Measured = Measured.Finish();
  report.Over = std::move(Over);
  // Must come before Causes.Finish: until it returns, the judge's thread may still be writing to
  // Causes.
  Judging.Finish();
  Findings found = Causes.Finish(report);
  report.Transfer = std::move(found.Transfer);
  report.Causes = std::move(found.Causes);
  report.Result = found.Result;
  report.Timing = Timing.Finish();
  return report;
}

bool Analyse(std::FILE* in, const std::string& name, Wanted wanted, RunReport* report,
             ReadError* error) {
  RunAnalyser analyser(wanted);
  ReportFile ending;
  if (!ReadReportStream(in, &analyser, &ending, error)) return false;
  *report = analyser.Finish(name, ending);
  return true;
}

RunReport Analyse(const ReportFile& file, const std::string& name, Wanted wanted) {
  RunAnalyser analyser(wanted);
  for (const ReportLine& line : file.Lines) analyser.Line(line);
  ReportFile ending = file;
  ending.Lines.clear();
  return analyser.Finish(name, ending);
}
