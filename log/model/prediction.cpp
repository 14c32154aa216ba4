#include "model/prediction.h"

#include <algorithm>
#include <cmath>

namespace {

// Kinds of line, as Evidence counts them.
enum LineKind { Same, Transfer, Timing, Late, Edge, NoCounts, Moved, Unpredicted, Partial };

const int LagStepsPerMs = 64;
const size_t LagStepCount = 64 * LagStepsPerMs;

// Apart by at least another device's least move on the farther axis: any
// less is a transfer's stray pixel.
bool MoveApart(int64_t dx, int64_t dy) {
  return std::max(std::llabs(dx), std::llabs(dy)) >= LeastOtherMove;
}

}  // namespace

int64_t ScreenSides::Clamp(int axis, int64_t at, int64_t out) const {
  int64_t to = at + out;
  if (out > 0 && Known[axis][1] && to > At[axis][1]) return std::max(at, At[axis][1]);
  if (out < 0 && Known[axis][0] && to < At[axis][0]) return std::min(at, At[axis][0]);
  return to;
}

void SideLearner::Add(int32_t rx, int32_t ry, int64_t px, int64_t py) {
  const int32_t r[2] = {rx, ry};
  const int64_t p[2] = {px, py};
  for (int a = 0; a < 2; ++a) {
    int64_t& at = Position[a];
    at += p[a];
    for (int side = 0; side < 2; ++side) {
      if (side == 0 ? at < Farthest[a][0] : at > Farthest[a][1]) {
        Farthest[a][side] = at;
        Held[a][side] = false;
      }
    }
    if (p[a] == 0 && r[a] != 0) {
      int side = r[a] > 0 ? 1 : 0;
      if (at == Farthest[a][side]) Held[a][side] = true;
    }
  }
}

ScreenSides SideLearner::Sides() const {
  ScreenSides sides;
  for (int a = 0; a < 2; ++a) {
    for (int side = 0; side < 2; ++side) {
      sides.Known[a][side] = Held[a][side];
      sides.At[a][side] = Farthest[a][side];
    }
  }
  return sides;
}

void Evidence::AddPart(const Evidence& from, const Evidence& to, double times, double pathTimes,
                       int64_t lines) {
  int64_t classes = 0;
  auto count = [times](int64_t* field, int64_t a, int64_t b) {
    const int64_t added = (int64_t)std::llround((double)(b - a) * times);
    *field += added;
    return added;
  };
  auto path = [pathTimes](double* field, double a, double b) { *field += (b - a) * pathTimes; };
  classes += count(&Same, from.Same, to.Same);
  classes += count(&Transfer, from.Transfer, to.Transfer);
  classes += count(&Timing, from.Timing, to.Timing);
  classes += count(&Late, from.Late, to.Late);
  classes += count(&Edge, from.Edge, to.Edge);
  classes += count(&NoCounts, from.NoCounts, to.NoCounts);
  classes += count(&Moved, from.Moved, to.Moved);
  Lines += lines;
  Unpredicted += std::max<int64_t>(0, lines - classes);
  count(&Changed, from.Changed, to.Changed);
  for (int a = 0; a < 2; ++a) {
    count(&AxisPredicted[a], from.AxisPredicted[a], to.AxisPredicted[a]);
    count(&AxisExact[a], from.AxisExact[a], to.AxisExact[a]);
  }
  path(&TransferPath, from.TransferPath, to.TransferPath);
  path(&TimingPath, from.TimingPath, to.TimingPath);
  path(&LatePath, from.LatePath, to.LatePath);
  path(&EdgePath, from.EdgePath, to.EdgePath);
  path(&NoCountsPath, from.NoCountsPath, to.NoCountsPath);
  path(&MovedPath, from.MovedPath, to.MovedPath);
  path(&UnpredictedPath, from.UnpredictedPath, to.UnpredictedPath);
  path(&ChangedPath, from.ChangedPath, to.ChangedPath);
  if (LagSteps.size() < to.LagSteps.size()) LagSteps.resize(to.LagSteps.size());
  for (size_t k = 0; k < to.LagSteps.size(); ++k) {
    count(&LagSteps[k], k < from.LagSteps.size() ? from.LagSteps[k] : 0, to.LagSteps[k]);
  }
}

double Evidence::LagMedianMs() const {
  int64_t total = 0;
  for (int64_t count : LagSteps) total += count;
  if (total == 0) return 0;
  int64_t seen = 0;
  for (size_t step = 0; step < LagSteps.size(); ++step) {
    seen += LagSteps[step];
    if (seen * 2 >= total) return (double)step / LagStepsPerMs;
  }
  return LagMaxMs;
}

ModelRun::ModelRun(std::unique_ptr<TransferModel> model, bool emptyReports)
    : Simulated(std::move(model)),
      Identity(Simulated->Kind() == ModelKind::Identity),
      Linear(Simulated->Kind() != ModelKind::WindowsEpp),
      EmptyReports(emptyReports) {
  Restart();
}

void ModelRun::Restart() {
  for (int a = 0; a < 2; ++a) Q[a] = X[a] = Low[a] = High[a] = Offset[a] = 0;
  Sides = ScreenSides();
  NewOrigin();
}

void ModelRun::NewOrigin() {
  Coasting = false;
  Tied.clear();
  Entry& origin = At(Next);
  origin = Entry();
  origin.T = Now;
  for (int a = 0; a < 2; ++a) {
    origin.Q[a] = origin.Lo[a] = origin.Hi[a] = origin.Span[a][0] = origin.Span[a][1] = Q[a];
    origin.X[a] = X[a];
    origin.Low[a] = Low[a];
    origin.High[a] = High[a];
  }
  if (!Linear) UnheldAt(Next).After = Simulated->Carried();
  First = Next;
  Pending = Matched = ++Next;
  StretchLines = 0;
}

// Inlined: called apart, its stores of the places and the loads of them
// into the line's entry just after it met in memory, and a line cost more.
[[gnu::always_inline]] inline void ModelRun::MovePointer(int32_t px, int32_t py) {
  const int32_t p[2] = {px, py};
  for (int a = 0; a < 2; ++a) {
    X[a] += p[a];
    Low[a] = std::min(Low[a], X[a]);
    High[a] = std::max(High[a], X[a]);
    // Past a side: it was none (a window moved, or the desktop is larger).
    if (Sides.Known[a][0] && X[a] < Sides.At[a][0]) Sides.Known[a][0] = false;
    if (Sides.Known[a][1] && X[a] > Sides.At[a][1]) Sides.Known[a][1] = false;
  }
}

void ModelRun::Coast(int32_t rx, int32_t ry, int32_t px, int32_t py, double durationMs) {
  if (!Coasting) {
    Flush();
    Coasting = true;
  }
  if (!Identity) StepSplit(rx, ry, durationMs);
  Now += durationMs;
  MovePointer(px, py);
}

