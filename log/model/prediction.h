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
// rate fields (the run's median where one is missing or cut). A report's
// output lands whole at one time, so a line's own report and the next one
// are always within it, however long the line (8 ms at 125 Hz).
const double MostLagMs = 2.0;
// The program's catch-up wait: a line's counts may include reports that came
// in up to this long after its time stamp (and one pass of the wait more).
const double CatchUpWaitMs = 0.55;
// Further back than MostLagMs, a pointer that still stands at the end of
// one of the model's reports follows the model late: named with that model
// and its lag, never 1:1. Further back than this it is lost.
const double MostLateMs = 64.0;
// A line that may hold several reports passes places between them that its
// counts do not show: a flood of moves under Wine goes further than their
// sum, and the pointer may be read in between. Off the path for up to this
// many lines, and back on it with no shift, such lines are timing.
const int64_t MostExcursionLines = 8;
// A line off the path goes on from the place that the most of the lines
// after it follow, up to ConfirmLines of them; for another device's move
// to be told from a fault, at least OtherMoveLines must follow it.
const int64_t ConfirmLines = 8;
const int64_t OtherMoveLines = 4;
// Another device's move is at least this far (pixels, on an axis): a
// pixel off now and then is what a faulty transfer does too.
const int64_t LeastOtherMove = 2;
// The search of the place the lines after follow is paid for in steps (a
// line after tried at one place): each line earns SearchStepsPerLine, a
// run saves up MostSearchSteps at most, and a search starts only with
// credit. Where the model leaves line after line (a run no model
// predicts), the nearest place serves between searches, and searching
// costs such a run little time.
const int64_t SearchStepsPerLine = 2;
const int64_t MostSearchSteps = 256;
// Identity is the model a 1:1 verdict rests on, and a 1:1 system with a
// touchpad beside it is line after line on its path, with another device's
// move every few dozen lines. While it keeps in step so (at most
// RichMissShare of its recent lines off the path), its search earns
// RichStepsPerLine and saves up MostRichSteps: enough to try every place of
// a merged line (up to MostMergedPlaces of them) as the one such a move
// left the pointer at, where the nearest alone is often not it. The other
// models keep the plain search: given as much, a wrong one follows a run
// as far as the right one.
const int64_t RichStepsPerLine = 16;
const int64_t MostRichSteps = 4096;
const double RichMissShare = 0.1;
const int64_t MostMergedPlaces = 16;
// Such a move may also leave the pointer at several places that all the
// lines after follow, as far as they look. The ones not taken are kept for
// TiedLines lines: a line off the path there that one of them puts back on
// it, with at least OtherMoveLines after it, goes on from that place, and
// was the move's, not the transfer's.
const int64_t TiedLines = 64;

// How many even parts a model that is not linear steps a line's counts as.
// Off any USB grid the computer set the pace (as under Wine), and a line
// shorter than MostLagMs merged as many reports of a moving mouse as its
// interval holds report periods, at most a count each on the faster axis
// (no part is empty: a report with no counts sets EPP's segment back). On a
// grid, a longer line is a poll the mouse had nothing for; after a rest,
// one report.
int64_t SplitParts(int32_t rx, int32_t ry, double durationMs, double reportPeriodMs, bool onGrid);
// A line's interval in report periods, to the nearest.
int64_t PeriodsIn(double durationMs, double reportPeriodMs);
// Part k of n of counts r: the parts add up to r.
inline int32_t SplitPart(int32_t r, int64_t k, int64_t n) {
  return (int32_t)((int64_t)r * (k + 1) / n - (int64_t)r * k / n);
}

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
  int64_t Same = 0;      // pointer = model = counts
  int64_t Transfer = 0;  // pointer = model, which differs from the counts
  int64_t Timing = 0;    // the model's place within the lag bound
  int64_t Late = 0;      // the model's place later than the bound, at a steady lag
  int64_t Edge = 0;      // held by a screen side where the model went on
  int64_t NoCounts = 0;  // moved with no counts at all, by something else
  // Moved by the counts and a few pixels more, by something else: the
  // lines after go on from the pointer's place on the model's path.
  int64_t Moved = 0;
  int64_t Unpredicted = 0;  // none of the above
  double TransferPath = 0, TimingPath = 0, LatePath = 0, EdgePath = 0, NoCountsPath = 0,
         MovedPath = 0, UnpredictedPath = 0;
  // Predicted lines whose model movement differs from the counts (the
  // model's doing; some of them timing or edge lines as well).
  int64_t Changed = 0;
  double ChangedPath = 0;
  // Lines whose x, y alone is predicted; and moved exactly as the model says.
  int64_t AxisPredicted[2] = {}, AxisExact[2] = {};
  // The longest stretch of timing lines in a row, and where it began.
  int64_t LongestStretch = 0, LongestStretchFirstLine = 0;
  // How far the timing lines' pointer was from the model's, in time: in
  // 1/64 ms steps up to 64 ms (the last step holds all beyond), and the most;
  // the late lines' most apart.
  std::vector<int64_t> LagSteps;
  double LagMaxMs = 0, LateMaxMs = 0;

  int64_t Predicted() const { return Same + Transfer + Timing + Edge; }
  // Lines off the model's path: not predicted, or moved by another device
  // on a line with counts, which a wrong model's faults can look like too.
  // What ranks and names a model.
  int64_t Missed() const { return Unpredicted + Moved; }
  // Lines that surely are no fault of the model: predicted, late, or moved
  // with no counts.
  int64_t Explained() const { return Lines - Missed(); }
  // Axes of lines that moved exactly as the model says.
  int64_t Exact() const { return AxisExact[0] + AxisExact[1]; }
  double LagMedianMs() const;
  // What was found between two of a run's moments (from, to), counted
  // times over, its paths pathTimes over, for lines more lines; the most
  // and the longest stay. The classes are rounded, and the unpredicted
  // take up what rounding leaves.
  void AddPart(const Evidence& from, const Evidence& to, double times, double pathTimes,
               int64_t lines);
};

