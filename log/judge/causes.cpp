#include "judge/causes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numbers.h"

namespace {

// A model is named when it explains this share of the judged lines.
const double NamedShare = 0.9;
// Candidate settings: within this of the estimate from the sums (edges and
// timing move the sums a little; a neighbouring setting is further).
const double SpeedAround = 0.15;
const double EppAround = 0.12;
// A scale that is no Windows speed: the estimate on a grid of 1/1000, this
// many steps each way, per axis.
const double ScaleStep = 0.001;
const int ScaleSteps = 20;
// Where the pixels hold, an axis a step off its scale moves far fewer axes
// exactly, and which of the two leaves a few lines more is chance: a step
// of the scan that moves more than this share of the axes more exactly is
// taken though it leaves a few lines more (and one that moves as many
// fewer is not, though it leaves a few lines fewer).
const double ClearlyExactShare = 0.05;
// A half-octave group of raw speed needs this many lines to count as a point
// of the measured curve, and the fastest group must be this much above the
// slowest to be called acceleration rather than a scale with rounding.
const int64_t LinesPerSpeedGroup = 5;
const double AccelerationRise = 1.15;

// When no model predicts the lines to the pixel, the one whose curve agrees
// with the measured pointer / raw within this, relative, at every speed group
// compared is named by shape. Chosen on runs from make_model_fixtures.py's
// hands at 1 kHz, no lag (8 streams; 6 EPP constants of both curves, 4
// Windows speeds; log/README.md has the table). EPP whose arithmetic differs
// a little from the model's stays within 1.38 % of its own constant, and
// nearer it than any other in 47 of 48 runs: each report's quotient rounded
// down, or all in IEEE double (0.53 % at most), the gain waving by 0.5 %
// along the curve (1.02 %), no averaging with the previous segment (1.38 %);
// a Windows speed rounded to the nearest, or down with the remainder dropped
// at a turn, within 1.20 %. Curves that are no model stay 1.80 % or more from
// every constant: EPP's with its third point 8 % higher (1.80 to 4.62 %), a
// straight ramp, a power law, an S-curve (6 % and more). Halfway: 1.6 %.
const double ShapeTolerance = 0.016;
// A group is compared when it has this many lines, and pointer path enough
// that a pixel of rounding per line, added at random (the square root of its
// lines, in pixels), is at most ShapeRounding of it: the carried remainder
// moves pixels between neighbouring lines, and so between groups, which
// swamps the slow groups' few pixels.
const int64_t LinesForShape = 20;
const double ShapeRounding = 0.01;

// Candidates that leave at most this share of the lines more unexplained
// than the fewest are as good as it (see Best).
const double MissedSlack = 0.01;

// Simpler models first: on a tie the first is named.
int Rank(ModelKind kind) { return (int)kind; }

// How a candidate ranks among those as good by their lines unexplained:
// the axes it moved exactly as it says, less the two axes of every line it
// left unexplained.
int64_t ExactLessMissed(const Evidence& e) { return e.Exact() - 2 * e.Missed(); }

// Whether a step of the scale's scan (e) goes before the scale it would
// replace (b): the fewer lines unexplained, then the more axes exact; but
// where the two leave about as many lines (within twice a count's spread,
// the square root of the fewer), clearly more exact axes decide.
bool ScanStepBetter(const Evidence& e, const Evidence& b) {
  const int64_t fewer = std::min(e.Missed(), b.Missed());
  const bool asMany = (double)std::llabs(e.Missed() - b.Missed()) <=
                      2 * std::sqrt((double)std::max<int64_t>(1, fewer));
  const double clearly = ClearlyExactShare * 2.0 * (double)std::max(e.Lines, b.Lines);
  const double lead = (double)(ExactLessMissed(e) - ExactLessMissed(b));
  if (asMany && std::fabs(lead) > clearly) return lead > 0;
  return e.Missed() != b.Missed() ? e.Missed() < b.Missed()
                                  : ExactLessMissed(e) > ExactLessMissed(b);
}

// Pointer path over raw path by speed group, for a transfer no model
// predicts: only the groups with lines enough.
std::vector<std::pair<double, double>> MeasuredCurve(const LineFacts& facts) {
  std::vector<std::pair<double, double>> measured;
  for (int b = 0; b < 64; ++b) {
    const LineFacts::SpeedGroupPaths& group = facts.Groups[b];
    if (group.Lines >= LinesPerSpeedGroup && group.Raw > 0) {
      measured.push_back({std::sqrt(std::ldexp(1.5, b)), group.Pointer / group.Raw});
    }
  }
  return measured;
}

// 1:1 only when identity predicts every judged line, none of them late, and
// no line was left unjudged or unfollowed; none with nothing to judge. A model named by shape did
// not hold to the pixel, so it is never 1:1.
Verdict VerdictOf(const LineFacts& facts, const TransferFound& t, const Evidence& e) {
  if (facts.JudgedLines == 0) return Verdict::None;
  const bool identity = t.Model == ModelKind::Identity && t.Match == MatchKind::Pixel;
  // Lines coasted through were not looked at: no 1:1 for them.
  if (identity && e.Unpredicted == 0 && e.Late == 0 && facts.CutNumberLines == 0 &&
      t.FollowedLines == t.JudgedLines) {
    return Verdict::OneToOne;
  }
  return Verdict::NotOneToOne;
}

// The found model's settings as the transfer states them.
void FillSettings(const ModelSettings& settings, TransferFound* found) {
  TransferFound& t = *found;
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      t.MouseSensitivity = settings.MouseSensitivity;
      t.Multiplier = WindowsPointerSpeed(t.MouseSensitivity);
      t.Tick = SliderTick(t.MouseSensitivity);
      break;
    case ModelKind::Scale:
      t.ScaleX = settings.X;
      t.ScaleY = settings.Y;
      break;
    case ModelKind::WindowsEpp:
      t.EppK = settings.K;
      t.EppGain = t.EppK / 0.8;
      // Every setting that gives this very constant: no line tells them apart.
      for (const EppSetting& s : AllEppSettings()) {
        if (EppGainConstant(s) == t.EppK) t.Settings.push_back(s);
      }
      // The slider's ticks first, the nearest to the default 6th first.
      std::stable_sort(t.Settings.begin(), t.Settings.end(),
                       [](const EppSetting& a, const EppSetting& b) {
                         if ((a.Tick != 0) != (b.Tick != 0)) return a.Tick != 0;
                         return std::abs(a.Tick - 6) < std::abs(b.Tick - 6);
                       });
      t.Windows7 = !t.Settings.empty() && t.Settings[0].Windows7;
      break;
    default:
      break;
  }
}

