// Why lines differ. Read line by line: which differences are timing (a
// report's pointer movement landing on a neighbouring line), a screen edge
// or pointer movement with no counts, none of them a fault of the pointer's
// transfer; and what the rest shows: a constant scale (named when it is a
// Windows pointer speed), acceleration, axes that differ, or nothing known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report_file.h"

enum class CauseKind { Timing, Scale, Acceleration, Edge, NoCounts, AxesDiffer, Unexplained };

// The name that --json gives the kind: "timing", "scale", ...
const char* CauseName(CauseKind kind);
// Timing, edges and movement with no counts are no fault of the transfer.
bool IsTransferFault(CauseKind kind);

struct Cause {
  CauseKind Kind = CauseKind::Unexplained;
  // Of the movement to explain: the raw path (sum of the lengths of the raw
  // movements), plus the pointer path of lines with no counts.
  double Share = 0;
  int64_t Lines = 0;
  // Scale and AxesDiffer: pointer / raw per axis, when the axis moved.
  bool HasScaleX = false, HasScaleY = false;
  double ScaleX = 0, ScaleY = 0;
  // Scale: the Windows pointer speed (MouseSensitivity 1 to 20) it matches,
  // 0 for none; the slider's tick (1 to 11), 0 when it is no tick.
  int MouseSensitivity = 0;
  int Tick = 0;
  // Acceleration: pointer / raw from the slowest to the fastest movements,
  // and whether most of its lines showed Windows' acceleration on.
  double RatioLow = 0, RatioHigh = 0;
  bool AccelerationFieldOn = false;
  // Timing: the longest stretch of lines the offset took to come back to 0.
  int64_t LongestStretch = 0;
  int64_t LongestStretchFirstLine = 0;
};

// Pointer / raw for MouseSensitivity 1 to 20; 0 otherwise.
double WindowsPointerSpeed(int mouseSensitivity);
// The slider tick (1 to 11) of a MouseSensitivity, 0 when it is between ticks.
int SliderTick(int mouseSensitivity);

// Sums over lines judged as the pointer's transfer. Kept per stretch of
// lines until the stretch is judged, then added to the run's.
struct TransferTotals {
  int64_t Lines = 0;
  int64_t UnequalLines = 0;
  double UnequalRawPath = 0;
  int64_t AccelerationOnLines = 0;
  // Sums of |raw| and |pointer| per axis, over lines whose pointer moved the
  // way the counts did (the others are Unexplained).
  int64_t AbsRaw[2] = {}, AbsPointer[2] = {};
  // By raw speed in half octaves (as the curve groups them): path sums.
  double BinRaw[64] = {}, BinPointer[64] = {};
  int64_t BinLines[64] = {};
  uint64_t BinsUsed = 0;  // a bit per group with lines, so that Clear is quick
  // Lines whose pointer went another way than the counts.
  int64_t AstrayLines = 0;
  double AstrayRawPath = 0;

  void Add(const ReportLine& line, double rawLength, double pointerLength);
  void Merge(const TransferTotals& other);
  void Clear();
};

// The running state of the reading: feed it every line whose movements are
// whole, and a barrier for a line that cannot be judged.
struct CauseReader {
  // The last few lines whose movement bounds a timing offset. Under Wine,
  // floods and -nocatchup included, two lines were always enough; the
  // fewer, the sooner a scale shows (0.75 after about 21 lines one way).
  static const int Window = 3;

  // rawLength, pointerLength: of the line's two movements.
  void AddLine(const ReportLine& line, double rawLength, double pointerLength);
  // A line that cannot be judged: whatever stretch is open is judged now.
  void Barrier();
  // At the end of the run: the causes, ranked by share.
  std::vector<Cause> Finish();

  // -- state --
  struct Stretch {
    bool Open = false;
    int64_t FirstLine = 0;
    int64_t Lines = 0;
    int64_t Offset[2] = {};  // sum of pointer - sum of raw since it opened
    // Candidates, not yet booked: pointer movement of lines with no counts,
    // and the counts of axes held where the pointer stood at its farthest.
    int64_t NoCountsMove[2] = {}, EdgeMove[2] = {};
    int64_t NoCountsLines = 0;
    double NoCountsPath = 0;
    int64_t EdgeLines[2] = {};
    double EdgeRawPath[2] = {};
    // An edge candidate is disproved when the pointer later goes past the
    // place it was held at, in the same direction.
    bool HeldSeen[2] = {};
    int HeldDirection[2] = {};
    int64_t HeldAt[2] = {};
    bool EdgeDisproved[2] = {};
    // Unequal lines that are neither: timing if the stretch closes.
    int64_t SplitLines = 0;
    double SplitRawPath = 0;
    TransferTotals Transfer;
    // Held lines per axis, apart: they join Transfer when disproved.
    TransferTotals HeldTransfer[2];
  };
  Stretch Open;

  int64_t Position[2] = {};     // of the pointer, summed from the first line
  int64_t Farthest[2][2] = {};  // lowest and highest Position seen
  // Ring of the last Window lines' |raw| and |pointer| per axis, and sums.
  int64_t Ring[Window][4] = {};
  int64_t RingSum[4] = {};
  int RingAt = 0;

  double RawPath = 0;          // over every line fed
  double AllNoCountsPath = 0;  // pointer path of every line with no counts
  int64_t TimingLines = 0;
  double TimingPath = 0;
  int64_t LongestStretch = 0, LongestStretchFirstLine = 0;
  int64_t EdgeLines = 0;
  double EdgeRawPath = 0;
  int64_t NoCountsLines = 0;
  double NoCountsPath = 0;
  TransferTotals Transfer;

  void CloseAsTiming();
  void Judge(const int64_t* envelope, bool atEnd);
  void JudgeOpenStretch();
  void ResetStretch();
  void ClearCandidates();
};

// One line of text per cause: what it is, its evidence, what to change.
std::string DescribeCause(const Cause& cause);