// One model fed the run, and its path aligned with the pointer's.
//
// The model's path: its place after each line (Q), held by the known
// screen sides; within a line it passes every place between its place
// before and after, on each axis (a line may merge several reports), and
// for a model that is not linear, on a line that may merge reports, every
// place its output can reach over the splits of the line's counts. The
// pointer's place (X) is the sum of its movements, less the shifts taken so
// far. Each line's place must be one the model passes in a line whose time
// lies within MostLagMs of the line's (or the line's own, or the next);
// time only moves forward, so each line's match is the earliest allowed
// one from the previous line's on, which leaves the lines after it the
// most freedom. A line with no match: late, at a side, moved with no
// counts, or not predicted; the last three shift the model's path to the
// pointer, so that one fault costs one line.
class ModelRun {
 public:
  // emptyReports: whether a line with no counts went through the transfer
  // as a report (a button's), or came from no report at all (the program
  // woken by another device's input, or by nothing). Only a model that is
  // not linear tells them apart: a report with no counts sets EPP's
  // segment back, and the next report's gain with it.
  explicit ModelRun(std::unique_ptr<TransferModel> model, bool emptyReports = true);

  // One line whose movements are whole; durationMs: its report's interval.
  void AddLine(int64_t lineNumber, int32_t rx, int32_t ry, int32_t px, int32_t py,
               double durationMs, double rawLength, double pointerLength);
  // A line that cannot be judged: the lines before it are judged now, and
  // the model's place starts again from the pointer's.
  void Barrier();
  // The sides that hold the model from here on (until a barrier, or until
  // the pointer goes past one).
  void UseSides(const ScreenSides& sides) { Sides = sides; }
  // The mouse's report period, in ms: how many reports a longer line may
  // have merged; and whether the lines keep to its grid (then a longer
  // line is most likely a poll with nothing to send).
  void UseReportPeriod(double ms, bool onGrid) {
    ReportPeriodMs = ms;
    OnGrid = onGrid;
  }
  // The period a model that is not linear splits a line's counts at, off
  // any grid (the report period unless set): there the mouse's own rate is
  // not in the lines, so each of the rates a mouse sends is tried.
  void UseSplitPeriod(double ms) { SplitPeriodMs = ms; }
  double SplitPeriod() const { return SplitPeriodMs > 0 ? SplitPeriodMs : ReportPeriodMs; }
  // At the end: every line judged.
  void Flush();
  // A line that is not judged, only stepped through the model so that a
  // model that is not linear keeps its state (its segment, its remainder);
  // the lines before it are judged now. The next line judged goes on from
  // the pointer's place, the sides kept.
  void Coast(int32_t rx, int32_t ry, int32_t px, int32_t py, double durationMs);

  const Evidence& Found() const { return Seen; }
  // Lines not followed, as an estimate made of what lines followed found
  // (see Evidence::AddPart) says they were; its paths count pathTimes over.
  void AddEstimate(const Evidence& estimate, double pathTimes) {
    Seen.AddPart(Evidence(), estimate, 1, pathTimes, estimate.Lines);
  }
  const TransferModel& Model() const { return *Simulated; }