// The found model's gain against raw speed, as its model computes it.
std::vector<std::pair<double, double>> ModelGains(const TransferFound& t) {
  std::vector<std::pair<double, double>> gains;
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      return {{1, t.Multiplier}, {128, t.Multiplier}};
    case ModelKind::Scale:
      return {{1, (t.ScaleX + t.ScaleY) / 2}, {128, (t.ScaleX + t.ScaleY) / 2}};
    case ModelKind::WindowsEpp:
      // Eight points an octave from half a count to 128 counts a report.
      for (int i = -8; i <= 56; ++i) {
        double m = std::exp2(i / 8.0);
        gains.push_back({m, t.EppK * EppShapeGain(m)});
      }
      return gains;
    case ModelKind::Curve:
      return t.Measured;
    default:
      return gains;
  }
}

// The largest relative difference of a group between the measured curve and
// a model's, whose pointer / raw at a group modelAt gives.
template <typename ModelAt>
double ShapeErrorOf(const std::vector<ShapePoint>& curve, ModelAt modelAt) {
  double error = 0;
  for (const ShapePoint& group : curve) {
    const double difference = std::fabs(group.measured / modelAt(group) - 1);
    if (!(difference <= error)) error = difference;
  }
  return error;
}

}  // namespace

ShapeMatch MatchByShape(const std::vector<ShapePoint>& curve) {
  ShapeMatch best;
  if (curve.empty()) return best;
  // Within the tolerance, the simplest model; of one kind, the nearest.
  auto consider = [&best](ModelKind model, const ModelSettings& settings, double error) {
    if (!(error <= ShapeTolerance)) return;
    const bool better = best.model == ModelKind::Unknown || Rank(model) < Rank(best.model) ||
                        (Rank(model) == Rank(best.model) && error < best.error);
    if (better) best = {model, settings, error};
  };
  consider(ModelKind::Identity, ModelSettings(),
           ShapeErrorOf(curve, [](const ShapePoint&) { return 1.0; }));
  for (int n = 1; n <= 20; ++n) {
    const double multiplier = WindowsPointerSpeed(n);
    if (n == 10) continue;  // identity
    consider(ModelKind::WindowsSpeed, {n, 0, multiplier, multiplier},
             ShapeErrorOf(curve, [multiplier](const ShapePoint&) { return multiplier; }));
  }
  // EPP's shape is tested only where its curve rises: over a flat stretch of
  // it (the slow segment) any constant is merely a scale.
  double shapeLow = curve[0].eppShape, shapeHigh = curve[0].eppShape;
  for (const ShapePoint& group : curve) {
    shapeLow = std::min(shapeLow, group.eppShape);
    shapeHigh = std::max(shapeHigh, group.eppShape);
  }
  if (curve.size() >= 2 && shapeHigh > shapeLow * AccelerationRise) {
    std::vector<double> tried;
    for (const EppSetting& setting : AllEppSettings()) {
      const double k = EppGainConstant(setting);
      if (std::find(tried.begin(), tried.end(), k) != tried.end()) continue;
      tried.push_back(k);
      consider(ModelKind::WindowsEpp, {0, k, 1, 1},
               ShapeErrorOf(curve, [k](const ShapePoint& group) { return k * group.eppShape; }));
    }
  }
  // A steady scale: the one halfway between the lowest and the highest
  // measured, which leaves the least at either end, on the grid of scales.
  double low = curve[0].measured, high = curve[0].measured;
  for (const ShapePoint& group : curve) {
    low = std::min(low, group.measured);
    high = std::max(high, group.measured);
  }
  const double scale = std::round((low + high) / 2 / ScaleStep) * ScaleStep;
  if (scale > 0) {
    consider(ModelKind::Scale, {0, 0, scale, scale},
             ShapeErrorOf(curve, [scale](const ShapePoint&) { return scale; }));
  }
  return best;
}

bool IsTransferFault(CauseKind kind) {
  return kind != CauseKind::Timing && kind != CauseKind::Edge && kind != CauseKind::NoCounts &&
         kind != CauseKind::OtherMove;
}

CauseReader::CauseReader() : Keeping(std::make_unique<KeptLines>()) {}
CauseReader::CauseReader(bool sample) : CauseReader() { MaySample = sample; }
CauseReader::~CauseReader() = default;
CauseReader::CauseReader(CauseReader&&) = default;
CauseReader& CauseReader::operator=(CauseReader&&) = default;

double CauseReader::Duration(int32_t intervalRate) const {
  // A line with no interval of its own is taken to last a typical one.
  return 1000.0 / (intervalRate > 0 ? (double)intervalRate : MedianRateHz);
}

