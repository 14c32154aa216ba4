#include "driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "write/charts.h"
#include "write/compare.h"
#include "analyse/curve.h"
#include "write/html_page.h"
#include "write/json.h"
#include "read/report_file.h"
#include "analyse/summary.h"
#include "analyse/timeline.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char Usage[] =
    "usage: vantrel-log [--json FILE] [--csv FILE] [--svg FILE] [--html FILE] REPORT\n"
    "       vantrel-log --compare BEFORE AFTER [--html FILE]\n"
    "\n"
    "Reads REPORT, a run of vantrel saved with  vantrel.exe > REPORT  from any\n"
    "Windows shell (or - for standard input:  vantrel.exe | vantrel-log - ), and\n"
    "prints its verdict (1:1 or not) with the cause of every difference, line\n"
    "classes, movement totals, report rates and acceleration.\n"
    "  --json FILE  writes the summary as JSON for scripts (- for standard output,\n"
    "               which then holds only the JSON)\n"
    "  --csv FILE   writes the measured curve: pointer / raw by raw speed, per group\n"
    "  --svg FILE   draws that curve and the report-rate distribution as an SVG\n"
    "  --html FILE  writes a report page: verdict, what to do, charts and figures,\n"
    "               in one file for any web browser\n"
    "  --compare BEFORE AFTER  puts two runs side by side (on one page with --html)\n"
    "               and says what changed; the exit code is AFTER's\n"
    "Exit code: 0 when the run is 1:1, 1 when not, 2 when REPORT cannot be read or\n"
    "an output, standard output among them, cannot be written.\n";

// Shown in the window when the program was started from Explorer with no file.
const char DropUsage[] =
    "vantrel-log reads a run of vantrel saved to a file and shows whether the\n"
    "pointer moved 1:1 with the mouse, and what to change if not.\n"
    "\n"
    "Drop the saved run (run.txt) on vantrel-log.exe: it writes run.txt.html\n"
    "beside it and opens that page in your web browser.\n"
    "\n"
    "To save a run, open a Command Prompt in this folder and type\n"
    "    vantrel.exe > run.txt\n"
    "then move the mouse and stop it with Ctrl+C.\n";

const int UsageFault = 2;
// REPORT cannot be read as a run, or an output cannot be written.
const int FileFault = 2;

// Why the last file operation failed, when the system said.
std::string Because() { return errno != 0 ? std::string(": ") + std::strerror(errno) : ""; }

// Writes text to path whole and names what was written on `say` (none when
// the JSON has standard output to itself); on a fault says why on err and
// returns false.
bool WriteOutput(const std::string& path, const std::string& text, const char* what,
                 std::ostream* say, std::ostream& err) {
  errno = 0;
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (file.fail()) {
    err << "vantrel-log: cannot write " << path << Because() << "\n";
    return false;
  }
  if (say) *say << what << " written to " << path << "\n";
  return true;
}

// The summary, or the JSON a script waits for, is the point of the run: when
// standard output lost it (a full disk, a closed pipe), the verdict's code
// would report a success that nobody received. The reason is known only
// when the flush itself failed; a write that failed earlier left none.
int Delivered(int code, std::ostream& out, std::ostream& err) {
  errno = 0;
  out.flush();
  if (out) return code;
  err << "vantrel-log: cannot write standard output" << Because() << "\n";
  return FileFault;
}

// A second Ctrl+C stops vantrel-log; the first one was for the writer.
void OnInterrupt(int) { std::signal(SIGINT, SIG_DFL); }