void ModelRun::Rejoin() {
  // As at a barrier, a new origin, but at the pointer's place on the
  // screen, with the sides and its farthest places as they were.
  for (int a = 0; a < 2; ++a) Q[a] = X[a] - Offset[a];
  NewOrigin();
}

// Inlined: every line is held, and the call cost more than the test.
[[gnu::always_inline]] inline void ModelRun::Hold(Entry* e, const int64_t* from,
                                                  const int64_t* free) const {
  // The sides are the pointer's: the model's place on screen is its place
  // plus the shifts taken.
  const bool sides = Sides.Any();
  e->Held = false;
  for (int a = 0; a < 2; ++a) {
    const int64_t moved =
        sides ? Sides.Clamp(a, from[a] + Offset[a], free[a]) - Offset[a] - from[a] : free[a];
    e->Held = e->Held || moved != free[a];
    e->Span[a][0] = e->Lo[a] = std::min(from[a], from[a] + moved);
    e->Span[a][1] = e->Hi[a] = std::max(from[a], from[a] + moved);
    e->Q[a] = from[a] + moved;
    e->Out[a] = moved;
  }
}

void ModelRun::AddLine(int64_t lineNumber, int32_t rx, int32_t ry, int32_t px, int32_t py,
                       double durationMs, double rawLength, double pointerLength) {
  if (Coasting) Rejoin();
  // (Identity, the common model of a long run, without the call.)
  int32_t parts = 1;
  const Move out = Identity ? Move{rx, ry} : StepSplit(rx, ry, durationMs, &parts);
  const int64_t o[2] = {out.X, out.Y};
  const int32_t r[2] = {rx, ry}, p[2] = {px, py};
  Now += durationMs;
  // The oldest line goes when the ring is full; the one after it stands in
  // for the origin.
  if (Next - First >= (int64_t)RingSize) First = Next - (int64_t)RingSize + 1;
  Entry& e = At(Next);
  for (int a = 0; a < 2; ++a) {
    e.P[a] = p[a];
    e.R[a] = r[a];
  }
  if (!Linear) {
    Unheld& kept = UnheldAt(Next);
    kept.Parts = parts;
    kept.After = Simulated->Carried();
  }
  const int64_t from[2] = {Q[0], Q[1]};
  Hold(&e, from, o);
  if (e.Held) KeepFree(Next, o);
  Q[0] = e.Q[0];
  Q[1] = e.Q[1];
  // After the model's move: a side the pointer goes past on this line
  // still held the model on it.
  MovePointer(px, py);
  for (int a = 0; a < 2; ++a) {
    e.X[a] = X[a];
    e.Low[a] = Low[a];
    e.High[a] = High[a];
  }
  e.T = Now;
  e.Raw = out.X != rx || out.Y != ry;
  e.LineNumber = lineNumber;
  e.RawLength = rawLength;
  e.PointerLength = pointerLength;
  const int64_t reports = ReportsIn(e, durationMs);
  e.Merged = reports >= 2;
  e.Widened = e.Merged && !Identity;
  if (e.Widened) {
    UnheldAt(Next).Reports = (int32_t)std::min<int64_t>(reports, INT32_MAX);
    Widen(&e, reports);
  }
  const int64_t index = Next++;
  if (Identity && RecentMissShare <= RichMissShare) {
    SearchCredit = std::min(MostRichSteps, SearchCredit + RichStepsPerLine);
  } else {
    SearchCredit = std::min(MostSearchSteps, SearchCredit + SearchStepsPerLine);
  }
  // The common line, nothing waiting: judged here, without a call.
  const int64_t x[2] = {X[0] - Offset[0], X[1] - Offset[1]};
  if (Pending == index && InStepAtEnd(index, x)) {
    BookMatch(index, index, x, false);
    ++Pending;
    return;
  }
  JudgeReady(false);
}

// Inlined: asked of nearly every line.
[[gnu::always_inline]] inline bool ModelRun::InStepAtEnd(int64_t i, const int64_t* x) const {
  // The earliest place from the last match on is the line's end, unless
  // the line before (the last match) holds it too: FindMatch would look no
  // further, whatever the lines after it.
  return x[0] == At(i).Q[0] && x[1] == At(i).Q[1] &&
         (Matched == i || (Matched == i - 1 && Matched > First && !Passes(Matched, x, false)));
}

int64_t SplitParts(int32_t rx, int32_t ry, double durationMs, double reportPeriodMs, bool onGrid) {
  if (onGrid || !(durationMs < MostLagMs)) return 1;
  const int64_t most = std::max(std::llabs((int64_t)rx), std::llabs((int64_t)ry));
  return std::max<int64_t>(1, std::min(most, PeriodsIn(durationMs, reportPeriodMs)));
}

int64_t PeriodsIn(double durationMs, double reportPeriodMs) {
  // Truncation is floor for a value at or above 0, and costs no call of the
  // library's floor on every line; anything else goes the long way.
  const double periods = durationMs / reportPeriodMs + 0.5;
  if (periods >= 0 && periods < 9.0e18) return (int64_t)periods;
  return (int64_t)std::floor(periods);
}

Move ModelRun::StepSplit(int32_t rx, int32_t ry, double durationMs, int32_t* parts) {
  // EPP's gain follows each report's own speed, and the carried remainder
  // and segment after a line are those of its reports, so a line that
  // merged reports is stepped as an even split of them: nearer Windows'
  // path than one report holding all the counts, after which the model
  // would part from it for the rest of the run.
  int64_t n = 1;
  if (rx == 0 && ry == 0 && !EmptyReports) {
    n = 0;
  } else if (!Linear) {
    n = SplitParts(rx, ry, durationMs, SplitPeriod(), OnGrid);
  }
  if (parts != nullptr) *parts = (int32_t)std::min<int64_t>(n, INT32_MAX);
  return StepParts(rx, ry, n);
}

Move ModelRun::StepParts(int32_t rx, int32_t ry, int64_t n) {
  if (n == 0) return {0, 0};
  if (n == 1) return Simulated->Step(rx, ry);
  Move out{0, 0};
  for (int64_t k = 0; k < n; ++k) {
    const Move m = Simulated->Step(SplitPart(rx, k, n), SplitPart(ry, k, n));
    out.X += m.X;
    out.Y += m.Y;
  }
  return out;
}

int64_t ModelRun::ReportsIn(const Entry& e, double durationMs) const {
  const int64_t counts = std::llabs((int64_t)e.R[0]) + std::llabs((int64_t)e.R[1]);
  return std::min(counts, PeriodsIn(durationMs, ReportPeriodMs));
}