void CauseReader::AddLine(const ReportLine& line, double rawLength, double pointerLength) {
  const int32_t rx = line.RawX.Value, ry = line.RawY.Value;
  const int32_t px = line.PointerX.Value, py = line.PointerY.Value;
  if (Keeping) {
    Kept k;
    k.LineNumber = line.LineNumber;
    k.R[0] = rx;
    k.R[1] = ry;
    k.P[0] = px;
    k.P[1] = py;
    k.RateHz = IntervalRate(line);
    k.RawLength = rawLength;
    k.PointerLength = pointerLength;
    Keeping->Lines.push_back(k);
    if (Keeping->Lines.size() >= BufferLines) {
      if (!Decide() && MaySample) {
        // What the kept lines found is the base the sample adds to.
        Sample.On = true;
        for (Candidate& c : Runs) c.BlockFrom = c.Run->Found();
      }
    }
    return;
  }
  const double duration = Duration(IntervalRate(line));
  if (Sample.On &&
      !FollowInSample(rx, ry, px, py, duration, rx == 0 && ry == 0 ? pointerLength : rawLength)) {
    return;
  }
  for (Candidate& c : Runs) {
    c.Run->AddLine(line.LineNumber, rx, ry, px, py, duration, rawLength, pointerLength);
  }
}

bool CauseReader::FollowInSample(int32_t rx, int32_t ry, int32_t px, int32_t py, double duration,
                                 double path) {
  if (Sample.Lines > 0 && Sample.Lines % SampleBlock == 0) {
    if (Sample.CoastLeft > 0 && --Sample.CoastLeft == 0) {
      EstimateCoasted();
      for (Candidate& c : Runs) c.BlockFrom = c.Run->Found();
      Sample.BlockPath = 0;
    } else if (Sample.CoastLeft == 0) {
      // A block followed has ended: the models coast on unless one of
      // them kept in step over it.
      bool inStep = false;
      for (Candidate& c : Runs) {
        c.Run->Flush();
        c.BlockTo = c.Run->Found();
        const int64_t lines = c.BlockTo.Lines - c.BlockFrom.Lines;
        const int64_t explained = c.BlockTo.Explained() - c.BlockFrom.Explained();
        inStep = inStep || (lines > 0 && (double)explained >= NamedShare * (double)lines);
      }
      if (inStep) {
        for (Candidate& c : Runs) c.BlockFrom = c.BlockTo;
        Sample.BlockPath = 0;
      } else {
        Sample.CoastLeft = SampleEvery - 1;
      }
    }
  }
  ++Sample.Lines;
  if (Sample.CoastLeft == 0) {
    Sample.BlockPath += path;
    return true;
  }
  ++Sample.Coasting;
  ++Sample.Coasted;
  Sample.CoastingPath += path;
  for (Candidate& c : Runs) c.Run->Coast(rx, ry, px, py, duration);
  return false;
}

void CauseReader::EstimateCoasted() {
  // By the lines each run judged over the block: the first block after the
  // kept lines also holds the last of them that waited for lines ahead.
  for (Candidate& c : Runs) {
    const int64_t judged = c.BlockTo.Lines - c.BlockFrom.Lines;
    const double times = judged > 0 ? (double)Sample.Coasting / (double)judged : 0;
    c.Coasted.AddPart(c.BlockFrom, c.BlockTo, times, times, Sample.Coasting);
  }
  Sample.CoastedPath += Sample.CoastingPath;
  Sample.EstimatedPath += Sample.BlockPath * (double)Sample.Coasting / (double)SampleBlock;
  Sample.Coasting = 0;
  Sample.CoastingPath = 0;
}

void CauseReader::Barrier() {
  if (Keeping) {
    Keeping->Lines.push_back(Kept());
  } else {
    for (Candidate& c : Runs) c.Run->Barrier();
  }
}

void CauseReader::Replay(Candidate* c, size_t upTo) const {
  if (c->Replayed == 0 && upTo > 0) c->Run->UseSides(Keeping->SegmentSides[0]);
  for (; c->Replayed < upTo; ++c->Replayed) {
    const Kept& k = Keeping->Lines[c->Replayed];
    if (k.LineNumber == 0) {
      c->Run->Barrier();
      c->Run->UseSides(Keeping->SegmentSides[++c->Segment]);
      continue;
    }
    double duration = Duration(k.RateHz);
    c->Run->AddLine(k.LineNumber, k.R[0], k.R[1], k.P[0], k.P[1], duration, k.RawLength,
                    k.PointerLength);
  }
}

void CauseReader::Add(std::unique_ptr<TransferModel> model, double distance, bool emptyReports) {
  Candidate c;
  c.Run = std::make_unique<ModelRun>(std::move(model), emptyReports);
  c.Distance = distance;
  Runs.push_back(std::move(c));
  Runs.back().Run->UseReportPeriod(ReportPeriodMs, OnGrid);
}

void CauseReader::LearnSides() {
  // The screen's sides, as each stretch between barriers shows them.
  SideLearner learner;
  for (const Kept& k : Keeping->Lines) {
    if (k.LineNumber == 0) {
      Keeping->SegmentSides.push_back(learner.Sides());
      learner = SideLearner();
    } else {
      learner.Add(k.R[0], k.R[1], k.P[0], k.P[1]);
    }
  }
  Keeping->SegmentSides.push_back(learner.Sides());
}

