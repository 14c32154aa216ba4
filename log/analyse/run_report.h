// One analysis of a run, and the finished report that every output is
// written from: the text, --json, --csv, --svg, --html and --compare.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analyse/curve.h"
#include "analyse/judge_apart.h"
#include "analyse/line_facts.h"
#include "analyse/timeline.h"
#include "judge/causes.h"
#include "judge/report_timing.h"
#include "read/report_file.h"

// What the outputs asked for need beyond the verdict and the figures.
struct Wanted {
  bool Curve = true;     // the measured curve: --csv, --svg, --html
  bool Timeline = true;  // the run over time: --html
  // Past the kept lines, a run no model keeps in step with may be followed
  // by a sample of its lines; off, every line (tests compare the two).
  bool Sample = true;
  // The judge on a thread of its own beside the reading; off, inline (tests
  // compare the two: they find the same).
  bool Apart = true;
};

// Everything the outputs say of a run, each fact found once. Read-only once
// analysed: the writers only render it.
struct RunReport : LineFacts {
  std::string Name;   // the file as it was given, or "(standard input)"
  ReportFile Ending;  // how the run ended (no lines)
  Curve Measured;     // empty unless wanted
  Timeline Over;      // empty unless wanted
  // The model found, the causes ranked by share, and the verdict.
  TransferFound Transfer;
  std::vector<Cause> Causes;
  Verdict Result = Verdict::None;
  // The report timing: steady or not, and whether the computer or the mouse
  // was late. Apart from the verdict, which it never changes.
  TimingFound Timing;
};

// Hands each line to the owner of each fact; Finish makes the report.
class RunAnalyser : public ReportSink {
 public:
  explicit RunAnalyser(Wanted wanted = Wanted())
      : What(wanted), Causes(wanted.Sample), Judging(&Causes, wanted.Apart) {}
  void Line(const ReportLine& line) override;
  // After the last line: name and ending as the reader gave them.
  RunReport Finish(const std::string& name, const ReportFile& ending);

 private:
  Wanted What;
  LineCounter Counter;
  CurveGatherer Measured;
  Timeline Over;
  // The judge's state is written on its own thread, the rest on the
  // reading's: cache lines of its own, so that neither side's writes on
  // every line throw the other's out of its cache.
  alignas(64) CauseReader Causes;
  alignas(64) JudgeApart Judging;  // hands Causes the lines
  TimingReader Timing;
};

// Reads a run from in (as its bytes come) and analyses it; false, with the
// fault, when it cannot be read.
bool Analyse(std::FILE* in, const std::string& name, Wanted wanted, RunReport* report,
             ReadError* error);
// A run whose lines are already read (tests, small files).
RunReport Analyse(const ReportFile& file, const std::string& name = "run.txt",
                  Wanted wanted = Wanted());
