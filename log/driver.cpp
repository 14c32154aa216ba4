#include "driver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "analyse/curve.h"
#include "analyse/run_report.h"
#include "analyse/timeline.h"
#include "read/report_file.h"
#include "write/charts.h"
#include "write/compare.h"
#include "write/html_page.h"
#include "write/json.h"
#include "write/text.h"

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

// What the command line asks for, parsed once.
struct Options {
  bool Help = false;
  bool Compare = false;
  std::string Report, After;  // REPORT, or BEFORE and AFTER with --compare
  std::string Json, Csv, Svg, Html;
};

// False (the fault said on err, with the usage) when the arguments are wrong.
bool ParseOptions(const std::vector<std::string>& arguments, Options* options, std::ostream& err) {
  Options& o = *options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      o.Help = true;
      return true;
    }
    if (argument == "--csv" || argument == "--svg" || argument == "--json" ||
        argument == "--html") {
      if (i + 1 == arguments.size()) {
        err << "vantrel-log: " << argument << " needs a file name\n" << Usage;
        return false;
      }
      (argument == "--csv"    ? o.Csv
       : argument == "--svg"  ? o.Svg
       : argument == "--html" ? o.Html
                              : o.Json) = arguments[++i];
    } else if (argument == "--compare") {
      if (o.Compare || !o.Report.empty() || i + 2 >= arguments.size()) {
        err << "vantrel-log: --compare needs two report files, BEFORE and AFTER\n" << Usage;
        return false;
      }
      o.Compare = true;
      o.Report = arguments[++i];
      o.After = arguments[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      err << "vantrel-log: unknown option " << argument << "\n" << Usage;
      return false;
    } else if (!o.Report.empty()) {
      err << "vantrel-log: one report file at a time\n" << Usage;
      return false;
    } else {
      o.Report = argument;
    }
  }
  if (o.Report.empty()) {
    err << Usage;
    return false;
  }
  if (o.Compare) {
    if (!o.Csv.empty() || !o.Svg.empty() || !o.Json.empty()) {
      err << "vantrel-log: --compare writes text and, with --html, a page; no other files\n";
      return false;
    }
    if (o.Report == "-" && o.After == "-") {
      err << "vantrel-log: only one of BEFORE and AFTER can be standard input\n";
      return false;
    }
  }
  return true;
}

// Reads and analyses a run: false (the fault said on err) when it cannot be
// read. "-" reads standard input, and the run is then named "(standard input)".
bool ReadRun(const std::string& reportPath, Wanted wanted, RunReport* report, std::ostream& err) {
  std::FILE* in = OpenRun(reportPath);
  if (in == nullptr) {
    err << "vantrel-log: cannot read " << reportPath << Because() << "\n";
    return false;
  }
  std::string name = reportPath;
  // Ctrl+C, which ends a run piped in (vantrel.exe | vantrel-log -), reaches
  // every program on the console: the first is left to the writer, whose end
  // ends the pipe and so the reading.
  if (in == stdin) {
    (void)std::signal(SIGINT, OnInterrupt);
    name = "(standard input)";  // the name the run goes by
  }
  ReadError error;
  bool read = Analyse(in, name, wanted, report, &error);
  if (in == stdin) {
    (void)std::signal(SIGINT, SIG_DFL);
  } else {
    std::fclose(in);
  }
  if (!read) {
    err << name << ":" << error.LineNumber << ": " << error.Message << "\n";
    return false;
  }
  return true;
}

int Compare(const Options& o, std::ostream& out, std::ostream& err) {
  auto before = std::make_unique<RunReport>(), after = std::make_unique<RunReport>();
  const bool page = !o.Html.empty();
  const Wanted wanted{page, page};
  if (!ReadRun(o.Report, wanted, before.get(), err) ||
      !ReadRun(o.After, wanted, after.get(), err)) {
    return FileFault;
  }
  out << CompareText(*before, *after);
  if (page && !WriteOutput(o.Html, ComparePage(*before, *after), "Report page", &out, err)) {
    return FileFault;
  }
  return VerdictExitCode(*after);
}

int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  Options o;
  if (!ParseOptions(arguments, &o, err)) return UsageFault;
  if (o.Help) {
    out << Usage;
    return 0;
  }
  if (o.Compare) return Compare(o, out, err);

  auto report = std::make_unique<RunReport>();
  const Wanted wanted{!o.Csv.empty() || !o.Svg.empty() || !o.Html.empty(), !o.Html.empty()};
  if (!ReadRun(o.Report, wanted, report.get(), err)) return FileFault;
  const RunReport& run = *report;

  // With the JSON on standard output, nothing else goes there.
  const bool jsonOut = o.Json == "-";
  std::ostream* say = jsonOut ? nullptr : &out;
  out << (jsonOut ? SummaryJson(run) : FormatSummary(run));
  const struct {
    std::string path;
    std::string (*write)(const RunReport&);
    const char* what;
  } outputs[] = {
      {jsonOut ? std::string() : o.Json, SummaryJson, "Summary"},
      {o.Csv, [](const RunReport& r) { return CurveCsv(r.Measured); }, "Curve"},
      {o.Svg, DrawChartsSvg, "Charts"},
      {o.Html, ReportPage, "Report page"},
  };
  for (const auto& output : outputs) {
    if (!output.path.empty() &&
        !WriteOutput(output.path, output.write(run), output.what, say, err)) {
      return FileFault;
    }
  }
  return VerdictExitCode(run);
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