void CauseReader::FindMedianRate() {
  // The run's median rate stands in for a rate that is missing or cut.
  std::vector<int32_t> rates;
  for (const Kept& k : Keeping->Lines) {
    if (k.LineNumber != 0 && k.RateHz > 0) rates.push_back(k.RateHz);
  }
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    MedianRateHz = rates[rates.size() / 2];
  }
  // The mouse's report period, for how many reports a line may hold: the
  // USB rate's (125 Hz to 8 kHz) within 10 % of the median, when most
  // lines keep to its grid (a whole number of periods, within 10 % of one).
  // Otherwise the computer set the pace, not the mouse: a line may hold
  // several of the fastest reports a mouse sends (under Wine, each pointer
  // move is one).
  ReportPeriodMs = 0.125;
  for (int usb = 125; usb <= 8000; usb *= 2) {
    if (std::fabs(MedianRateHz / usb - 1) > 0.1) continue;
    const double period = 1000.0 / usb;
    size_t onGrid = 0;
    for (int32_t rate : rates) {
      const double periods = 1000.0 / rate / period;
      if (periods >= 0.9 && std::fabs(periods - std::round(periods)) <= 0.1) ++onGrid;
    }
    if ((double)onGrid >= 0.8 * (double)rates.size()) {
      ReportPeriodMs = period;
      OnGrid = true;
    }
  }
}

CauseReader::KeptSums CauseReader::SumKept() const {
  // The sums: |pointer| against |counts| per axis, and against EPP's shape
  // times |counts|, over lines that end away from the farthest places the
  // pointer reached (where a screen side may have held it).
  KeptSums sums;
  double* raw = sums.Raw;
  double* pointer = sums.Pointer;
  double& shape = sums.Shape;
  // Stretches of the summed lines with counts one way on an axis. Over one,
  // a constant gain's pointer is the gain times the counts give or take the
  // carried remainder at either end: less than 2 pixels. Slow strokes back
  // and forth at a low speed make that much of the pointer's path.
  int64_t& stretches = sums.Stretches;
  {
    // SegmentSides holds those places, whether or not a side held the pointer.
    EppShapeSum eppSum, splitSums[SplitRates];
    const int rates = OnGrid ? 1 : SplitRates;
    size_t segment = 0;
    int64_t at[2] = {};
    int way[2] = {};           // of the last counts summed on each axis, 0 after a gap
    double sinceTurn[2] = {};  // ms since the counts on the axis turned
    for (const Kept& k : Keeping->Lines) {
      if (k.LineNumber == 0) {
        ++segment;
        at[0] = at[1] = way[0] = way[1] = 0;
        sinceTurn[0] = sinceTurn[1] = 0;
        continue;
      }
      if (k.R[0] == 0 && k.R[1] == 0) sums.Empties = true;
      double g = eppSum.Step(k.R[0], k.R[1]);
      double split[SplitRates] = {};
      for (int q = 0; q < rates; ++q) {
        const int64_t parts =
            SplitParts(k.R[0], k.R[1], Duration(k.RateHz), SplitPeriodsMs[q], OnGrid);
        for (int64_t p = 0; p < parts; ++p) {
          split[q] += splitSums[q].Step(SplitPart(k.R[0], p, parts), SplitPart(k.R[1], p, parts));
        }
      }
      bool atSide = false;
      for (int a = 0; a < 2; ++a) {
        at[a] += k.P[a];
        atSide = atSide || Keeping->SegmentSides[segment].MayHold(a, k.R[a], at[a]);
      }
      if (atSide) {
        way[0] = way[1] = 0;
        continue;
      }
      const double duration = Duration(k.RateHz);
      for (int a = 0; a < 2; ++a) {
        raw[a] += std::fabs((double)k.R[a]);
        const int w = (k.R[a] > 0) - (k.R[a] < 0);
        if (w != 0 && w != way[a]) {
          ++stretches;
          sinceTurn[a] = 0;
        }
        if (w != 0) way[a] = w;
        sinceTurn[a] += duration;
        // Another device's moves go either way: summed with the counts'
        // sign they cancel, where their size would only add. Within the
        // lag bound of a turn the pointer may still follow the counts
        // before it, and only the size tells.
        pointer[a] +=
            sinceTurn[a] <= MostLagMs ? std::fabs((double)k.P[a]) : (double)(k.P[a] * way[a]);
      }
      shape += g;
      for (int q = 0; q < rates; ++q) sums.SplitShape[q] += split[q];
    }
  }
  return sums;
}

void CauseReader::AddEpp(const KeptSums& sums, int period) {
  // A line that merged reports is one report by the shape, and a faster
  // one, so that estimate comes out low; by the split the model steps it
  // comes out nearer, but where the gain is constant, a little high.
  // Constants near either are tried. (On a grid the two are the same.)
  const double pointer = sums.Pointer[0] + sums.Pointer[1];
  const double k = pointer / sums.Shape;
  const double kSplit = pointer / sums.SplitShape[period];
  std::vector<double> tried;
  for (const EppSetting& setting : AllEppSettings()) {
    const double constant = EppGainConstant(setting);
    const double distance = std::fabs(constant / k - 1);
    if (distance > EppAround && std::fabs(constant / kSplit - 1) > EppAround) continue;
    if (std::find(tried.begin(), tried.end(), constant) != tried.end()) continue;
    tried.push_back(constant);
    // Whether a line with no counts was a report (a button's) or none (the
    // program woken by another device): the lines tell. On a tie the
    // first, a report. Without a line of no counts the two are one run.
    for (const bool emptyReports : {true, false}) {
      if (!emptyReports && !sums.Empties) continue;
      Add(MakeWindowsEpp(constant), distance, emptyReports);
      if (!OnGrid) Runs.back().Run->UseSplitPeriod(SplitPeriodsMs[period]);
    }
  }
}

