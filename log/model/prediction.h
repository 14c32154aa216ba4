// One model run beside the pointer, line by line: which lines it predicts to
// the pixel, and what the others are. The allowances for timing and for
// screen edges are here, and only here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/transfer.h"

// How far in time the pointer may trail the counts, or run ahead of them,
// and still be the same transfer. A line's time is its report's, from the
// rate fields (the run's median where one is missing or cut). A report
// lands whole, at one time: a line that shows part of its own report's
// movement, or of the next one's, is within any bound, however long the
// line (8 ms at 125 Hz); reports further away count while they lie within
// this much time of the line.
const double MostLagMs = 2.0;
// A stretch of at most this many lines that goes where the model never
// stood and comes back onto its path to the pixel, on both axes, is timing
// too, whatever its time: the pointer read in the middle of a report merged
// from many moves.
const int64_t MostExcursionLines = 8;

// The rectangle that held the pointer, as far as a stretch of the run shows
// it: a side is the farthest place the pointer reached that way, where it
// stood still at least once while counts pushed on. Places are the sums of
// the pointer's movement from the stretch's first line.
struct ScreenSides {
  bool Known[2][2] = {};  // per axis: low [0] and high [1]
  int64_t At[2][2] = {};

  bool Any() const { return Known[0][0] || Known[0][1] || Known[1][0] || Known[1][1]; }
  // The model's place after moving by out from at: held inside the sides.
  int64_t Clamp(int axis, int64_t at, int64_t out) const;
  // Whether counts pushing towards a side find the pointer at that side's
  // farthest place, known as a side or not: where a side may have held it.
  bool MayHold(int axis, int32_t counts, int64_t at) const {
    return (counts < 0 && at == At[axis][0]) || (counts > 0 && at == At[axis][1]);
  }
};

// Learns ScreenSides over a stretch of lines.
class SideLearner {
 public:
  void Add(int32_t rx, int32_t ry, int64_t px, int64_t py);
  ScreenSides Sides() const;

 private:
  int64_t Position[2] = {};
  int64_t Farthest[2][2] = {};
  bool Held[2][2] = {};  // the pointer stood still at Farthest, pushed on
};

// What a model's run found, line by line. Every judged line is in exactly
// one class; paths are of the raw movement (of the pointer's for NoCounts).
struct Evidence {
  int64_t Lines = 0;
  int64_t Same = 0;         // pointer = model = counts
  int64_t Transfer = 0;     // pointer = model, which differs from the counts
  int64_t Timing = 0;       // the model's place within the lag bound
  int64_t Edge = 0;         // held by a screen side where the model went on
  int64_t NoCounts = 0;     // moved with no counts at all, by something else
  int64_t Unpredicted = 0;  // none of the above
  double TransferPath = 0, TimingPath = 0, EdgePath = 0, NoCountsPath = 0, UnpredictedPath = 0;
  // Predicted lines whose model movement differs from the counts (the
  // model's doing; some of them timing or edge lines as well).
  int64_t Changed = 0;
  double ChangedPath = 0;
  // Lines whose x, y alone is predicted; and moved exactly as the model says.
  int64_t AxisPredicted[2] = {}, AxisExact[2] = {};
  // The longest stretch of timing lines in a row, and where it began.
  int64_t LongestStretch = 0, LongestStretchFirstLine = 0;
  // How far the timing lines' pointer was from the model's, in time: in
  // 1/64 ms steps up to 64 ms (the last step holds all beyond), and the most.
  std::vector<int64_t> LagSteps;
  double LagMaxMs = 0;

  int64_t Predicted() const { return Same + Transfer + Timing + Edge; }
  // Lines that are no fault of the model: predicted, or moved by something else.
  int64_t Explained() const { return Lines - Unpredicted; }
  // Axes of lines that moved exactly as the model says.
  int64_t Exact() const { return AxisExact[0] + AxisExact[1]; }
  double LagMedianMs() const;
};

