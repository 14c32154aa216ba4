// Why the pointer moved as it did. The run's counts are fed to models of the
// transfer (transfer.h), each followed line by line (prediction.h); the one
// that predicts the pointer names the transfer, and what it leaves over is
// timing, screen edges, movement with no counts, or unexplained.
//
// One pass: the first BufferLines lines are kept, the models' settings are
// estimated from their sums (the pointer is linear in each model's gain),
// the few candidates are run over the kept lines, and only the best go on
// through the rest of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyse/line_facts.h"
#include "model/prediction.h"
#include "model/transfer.h"
#include "read/report_file.h"

enum class Verdict {
  OneToOne,     // identity predicts every line, with timing, edges and no-count moves as notes
  NotOneToOne,  // the transfer differs, or some line cannot be read whole
  None,         // no line to judge
};

enum class CauseKind {
  Timing,
  Late,
  Scale,
  Acceleration,
  Edge,
  NoCounts,
  OtherMove,
  AxesDiffer,
  Unexplained
};

// Timing, edges and movement with no counts or by another device are no
// fault of the transfer; a pointer that follows it late is a fault all the
// same.
bool IsTransferFault(CauseKind kind);

struct Cause {
  CauseKind Kind = CauseKind::Unexplained;
  // Of the movement to explain: the raw path (sum of the lengths of the raw
  // movements), plus the pointer path of lines with no counts.
  double Share = 0;
  int64_t Lines = 0;
  // Scale and AxesDiffer: pointer / raw per axis.
  double ScaleX = 0, ScaleY = 0;
  // Scale: the Windows pointer speed (MouseSensitivity 1 to 20) it is, 0 for
  // none; the slider's tick (1 to 11), 0 when it is no tick.
  int MouseSensitivity = 0;
  int Tick = 0;
  double Multiplier = 0;  // of that MouseSensitivity
  // Acceleration: pointer / raw from the slowest to the fastest movements,
  // and whether most of the judged lines showed Windows' acceleration on.
  double RatioLow = 0, RatioHigh = 0;
  bool AccelerationFieldOn = false;
  // Timing: the longest stretch of timing lines in a row, and how far in
  // time the pointer was from the model (median and most, in ms). Late:
  // LagMaxMs, the most it was late.
  int64_t LongestStretch = 0;
  int64_t LongestStretchFirstLine = 0;
  double LagMedianMs = 0, LagMaxMs = 0;
};

// How the model was named: to the pixel (it predicts the lines), or by the
// curve's shape (pointer / raw agrees with it at every speed, the pixels do
// not); None for a curve, unknown, or nothing judged.
enum class MatchKind { None, Pixel, Shape };

// What the run's transfer was found to be.
struct TransferFound {
  ModelKind Model = ModelKind::Unknown;
  MatchKind Match = MatchKind::None;
  // By shape: the largest relative difference between the measured
  // pointer / raw and the model's, of the speed groups compared (0 to 1).
  double ShapeError = 0;
  int64_t JudgedLines = 0;
  // Of them, the lines the models followed: fewer where they followed a
  // sample, and the lines and shares they found are scaled up from it.
  int64_t FollowedLines = 0;
  int64_t PredictedLines = 0;  // to the pixel, timing and edges allowed for
  double PredictedShare = 0;   // of the judged lines, 0 to 1
  double LagMedianMs = 0, LagMaxMs = 0;
  // Lines the pointer stood on the model's path later than the bound, and
  // the most it was late (ms): then never 1:1.
  int64_t LateLines = 0;
  double LateMaxMs = 0;
  // WindowsSpeed: MouseSensitivity, its multiplier, its tick (0 between).
  int MouseSensitivity = 0, Tick = 0;
  double Multiplier = 0;
  // Scale: per axis.
  double ScaleX = 0, ScaleY = 0;
  // WindowsEpp: the gain constant k, the curve, the gain against Windows'
  // default (k / 0.8), and every setting that gives this k.
  double EppK = 0;
  bool Windows7 = false;
  double EppGain = 0;
  std::vector<EppSetting> Settings;
  // Curve: pointer / raw by raw speed (counts per report), as measured.
  std::vector<std::pair<double, double>> Measured;
  // The model's gain (pointer / raw) against raw speed in counts per report,
  // for the chart; empty for identity and when none was found.
  std::vector<std::pair<double, double>> Gains;
  // Whether most of the judged lines showed Windows' acceleration on: the
  // text, the cause and --json all say what this says.
  bool AccelerationFieldOn = false;
};