CauseReader::ScaleGrid CauseReader::AddCandidates(const KeptSums& sums) {
  Add(MakeIdentity(), 0);
  Identity = Runs.back().Run.get();
  const double* raw = sums.Raw;
  const double* pointer = sums.Pointer;
  const double shape = sums.Shape;
  const double allRaw = raw[0] + raw[1];
  ScaleGrid g;
  double* per = g.Per;
  std::vector<double>* gridValues = g.Values;
  std::vector<std::pair<ModelRun*, size_t>>& grid = g.Runs;
  if (allRaw > 0) {
    const double allPointer = pointer[0] + pointer[1];
    const double scale = allPointer / allRaw;
    const double remainders = 2.0 * (double)sums.Stretches;
    for (int n = 1; n <= 20; ++n) {
      const double g = WindowsPointerSpeed(n);
      const double off = std::fabs(g * allRaw - allPointer);
      if (n != 10 && off <= SpeedAround * allPointer + remainders) {
        Add(MakeWindowsSpeed(n), std::fabs(g / scale - 1));
      }
    }
    if (shape > 0) AddEpp(sums, 0);
    // An axis with too few counts takes the other's scale.
    const double CountsForScale = 20;
    for (int a = 0; a < 2; ++a) {
      per[a] = raw[a] >= CountsForScale ? pointer[a] / raw[a] : scale;
      for (int step = -ScaleSteps; step <= ScaleSteps; ++step) {
        gridValues[a].push_back(std::round(per[a] / ScaleStep) * ScaleStep + step * ScaleStep);
      }
    }
    for (size_t i = 0; i < gridValues[0].size(); ++i) {
      double x = gridValues[0][i], y = gridValues[1][i];
      if (x <= 0 || y <= 0 || x > 64 || y > 64) continue;
      Add(MakeScale(x, y), std::fabs(x / per[0] - 1) + std::fabs(y / per[1] - 1));
      grid.push_back({Runs.back().Run.get(), i});
    }
  }
  return g;
}

void CauseReader::DropTrailing(ScaleGrid* g, const KeptSums& sums) {
  std::vector<std::pair<ModelRun*, size_t>>& grid = g->Runs;
  // The candidates over the first lines; those that already leave many
  // more lines unexplained than the best are dropped before the rest. The
  // rate EPP's split is made at is settled on the same lines.
  const size_t first = std::min(FirstLines, Keeping->Lines.size());
  for (Candidate& c : Runs) Replay(&c, first);
  SettlePeriod(sums, first);
  if (Keeping->Lines.size() > FirstLines) {
    int64_t fewest = Runs[0].Run->Found().Missed();
    for (const Candidate& c : Runs) fewest = std::min(fewest, c.Run->Found().Missed());
    const int64_t slack = std::max<int64_t>(8, Runs[0].Run->Found().Lines / 100);
    // When identity explains every line so far, what moves fewer lines
    // exactly as it says is only near it (a scale of 0.999, say).
    const Evidence& same = Identity->Found();
    const bool identical = same.Missed() == 0;
    auto behind = [&](const Candidate& c) {
      if (c.Run.get() == Identity) return false;
      const Evidence& e = c.Run->Found();
      return e.Missed() > fewest + slack || (identical && e.Exact() < same.Exact());
    };
    grid.erase(std::remove_if(grid.begin(), grid.end(),
                              [&](const std::pair<ModelRun*, size_t>& g) {
                                for (const Candidate& c : Runs) {
                                  if (c.Run.get() == g.first) return behind(c);
                                }
                                return true;
                              }),
               grid.end());
    Runs.erase(std::remove_if(Runs.begin(), Runs.end(), behind), Runs.end());
    for (Candidate& c : Runs) Replay(&c, Keeping->Lines.size());
  }
}

void CauseReader::SettlePeriod(const KeptSums& sums, size_t upTo) {
  // Off any grid the lines do not show the mouse's own rate. Split at a
  // faster rate than the mouse's, a line is more reports than it held,
  // each slower, and EPP's output comes out low all along. EPP's constants
  // are run split at each slower rate in turn (one rate's runs at a time,
  // for memory), and the fastest is kept unless a slower one's best leaves
  // fewer lines unexplained. Of the slower rates that do, the fastest
  // within MissedSlack of the fewest: within that, near constants at one
  // rate are as good as each other, and so are the rates (another
  // device's moves leave about as many lines at each); and split slower
  // than the mouse's, a line is fewer reports than it held, each faster,
  // and a lower constant makes up for their higher gain about as well,
  // the more so as the remainder is found again at each line off.
  if (OnGrid || sums.Shape <= 0 || sums.Pointer[0] + sums.Pointer[1] <= 0) return;
  auto splitAt = [](const Candidate& c, double period) {
    return c.Run->Model().Kind() == ModelKind::WindowsEpp && c.Run->SplitPeriod() == period;
  };
  auto fewest = [&](double period) {
    int64_t least = -1;
    for (const Candidate& c : Runs) {
      if (!splitAt(c, period)) continue;
      if (least < 0 || c.Run->Found().Missed() < least) least = c.Run->Found().Missed();
    }
    return least;
  };
  auto drop = [&](double period) {
    Runs.erase(std::remove_if(Runs.begin(), Runs.end(),
                              [&](const Candidate& c) { return splitAt(c, period); }),
               Runs.end());
  };
  auto run = [&](int period) {
    const size_t from = Runs.size();
    AddEpp(sums, period);
    for (size_t n = from; n < Runs.size(); ++n) Replay(&Runs[n], upTo);
  };
  const double slack = MissedSlack * (double)Identity->Found().Lines;
  const int64_t fastest = fewest(SplitPeriodsMs[0]);
  int64_t fewer[SplitRates] = {};  // a slower rate's fewest, -1 unless fewer than the fastest's
  int64_t least = -1;
  for (int q = 1; q < SplitRates; ++q) {
    run(q);
    const int64_t slower = fewest(SplitPeriodsMs[q]);
    drop(SplitPeriodsMs[q]);
    fewer[q] = slower >= 0 && (fastest < 0 || slower < fastest) ? slower : -1;
    if (fewer[q] >= 0 && (least < 0 || slower < least)) least = slower;
  }
  if (least < 0) return;
  int kept = 1;
  while (fewer[kept] < 0 || (double)(fewer[kept] - least) > slack) ++kept;
  drop(SplitPeriodsMs[0]);
  run(kept);
}

