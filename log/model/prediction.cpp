#include "model/prediction.h"

#include <algorithm>
#include <cmath>

namespace {

// Kinds of line, as Evidence counts them.
enum LineKind { Same, Transfer, Timing, Edge, NoCounts, Unpredicted };

const int LagStepsPerMs = 64;
const size_t LagStepCount = 64 * LagStepsPerMs;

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

ModelRun::ModelRun(std::unique_ptr<TransferModel> model)
    : Simulated(std::move(model)), Identity(Simulated->Kind() == ModelKind::Identity) {
  Restart();
}

void ModelRun::Restart() {
  for (int a = 0; a < 2; ++a) Q[a] = X[a] = Low[a] = High[a] = 0;
  Sides = ScreenSides();
  Entry& origin = At(Next);
  origin = Entry();
  origin.T = Now;
  First = Next;
  Pending = ++Next;
}

void ModelRun::AddLine(int64_t lineNumber, int32_t rx, int32_t ry, int32_t px, int32_t py,
                       double durationMs, double rawLength, double pointerLength) {
  // (Identity, the common model of a long run, without the call.)
  const Move out = Identity ? Move{rx, ry} : Simulated->Step(rx, ry);
  const int64_t o[2] = {out.X, out.Y}, p[2] = {px, py};
  Now += durationMs;
  int64_t moved[2] = {o[0], o[1]};
  bool held = false;
  const bool sides = Sides.Any();
  for (int a = 0; a < 2; ++a) {
    if (sides) {
      int64_t q = Sides.Clamp(a, Q[a], o[a]);
      moved[a] = q - Q[a];
      held = held || moved[a] != o[a];
    }
    Q[a] += moved[a];
    X[a] += p[a];
  }
  const bool raw = out.X != rx || out.Y != ry;
  Entry& e = At(Next++);
  if (Next - First > (int64_t)RingSize) First = Next - (int64_t)RingSize;
  e.T = Now;
  e.Q[0] = Q[0];
  e.Q[1] = Q[1];
  e.X[0] = X[0];
  e.X[1] = X[1];
  // In step with nothing waiting, no side near: the common line, judged at
  // once; the lines after it look back only at its time and places.
  if (Pending == Next - 1 && X[0] == Q[0] && X[1] == Q[1] && p[0] == moved[0] && p[1] == moved[1] &&
      !sides) {
    ++Pending;
    ++Seen.Lines;
    ++Seen.AxisPredicted[0];
    ++Seen.AxisPredicted[1];
    ++Seen.AxisExact[0];
    ++Seen.AxisExact[1];
    if (Open.Lines != 0) CloseStretch(true);
    if (raw) {
      ++Seen.Transfer;
      Seen.TransferPath += rawLength;
      ++Seen.Changed;
      Seen.ChangedPath += rawLength;
    } else {
      ++Seen.Same;
    }
    // The places it reached still count for the sides it may show later.
    for (int a = 0; a < 2; ++a) {
      Low[a] = std::min(Low[a], X[a]);
      High[a] = std::max(High[a], X[a]);
    }
    return;
  }
  e.R[0] = rx;
  e.R[1] = ry;
  e.P[0] = px;
  e.P[1] = py;
  e.Out[0] = moved[0];
  e.Out[1] = moved[1];
  e.Raw = raw;
  e.Held = held;
  e.LineNumber = lineNumber;
  e.RawLength = rawLength;
  e.PointerLength = pointerLength;
  for (int a = 0; a < 2; ++a) {
    e.Low[a] = Low[a] = std::min(Low[a], X[a]);
    e.High[a] = High[a] = std::max(High[a], X[a]);
    // Past a side: it was none (a window moved, or the desktop is larger).
    if (Sides.Known[a][0] && X[a] < Sides.At[a][0]) Sides.Known[a][0] = false;
    if (Sides.Known[a][1] && X[a] > Sides.At[a][1]) Sides.Known[a][1] = false;
  }
  JudgeReady(false);
}

void ModelRun::JudgeReady(bool all) {
  while (Pending < Next) {
    const Entry& e = At(Pending);
    const bool inStep = e.X[0] == e.Q[0] && e.X[1] == e.Q[1];
    // Past the bound ahead (the line after it seen too) and past the longest
    // short excursion, or the ring full.
    const bool ready = all || inStep || Next - Pending >= (int64_t)RingSize / 2 ||
                       (Next - 2 > Pending && At(Next - 2).T - e.T >= MostLagMs &&
                        Next - Pending > MostExcursionLines);
    // Not yet all the lines ahead: the common late line is judged from the
    // lines behind it all the same.
    if (!ready && !JudgeEarly(Pending)) return;
    if (ready) Judge(Pending);
    ++Pending;
  }
}

// A report lands whole, at one time: a line that shows the model's place
// within a report's span is late (or early) by any time from `least` to
// `most`. Taken as the bound where it lies between them: a pause before a
// line spans seconds and says nothing of the lag.
double ModelRun::Lag(double least, double most) {
  return std::max(least, std::min(most, MostLagMs));
}

double ModelRun::LagOnAxis(int64_t index, int a) {
  const Entry& e = At(index);
  const int64_t x = e.X[a];
  // Whether the model stood at x within the report from `from` to `to`.
  auto crossed = [&](const Entry& from, const Entry& to) {
    return x >= std::min(from.Q[a], to.Q[a]) && x <= std::max(from.Q[a], to.Q[a]);
  };
  double best = -1;
  // Behind: the reports before this line's end, nearest first. A report
  // counts while any of its span lies within the bound: the line's own
  // (shown in part, the rest on the next line) and the next one always do,
  // a report landing whole at one time.
  for (int64_t j = index; j > First; --j) {
    const Entry& to = At(j);
    const Entry& from = At(j - 1);
    if (e.T - to.T >= MostLagMs) break;
    if (!crossed(from, to)) continue;
    best = Lag(e.T - to.T, e.T - from.T);
    break;
  }
  // Ahead: the reports after it.
  for (int64_t j = index + 1; j < Next; ++j) {
    const Entry& from = At(j - 1);
    const Entry& to = At(j);
    if (from.T - e.T >= MostLagMs) break;
    if (!crossed(from, to)) continue;
    double lag = Lag(from.T - e.T, to.T - e.T);
    if (best < 0 || lag < best) best = lag;
    break;
  }
  return best;
}

bool ModelRun::AtSide(int64_t index, int a) {
  const Entry& e = At(index);
  const int64_t d = e.X[a] - e.Q[a];
  // Stood still while the counts pushed on, at the farthest place.
  if (d == 0 || e.P[a] != 0 || (d < 0 ? e.R[a] <= 0 : e.R[a] >= 0)) return false;
  if (e.X[a] != (d < 0 ? e.High[a] : e.Low[a])) return false;
  // Timing gives the offset back, a side keeps it.
  for (int64_t j = index + 1; j < Next; ++j) {
    const Entry& later = At(j);
    if (d < 0 ? later.X[a] > e.X[a] : later.X[a] < e.X[a]) return false;
    if (later.X[a] == later.Q[a]) return false;
  }
  return true;
}

bool ModelRun::OffPath(int64_t index, int a) {
  // Where the model never stood, near this line. (A place it stood at
  // further back in time is a lag beyond the bound.)
  const Entry& e = At(index);
  const int64_t Near = 8;
  const int64_t from = std::max(First, index - Near), to = std::min(Next - 1, index + Near);
  for (int64_t j = from; j < to; ++j) {
    const int64_t q0 = At(j).Q[a], q1 = At(j + 1).Q[a];
    if (e.X[a] >= std::min(q0, q1) && e.X[a] <= std::max(q0, q1)) return false;
  }
  return true;
}

bool ModelRun::ClosedExcursion(int64_t index, const double* lag) {
  const Entry& e = At(index);
  auto inStep = [this](int64_t j) { return At(j).X[0] == At(j).Q[0] && At(j).X[1] == At(j).Q[1]; };
  // In step again on both sides; an excursion of a few lines (looked for no
  // further).
  const int64_t Few = 32;
  int64_t before = index - 1;
  while (before >= std::max(First, index - Few) && !inStep(before)) --before;
  int64_t after = index + 1;
  while (after < std::min(Next, index + Few) && !inStep(after)) ++after;
  if (before < std::max(First, index - Few) || after >= std::min(Next, index + Few)) return false;
  // NOTE: under a flood in the emulated 32-bit Wine (300 moves a line, a
  // line every 2 ms) the pointer was read mid-flood: it left the model's
  // path, against the model's way or beyond where the model went, for up
  // to 5 lines (10 ms), and was back on it to the pixel after. A pointer
  // that only trails or leads (on the path) is held to the bound; a transfer gives
  // nothing back to the pixel that soon but by chance, and a model that
  // predicts such lines outright still wins on lines moved exactly.
  if (after - before - 1 <= MostExcursionLines) {
    int64_t low[2], high[2];
    for (int a = 0; a < 2; ++a) low[a] = high[a] = At(before).Q[a];
    for (int64_t j = before + 1; j <= after; ++j) {
      for (int a = 0; a < 2; ++a) {
        low[a] = std::min(low[a], At(j).Q[a]);
        high[a] = std::max(high[a], At(j).Q[a]);
      }
    }
    for (int64_t j = before + 1; j < after; ++j) {
      const Entry& x = At(j);
      for (int a = 0; a < 2; ++a) {
        // Against the model's movement, or beyond where the model went in
        // the meantime: no lag, behind or ahead, does that.
        if (x.P[a] != 0 && x.Out[a] != 0 && (x.P[a] > 0) != (x.Out[a] > 0)) return true;
        if (x.X[a] < low[a] || x.X[a] > high[a]) return true;
      }
    }
  }
  // Otherwise this line itself off the path, and within the bound or on the
  // next line of one of the in-step sides.
  for (int a = 0; a < 2; ++a) {
    if (lag[a] < 0 && !OffPath(index, a)) return false;
  }
  return index == before + 1 || index == after - 1 || e.T - At(before).T <= MostLagMs ||
         At(after).T - e.T <= MostLagMs;
}

void ModelRun::Shift(int64_t index, int a, int64_t by) {
  for (int64_t j = index; j < Next; ++j) At(j).Q[a] += by;
  Q[a] += by;
}

bool ModelRun::JudgeEarly(int64_t index) {
  // Only a line that shows part of its own report, away from the farthest
  // places (where a side may hold it).
  const Entry& e = At(index);
  const Entry& before = At(index - 1);
  if (e.Held || index - 1 < First) return false;
  for (int a = 0; a < 2; ++a) {
    if (e.X[a] == e.Q[a]) continue;
    if (e.X[a] < std::min(before.Q[a], e.Q[a]) || e.X[a] > std::max(before.Q[a], e.Q[a]) ||
        e.X[a] == e.High[a] || e.X[a] == e.Low[a]) {
      return false;
    }
  }
  for (int a = 0; a < 2; ++a) {
    ++Seen.AxisPredicted[a];
    if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
  }
  Book(e, Timing, Lag(0, e.T - before.T));
  return true;
}

void ModelRun::Judge(int64_t index) {
  Entry& e = At(index);
  const bool moved = e.P[0] != e.Out[0] || e.P[1] != e.Out[1];
  if (e.X[0] == e.Q[0] && e.X[1] == e.Q[1]) {
    for (int a = 0; a < 2; ++a) {
      ++Seen.AxisPredicted[a];
      if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
    }
    Book(e, e.Held ? Edge : moved ? Timing : e.Raw ? Transfer : Same, 0);
    return;
  }
  // A side first: held there, the model goes on from the pointer's place.
  bool edge = false;
  for (int a = 0; a < 2; ++a) {
    if (AtSide(index, a)) {
      Shift(index, a, e.X[a] - e.Q[a]);
      edge = true;
    }
  }
  double lag[2] = {0, 0};
  for (int a = 0; a < 2; ++a) {
    if (e.X[a] != e.Q[a]) lag[a] = LagOnAxis(index, a);
  }
  if ((lag[0] < 0 || lag[1] < 0) && !edge && ClosedExcursion(index, lag)) {
    // Gone off the model's path and back onto it within the bound: a
    // report merged from several moves (as a flood gives) passes its ends
    // on the way, which no place on the path between them shows.
    for (int a = 0; a < 2; ++a) {
      ++Seen.AxisPredicted[a];
      if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
    }
    // (No place on the path: the lag is that of the axis that has one.)
    Book(e, Timing, std::max({0.0, lag[0], lag[1]}));
    return;
  }
  bool predicted = true, shifted = false;
  const bool foreign = e.R[0] == 0 && e.R[1] == 0 && (lag[0] < 0 || lag[1] < 0);
  for (int a = 0; a < 2; ++a) {
    const int64_t off = e.X[a] - e.Q[a];
    // The pointer moved as the model says, from another place: an earlier
    // line that differs left the offset, and the model goes on from here.
    // So does an axis that moved with no counts (no model moves it), and
    // the whole of a line with no counts at all that left the path.
    bool shift = foreign ? off != 0 : lag[a] < 0 && (e.P[a] == e.Out[a] || e.R[a] == 0);
    if (shift) Shift(index, a, off);
    if (!foreign && (lag[a] >= 0 || e.P[a] == e.Out[a])) {
      ++Seen.AxisPredicted[a];
      if (e.P[a] == e.Out[a]) ++Seen.AxisExact[a];
      shifted = shifted || lag[a] < 0;
    } else {
      predicted = false;
    }
  }
  // A shifted model did not come back onto the path: what was open is not
  // timing.
  if (shifted || !predicted) CloseStretch(false);
  if (predicted) {
    Book(e,
         edge || e.Held      ? Edge
         : shifted && !moved ? (e.Raw ? Transfer : Same)
                             : Timing,
         std::max(lag[0], lag[1]));
  } else {
    Book(e, e.R[0] == 0 && e.R[1] == 0 ? NoCounts : Unpredicted, 0);
  }
}

void ModelRun::Book(const Entry& e, int kind, double lag) {
  if (kind == Timing) {
    // Off the model's path: timing only if it comes back onto it, as this
    // line does when it stands on the path.
    if (Open.Lines++ == 0) Open.FirstLine = e.LineNumber;
    Open.RawPath += e.RawLength;
    if (e.Raw) {
      ++Open.Changed;
      Open.ChangedPath += e.RawLength;
    }
    if (Open.Lags.size() < MostOpenLags) Open.Lags.push_back(lag);
    if (e.X[0] == e.Q[0] && e.X[1] == e.Q[1]) CloseStretch(true);
    return;
  }
  // Back on the path (or the line is not predicted): the stretch is judged.
  CloseStretch(kind != Unpredicted && kind != NoCounts);
  ++Seen.Lines;
  if (e.Raw && kind != Unpredicted && kind != NoCounts) {
    ++Seen.Changed;
    Seen.ChangedPath += e.RawLength;
  }
  switch (kind) {
    case Same:
      ++Seen.Same;
      break;
    case Transfer:
      ++Seen.Transfer;
      Seen.TransferPath += e.RawLength;
      break;
    case Edge:
      ++Seen.Edge;
      Seen.EdgePath += e.RawLength;
      break;
    case NoCounts:
      ++Seen.NoCounts;
      Seen.NoCountsPath += e.PointerLength;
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

void ModelRun::CloseStretch(bool timing) {
  if (Open.Lines == 0) return;
  Seen.Lines += Open.Lines;
  if (timing) {
    Seen.Timing += Open.Lines;
    Seen.TimingPath += Open.RawPath;
    Seen.Changed += Open.Changed;
    Seen.ChangedPath += Open.ChangedPath;
    for (double lag : Open.Lags) AddLag(lag);
    if (Open.Lines > Seen.LongestStretch) {
      Seen.LongestStretch = Open.Lines;
      Seen.LongestStretchFirstLine = Open.FirstLine;
    }
  } else {
    // The offset never came back: the model's, not the timing's.
    Seen.Unpredicted += Open.Lines;
    Seen.UnpredictedPath += Open.RawPath;
  }
  Open.Lines = Open.Changed = 0;
  Open.RawPath = Open.ChangedPath = 0;
  Open.Lags.clear();
}

void ModelRun::Barrier() {
  Flush();
  Restart();
}

void ModelRun::Flush() {
  JudgeReady(true);
  // Cut off by the end, the last line's pointer within the bound of the
  // model's path: it had no time to catch up.
  CloseStretch(true);
}