 private:
  struct Entry {
    double T = 0;        // ms from the first line, at the line's end
    int64_t Q[2] = {};   // the model's place after the line
    int64_t Lo[2] = {};  // the places it may pass within the line
    int64_t Hi[2] = {};
    int64_t Span[2][2] = {};  // those of one report alone: low, high
    int64_t X[2] = {};        // the pointer's place, before any shift
    // The pointer's farthest places so far, low and high, per axis.
    int64_t Low[2] = {}, High[2] = {};
    int64_t Out[2] = {};  // the model's movement, held by the sides
    int32_t P[2] = {};    // the pointer's
    int32_t R[2] = {};    // the counts
    bool Raw = false;     // the model's movement differs from the counts
    bool Held = false;    // a side held the model's movement
    // The line may hold several reports: the model passes every place
    // between its ends. One report lands whole: only its ends.
    bool Merged = false;
    bool Widened = false;  // Lo and Hi reach beyond Span
    int64_t LineNumber = 0;
    double RawLength = 0, PointerLength = 0;
  };
  // 64 ms back at 16 kHz: as far as a late pointer is followed.
  static const size_t RingSize = 1024;

  Entry& At(int64_t index) { return Ring[(size_t)index & (RingSize - 1)]; }
  const Entry& At(int64_t index) const { return Ring[(size_t)index & (RingSize - 1)]; }
  // How many reports a line may hold: its interval in report periods, and
  // at most a count each (a report with no counts is never sent).
  int64_t ReportsIn(const Entry& e, double durationMs) const;
  // The model's move for a line's counts, as the reports it likely holds;
  // *parts: how many (0: none at all, the model not stepped).
  Move StepSplit(int32_t rx, int32_t ry, double durationMs, int32_t* parts = nullptr);
  // As n even parts (none for n 0).
  Move StepParts(int32_t rx, int32_t ry, int64_t n);
  // A model that is not linear, found a pixel or more off on axis a at the
  // end of line k (by d, on the pointer's side): its place there moves by d
  // and its remainder to the edge of that pixel nearest the one it had, and
  // the lines after are stepped again from there. False where the state
  // is not kept (a linear model, or the origin): the shift serves.
  bool FindRemainder(int64_t k, int a, int64_t d);
  // Line e's places from the model's place before it, held by the sides
  // with the shifts as they stand; and so for lines i to end (not end).
  void Hold(Entry* e, const int64_t* from, const int64_t* free) const;
  void HoldBySides(int64_t i, int64_t end);
  // A held line j's movement as no side held it, for holding it again.
  void KeepFree(int64_t j, const int64_t* free);
  // Whether a side may hold any of lines i to end (not end), with the
  // shift as it stands or at `shift`.
  bool ReachesSide(int64_t i, int64_t end, const int64_t* shift);
  // The end of the lines Confirmed judges after line i and of those within
  // the bound ahead of the last of them; kept for the line and the lines in.
  int64_t ConfirmedEnd(int64_t i);
  // After a line's judging moved the shifts from `before`: the lines after
  // it held again from the shifted place, where a side may hold them.
  void Shifted(const int64_t* before);
  // For Confirmed: the lines after line i held as they would be at `shift`
  // (true), the lines as they were kept in Unshifted; or nothing to do.
  bool HoldShifted(int64_t i, const int64_t* shift);
  struct EndOf {
    int64_t Line = -1, Next = -1, End = 0;
  };
  EndOf Ended;
  // What ReachesSide found of lines From to End: whether a side held any,
  // and their places' least and most per axis; as they stood after the
  // Holds-th time lines were held again.
  struct Reach {
    int64_t From = -1, End = -1, Holds = -1;
    bool Held = false;
    int64_t Low[2] = {}, High[2] = {};
  };
  Reach Reached;
  int64_t Holds = 0;
  // The model's possible places within a line whose counts may be several
  // reports merged, for a model that is not linear: widens e.Lo and e.Hi.
  void Widen(Entry* e, int64_t reports) const;
  void JudgeReady(bool all);
  // Whether line i, its pointer at x, stands at its own end, and no earlier
  // place from the last match on holds it: then it is the model's own line,
  // in step, with no look along the path.
  bool InStepAtEnd(int64_t i, const int64_t* x) const;
  // Judges one line; false when it must wait for lines ahead.
  bool JudgeLine(int64_t index, bool all);
  // Where line i standing at x meets the model's path within the bound.
  struct Match {
    int64_t Line = -1;     // none
    bool Sure = false;     // at a report's end, or within a merged line
    bool Partial = false;  // between the ends of a line of one report
    bool Wait = false;     // the lines ahead are not all known yet
  };
  // How far the look for a waiting line went: Line's places from From up
  // to (not including) To hold no report's end for it.
  struct Scan {
    int64_t Line = -1, From = 0, To = 0, Matched = 0;
    int64_t X[2] = {};
    int64_t Partial = -1, Widened = -1;
  };
  // scan: where a look for the line that waits (JudgeLine's own) may go on
  // from, and is kept when it must wait again.
  Match FindMatch(int64_t i, const int64_t* x, bool all, Scan* scan = nullptr) const;
  // FindMatch's sure match alone, for the looks at the lines after one
  // (the search's steps): its line, or NoSureMatch, or WaitAhead when the
  // lines ahead are not all known yet. Walks the same lines, with none of
  // the rest to keep.
  static const int64_t NoSureMatch = -1, WaitAhead = -2;
  int64_t SureMatch(int64_t i, const int64_t* x, bool all) const;
  // Whether a line after line i, up to MostExcursionLines of them, stands
  // at a sure place with no shift: Back; Off for none; Wait while the
  // lines ahead are not all known yet.
  enum class Excursion { Back, Off, Wait };
  Excursion BackOnPath(int64_t i, bool all) const;
  // Every place line e may pass lies within Lo and Hi: outside them, none
  // of the tests of FindMatch can hold.
  static bool Within(const Entry& e, const int64_t* x) {
    return x[0] >= e.Lo[0] && x[0] <= e.Hi[0] && x[1] >= e.Lo[1] && x[1] <= e.Hi[1];
  }
  // Whether the model passes place x within line j (both axes); widened:
  // anywhere a non-linear model's output may reach over a merged line.
  bool Passes(int64_t j, const int64_t* x, bool widened) const;
  // The lag (ms, pointer later > 0) of line i standing where the model
  // passed within line j.
  double LagOf(int64_t i, int64_t j) const;
  // The first line from the last match on (or, sinceMatch false, from the
  // first kept) that may be within the bound of line i behind it.
  int64_t WindowStart(int64_t i, bool sinceMatch = true) const;
  // Whether line j is within the bound of line i: ahead or behind.
  bool Near(int64_t i, int64_t j) const;
  // Where time stands once a line is matched at x on line j's path: j, or
  // the line after j when x is j's end.
  int64_t MatchedAt(int64_t j, const int64_t* x) const;
  // partial: between the ends of a line of one report (timing only once
  // the pointer stands at a report's end again).
  void BookMatch(int64_t i, int64_t j, const int64_t* x, bool partial);
  // A place of the model's path, and how far the pointer is from it.
  struct Place {
    int64_t Line = 0, To[2] = {}, Distance = 0;
  };
  struct Choice {
    Place At;                             // Line -1: none within the bound
    bool First = false;                   // the place asked to be tried first
    int64_t Followed = 0;                 // how many of the lines after follow it
    int64_t Ahead = 0;                    // of how many (fewer at the run's end)
    bool AxisOnPath[2] = {false, false};  // any place within the bound, per axis
  };
  // No match: where the model goes on from. The nearest place of its path
  // within the bound; with confirm, the one the lines after follow (see
  // ConfirmLines); first: a place to try before all others. False when
  // the lines ahead are needed and not yet known.
  // With preferMove, of places the lines after follow alike, one that
  // makes line i another device's move goes first.
  bool ChoosePlace(int64_t i, const int64_t* x, bool confirm, bool all, const Place* first,
                   Choice* choice, bool preferMove = false);
  // Whether another device moved the pointer to line i's place x, off the
  // place chosen.
  bool OtherMove(const int64_t* x, const Choice& choice) const;
  // Whether a line's pointer moved a move's away from the model on an axis:
  // a move of its own, whatever the place.
  static bool MovedOnItsOwn(const Entry& e);
  // With confirm, the places of merged line j besides the nearest to x,
  // when they are few (identity only).
  void AddMergedPlaces(int64_t j, const int64_t* x, const Place& nearest);
  // After another device's move (line i, at choice): the places the lines
  // after followed as well, kept as its tied places (identity only).
  void KeepTied(int64_t i, const Choice& choice);
  // Line i, off the path: whether one of the tied places puts it back on
  // the path; if so it is booked there and the path goes on from it.
  enum class Tie { Taken, None, Wait };
  Tie TakeTied(int64_t i, bool all);
  // The model's path goes on from the pointer's place: shifted by it.
  void ShiftTo(int64_t i, const int64_t* x, const Choice& choice, bool countAxes);
  void ShiftToNearest(int64_t i, const int64_t* x, bool countAxes);
  // How many of the ConfirmLines lines after line i are on the path when
  // line i stands at place `to` of line j, its pointer at x; -1: the lines
  // ahead are not known yet. *lagSum: the sum of their lags (ms, behind > 0).
  int64_t Confirmed(int64_t i, int64_t j, const int64_t* to, const int64_t* x, bool all,
                    double* lagSum);
  void Book(const Entry& e, int kind, double lag);
  void AddLag(double lag);
  // The partial lines open are timing, or not predicted.
  void CloseOpen(bool timing);
  void Restart();
  // The next line's origin: the model at Q, the pointer at X, its
  // farthest places Low and High; nothing before it is looked at.
  void NewOrigin();
  // The pointer moved by (px, py): its place, its farthest places, and the
  // sides it went past, which were none.
  void MovePointer(int32_t px, int32_t py);
  // After coasted lines: the model's path goes on from the pointer's place.
  void Rejoin();