// Binary: the line ends are part of what is checked. "-" is standard input,
// read as it comes.
std::FILE* OpenRun(const std::string& path) {
  errno = 0;
  if (path != "-") return std::fopen(path.c_str(), "rb");
#ifdef _WIN32
  // The C runtime's text mode would turn CR LF into LF and stop at Ctrl+Z.
  (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
}

// Reads a run: false (the fault said on err) when it cannot. The curve is
// gathered for the charts and the CSV, the timeline for the page. "-" reads
// standard input, and the run is then named "(standard input)".
bool ReadRun(const std::string& reportPath, bool forCharts, bool forPage, RunRead* run,
             std::ostream& err) {
  run->Name = reportPath;
  std::FILE* in = OpenRun(reportPath);
  if (in == nullptr) {
    err << "vantrel-log: cannot read " << reportPath << Because() << "\n";
    return false;
  }
  // Ctrl+C, which ends a run piped in (vantrel.exe | vantrel-log -), reaches
  // every program on the console: the first is left to the writer, whose end
  // ends the pipe and so the reading.
  if (in == stdin) {
    (void)std::signal(SIGINT, OnInterrupt);
    run->Name = "(standard input)";  // the name the run goes by
  }
  RunGatherer gatherer(run, forCharts, forPage);
  ReadError error;
  bool read = ReadReportStream(in, &gatherer, &run->Ending, &error);
  if (in == stdin) {
    (void)std::signal(SIGINT, SIG_DFL);
  } else {
    std::fclose(in);
  }
  if (!read) {
    err << run->Name << ":" << error.LineNumber << ": " << error.Message << "\n";
    return false;
  }
  FinishRun(run);
  return true;
}

int Compare(const std::string& beforePath, const std::string& afterPath,
            const std::string& htmlPath, std::ostream& out, std::ostream& err) {
  auto before = std::make_unique<RunRead>(), after = std::make_unique<RunRead>();
  const bool page = !htmlPath.empty();
  if (!ReadRun(beforePath, page, page, before.get(), err) ||
      !ReadRun(afterPath, page, page, after.get(), err)) {
    return FileFault;
  }
  out << CompareText(*before, *after);
  if (!htmlPath.empty() &&
      !WriteOutput(htmlPath, ComparePage(*before, *after), "Report page", &out, err)) {
    return FileFault;
  }
  return VerdictExitCode(after->Figures);
}

int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string reportPath, csvPath, svgPath, jsonPath, htmlPath, afterPath;
  bool compare = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      out << Usage;
      return 0;
    }
    if (argument == "--csv" || argument == "--svg" || argument == "--json" ||
        argument == "--html") {
      if (i + 1 == arguments.size()) {
        err << "vantrel-log: " << argument << " needs a file name\n" << Usage;
        return UsageFault;
      }
      (argument == "--csv"    ? csvPath
       : argument == "--svg"  ? svgPath
       : argument == "--html" ? htmlPath
                              : jsonPath) = arguments[++i];
    } else if (argument == "--compare") {
      if (compare || !reportPath.empty() || i + 2 >= arguments.size()) {
        err << "vantrel-log: --compare needs two report files, BEFORE and AFTER\n" << Usage;
        return UsageFault;
      }
      compare = true;
      reportPath = arguments[++i];
      afterPath = arguments[++i];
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
  if (compare) {
    if (!csvPath.empty() || !svgPath.empty() || !jsonPath.empty()) {
      err << "vantrel-log: --compare writes text and, with --html, a page; no other files\n";
      return UsageFault;
    }
    if (reportPath == "-" && afterPath == "-") {
      err << "vantrel-log: only one of BEFORE and AFTER can be standard input\n";
      return UsageFault;
    }
    return Compare(reportPath, afterPath, htmlPath, out, err);
  }

  auto run = std::make_unique<RunRead>();
  const bool forCharts = !csvPath.empty() || !svgPath.empty() || !htmlPath.empty();
  if (!ReadRun(reportPath, forCharts, !htmlPath.empty(), run.get(), err)) return FileFault;
  reportPath = run->Name;
  const Summary& summary = run->Figures;
  const Curve& curve = run->Measured;
  const ReportFile& ending = run->Ending;

  // With the JSON on standard output, nothing else goes there.
  const bool jsonOut = jsonPath == "-";
  std::ostream* say = jsonOut ? nullptr : &out;
  if (jsonOut) {
    out << SummaryJson(reportPath, ending, summary);
  } else {
    out << FormatSummary(reportPath, ending, summary);
    if (!jsonPath.empty() &&
        !WriteOutput(jsonPath, SummaryJson(reportPath, ending, summary), "Summary", say, err)) {
      return FileFault;
    }
  }
  if (!csvPath.empty() && !WriteOutput(csvPath, CurveCsv(curve), "Curve", say, err)) {
    return FileFault;
  }
  if (!svgPath.empty()) {
    std::string title = reportPath + ": " + std::to_string(summary.WholeLines) + " report lines";
    if (!WriteOutput(svgPath, DrawChartsSvg(title, curve, summary.Rates), "Charts", say, err)) {
      return FileFault;
    }
  }
  if (!htmlPath.empty() && !WriteOutput(htmlPath, ReportPage(*run), "Report page", say, err)) {
    return FileFault;
  }
  return VerdictExitCode(summary);
}

// Started from Explorer: a dropped file gets its page beside it, in *page
// for the browser; no file, a word on how to use it.
int RunFromExplorer(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    std::string* page) {
  if (arguments.empty()) {
    out << DropUsage;
    return UsageFault;
  }
  if (arguments.size() > 1 || arguments[0].empty() || arguments[0][0] == '-') {
    return RunCommand(arguments, out, err);
  }
  const std::string html = arguments[0] + ".html";
  int code = RunCommand({"--html", html, arguments[0]}, out, err);
  if (code != FileFault) *page = html;  // else no page to open
  return code;
}

}  // namespace

int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  return RunVantrelLog(arguments, out, err, SystemConsoleStart());
}

int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const ConsoleStart& console) {
  if (!console.AloneOnConsole()) return Delivered(RunCommand(arguments, out, err), out, err);
  std::string page;
  // Checked (and so on the screen) before the browser comes over the window;
  // what follows is no part of the verdict.
  int code = Delivered(RunFromExplorer(arguments, out, err, &page), out, err);
  if (!page.empty() && !console.OpenInBrowser(page)) {
    out << "Open " << page << " in a web browser to see it.\n";
  }
  out << "\nPress any key to close this window.\n";
  out.flush();
  err.flush();
  console.WaitForKey();
  return code;
}