void ModelRun::Widen(Entry* e, int64_t reports) const {
  // A constant gain moves the pointer by the same whatever the split, but
  // for the carried remainder, which the split moves by up to a pixel (its
  // sign follows each report's). EPP's output for one report is its counts
  // times a gain that grows with the report's speed (the curve is convex).
  // Split in reports, the gain of each lies between that of the counts
  // spread evenly (the slowest split that adds up to them), averaged with
  // the first segment's (the previous report's segment lower), and that of
  // all the counts at once. Off any grid, though, EPP steps the line as
  // the even split of its reports (SplitParts), which leaves it as near
  // Windows' output as a constant gain: a real split that is not quite
  // even moves each report's gain by little at a mouse's few counts a
  // report. The whole range would let a wrong constant, or EPP on a run of
  // a constant gain, explain as many lines as the right one.
  const bool stepped = Linear || !OnGrid;
  double gains[2] = {0, 0};
  if (!stepped) {
    const double ax = std::fabs((double)e->R[0]), ay = std::fabs((double)e->R[1]);
    const double m = std::max(ax, ay) + std::min(ax, ay) / 2.0;
    const double k = Simulated->Settings().K;
    const double slowest = (EppShapeGain(m / (double)reports) + EppShapeGain(1e-9)) / 2.0;
    gains[0] = k * std::min(slowest, EppShapeGain(m));
    gains[1] = k * std::max(slowest, EppShapeGain(m));
  }
  for (int a = 0; a < 2; ++a) {
    // No counts, no movement, whatever the gain (the remainder is below a
    // pixel and keeps its sign); a gain of 1 leaves no remainder to move.
    if (e->R[a] == 0) continue;
    if (Linear && (a == 0 ? Simulated->Settings().X : Simulated->Settings().Y) == 1) continue;
    const int64_t before = e->Q[a] - e->Out[a];
    const double one = stepped ? (double)e->Out[a] : (double)e->R[a] * gains[0];
    const double other = stepped ? (double)e->Out[a] : (double)e->R[a] * gains[1];
    // A pixel each way for the carried remainder, which the split moves.
    e->Lo[a] = std::min(e->Lo[a], before + (int64_t)std::floor(std::min(one, other)) - 1);
    e->Hi[a] = std::max(e->Hi[a], before + (int64_t)std::ceil(std::max(one, other)) + 1);
  }
}

int64_t ModelRun::ConfirmedEnd(int64_t i) {
  // The same for every shift tried at line i, while no line comes in.
  if (Ended.Line == i && Ended.Next == Next) return Ended.End;
  int64_t end = std::min(Next, i + ConfirmLines + 2);
  if (end == i + ConfirmLines + 2) {
    const double last = At(i + ConfirmLines).T;
    while (end < Next && At(end - 1).T - last < MostLagMs) ++end;
  }
  Ended = {i, Next, end};
  return end;
}

bool ModelRun::ReachesSide(int64_t i, int64_t end, const int64_t* shift) {
  // Unheld, a line's places on screen are its places plus the shift: a side
  // holds none of them where all lie inside it, with the shift as it stands
  // or as tried.
  // The lines' own reach is the same for every shift tried at a line: it
  // is looked at once, until the lines change.
  Reach& r = Reached;
  if (r.From != i || r.End != end || r.Holds != Holds) {
    r.From = i;
    r.End = end;
    r.Holds = Holds;
    r.Held = false;
    for (int a = 0; a < 2; ++a) {
      r.Low[a] = INT64_MAX;
      r.High[a] = INT64_MIN;
    }
    for (int64_t k = i; k < end; ++k) {
      const Entry& e = At(k);
      r.Held = r.Held || e.Held;
      for (int a = 0; a < 2; ++a) {
        r.Low[a] = std::min(r.Low[a], e.Lo[a]);
        r.High[a] = std::max(r.High[a], e.Hi[a]);
      }
    }
  }
  if (r.Held) return true;
  const int64_t* low = r.Low;
  const int64_t* high = r.High;
  for (int a = 0; a < 2; ++a) {
    if (low[a] > high[a]) continue;
    const int64_t least = std::min(Offset[a], shift[a]), most = std::max(Offset[a], shift[a]);
    if (Sides.Known[a][0] && low[a] + least <= Sides.At[a][0]) return true;
    if (Sides.Known[a][1] && high[a] + most >= Sides.At[a][1]) return true;
  }
  return false;
}

void ModelRun::KeepFree(int64_t j, const int64_t* free) {
  Unheld& kept = UnheldAt(j);
  for (int a = 0; a < 2; ++a)
    kept.Free[a] = (int32_t)std::clamp<int64_t>(free[a], INT32_MIN, INT32_MAX);
}

void ModelRun::HoldBySides(int64_t i, int64_t end) {
  // A shift moves the model's place on screen, and with it where a side
  // holds it: the lines already in were held from the place before.
  ++Holds;
  for (int64_t j = i; j < end; ++j) {
    Entry& e = At(j);
    const Unheld& kept = UnheldAt(j);
    const int64_t free[2] = {e.Held ? kept.Free[0] : e.Out[0], e.Held ? kept.Free[1] : e.Out[1]};
    Hold(&e, At(j - 1).Q, free);
    if (e.Held) KeepFree(j, free);
    if (e.Widened) Widen(&e, kept.Reports);
  }
}

// Apart, and rare: the lines after a shifted line held again.
[[gnu::noinline]] void ModelRun::Shifted(const int64_t* before) {
  if (!Sides.Any() || !ReachesSide(Pending + 1, Next, before)) return;
  HoldBySides(Pending + 1, Next);
  Q[0] = At(Next - 1).Q[0];
  Q[1] = At(Next - 1).Q[1];
}

void ModelRun::JudgeReady(bool all) {
  while (Pending < Next) {
    // Half the ring waiting: judged with the lines at hand.
    const bool force = all || Next - Pending >= (int64_t)RingSize / 2;
    // A line that waits for the bound ahead is tried again only once the
    // lines reach past it: no earlier try can end otherwise.
    if (!force && (At(Next - 2).T < ReadyAt || Next <= ReadyLine)) return;
    ReadyAt = 0;
    ReadyLine = 0;
    const int64_t before[2] = {Offset[0], Offset[1]};
    const bool judged = JudgeLine(Pending, force);
    if (Offset[0] != before[0] || Offset[1] != before[1]) [[unlikely]] {
      Shifted(before);
    }
    if (!judged) return;
    ++Pending;
  }
}