  std::unique_ptr<TransferModel> Simulated;
  const bool Identity;
  const bool Linear;
  const bool EmptyReports;
  ScreenSides Sides;
  Evidence Seen;
  Entry Ring[RingSize];
  // What a line needs to be held again, kept beside the ring only where it
  // is not in the line itself: the model's movement as no side held it, of
  // a held line (an unheld one's is its Out; a pointer never moves further
  // in a line, and beyond that it is held at the most), and how many
  // reports a widened line may hold.
  // For a model that is not linear, every line's parts and the state it
  // left, to step the lines again from a remainder found anew.
  struct Unheld {
    int32_t Free[2] = {};
    int32_t Reports = 1;
    int32_t Parts = 1;
    CarriedState After;
  };
  Unheld Unhelds[RingSize];
  Unheld& UnheldAt(int64_t index) { return Unhelds[(size_t)index & (RingSize - 1)]; }
  double ReportPeriodMs = 1;
  double SplitPeriodMs = 0;  // 0: the report period
  bool OnGrid = true;
  int64_t First = 0;                       // the line before the first: the origin
  int64_t Next = 0;                        // where the next line goes
  int64_t Pending = 0;                     // the oldest line not yet judged
  int64_t Matched = 0;                     // the line whose path the last judged line matched
  int64_t SearchCredit = MostSearchSteps;  // steps, see SearchStepsPerLine
  bool LastOff = false;                    // the last line booked was off the path
  bool Coasting = false;                   // the last line was coasted
  // The share of the lines booked lately that were off the path, over
  // about RecentMissLines lines (see RichMissShare).
  double RecentMissShare = 0;
  static constexpr double RecentMissLines = 64;
  // The lag of the lines matched lately (ms, behind > 0), over about
  // RecentLagLines lines.
  double RecentLagMs = 0;
  static constexpr double RecentLagLines = 16;
  // The time the lines must reach (a line's start) before the line waiting
  // for the bound ahead is tried again.
  double ReadyAt = 0;
  // Nor before there are lines after this one (the search's lines after).
  int64_t ReadyLine = 0;
  double Now = 0;
  int64_t Q[2] = {}, X[2] = {}, Low[2] = {}, High[2] = {};
  // The shifts of the model's path so far, taken off the pointer's places.
  int64_t Offset[2] = {};
  // The stretch of timing and late lines in a row, and where it began.
  int64_t StretchLines = 0, StretchFirstLine = 0;
  // The last look for the line that waits.
  Scan Waiting;
  // Partial lines not yet booked.
  struct Stretch {
    int64_t Lines = 0, FirstLine = 0, Changed = 0;
    double RawPath = 0, ChangedPath = 0;
    std::vector<double> Lags;
  };
  static const size_t MostOpenLags = 1 << 16;
  // ShiftToNearest's places, kept to save their allocation.
  std::vector<Place> Places;
  // The lines after one tried at a shift, as they stood before the sides
  // held them from the shifted place.
  std::vector<Entry> Unshifted;
  // A place another device's move may have left the pointer at: the shifts
  // it takes, where time stood there, and how many lines after followed it.
  struct TiedPlace {
    int64_t Shift[2] = {};
    int64_t Matched = 0;
    int64_t Followed = 0;
  };
  // The places the last search with confirm tried (identity only); the
  // last move's tied places, until line TiedUntil.
  std::vector<TiedPlace> Tried, Tied;
  int64_t TiedUntil = 0;
  Stretch Open;
};
