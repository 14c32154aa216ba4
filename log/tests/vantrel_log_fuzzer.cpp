// The whole of vantrel-log under libFuzzer, with AddressSanitizer and
// UndefinedBehaviorSanitizer: a user's file is this tool's only input. Any
// bytes are read as a run, and a run that reads goes through the summary,
// the causes, the curve, the CSV, the SVG and the JSON. Beyond the
// sanitizers it checks what must hold for any input:
// - the fast reader of a line never accepts a line that the full reader
//   reads otherwise or rejects;
// - reading from a stream, in pieces of any size, and from memory give the
//   same result: in every text form, UTF-16LE's decoding across the pieces'
//   ends included;
// - every text written is ASCII, shares lie in [0, 1] and are ranked, and
//   the verdict is 1:1 only when no cause is a fault of the transfer and
//   the model found is identity; no more lines are predicted than judged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "analyse/curve.h"
#include "analyse/run_report.h"
#include "analyse/timeline.h"
#include "judge/causes.h"
#include "read/report_file.h"
#include "write/charts.h"
#include "write/html_page.h"
#include "write/json.h"
#include "write/text.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "vantrel_log_fuzzer: %s\n", what);
  std::abort();
}

bool Same(const FieldNumber& a, const FieldNumber& b) {
  return a.Value == b.Value && a.Cut == b.Cut;
}

bool SameLine(const ReportLine& a, const ReportLine& b) {
  return Same(a.RawX, b.RawX) && Same(a.RawY, b.RawY) && Same(a.PointerX, b.PointerX) &&
         Same(a.PointerY, b.PointerY) && Same(a.RateHz, b.RateHz) &&
         a.AccelerationOn == b.AccelerationOn && Same(a.AccelerationLevel, b.AccelerationLevel);
}

bool Ascii(const std::string& text) {
  for (char c : text) {
    if ((unsigned char)c >= 128) return false;
  }
  return true;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Only the summary: enough to tell two readings apart.
struct Counter : ReportSink {
  int64_t Lines = 0;
  void Line(const ReportLine&) override { ++Lines; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes((const char*)data, size);

  // Line by line: the fast reader agrees with the full one.
  for (size_t start = 0; start < size;) {
    size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? size : end + 1;
    std::string_view line = bytes.substr(start, end - start);
    ReportLine fast, full;
    std::string fault;
    if (ReadLineFast(line, &fast)) {
      Check(ReadLineFully(line, &full, &fault), "the fast reader took a line the full one rejects");
      Check(SameLine(fast, full), "the fast and the full reader read a line apart");
    }
    start = end;
  }

  RunAnalyser analyser;
  ReportFile ending;
  ReadError error;
  int64_t lines = 0;
  struct Both : ReportSink {
    RunAnalyser* Analyser;
    int64_t* Lines;
    void Line(const ReportLine& line) override {
      ++*Lines;
      Analyser->Line(line);
    }
  } both;
  both.Analyser = &analyser;
  both.Lines = &lines;
  bool read = ReadReportBytes(bytes, &both, &ending, &error);

  // The same bytes as a file, read in pieces of a size that the input picks.
  if (size > 0) {
    std::FILE* stream = fmemopen((void*)data, size, "rb");
    Check(stream != nullptr, "fmemopen failed");
    Counter counter;
    ReportFile streamEnding;
    ReadError streamError;
    size_t mostPerRead = 1 + size % 67;
    bool streamRead = ReadReportStream(stream, &counter, &streamEnding, &streamError, mostPerRead);
    std::fclose(stream);
    Check(streamRead == read, "stream and memory readings disagree on the fault");
    Check(counter.Lines == lines, "stream and memory readings disagree on the lines");
    if (!read) {
      Check(streamError.LineNumber == error.LineNumber && streamError.Message == error.Message,
            "stream and memory readings name different faults");
    } else {
      Check(streamEnding.CutLineNumber == ending.CutLineNumber &&
                streamEnding.CutLineText == ending.CutLineText &&
                streamEnding.FatalLineNumber == ending.FatalLineNumber &&
                streamEnding.FatalMessage == ending.FatalMessage,
            "stream and memory readings end differently");
    }
  }
  if (!read) {
    Check(error.LineNumber >= 1 && !error.Message.empty(), "a fault with no line or message");
    Check(Ascii(error.Message), "a fault message beyond ASCII");
    return 0;
  }

  const RunReport run = analyser.Finish("run.txt", ending);
  const RunReport& s = run;
  bool transferFault = false;
  for (size_t i = 0; i < s.Causes.size(); ++i) {
    const Cause& cause = s.Causes[i];
    Check(cause.Share >= 0 && cause.Share <= 1, "a share outside [0, 1]");
    Check(cause.Lines > 0, "a cause with no lines");
    if (i > 0) Check(s.Causes[i - 1].Share >= cause.Share, "causes not ranked by share");
    transferFault = transferFault || IsTransferFault(cause.Kind);
    Check(Ascii(DescribeCause(cause)), "a cause's text beyond ASCII");
  }
  if (s.Result == Verdict::OneToOne) {
    Check(!transferFault && s.CutNumberLines == 0, "1:1 with a fault of the transfer");
    Check(s.Transfer.Model == ModelKind::Identity, "1:1 with a model other than identity");
  }
  Check(s.Transfer.PredictedLines >= 0 && s.Transfer.PredictedLines <= s.JudgedLines,
        "more lines predicted than judged");
  Check(s.Transfer.PredictedShare >= 0 && s.Transfer.PredictedShare <= 1,
        "a predicted share outside [0, 1]");
  Check(s.Transfer.LagMedianMs >= 0 && s.Transfer.LagMedianMs <= s.Transfer.LagMaxMs + 1.0 / 64,
        "a lag median beyond its most");
  Check(Ascii(TransferLabel(s)) && Ascii(VerdictText(s)), "the transfer's text beyond ASCII");
  for (const auto& point : ModelCurve(s)) {
    Check(point.first > 0 && std::isfinite(point.second), "a model curve point that is no number");
  }
  if (s.Result == Verdict::NotOneToOne) {
    Check(transferFault || s.CutNumberLines > 0, "not 1:1 with no cause");
  }

  Check(Ascii(FormatSummary(s)), "the summary beyond ASCII");
  Check(Ascii(SummaryJson(s)), "the JSON beyond ASCII");
  Check(Ascii(CurveCsv(run.Measured)), "the CSV beyond ASCII");
  std::string svg = DrawChartsSvg(run);
  Check(svg.size() > 6 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "an SVG cut short");

  // The page, under a name that must come out escaped.
  RunReport named = run;
  named.Name = "<run>&.txt";
  std::string page = ReportPage(named);
  Check(page.size() > 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0, "a page cut short");
  Check(Count(page, "<svg") == 4 && Count(page, "</svg>") == 4, "a page without its 4 charts");
  Check(page.find("<run>") == std::string::npos, "the name unescaped on the page");
  // (The page holds the run's own text too: the charts alone for numbers.)
  std::string charts = CurveChartSvg("c", run.Measured, ModelCurve(run)) +
                       IntervalChartSvg("i", run.Over, run.Timing) + CountsChartSvg("n", run.Over) +
                       RateChartSvg("r", run.Rates);
  Check(charts.find("nan") == std::string::npos && charts.find("inf") == std::string::npos,
        "a number in a chart that is none");
  return 0;
}