// Inlined: the look for a late pointer asks it of every line it passes, and
// the call alone cost more than the test.
[[gnu::always_inline]] inline bool ModelRun::Passes(int64_t j, const int64_t* x,
                                                    bool widened) const {
  const Entry& e = At(j);
  if (widened) return x[0] >= e.Lo[0] && x[0] <= e.Hi[0] && x[1] >= e.Lo[1] && x[1] <= e.Hi[1];
  if (e.Merged) {
    return x[0] >= e.Span[0][0] && x[0] <= e.Span[0][1] && x[1] >= e.Span[1][0] &&
           x[1] <= e.Span[1][1];
  }
  return (x[0] == e.Q[0] && x[1] == e.Q[1]) ||
         (x[0] == e.Q[0] - e.Out[0] && x[1] == e.Q[1] - e.Out[1]);
}

int64_t ModelRun::WindowStart(int64_t i, bool sinceMatch) const {
  // The first line from the last match on (sinceMatch false: from the
  // first kept) that may be within the bound of line i; those before it
  // are all further back (times only grow). A late match leaves Matched
  // far behind: a search, not a walk.
  int64_t low = sinceMatch ? std::max(Matched, First + 1) : First + 1, high = std::min(i, Next - 1);
  const double from = At(i).T - MostLagMs - CatchUpWaitMs;
  if (low >= high || At(low).T >= from) return low;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (At(middle).T < from) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool ModelRun::Near(int64_t i, int64_t j) const {
  // A report lands whole at its line's end: the model stands at a line's
  // place before it until then. Line j's places are within the bound when
  // that moment is: for a line behind, its end; ahead, the end of the line
  // before it.
  // A line that may hold several reports took some in during its catch-up
  // wait, after its time stamp: its places came up to that much later.
  if (j == i || j == i + 1) return true;
  if (j > i) return At(j - 1).T - At(i).T < MostLagMs;
  return At(i).T - At(j).T < MostLagMs + (At(j).Merged ? CatchUpWaitMs : 0);
}

double ModelRun::LagOf(int64_t i, int64_t j) const {
  // The least lag that puts the model there: a merged line's reports may
  // have come in during its catch-up wait.
  if (j < i) return std::max(0.0, At(i).T - At(j).T - (At(j).Merged ? CatchUpWaitMs : 0));
  if (j == i) return 0;
  return At(i).T - At(j - 1).T;
}

ModelRun::Match ModelRun::FindMatch(int64_t i, const int64_t* x, bool all, Scan* scan) const {
  // Within the bound: the earliest line from the last match on whose places
  // hold the pointer's. Between the ends of a line of one report, the
  // pointer was read while a report merged from many moves (as Wine makes
  // them) landed: partial, and timing only once the pointer stands at a
  // report's end again. Only where neither holds, the places a non-linear
  // model may reach over a merged line's splits.
  Match found;
  int64_t widened = -1, partial = -1;
  bool complete = all;
  const int64_t start = WindowStart(i);
  int64_t j = start;
  // A line that waited for the lines ahead is looked for again from where
  // the last look stopped: nothing before it can have changed while it
  // waited (no line was judged, so the last match and the shifts stand).
  if (scan != nullptr && scan->Line == i && scan->From == start && scan->Matched == Matched &&
      scan->X[0] == x[0] && scan->X[1] == x[1]) {
    j = scan->To;
    partial = scan->Partial;
    widened = scan->Widened;
  }
  for (; j < Next; ++j) {
    if (!Near(i, j)) {
      if (j > i + 1) {
        complete = true;
        break;
      }
      continue;
    }
    const Entry& m = At(j);
    if (!Within(m, x)) continue;
    if (Passes(j, x, false)) {
      found.Line = j;
      found.Sure = true;
      return found;
    }
    if (partial < 0) {
      if (!m.Widened) {
        partial = j;
      } else if (widened < 0) {
        widened = j;
      }
    }
  }
  if (!complete) {
    found.Wait = true;
    if (scan != nullptr) {
      scan->Line = i;
      scan->From = start;
      scan->Matched = Matched;
      scan->X[0] = x[0];
      scan->X[1] = x[1];
      scan->To = Next;
      scan->Partial = partial;
      scan->Widened = widened;
    }
  } else if (partial >= 0 || widened >= 0) {
    found.Line = partial >= 0 ? partial : widened;
    found.Partial = partial >= 0;
  }
  return found;
}

int64_t ModelRun::SureMatch(int64_t i, const int64_t* x, bool all) const {
  for (int64_t j = WindowStart(i); j < Next; ++j) {
    if (!Near(i, j)) {
      if (j > i + 1) return NoSureMatch;
      continue;
    }
    if (Within(At(j), x) && Passes(j, x, false)) return j;
  }
  return all ? NoSureMatch : WaitAhead;
}

bool ModelRun::JudgeLine(int64_t i, bool all) {
  const Entry& e = At(i);
  const int64_t x[2] = {e.X[0] - Offset[0], e.X[1] - Offset[1]};
  if (Matched <= First) Matched = First + 1;
  // A line that waited behind one judged only now, and stands at its own
  // end in step: as when it came with nothing waiting.
  if (InStepAtEnd(i, x)) {
    BookMatch(i, i, x, false);
    return true;
  }
  // On the path within the bound. A place the model left, though, may be
  // a side's hold instead: that is looked for first.
  const Match match = FindMatch(i, x, all, &Waiting);
  if (match.Wait) {
    ReadyAt = e.T + MostLagMs;
    return false;
  }
  const bool behind = match.Line >= 0 && match.Line <= i && (x[0] != e.Q[0] || x[1] != e.Q[1]);
  if (match.Sure && !behind) {
    BookMatch(i, match.Line, x, false);
    return true;
  }

  // Held at a side the sides did not know: the pointer stood still at the
  // farthest it had been, short of the model, while the counts pushed on,
  // and the next time it moves on that axis it goes back, never further
  // (a late pointer catches up). A desktop of monitors of several sizes is
  // no rectangle, so a side may hold it once and not again.
  // It goes back by the counts, though: they turned back by the line it
  // did. Back while they still push on, a late pointer stood still and
  // another device moved it.
  bool edge = false;
  int64_t at[2] = {x[0], x[1]};
  for (int a = 0; a < 2; ++a) {
    const bool pushed = e.R[a] > 0 ? x[a] < e.Q[a] : e.R[a] < 0 && x[a] > e.Q[a];
    if (!pushed || e.P[a] != 0 || e.X[a] != (e.R[a] > 0 ? e.High[a] : e.Low[a])) continue;
    bool kept = true, seen = all, turned = false;
    for (int64_t k = i + 1; k < Next; ++k) {
      const Entry& later = At(k);
      turned = turned || (e.R[a] > 0 ? later.R[a] < 0 : later.R[a] > 0);
      if (later.X[a] != e.X[a]) {
        kept = turned && (e.R[a] > 0 ? later.X[a] < e.X[a] : later.X[a] > e.X[a]);
        seen = true;
        break;
      }
    }
    if (kept && !seen) return false;
    if (kept) {
      Offset[a] += x[a] - e.Q[a];
      at[a] = e.Q[a];
      edge = true;
    }
  }
  if (edge) {
    // The other axis is judged as it stands.
    const int64_t before[2] = {Offset[0], Offset[1]};
    ShiftToNearest(i, at, true);
    Book(e, before[0] == Offset[0] && before[1] == Offset[1] ? Edge : Unpredicted, 0);
    return true;
  }

  if (match.Sure) {
    BookMatch(i, match.Line, x, false);
    return true;
  }
  if (e.R[0] == 0 && e.R[1] == 0 && (e.P[0] != 0 || e.P[1] != 0)) {
    // Moved with no counts, and the lines after back on the path with no
    // shift: the pointer was read ahead of the counts, further than the
    // bound (a busy computer held the program up between reading the
    // counts and the pointer, while moves came in), or at a place a merged
    // line's reports passed as they turned, which its ends do not show.
    // Another device's move would have left the lines after off the path.
    const Excursion back = BackOnPath(i, all);
    if (back == Excursion::Wait) return false;
    if (back == Excursion::Back) {
      Book(e, Partial, 0);
      return true;
    }
    // Moved with no counts and off every report's ends: something else
    // moved the pointer, and the model's path moves with it. By the line's
    // movement when that puts it back on the path; the line may also show
    // a late report landing, though, and then by what is left over.
    // Whichever of the places the lines after follow best, the line's own
    // movement first.
    const int64_t moved[2] = {x[0] - e.P[0], x[1] - e.P[1]};
    Place own;
    own.Line = SureMatch(i, moved, true);
    own.To[0] = moved[0];
    own.To[1] = moved[1];
    Choice choice;
    if (!ChoosePlace(i, x, true, all, own.Line >= 0 ? &own : nullptr, &choice)) return false;
    ShiftTo(i, x, choice, false);
    Book(e, NoCounts, 0);
    return true;
  }

  // Off the path since another device's move, at a place it may have left
  // the pointer at as well: the move's, not the transfer's. Unless the
  // line's own pointer movement is a move's away from the model's: a move
  // of its own, looked for first (on a fast stroke one of the last move's
  // places fits it too, further along the path, and would hide it).
  const bool tied = match.Line < 0 && !Tied.empty() && i <= TiedUntil;
  const bool ownMove = MovedOnItsOwn(e);
  if (tied && !ownMove) {
    const Tie tie = TakeTied(i, all);
    if (tie != Tie::None) return tie == Tie::Taken;
  }

  // Later than the bound, at a steady lag: the nearest such place behind.
  // Its lag is since the model came there: at the line's end for its own
  // place, at the line before's for the place it left.
  for (int64_t j = std::min(i, Next - 1); j >= Matched; --j) {
    if (e.T - At(j).T >= MostLateMs) break;
    if (e.T - At(j).T < MostLagMs || !Passes(j, x, false)) continue;
    const bool atEnd = x[0] == At(j).Q[0] && x[1] == At(j).Q[1];
    const double lag = e.T - At(atEnd || j - 1 <= First ? j : j - 1).T;
    Matched = j;
    for (int a = 0; a < 2; ++a) {
      ++Seen.AxisPredicted[a];
      if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
    }
    Book(e, Late, lag);
    return true;
  }

  // Between a line's ends where no report's end is near: partial, or for a
  // non-linear model the places a merged line's splits may reach. Unless
  // the lines after follow another place further: another device moved
  // the pointer off the path, on a line with counts.
  // Another device's move lands amid lines on the path: after a line off
  // it, the nearest place serves (a run no model predicts is line after
  // line off it).
  const bool search = SearchCredit > 0 && !LastOff;
  Choice choice;
  if (match.Line >= 0) {
    if (!search || !match.Partial) {
      BookMatch(i, match.Line, x, match.Partial);
      return true;
    }
    Place stay;
    stay.Line = match.Line;
    stay.To[0] = x[0];
    stay.To[1] = x[1];
    if (!ChoosePlace(i, x, true, all, &stay, &choice)) return false;
    if (choice.First) {
      BookMatch(i, match.Line, x, match.Partial);
      return true;
    }
  }
  if (e.R[0] == 0 && e.R[1] == 0) {
    // Neither counts nor movement: nothing to predict.
    Book(e, NoCounts, 0);
    return true;
  }
  // A line that may hold several reports, merged from moves that went
  // further than their sum (a flood under Wine), read in between: off the
  // path for a few lines, and back at a place of it with no shift. Partial.
  if (e.Merged) {
    const Excursion back = BackOnPath(i, all);
    if (back == Excursion::Wait) return false;
    if (back == Excursion::Back) {
      for (int a = 0; a < 2; ++a) ++Seen.AxisPredicted[a];
      Book(e, Partial, 0);
      return true;
    }
  }
  // Off the path: the model goes on from the place the lines after follow.
  // When they all follow it, and it is more than a transfer's stray pixel
  // away, another device moved the pointer while the mouse moved.
  if (match.Line < 0 && !ChoosePlace(i, x, search, all, nullptr, &choice, ownMove && Identity)) {
    return false;
  }
  // No move of its own where the line moved by one: the last move's
  // places after all.
  if (tied && ownMove && !OtherMove(x, choice)) {
    const Tie tie = TakeTied(i, all);
    if (tie != Tie::None) return tie == Tie::Taken;
  }
  ShiftTo(i, x, choice, true);
  const bool moved = OtherMove(x, choice);
  if (moved) KeepTied(i, choice);
  Book(e, moved ? Moved : Unpredicted, 0);
  return true;
}

ModelRun::Excursion ModelRun::BackOnPath(int64_t i, bool all) const {
  for (int64_t k = i + 1; k <= i + MostExcursionLines; ++k) {
    if (k >= Next) return all ? Excursion::Off : Excursion::Wait;
    const Entry& after = At(k);
    const int64_t next[2] = {after.X[0] - Offset[0], after.X[1] - Offset[1]};
    const int64_t back = SureMatch(k, next, all);
    if (back == WaitAhead) return Excursion::Wait;
    if (back >= 0) return Excursion::Back;
  }
  return Excursion::Off;
}

bool ModelRun::ChoosePlace(int64_t i, const int64_t* x, bool confirm, bool all, const Place* first,
                           Choice* choice, bool preferMove) {
  // The places of the lines within the bound from the last match on: a
  // line of one report has its two ends; a merged one every place between
  // them (the nearest of them). The nearest (the fewest pixels, then the
  // earliest) is taken, or with confirm the one the most of the lines after
  // follow, the nearest of those; `first` before all others.
  // Not before the lines after are there: each try would be lost.
  if (confirm && !all && Next <= i + ConfirmLines) {
    ReadyLine = i + ConfirmLines;
    return false;
  }
  Places.clear();
  Tried.clear();
  if (first != nullptr) Places.push_back(*first);
  // Without a search only the nearest is kept.
  Place nearest;
  nearest.Line = -1;
  // Identity's search looks over the whole bound, before the last match
  // too: where the lines since the last move followed places along the
  // stroke alike, the one taken may have put the pointer further along the
  // path than it was, and this move's place lies before that match.
  for (int64_t j = WindowStart(i, !(Identity && confirm)); j < Next; ++j) {
    if (!Near(i, j)) {
      if (j > i + 1) break;
      continue;
    }
    const Entry& m = At(j);
    for (int a = 0; a < 2; ++a) {
      choice->AxisOnPath[a] = choice->AxisOnPath[a] || (x[a] >= m.Lo[a] && x[a] <= m.Hi[a]);
    }
    for (int end = 0; end < (m.Merged ? 1 : 2); ++end) {
      Place place;
      place.Line = j;
      for (int a = 0; a < 2; ++a) {
        place.To[a] = m.Merged   ? std::clamp(x[a], m.Span[a][0], m.Span[a][1])
                      : end == 0 ? m.Q[a] - m.Out[a]
                                 : m.Q[a];
        place.Distance += std::llabs(x[a] - place.To[a]);
      }
      if (confirm) {
        Places.push_back(place);
        if (Identity && m.Merged) AddMergedPlaces(j, x, place);
      } else if (nearest.Line < 0 || place.Distance < nearest.Distance) {
        nearest = place;
      }
    }
  }
  if (!confirm && nearest.Line >= 0) Places.push_back(nearest);
  if (Places.empty()) {
    choice->At.Line = -1;
    choice->At.To[0] = x[0];
    choice->At.To[1] = x[1];
    return true;
  }
  size_t best = 0;
  if (confirm) {
    // The nearest first, the earliest first among places as near (an
    // insertion sort: stable, and the places are a few dozen at most, a few
    // hundred where identity tries every place of its merged lines).
    for (size_t k = (first != nullptr ? 2 : 1); k < Places.size(); ++k) {
      const Place place = Places[k];
      size_t at = k;
      while (at > (first != nullptr ? 1u : 0u) && Places[at - 1].Distance > place.Distance) {
        Places[at] = Places[at - 1];
        --at;
      }
      Places[at] = place;
    }
    // Where as many follow, the lag the lines after keep is the nearest to
    // the lag of the lines before: a move of another device does not change
    // how late the pointer is, and a place a report further on or back
    // would.
    // A line's end and the next line's start are one place at one time:
    // the lines after follow it alike, so it is looked at once. The credit
    // is still paid as if it were looked at twice, so that the search
    // stops where it always did.
    double bestOff = 0;
    bool bestMove = false;
    int64_t spent = 0;
    for (size_t k = 0; k < Places.size(); ++k) {
      const Place& place = Places[k];
      if (k > 0) {
        const Place& before = Places[k - 1];
        if (place.To[0] == before.To[0] && place.To[1] == before.To[1] &&
            MatchedAt(place.Line, place.To) == MatchedAt(before.Line, before.To)) {
          SearchCredit -= spent;
          continue;
        }
      }
      double lag = 0;
      const int64_t credit = SearchCredit;
      const int64_t n = Confirmed(i, place.Line, place.To, x, all, &lag);
      spent = credit - SearchCredit;
      if (n < 0) return false;
      const double off = n > 0 ? std::fabs(lag / (double)n - RecentLagMs) : 0;
      if (Identity) {
        TiedPlace tried;
        tried.Shift[0] = Offset[0] + x[0] - place.To[0];
        tried.Shift[1] = Offset[1] + x[1] - place.To[1];
        tried.Matched = MatchedAt(place.Line, place.To);
        tried.Followed = n;
        Tried.push_back(tried);
      }
      // A line that moved on its own by a move's size: along a stroke, a
      // place a pixel or two from the pointer is followed as well as the
      // move's own, with the lag a line more or less; the move's goes
      // first, and the lag decides only between places alike in that.
      const bool move = MoveApart(x[0] - place.To[0], x[1] - place.To[1]);
      bool better = n > choice->Followed || (n == choice->Followed && n > 0 && off < bestOff);
      if (preferMove && n == choice->Followed && n > 0 && move != bestMove) better = move;
      if (better) {
        best = k;
        choice->Followed = n;
        bestOff = off;
        bestMove = move;
      }
    }
  }
  choice->At = Places[best];
  choice->First = first != nullptr && best == 0;
  choice->Ahead = std::min(ConfirmLines, Next - 1 - i);
  return true;
}

bool ModelRun::MovedOnItsOwn(const Entry& e) {
  return MoveApart(e.P[0] - e.Out[0], e.P[1] - e.Out[1]);
}

bool ModelRun::OtherMove(const int64_t* x, const Choice& choice) const {
  // At the run's end, every line there is after it must follow.
  const int64_t lines = std::min(OtherMoveLines, choice.Ahead);
  return lines > 0 && choice.Followed >= lines &&
         MoveApart(x[0] - choice.At.To[0], x[1] - choice.At.To[1]);
}

void ModelRun::ShiftTo(int64_t i, const int64_t* x, const Choice& choice, bool countAxes) {
  if (choice.At.Line >= 0) Matched = choice.At.Line;
  Offset[0] += x[0] - choice.At.To[0];
  Offset[1] += x[1] - choice.At.To[1];
  if (countAxes) {
    // An axis alone on the path, or moved as the model says, is still that
    // axis predicted: a scale per axis is chosen by it.
    const Entry& e = At(i);
    for (int a = 0; a < 2; ++a) {
      if (choice.AxisOnPath[a] || e.P[a] == e.Out[a]) {
        ++Seen.AxisPredicted[a];
        if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
      }
    }
  }
}

void ModelRun::ShiftToNearest(int64_t i, const int64_t* x, bool countAxes) {
  Choice choice;
  ChoosePlace(i, x, false, true, nullptr, &choice);
  ShiftTo(i, x, choice, countAxes);
}

void ModelRun::AddMergedPlaces(int64_t j, const int64_t* x, const Place& nearest) {
  // Within a merged line the model passes every place between its ends on
  // each axis, in an order the line does not show: where another device's
  // move left the pointer may be any of them, not only the nearest.
  const Entry& m = At(j);
  const int64_t wide = m.Span[0][1] - m.Span[0][0] + 1, high = m.Span[1][1] - m.Span[1][0] + 1;
  if (wide > MostMergedPlaces || high > MostMergedPlaces || wide * high > MostMergedPlaces) return;
  for (int64_t px = m.Span[0][0]; px <= m.Span[0][1]; ++px) {
    for (int64_t py = m.Span[1][0]; py <= m.Span[1][1]; ++py) {
      if (px == nearest.To[0] && py == nearest.To[1]) continue;
      Place place;
      place.Line = j;
      place.To[0] = px;
      place.To[1] = py;
      place.Distance = std::llabs(x[0] - px) + std::llabs(x[1] - py);
      Places.push_back(place);
    }
  }
}

void ModelRun::KeepTied(int64_t i, const Choice& choice) {
  Tied.clear();
  if (!Identity) return;
  for (const TiedPlace& t : Tried) {
    if (t.Followed <= 0 || t.Followed < choice.Followed) continue;
    if (t.Shift[0] == Offset[0] && t.Shift[1] == Offset[1]) continue;
    bool again = false;
    for (const TiedPlace& kept : Tied) {
      again = again || (kept.Shift[0] == t.Shift[0] && kept.Shift[1] == t.Shift[1]);
    }
    if (!again) Tied.push_back(t);
  }
  TiedUntil = i + TiedLines;
}

ModelRun::Tie ModelRun::TakeTied(int64_t i, bool all) {
  // Each tied place as if the move had left the pointer there: line i at
  // its earliest sure place from where time stood then, and the lines after
  // from it. The one the most of them follow, at least OtherMoveLines, or
  // at least one and all of them up to a line that moved on its own.
  if (!all && Next <= i + ConfirmLines) {
    ReadyLine = i + ConfirmLines;
    return Tie::Wait;
  }
  const Entry& e = At(i);
  const int64_t saved = Matched;
  const int64_t x[2] = {e.X[0] - Offset[0], e.X[1] - Offset[1]};
  size_t best = Tied.size();
  int64_t bestFollowed = -1, bestLine = -1;
  int64_t bestAt[2] = {0, 0};
  for (size_t k = 0; k < Tied.size(); ++k) {
    const TiedPlace& t = Tied[k];
    const int64_t at[2] = {e.X[0] - t.Shift[0], e.X[1] - t.Shift[1]};
    Matched = std::max(t.Matched, First + 1);
    const int64_t found = SureMatch(i, at, all);
    if (found == WaitAhead) {
      Matched = saved;
      ReadyAt = e.T + MostLagMs;
      return Tie::Wait;
    }
    if (found < 0) continue;
    // Confirmed shifts the lines after by Offset + x - at: t's shift.
    double lags = 0;
    int64_t followed = Confirmed(i, found, at, x, all, &lags);
    if (followed < 0) {
      Matched = saved;
      return Tie::Wait;
    }
    // Up to a line that moved on its own: another move ends them there,
    // and every line before it followed (none, where it is the next: line
    // i itself is on the tied place, and the move is judged from there).
    const int64_t stop = i + 1 + followed;
    if (followed < OtherMoveLines && stop < Next && MovedOnItsOwn(At(stop))) {
      followed = OtherMoveLines;
    }
    if (followed > bestFollowed) {
      best = k;
      bestFollowed = followed;
      bestLine = found;
      bestAt[0] = at[0];
      bestAt[1] = at[1];
    }
  }
  Matched = saved;
  if (best == Tied.size() || bestFollowed < std::min(OtherMoveLines, Next - 1 - i)) {
    return Tie::None;
  }
  // The place left is tied now: the lines after may show it was right.
  TiedPlace left;
  left.Shift[0] = Offset[0];
  left.Shift[1] = Offset[1];
  left.Matched = Matched;
  Offset[0] = Tied[best].Shift[0];
  Offset[1] = Tied[best].Shift[1];
  Tied[best] = left;
  BookMatch(i, bestLine, bestAt, false);
  return Tie::Taken;
}

[[gnu::noinline]] bool ModelRun::HoldShifted(int64_t i, const int64_t* shift) {
  // Near a side, the lines after are held from the shifted place, as they
  // will be once the shift is taken: those judged here, and those within
  // the bound ahead of the last of them. Most tries are far from any side,
  // held by none either way: left as they are.
  const int64_t end = ConfirmedEnd(i);
  if (!ReachesSide(i + 1, end, shift)) return false;
  Unshifted.clear();
  for (int64_t k = i + 1; k < end; ++k) Unshifted.push_back(At(k));
  const int64_t offset[2] = {Offset[0], Offset[1]};
  Offset[0] = shift[0];
  Offset[1] = shift[1];
  HoldBySides(i + 1, end);
  Offset[0] = offset[0];
  Offset[1] = offset[1];
  return true;
}

int64_t ModelRun::Confirmed(int64_t i, int64_t j, const int64_t* to, const int64_t* x, bool all,
                            double* lagSum) {
  // As if line i were booked at `to` and the lines after judged from
  // there, each at its earliest sure place; Matched is put back after.
  const int64_t shift[2] = {Offset[0] + x[0] - to[0], Offset[1] + x[1] - to[1]};
  const bool hold =
      Sides.Any() && (shift[0] != Offset[0] || shift[1] != Offset[1]) && HoldShifted(i, shift);
  const int64_t saved = Matched;
  Matched = MatchedAt(j, to);
  int64_t n = 0;
  for (int64_t k = i + 1; k <= i + ConfirmLines; ++k) {
    if (k >= Next) {
      if (!all) n = -1;
      break;
    }
    const Entry& after = At(k);
    const int64_t at[2] = {after.X[0] - shift[0], after.X[1] - shift[1]};
    const int64_t found = SureMatch(k, at, all);
    --SearchCredit;
    if (found == WaitAhead) {
      // Tried again once the lines reach past the bound ahead of it.
      ReadyAt = after.T + MostLagMs;
      n = -1;
      break;
    }
    if (found < 0) break;
    *lagSum += LagOf(k, found);
    Matched = MatchedAt(found, at);
    ++n;
  }
  Matched = saved;
  // Only a try: the lines held from the tried shift go back as they were,
  // since another place, with another shift or none, may still be taken.
  if (hold) {
    for (size_t k = 0; k < Unshifted.size(); ++k) At(i + 1 + (int64_t)k) = Unshifted[k];
  }
  return n;
}

int64_t ModelRun::MatchedAt(int64_t j, const int64_t* x) const {
  // At a line's end, the next line's start is the same place at the same
  // time: time moving forward, the line's own start is behind it now.
  const Entry& m = At(j);
  return !m.Merged && j + 1 < Next && x[0] == m.Q[0] && x[1] == m.Q[1] ? j + 1 : j;
}

void ModelRun::BookMatch(int64_t i, int64_t j, const int64_t* x, bool partial) {
  const Entry& e = At(i);
  const Entry& m = At(j);
  Matched = MatchedAt(j, x);
  for (int a = 0; a < 2; ++a) {
    ++Seen.AxisPredicted[a];
    if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
  }
  if (!partial) RecentLagMs += (LagOf(i, j) - RecentLagMs) / RecentLagLines;
  if (x[0] == e.Q[0] && x[1] == e.Q[1]) {
    const bool moved = e.P[0] != e.Out[0] || e.P[1] != e.Out[1];
    Book(e, e.Held ? Edge : moved ? Timing : e.Raw ? Transfer : Same, 0);
    return;
  }
  // Beyond one report's places, within those of the reports a line may
  // merge: the model's remainder is lost there, and found again at the
  // pointer's place.
  // A model that is not linear finds its remainder there instead: shifted
  // alone, its remainder would still be the one the even split left, and
  // the next pixel it crosses would be a line off Windows' again.
  bool merged = false;
  for (int a = 0; a < 2; ++a) {
    const int64_t inside = std::clamp(x[a], m.Span[a][0], m.Span[a][1]);
    if (inside != x[a]) {
      const bool atEnd = inside == m.Q[a];
      if (!FindRemainder(atEnd ? j : j - 1, a, x[a] - inside)) Offset[a] += x[a] - inside;
      merged = true;
    }
  }
  if (merged) {
    Book(e, Transfer, 0);
  } else {
    Book(e, partial ? Partial : Timing, std::fabs(LagOf(i, j)));
  }
}

bool ModelRun::FindRemainder(int64_t k, int a, int64_t d) {
  if (Linear || k <= First || d == 0) return false;
  // Its remainder's sign is the way the model moved on that axis; with no
  // remainder, the line's counts say it.
  Unheld& kept = UnheldAt(k);
  const int64_t r = kept.After.Remainder[a], counts = At(k).R[a];
  const int64_t way = r != 0 ? (r > 0 ? 1 : -1) : counts > 0 ? 1 : counts < 0 ? -1 : 0;
  if (way == 0) return false;
  // Further along the way: just past the pixel's edge; short of it: just
  // before the edge it had not reached.
  const int64_t one = 65536;
  kept.After.Remainder[a] = (int32_t)((d > 0) == (way > 0) ? 0 : way * (one - 1));
  // The lines after, stepped again from there (each left as a line no side
  // holds yet), and all of them held again from the place found.
  Simulated->Carry(kept.After);
  for (int64_t j = k; j < Next; ++j) {
    Entry& e = At(j);
    Unheld& line = UnheldAt(j);
    int64_t free[2] = {e.Held ? line.Free[0] : e.Out[0], e.Held ? line.Free[1] : e.Out[1]};
    if (j == k) {
      free[a] += d;
    } else {
      const Move out = StepParts(e.R[0], e.R[1], line.Parts);
      line.After = Simulated->Carried();
      free[0] = out.X;
      free[1] = out.Y;
    }
    e.Held = false;
    e.Out[0] = free[0];
    e.Out[1] = free[1];
    e.Raw = free[0] != e.R[0] || free[1] != e.R[1];
  }
  HoldBySides(k, Next);
  Q[0] = At(Next - 1).Q[0];
  Q[1] = At(Next - 1).Q[1];
  return true;
}

void ModelRun::Book(const Entry& e, int kind, double lag) {
  if (kind == Partial) {
    if (Open.Lines++ == 0) Open.FirstLine = e.LineNumber;
    Open.RawPath += e.RawLength;
    if (e.Raw) {
      ++Open.Changed;
      Open.ChangedPath += e.RawLength;
    }
    if (Open.Lags.size() < MostOpenLags) Open.Lags.push_back(lag);
    return;
  }
  // A line on the path closes what was open as timing; one the model does
  // not predict, as not predicted. Another device's move says nothing.
  if (kind != NoCounts && kind != Moved) CloseOpen(kind != Unpredicted);
  LastOff = kind == Unpredicted || kind == Moved;
  RecentMissShare += ((LastOff ? 1.0 : 0.0) - RecentMissShare) / RecentMissLines;
  ++Seen.Lines;
  if (e.Raw && kind != Unpredicted && kind != NoCounts && kind != Moved) {
    ++Seen.Changed;
    Seen.ChangedPath += e.RawLength;
  }
  if (kind == Timing || kind == Late) {
    if (StretchLines++ == 0) StretchFirstLine = e.LineNumber;
    if (StretchLines > Seen.LongestStretch) {
      Seen.LongestStretch = StretchLines;
      Seen.LongestStretchFirstLine = StretchFirstLine;
    }
  } else {
    StretchLines = 0;
  }
  switch (kind) {
    case Same:
      ++Seen.Same;
      break;
    case Transfer:
      ++Seen.Transfer;
      Seen.TransferPath += e.RawLength;
      break;
    case Timing:
      ++Seen.Timing;
      Seen.TimingPath += e.RawLength;
      AddLag(lag);
      break;
    case Late:
      ++Seen.Late;
      Seen.LatePath += e.RawLength;
      Seen.LateMaxMs = std::max(Seen.LateMaxMs, lag);
      break;
    case Edge:
      ++Seen.Edge;
      Seen.EdgePath += e.RawLength;
      break;
    case NoCounts:
      ++Seen.NoCounts;
      Seen.NoCountsPath += e.PointerLength;
      break;
    case Moved:
      ++Seen.Moved;
      Seen.MovedPath += e.RawLength;
      break;
    default:
      ++Seen.Unpredicted;
      Seen.UnpredictedPath += e.RawLength;
      break;
  }
}

void ModelRun::AddLag(double lag) {
  if (Seen.LagSteps.empty()) Seen.LagSteps.resize(LagStepCount);
  ++Seen.LagSteps[std::min(LagStepCount - 1, (size_t)(lag * LagStepsPerMs))];
  Seen.LagMaxMs = std::max(Seen.LagMaxMs, lag);
}

void ModelRun::CloseOpen(bool timing) {
  if (Open.Lines == 0) return;
  Seen.Lines += Open.Lines;
  if (timing) {
    Seen.Timing += Open.Lines;
    Seen.TimingPath += Open.RawPath;
    Seen.Changed += Open.Changed;
    Seen.ChangedPath += Open.ChangedPath;
    for (double lag : Open.Lags) AddLag(lag);
    if (StretchLines == 0) StretchFirstLine = Open.FirstLine;
    StretchLines += Open.Lines;
    if (StretchLines > Seen.LongestStretch) {
      Seen.LongestStretch = StretchLines;
      Seen.LongestStretchFirstLine = StretchFirstLine;
    }
  } else {
    Seen.Unpredicted += Open.Lines;
    Seen.UnpredictedPath += Open.RawPath;
    StretchLines = 0;
  }
  Open = Stretch();
}

void ModelRun::Barrier() {
  Flush();
  Restart();
}

void ModelRun::Flush() {
  JudgeReady(true);
  // The last line cut off by the end between a report's ends: it had no
  // time to land. More lines never came back to a report's end.
  CloseOpen(Open.Lines <= 1);
}
