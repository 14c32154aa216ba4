// Reading a saved run: the bytes that vantrel.exe wrote to a redirected
// standard output, checked against the line format field by field. A run
// saved by a Windows shell reads the same: UTF-16LE or UTF-8 with or
// without a byte order mark, CR LF or LF line ends, a line end added after
// a cut last line, blank lines at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A number as a fixed-width field shows it. The program cuts a field at its
// width without a mark, so a number that runs to the field's last byte may
// have lost digits: it is taken as whole only when no further digit could
// follow it in 32 bits (e.g. 10 digits); otherwise Cut is set and Value holds
// only the digits that are visible.
struct FieldNumber {
  int32_t Value = 0;
  bool Cut = false;
};

struct ReportLine {
  int64_t LineNumber = 0;          // in the file, from 1; the heading is line 1
  FieldNumber RawX, RawY;          // mouse column: counts
  FieldNumber PointerX, PointerY;  // pointer column: pixels
  FieldNumber RateHz;
  bool AccelerationOn = false;
  // 0 when off, 1 for " ON " alone, the level shown in parentheses otherwise.
  FieldNumber AccelerationLevel;

  // The first number of a column always stands before " x ", so only the
  // second one can be cut.
  bool MovementWhole() const { return !RawY.Cut && !PointerY.Cut; }
};

// The first report line's rate counts from the program's start, not from a
// report: it says nothing of the mouse's rate.
inline bool CountsFromStart(const ReportLine& line) { return line.LineNumber == 2; }
// The rate when it gives the time since the previous report, else 0 (the
// first line, a cut rate, no rate).
inline int32_t IntervalRate(const ReportLine& line) {
  return CountsFromStart(line) || line.RateHz.Cut || line.RateHz.Value <= 0 ? 0 : line.RateHz.Value;
}

// A line's time in the run, summed from the rates: the first line counts
// from start-up and stands at 0, and a line with no interval of its own
// takes the last one known. The timeline and the report timing both keep
// time so.
struct LineClock {
  double Seconds = 0;
  double LastIntervalMs = 0;
  // Moves on by the line; Seconds is then the line's time.
  void Tick(const ReportLine& line) {
    if (const int32_t rate = IntervalRate(line)) LastIntervalMs = 1000.0 / rate;
    if (!CountsFromStart(line)) Seconds += LastIntervalMs / 1000.0;
  }
};

// The line's raw speed group, 0 to 63: half octaves of its raw length, taken
// on the squared length so that the group is exact (2^group <= lX^2 + lY^2 <
// 2^(group + 1)). The curve and the judge group lines by this alone.
int SpeedGroup(const ReportLine& line);

// How the program classifies a line (when both movements are whole).
enum class MatchClass { Equal, PointerFarther, OtherUnequal };
MatchClass ClassifyLine(const ReportLine& line);

struct ReportFile {
  std::vector<ReportLine> Lines;  // every whole report line, in order
  // The run's last line when the process ended in the middle of it (not in
  // Lines); CutLineNumber is 0 when the file ends with a whole line.
  int64_t CutLineNumber = 0;
  std::string CutLineText;
  // "ERROR: ..." when the program stopped itself; it writes no line end after.
  int64_t FatalLineNumber = 0;
  std::string FatalMessage;
};

struct ReadError {
  int64_t LineNumber = 0;
  std::string Message;
};

// Receives each whole report line as it is read.
struct ReportSink {
  virtual ~ReportSink() = default;
  virtual void Line(const ReportLine& line) = 0;
};

// Read a run, handing each whole report line to sink as it comes: memory
// does not grow with the run. ending gets how the run ended (its Lines stay
// empty). On a fault they return false and say which line (from 1) and what
// is wrong with it; the lines before it have reached the sink.
// The stream is read as its bytes come, at most mostPerRead at a time (the
// fuzzer makes that small to put the block ends anywhere): a pipe that is
// still being written is read up to where it stands.
bool ReadReportStream(std::FILE* in, ReportSink* sink, ReportFile* ending, ReadError* error,
                      size_t mostPerRead = size_t(1) << 20);
bool ReadReportBytes(std::string_view bytes, ReportSink* sink, ReportFile* ending,
                     ReadError* error);

// Reads a whole report file, keeping every line (for tests and small files).
bool ReadReportFile(const std::string& bytes, ReportFile* file, ReadError* error);

// The 56-byte heading that opens every run.
extern const char ReportHeading[];

// The two readers of one report line (with its CR LF), for the fuzzer to
// hold against each other: the fast one takes only the common shapes and
// says false for any other; the full one reads or rejects anything.
bool ReadLineFast(std::string_view line, ReportLine* report);
bool ReadLineFully(std::string_view line, ReportLine* report, std::string* fault);