void CauseReader::SettleScale(const ScaleGrid& g) {
  const std::vector<std::pair<ModelRun*, size_t>>& grid = g.Runs;
  const std::vector<double>* gridValues = g.Values;
  const double* per = g.Per;
  // The scale per axis: the grid's best on each axis, then run as one model.
  if (!grid.empty()) {
    size_t best[2] = {0, 0};
    for (int a = 0; a < 2; ++a) {
      auto better = [a](const Evidence& e, const Evidence& than, double distance,
                        double thanDistance) {
        if (e.AxisPredicted[a] != than.AxisPredicted[a]) {
          return e.AxisPredicted[a] > than.AxisPredicted[a];
        }
        if (e.AxisExact[a] != than.AxisExact[a]) return e.AxisExact[a] > than.AxisExact[a];
        return distance < thanDistance;
      };
      for (size_t i = 1; i < grid.size(); ++i) {
        const size_t at = grid[i].second, bestAt = grid[best[a]].second;
        double per0 = gridValues[a][at];
        double per1 = gridValues[a][bestAt];
        const double centre = gridValues[a][ScaleSteps];
        if (better(grid[i].first->Found(), grid[best[a]].first->Found(), std::fabs(per0 - centre),
                   std::fabs(per1 - centre))) {
          best[a] = i;
        }
      }
    }
    const ModelRun* kept = best[0] == best[1] ? grid[best[0]].first : nullptr;
    if (kept == nullptr) {
      double x = gridValues[0][grid[best[0]].second], y = gridValues[1][grid[best[1]].second];
      Add(MakeScale(x, y), std::fabs(x / per[0] - 1) + std::fabs(y / per[1] - 1));
      Replay(&Runs.back(), Keeping->Lines.size());
      kept = Runs.back().Run.get();
    }
    // The rest of the grid has told what it could.
    Runs.erase(std::remove_if(Runs.begin(), Runs.end(),
                              [&](const Candidate& c) {
                                if (c.Run.get() == kept) return false;
                                for (const auto& g : grid) {
                                  if (g.first == c.Run.get()) return true;
                                }
                                return false;
                              }),
               Runs.end());
    // Each axis's best was judged beside the grid's other axis, a step off
    // its own best for every step taken; where the pixels hold, a step
    // off on one axis leaves many lines, and the best of one is then no
    // better than chance. With the other axis at its best, each axis is
    // judged again over its grid, y and then x, one scale at a time (for
    // memory), on the first lines; the one that leaves the fewest lines
    // unexplained, then the most exact axes, goes on.
    // Where a Windows setting leaves no kept line unexplained, no scale can
    // go before it (see Best), and the look is not made.
    bool settled = false;
    for (const Candidate& c : Runs) {
      settled =
          settled || (c.Run->Model().Kind() != ModelKind::Scale && c.Run->Found().Missed() == 0);
    }
    if (!settled) {
      const size_t first = std::min(FirstLines, Keeping->Lines.size());
      auto distance = [&](const double* v) {
        return std::fabs(v[0] / per[0] - 1) + std::fabs(v[1] / per[1] - 1);
      };
      const ModelSettings composed = kept->Model().Settings();
      double at[2] = {composed.X, composed.Y};
      Add(MakeScale(at[0], at[1]), distance(at));
      Replay(&Runs.back(), first);
      for (const int a : {1, 0}) {
        for (const double value : gridValues[a]) {
          double v[2] = {at[0], at[1]};
          if (value == v[a] || value <= 0 || value > 64) continue;
          v[a] = value;
          Add(MakeScale(v[0], v[1]), distance(v));
          Replay(&Runs.back(), first);
          const Evidence& e = Runs.back().Run->Found();
          const Evidence& b = Runs[Runs.size() - 2].Run->Found();
          if (ScanStepBetter(e, b)) {
            Runs.erase(Runs.end() - 2);
            at[0] = v[0];
            at[1] = v[1];
          } else {
            Runs.pop_back();
          }
        }
      }
      // The scan's own run of the grid's scale, or of another, goes on over
      // every kept line in place of the grid's.
      Replay(&Runs.back(), Keeping->Lines.size());
      Runs.erase(std::remove_if(Runs.begin(), Runs.end(),
                                [&](const Candidate& c) { return c.Run.get() == kept; }),
                 Runs.end());
    }
  }
}

