#include "command_line.h"

#include <fstream>
#include <sstream>

#include "charts.h"
#include "curve.h"
#include "report_file.h"
#include "summary.h"

namespace {

const char Usage[] =
    "usage: vantrel-log [--csv FILE] [--svg FILE] REPORT\n"
    "\n"
    "Reads REPORT, a run of vantrel saved with  vantrel.exe > REPORT , and prints\n"
    "its verdict (1:1 or not), line classes, movement totals, report rates and\n"
    "acceleration.\n"
    "  --csv FILE  writes the measured curve: pointer / raw by raw speed, per group\n"
    "  --svg FILE  draws that curve and the report-rate distribution as an SVG\n"
    "Exit code: 0 when every line is 1:1, 1 when not, 2 when REPORT cannot be read.\n";

const int UsageFault = 2;

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  // Binary: the line ends are part of what is checked.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *bytes = contents.str();
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return !out.fail();
}

}  // namespace

int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string reportPath, csvPath, svgPath;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      out << Usage;
      return 0;
    }
    if (argument == "--csv" || argument == "--svg") {
      if (i + 1 == arguments.size()) {
        err << "vantrel-log: " << argument << " needs a file name\n" << Usage;
        return UsageFault;
      }
      (argument == "--csv" ? csvPath : svgPath) = arguments[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      err << "vantrel-log: unknown option " << argument << "\n" << Usage;
      return UsageFault;
    } else if (!reportPath.empty()) {
      err << "vantrel-log: one report file at a time\n" << Usage;
      return UsageFault;
    } else {
      reportPath = argument;
    }
  }
  if (reportPath.empty()) {
    err << Usage;
    return UsageFault;
  }

  std::string bytes;
  if (!ReadWholeFile(reportPath, &bytes)) {
    err << "vantrel-log: cannot read " << reportPath << "\n";
    return UsageFault;
  }
  ReportFile file;
  ReadError error;
  if (!ReadReportFile(bytes, &file, &error)) {
    err << reportPath << ":" << error.LineNumber << ": " << error.Message << "\n";
    return UsageFault;
  }

  Summary summary = Summarize(file);
  Curve curve = MeasureCurve(file);
  out << FormatSummary(reportPath, file, summary);

  if (!csvPath.empty()) {
    if (!WriteWholeFile(csvPath, CurveCsv(curve))) {
      err << "vantrel-log: cannot write " << csvPath << "\n";
      return UsageFault;
    }
    out << "Curve written to " << csvPath << "\n";
  }
  if (!svgPath.empty()) {
    std::string title = reportPath + ": " + std::to_string(summary.WholeLines) + " report lines";
    if (!WriteWholeFile(svgPath, DrawChartsSvg(title, curve, summary.Rates))) {
      err << "vantrel-log: cannot write " << svgPath << "\n";
      return UsageFault;
    }
    out << "Charts written to " << svgPath << "\n";
  }
  return VerdictExitCode(summary);
}