// One half-octave speed group of the measured curve, as the match by shape
// compares it: pointer path / raw path, and EPP's shape (EppShapeGain's
// units) weighted by the raw path of the same lines.
struct ShapePoint {
  double measured = 0;
  double eppShape = 0;
};

// The simplest model whose curve agrees with the measured one within the
// tolerance at every group, or Unknown: identity, a Windows speed
// (settings.MouseSensitivity), an EPP constant (settings.K), a steady scale
// (settings.X and Y). error: its largest relative difference of a group.
struct ShapeMatch {
  ModelKind model = ModelKind::Unknown;
  ModelSettings settings;
  double error = 0;
};
ShapeMatch MatchByShape(const std::vector<ShapePoint>& curve);

struct Findings {
  TransferFound Transfer;
  std::vector<Cause> Causes;  // ranked by share
  Verdict Result = Verdict::None;
};

// The running state of the reading: feed it every line whose movements are
// whole, and a barrier for a line that cannot be judged.
class CauseReader {
 public:
  // Lines kept for the estimate and the candidates' first run: a few MiB.
  static const size_t BufferLines = 1 << 16;
  // The sample past them, while no model keeps in step (see Sampling).
  static const int64_t SampleBlock = 1024;
  static const int64_t SampleEvery = 8;
  // Whether to sample at all: every line is followed without (for tests
  // that compare the two).
  explicit CauseReader(bool sample);

  CauseReader();
  ~CauseReader();
  CauseReader(CauseReader&&);
  CauseReader& operator=(CauseReader&&);

  // rawLength, pointerLength: of the line's two movements.
  void AddLine(const ReportLine& line, double rawLength, double pointerLength);
  // A line that cannot be judged: the pointer's place is lost with it.
  void Barrier();
  // At the end of the run: the model, the causes and the verdict, with the
  // facts counted over the same lines.
  Findings Finish(const LineFacts& facts);