bool CauseReader::KeepBest() {
  // Only the best go on (and those that predict as well, so that settings
  // no line tells apart are all named), and identity for the notes.
  // Identity stays beside the best for its notes, unless the best is
  // surely named: then it would only cost time.
  const ModelRun* best = Best();
  const Evidence& found = best->Found();
  const bool sure = (double)found.Explained() >= NamedShare * (double)found.Lines;
  Runs.erase(std::remove_if(Runs.begin(), Runs.end(),
                            [&](const Candidate& c) {
                              return c.Run.get() != best && (sure || c.Run.get() != Identity);
                            }),
             Runs.end());
  if (sure && best != Identity) Identity = nullptr;
  return sure;
}

void CauseReader::SumShapeByGroup() {
  EppShapeSum eppSum;
  for (const Kept& k : Keeping->Lines) {
    if (k.LineNumber == 0) continue;
    // As the model steps: a report with no counts sets EPP's segment back.
    const double shape = eppSum.Gain(k.R[0], k.R[1]);
    if (k.R[0] == 0 && k.R[1] == 0) continue;
    GroupShape& group = ShapeByGroup[HighestBit(SquaredLength(k.R[0], k.R[1]))];
    ++group.Lines;
    group.Raw += k.RawLength;
    group.Shape += shape * k.RawLength;
  }
}

std::vector<ShapePoint> CauseReader::ShapeCurve(const LineFacts& facts) const {
  // The measured groups come from every judged line, EPP's shape from the
  // kept ones: the same lines in a run of up to BufferLines, a sample of
  // them after.
  std::vector<ShapePoint> curve;
  for (int b = 0; b < 64; ++b) {
    const LineFacts::SpeedGroupPaths& group = facts.Groups[b];
    const GroupShape& shape = ShapeByGroup[b];
    const bool precise = group.Lines >= LinesForShape &&
                         std::sqrt((double)group.Lines) <= ShapeRounding * group.Pointer;
    if (precise && group.Raw > 0 && shape.Lines >= LinesForShape && shape.Raw > 0) {
      curve.push_back({group.Pointer / group.Raw, shape.Shape / shape.Raw});
    }
  }
  return curve;
}

bool CauseReader::Decide() {
  LearnSides();
  FindMedianRate();
  SumShapeByGroup();
  const KeptSums sums = SumKept();
  ScaleGrid grid = AddCandidates(sums);
  DropTrailing(&grid, sums);
  SettleScale(grid);
  const bool named = KeepBest();
  // The kept lines have told what they could: from here on every line goes
  // straight to the candidates left.
  Keeping.reset();
  return named;
}

const ModelRun* CauseReader::Best() const {
  // Fewest lines not explained (a run may still have lines waiting for
  // the lines after them), give or take MissedSlack of the lines: where
  // lines merge reports, the right model and a near one leave about as
  // many, and which leaves a few more is chance. Of those, the most axes
  // moved exactly as predicted, less both axes of each line not explained
  // (a few more exact axes do not make up for many lines more left); then
  // the nearest to the estimate; then the simpler model.
  const Candidate* fewest = &Runs[0];
  for (const Candidate& c : Runs) {
    if (c.Run->Found().Missed() < fewest->Run->Found().Missed()) fewest = &c;
  }
  const Evidence& least = fewest->Run->Found();
  const int64_t most = least.Missed() + (int64_t)(MissedSlack * (double)least.Lines);
  // A scale no Windows setting gives is tried on a grid per axis, and the
  // best of so many fits a few more lines by chance: it goes before
  // Windows' own settings (identity among them) only where it leaves
  // fewer lines unexplained than each of them by more than chance would,
  // twice a count's spread (the square root of the setting's count).
  int64_t setting = -1;  // the fewest a Windows setting leaves within the slack
  for (const Candidate& c : Runs) {
    const int64_t missed = c.Run->Found().Missed();
    if (c.Run->Model().Kind() != ModelKind::Scale && missed <= most &&
        (setting < 0 || missed < setting)) {
      setting = missed;
    }
  }
  auto eligible = [&](const Candidate& c) {
    const int64_t missed = c.Run->Found().Missed();
    return missed <= most && (c.Run->Model().Kind() != ModelKind::Scale || setting < 0 ||
                              (double)missed < (double)setting - 2 * std::sqrt((double)setting));
  };
  const Candidate* best = nullptr;
  for (const Candidate& c : Runs) {
    if (!eligible(c)) continue;
    if (best == nullptr) {
      best = &c;
      continue;
    }
    const Evidence& e = c.Run->Found();
    const Evidence& b = best->Run->Found();
    const int64_t score = ExactLessMissed(e), bestScore = ExactLessMissed(b);
    bool better = score != bestScore ? score > bestScore
                  : c.Distance != best->Distance
                      ? c.Distance < best->Distance
                      : Rank(c.Run->Model().Kind()) < Rank(best->Run->Model().Kind());
    if (better) best = &c;
  }
  return best->Run.get();
}

Findings CauseReader::Finish(const LineFacts& facts) {
  if (Keeping) Decide();
  for (Candidate& c : Runs) c.Run->Flush();
  if (Sample.Coasting > 0) EstimateCoasted();
  if (Sample.Coasted > 0) {
    const double pathTimes =
        Sample.EstimatedPath > 0 ? Sample.CoastedPath / Sample.EstimatedPath : 1;
    for (Candidate& c : Runs) {
      c.Run->AddEstimate(c.Coasted, pathTimes);
    }
  }
  return Judge(facts);
}