// One model fed the run.
class ModelRun {
 public:
  explicit ModelRun(std::unique_ptr<TransferModel> model);

  // One line whose movements are whole; durationMs: its report's interval.
  void AddLine(int64_t lineNumber, int32_t rx, int32_t ry, int32_t px, int32_t py,
               double durationMs, double rawLength, double pointerLength);
  // A line that cannot be judged: the lines before it are judged now, and
  // the model's place starts again from the pointer's.
  void Barrier();
  // The sides that hold the model from here on (until a barrier, or until
  // the pointer goes past one).
  void UseSides(const ScreenSides& sides) { Sides = sides; }
  // At the end: every line judged.
  void Flush();

  const Evidence& Found() const { return Seen; }
  const TransferModel& Model() const { return *Simulated; }

 private:
  // A line, with the model's and the pointer's places after it: sums of the
  // movements from the first line (or the last barrier).
  struct Entry {
    double T = 0;  // ms from the first line
    int64_t Q[2] = {}, X[2] = {};
    // The pointer's farthest places so far, low and high, per axis.
    int64_t Low[2] = {}, High[2] = {};
    int64_t Out[2] = {};  // the model's movement, held by the sides
    int64_t P[2] = {};    // the pointer's
    int32_t R[2] = {};    // the counts
    bool Raw = false;     // the model's movement differs from the counts
    bool Held = false;    // a side held the model's movement
    int64_t LineNumber = 0;
    double RawLength = 0, PointerLength = 0;
  };
  static const size_t RingSize = 512;  // 2 ms each way up to 128 kHz

  Entry& At(int64_t index) { return Ring[(size_t)index & (RingSize - 1)]; }
  void JudgeReady(bool all);
  void Judge(int64_t index);
  // Judges a line off the path before the lines ahead are all known, when
  // the lines behind show it within the bound; false when it must wait.
  bool JudgeEarly(int64_t index);
  // The nearest time (ms) at which the model stood where the pointer is, on
  // one axis, within the bound; -1 when it never did.
  double LagOnAxis(int64_t index, int axis);
  static double Lag(double least, double most);
  // The pointer stands at the farthest it has been on this axis, short of
  // the model, and neither goes further nor gets the offset back while the
  // lines ahead are known: a side held it that the sides did not know (a
  // desktop of monitors of several sizes is no rectangle).
  bool AtSide(int64_t index, int axis);
  // Whether the pointer left the model's path for places the model never
  // stood at near this line (lag: per axis, -1 where it did not), and was
  // back on the path, both axes, within the bound or the neighbouring line
  // on both sides of it.
  bool ClosedExcursion(int64_t index, const double* lag);
  // The pointer on this axis where the model never stood near this line.
  bool OffPath(int64_t index, int axis);
  // From this line on, the model goes on from where the pointer is.
  void Shift(int64_t index, int axis, int64_t by);
  void Book(const Entry& e, int kind, double lag);
  void AddLag(double lag);
  // The stretch of lines off the model's path is over: timing if the
  // pointer came back onto the path, not predicted otherwise.
  void CloseStretch(bool timing);
  void Restart();

  std::unique_ptr<TransferModel> Simulated;
  const bool Identity;
  ScreenSides Sides;
  Evidence Seen;
  Entry Ring[RingSize];
  int64_t First = 0;    // the oldest entry still kept
  int64_t Next = 0;     // where the next line goes
  int64_t Pending = 0;  // the oldest line not yet judged
  double Now = 0;
  int64_t Q[2] = {}, X[2] = {}, Low[2] = {}, High[2] = {};
  // Lines off the model's path but within the bound, not yet booked.
  struct Stretch {
    int64_t Lines = 0, FirstLine = 0, Changed = 0;
    double RawPath = 0, ChangedPath = 0;
    std::vector<double> Lags;
  };
  static const size_t MostOpenLags = 1 << 16;
  Stretch Open;
};