 private:
  struct Candidate {
    std::unique_ptr<ModelRun> Run;
    // How far its gain is from the sums' estimate: the nearer wins a tie.
    double Distance = 0;
    // Of the kept lines: how many it has been fed, and the stretch between
    // barriers it is in.
    size_t Replayed = 0, Segment = 0;
    // What it had found when the block it follows began, and when the
    // last block it followed ended; what the lines coasted through are
    // taken to hold, by lines (see EstimateCoasted).
    Evidence BlockFrom, BlockTo, Coasted;
  };
  void Add(std::unique_ptr<TransferModel> model, double distance, bool emptyReports = true);
  // Past the kept lines, while no model keeps in step, the models follow
  // the lines in blocks: after a block that no model followed in step,
  // they coast through the next SampleEvery - 1 blocks, and what they found
  // in it stands for those lines too (scaled by lines, and its paths by
  // path). After a block in step they follow the next one as well.
  struct Sampling {
    bool On = false;
    int64_t Lines = 0;      // since the kept lines
    int64_t CoastLeft = 0;  // blocks still to coast through
    // The block followed last: its path to explain (raw; the pointer's
    // with no counts), and the lines coasted since and their path.
    double BlockPath = 0;
    int64_t Coasting = 0;
    double CoastingPath = 0;
    int64_t Coasted = 0;  // every line coasted
    // Of all the lines coasted: their path, and the path of the blocks
    // that stand for them, by lines. The paths estimated are scaled by the
    // one over the other at the end: a slow block standing for fast lines
    // would make their path too short, a fast one too long.
    double CoastedPath = 0, EstimatedPath = 0;
  };
  // A line past the kept lines: false when it is coasted.
  bool FollowInSample(int32_t rx, int32_t ry, int32_t px, int32_t py, double duration, double path);
  // The lines coasted since the last block followed get what it found.
  void EstimateCoasted();
  struct Kept {
    int64_t LineNumber = 0;  // 0 for a barrier
    int32_t R[2] = {}, P[2] = {};
    int32_t RateHz = 0;  // its IntervalRate
    double RawLength = 0, PointerLength = 0;
  };
  // Of a line, in ms, from its IntervalRate.
  double Duration(int32_t intervalRate) const;
  // Once the kept lines are many enough, or at the run's end: the
  // candidates from the kept lines' sums, run over them, and only the best
  // kept; whether that best is surely named. Its stages, in order:
  bool Decide();
  // The screen's sides of each stretch between barriers.
  void LearnSides();
  // The kept lines' median rate, for a line with no interval of its own.
  void FindMedianRate();
  // The report periods of the USB rates (8, 4, 2 and 1 kHz) at which a
  // line shorter than the lag bound can merge reports; the fastest first,
  // the one assumed when no other does clearly better.
  static constexpr int SplitRates = 4;
  static constexpr double SplitPeriodsMs[SplitRates] = {0.125, 0.25, 0.5, 1.0};
  // |pointer| and |counts| per axis, and EPP's shape times |counts|, over
  // lines away from where a side may hold the pointer; and the stretches
  // of counts one way, each worth a carried remainder.
  struct KeptSums {
    double Raw[2] = {}, Pointer[2] = {}, Shape = 0;
    // EPP's shape over the reports the model steps: off any grid, a line
    // that merged reports as their even split, at each of SplitPeriodsMs
    // (on a grid a line is one report at any rate: only the first is
    // summed).
    double SplitShape[SplitRates] = {};
    int64_t Stretches = 0;
    bool Empties = false;  // a line with no counts at all
  };
  KeptSums SumKept() const;
  // EPP's shape per speed group over the kept lines, weighted by their raw
  // path, for the match by shape at the end.
  void SumShapeByGroup();
  // The speed groups with lines enough for the match by shape.
  std::vector<ShapePoint> ShapeCurve(const LineFacts& facts) const;
  // The scales tried on a grid around each axis's own, and each one's run
  // with its place in Values.
  struct ScaleGrid {
    double Per[2] = {1, 1};
    std::vector<double> Values[2];
    std::vector<std::pair<ModelRun*, size_t>> Runs;
  };
  // Identity, the Windows speeds, the EPP settings and the scales near the
  // sums' estimates.
  ScaleGrid AddCandidates(const KeptSums& sums);
  // EPP's constants near the sums' estimates, split at SplitPeriodsMs[period]
  // off any grid.
  void AddEpp(const KeptSums& sums, int period);
  // Over the first lines; those far behind the best go. The rate of
  // EPP's split is settled over them first.
  static constexpr size_t FirstLines = 8192;
  void DropTrailing(ScaleGrid* grid, const KeptSums& sums);
  // Off any grid, EPP's split at each of SplitPeriodsMs: the fastest is
  // kept, or a slower one whose constants leave clearly fewer lines
  // unexplained; the other rates' runs go.
  // The runs have been fed the kept lines up to upTo; so are those it adds.
  void SettlePeriod(const KeptSums& sums, size_t upTo);
  // The grid's best on each axis, run as one scale; the rest of it goes.
  void SettleScale(const ScaleGrid& grid);
  // The best, those as good, and identity for the notes unless surely not;
  // whether the best is surely named.
  bool KeepBest();
  // Feeds the kept lines to a candidate, up to (not including) upTo.
  void Replay(Candidate* candidate, size_t upTo) const;
  // Which run predicts best: most lines explained, the simpler on a tie.
  const ModelRun* Best() const;
  Findings Judge(const LineFacts& facts) const;

  // The first phase, until the model search: the lines kept, with the
  // screen's sides of each stretch between barriers. Gone once the search
  // is done; the second phase follows the candidates line by line.
  struct KeptLines {
    std::vector<Kept> Lines;
    std::vector<ScreenSides> SegmentSides;
  };
  std::unique_ptr<KeptLines> Keeping;
  std::vector<Candidate> Runs;
  struct GroupShape {
    int64_t Lines = 0;
    double Raw = 0, Shape = 0;
  };
  GroupShape ShapeByGroup[64];
  const ModelRun* Identity = nullptr;
  Sampling Sample;
  double MedianRateHz = 1000;
  double ReportPeriodMs = 1;
  bool OnGrid = false;
  bool MaySample = true;
};