Findings CauseReader::Judge(const LineFacts& facts) const {
  const int64_t judged = facts.JudgedLines;
  Findings f;
  TransferFound& t = f.Transfer;
  const ModelRun* best = Best();
  const Evidence& e = best->Found();
  t.JudgedLines = judged;
  t.FollowedLines = judged - Sample.Coasted;
  t.PredictedLines = e.Predicted();
  t.PredictedShare = judged > 0 ? (double)e.Predicted() / (double)judged : 0;
  t.LagMedianMs = e.LagMedianMs();
  t.LagMaxMs = e.LagMaxMs;
  t.LateLines = e.Late;
  t.LateMaxMs = e.LateMaxMs;

  const std::vector<std::pair<double, double>> measured = MeasuredCurve(facts);
  const bool rises =
      measured.size() >= 2 && measured.back().second > measured.front().second * AccelerationRise;

  const bool named = judged > 0 && (double)e.Explained() >= NamedShare * (double)judged;
  t.Model = named ? best->Model().Kind() : rises ? ModelKind::Curve : ModelKind::Unknown;
  t.Match = named ? MatchKind::Pixel : MatchKind::None;
  // Unnamed to the pixel, a model may still be named by its curve's shape.
  ModelSettings settings = best->Model().Settings();
  if (!named && judged > 0) {
    const ShapeMatch shape = MatchByShape(ShapeCurve(facts));
    if (shape.model != ModelKind::Unknown) {
      t.Model = shape.model;
      t.Match = MatchKind::Shape;
      t.ShapeError = shape.error;
      settings = shape.settings;
    }
  }
  const bool byShape = t.Match == MatchKind::Shape;
  // Unnamed to the pixel, the notes are identity's: timing, edges and
  // no-count moves; by shape, the lines identity leaves are the model's.
  // Unnamed, a pointer that falls ever further behind identity's path is a
  // transfer that moves it less, not a delay: identity's late lines are
  // among those it leaves. So are the lines where it jumps off identity's
  // path and the lines after go on from there: the transfer, not another
  // device, moved it.
  Evidence notes = named || Identity == nullptr ? e : Identity->Found();
  if (!named) {
    notes.Unpredicted += notes.Late + notes.Moved;
    notes.UnpredictedPath += notes.LatePath + notes.MovedPath;
    notes.Late = notes.Moved = 0;
  }
  const int64_t changed = byShape ? notes.Unpredicted : e.Changed;
  const double changedPath = byShape ? notes.UnpredictedPath : e.ChangedPath;

  const double whole = facts.RawPath + facts.NoCountsPath;
  auto share = [whole](double path) { return whole > 0 ? std::min(1.0, path / whole) : 0.0; };
  auto add = [&](CauseKind kind, int64_t lines, double path) -> Cause* {
    if (lines == 0) return nullptr;
    Cause c;
    c.Kind = kind;
    c.Lines = lines;
    c.Share = share(path);
    f.Causes.push_back(c);
    return &f.Causes.back();
  };
  if (Cause* timing = add(CauseKind::Timing, notes.Timing, notes.TimingPath)) {
    timing->LongestStretch = notes.LongestStretch;
    timing->LongestStretchFirstLine = notes.LongestStretchFirstLine;
    timing->LagMedianMs = notes.LagMedianMs();
    timing->LagMaxMs = notes.LagMaxMs;
  }
  if (Cause* late = add(CauseKind::Late, notes.Late, notes.LatePath)) {
    late->LagMaxMs = notes.LateMaxMs;
  }
  add(CauseKind::Edge, notes.Edge, notes.EdgePath);
  add(CauseKind::NoCounts, notes.NoCounts, notes.NoCountsPath);
  add(CauseKind::OtherMove, notes.Moved, notes.MovedPath);

  // Most is more than half: a run split evenly gives no grounds to blame
  // Windows' setting.
  t.AccelerationFieldOn = facts.JudgedAccelerationOnLines * 2 > judged;
  auto acceleration = [&](int64_t lines, double path) {
    if (Cause* c = add(CauseKind::Acceleration, lines, path)) {
      for (const auto& point : measured) {
        c->RatioLow = c->RatioLow == 0 ? point.second : std::min(c->RatioLow, point.second);
        c->RatioHigh = std::max(c->RatioHigh, point.second);
      }
      c->AccelerationFieldOn = t.AccelerationFieldOn;
    }
  };
  FillSettings(settings, &t);
  switch (t.Model) {
    case ModelKind::WindowsSpeed: {
      if (Cause* c = add(CauseKind::Scale, changed, changedPath)) {
        c->ScaleX = c->ScaleY = t.Multiplier;
        c->MouseSensitivity = t.MouseSensitivity;
        c->Multiplier = t.Multiplier;
        c->Tick = t.Tick;
      }
      break;
    }
    case ModelKind::Scale: {
      if (Cause* c = add(t.ScaleX == t.ScaleY ? CauseKind::Scale : CauseKind::AxesDiffer, changed,
                         changedPath)) {
        c->ScaleX = t.ScaleX;
        c->ScaleY = t.ScaleY;
      }
      break;
    }
    case ModelKind::WindowsEpp:
      acceleration(changed, changedPath);
      break;
    case ModelKind::Curve:
      t.Measured = measured;
      acceleration(notes.Unpredicted, notes.UnpredictedPath);
      break;
    default:
      break;
  }
  t.Gains = ModelGains(t);
  // A curve, or a model named by shape other than identity, is what moved
  // the lines identity leaves: none of them is unexplained.
  const bool claimed = t.Model == ModelKind::Curve || (byShape && t.Model != ModelKind::Identity);
  add(CauseKind::Unexplained, claimed ? 0 : notes.Unpredicted, notes.UnpredictedPath);
  std::stable_sort(f.Causes.begin(), f.Causes.end(),
                   [](const Cause& a, const Cause& b) { return a.Share > b.Share; });

  f.Result = VerdictOf(facts, t, e);
  return f;
}
