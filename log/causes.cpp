#include "causes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "numbers.h"

namespace {

// The slider's 11 ticks, as MouseSensitivity values; the 6th (10) is x1.
const int SliderTicks[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};

// A half-octave group of raw speed needs this many lines to count as a
// point of the curve, and the fastest group must be this much above the
// slowest to be called acceleration rather than a scale with rounding.
const int64_t LinesPerSpeedGroup = 5;
const double AccelerationRise = 1.15;
// Per-axis scales further apart than this are two scales.
const double AxesApart = 0.05;
// A scale this close to a Windows pointer speed is that speed; this close to
// 1 it is no scale at all.
const double ScaleMatch = 0.02;
// An axis needs this many counts for its scale to be told.
const int64_t CountsForScale = 20;

std::string Ordinal(int n) {
  const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
std::string Times(double value) {
  std::string text = "x";
  return text += FormatFixed(value, 3);
}

}  // namespace

const char* CauseName(CauseKind kind) {
  switch (kind) {
    case CauseKind::Timing:
      return "timing";
    case CauseKind::Scale:
      return "scale";
    case CauseKind::Acceleration:
      return "acceleration";
    case CauseKind::Edge:
      return "edge";
    case CauseKind::NoCounts:
      return "no_counts";
    case CauseKind::AxesDiffer:
      return "axes_differ";
    case CauseKind::Unexplained:
      break;
  }
  return "unexplained";
}

bool IsTransferFault(CauseKind kind) {
  return kind != CauseKind::Timing && kind != CauseKind::Edge && kind != CauseKind::NoCounts;
}

double WindowsPointerSpeed(int n) {
  if (n >= 1 && n <= 2) return n / 32.0;
  if (n >= 3 && n <= 10) return (n - 2) / 8.0;
  if (n >= 11 && n <= 20) return (n - 6) / 4.0;
  return 0;
}

int SliderTick(int mouseSensitivity) {
  for (int i = 0; i < 11; ++i) {
    if (SliderTicks[i] == mouseSensitivity) return i + 1;
  }
  return 0;
}

void TransferTotals::Add(const ReportLine& line, double rawLength, double pointerLength) {
  const int64_t rx = line.RawX.Value, ry = line.RawY.Value;
  const int64_t px = line.PointerX.Value, py = line.PointerY.Value;
  bool equal = rx == px && ry == py;
  ++Lines;
  if (line.AccelerationOn) ++AccelerationOnLines;
  // A pointer scaled per axis keeps each axis's direction; rounding can move
  // an axis with no counts by a pixel at most. Anything else went astray.
  bool astray = false;
  for (int a = 0; a < 2; ++a) {
    int64_t raw = a == 0 ? rx : ry, pointer = a == 0 ? px : py;
    if (raw == 0 ? std::llabs(pointer) > 1 : (raw > 0) != (pointer >= 0) && pointer != 0) {
      astray = true;
    }
  }
  if (!equal && astray) {
    ++AstrayLines;
    AstrayRawPath += rawLength;
    return;
  }
  if (!equal) {
    ++UnequalLines;
    UnequalRawPath += rawLength;
  }
  AbsRaw[0] += std::llabs(rx);
  AbsRaw[1] += std::llabs(ry);
  AbsPointer[0] += std::llabs(px);
  AbsPointer[1] += std::llabs(py);
  uint64_t squared = SquaredLength(line.RawX.Value, line.RawY.Value);
  if (squared != 0) {
    int bin = HighestBit(squared);
    BinRaw[bin] += rawLength;
    BinPointer[bin] += pointerLength;
    ++BinLines[bin];
    BinsUsed |= (uint64_t)1 << bin;
  }
}

void TransferTotals::Clear() {
  for (uint64_t used = BinsUsed; used != 0; used &= used - 1) {
    int bin = __builtin_ctzll(used);
    BinRaw[bin] = BinPointer[bin] = 0;
    BinLines[bin] = 0;
  }
  BinsUsed = 0;
  Lines = UnequalLines = AccelerationOnLines = AstrayLines = 0;
  UnequalRawPath = AstrayRawPath = 0;
  AbsRaw[0] = AbsRaw[1] = AbsPointer[0] = AbsPointer[1] = 0;
}

void TransferTotals::Merge(const TransferTotals& other) {
  if (other.Lines == 0) return;
  Lines += other.Lines;
  UnequalLines += other.UnequalLines;
  UnequalRawPath += other.UnequalRawPath;
  AccelerationOnLines += other.AccelerationOnLines;
  for (int a = 0; a < 2; ++a) {
    AbsRaw[a] += other.AbsRaw[a];
    AbsPointer[a] += other.AbsPointer[a];
  }
  for (uint64_t used = other.BinsUsed; used != 0; used &= used - 1) {
    int b = __builtin_ctzll(used);
    BinRaw[b] += other.BinRaw[b];
    BinPointer[b] += other.BinPointer[b];
    BinLines[b] += other.BinLines[b];
  }
  BinsUsed |= other.BinsUsed;
  AstrayLines += other.AstrayLines;
  AstrayRawPath += other.AstrayRawPath;
}

void CauseReader::AddLine(const ReportLine& line, double rawLength, double pointerLength) {
  const int64_t r[2] = {line.RawX.Value, line.RawY.Value};
  const int64_t p[2] = {line.PointerX.Value, line.PointerY.Value};
  RawPath += rawLength;

  // The envelope: timing can hold back counts already shown, and show
  // pointer movement not yet counted, both from the last few lines: the
  // offset stays within their raw and pointer movement together. (Under a
  // flood a line's pointer can even go the other way than its counts.)
  int64_t* slot = Ring[RingAt];
  const int64_t now[4] = {std::llabs(r[0]), std::llabs(r[1]), std::llabs(p[0]), std::llabs(p[1])};
  for (int i = 0; i < 4; ++i) {
    RingSum[i] += now[i] - slot[i];
    slot[i] = now[i];
  }
  RingAt = (RingAt + 1) % Window;
  const int64_t envelope[2] = {RingSum[0] + RingSum[2], RingSum[1] + RingSum[3]};

  // Held: counts on an axis where the pointer did not move, standing at the
  // farthest it has been in the counts' direction: where a screen edge is.
  bool held[2];
  for (int a = 0; a < 2; ++a) {
    held[a] = r[a] != 0 && p[a] == 0 &&
              (r[a] > 0 ? Position[a] >= Farthest[a][1] : Position[a] <= Farthest[a][0]);
    Position[a] += p[a];
    Farthest[a][0] = std::min(Farthest[a][0], Position[a]);
    Farthest[a][1] = std::max(Farthest[a][1], Position[a]);
  }
  const bool equal = r[0] == p[0] && r[1] == p[1];
  const bool noCounts = r[0] == 0 && r[1] == 0 && !equal;
  if (noCounts) AllNoCountsPath += pointerLength;
  if (!Open.Open && equal) return;

  if (!Open.Open) {
    Open.Open = true;
    Open.FirstLine = line.LineNumber;
  }
  Stretch& s = Open;
  ++s.Lines;
  for (int a = 0; a < 2; ++a) {
    s.Offset[a] += p[a] - r[a];
    // Past the place it was held at: that was no edge.
    if (s.HeldSeen[a] && p[a] != 0 &&
        (s.HeldDirection[a] > 0 ? Position[a] > s.HeldAt[a] : Position[a] < s.HeldAt[a])) {
      s.EdgeDisproved[a] = true;
    }
  }
  if (noCounts) {
    ++s.NoCountsLines;
    s.NoCountsPath += pointerLength;
    s.NoCountsMove[0] += p[0];
    s.NoCountsMove[1] += p[1];
  } else if (held[0] || held[1]) {
    int axis = held[0] ? 0 : 1;
    ++s.EdgeLines[axis];
    s.EdgeRawPath[axis] += rawLength;
    s.HeldTransfer[axis].Add(line, rawLength, pointerLength);
    for (int a = 0; a < 2; ++a) {
      if (!held[a]) continue;
      s.EdgeMove[a] += r[a];
      if (!s.HeldSeen[a]) {
        s.HeldSeen[a] = true;
        s.HeldDirection[a] = r[a] > 0 ? 1 : -1;
        s.HeldAt[a] = Position[a];
      }
    }
  } else {
    if (!equal) {
      ++s.SplitLines;
      s.SplitRawPath += rawLength;
    }
    s.Transfer.Add(line, rawLength, pointerLength);
  }

  if (s.Offset[0] == 0 && s.Offset[1] == 0) {
    CloseAsTiming();
  } else if (std::llabs(s.Offset[0]) > envelope[0] || std::llabs(s.Offset[1]) > envelope[1]) {
    Judge(envelope, false);
  }
}

void CauseReader::ResetStretch() {
  Stretch& s = Open;
  s.Open = false;
  s.Lines = 0;
  for (int a = 0; a < 2; ++a) s.Offset[a] = 0;
  ClearCandidates();
  s.SplitLines = 0;
  s.SplitRawPath = 0;
  if (s.Transfer.Lines != 0) s.Transfer.Clear();
}

void CauseReader::ClearCandidates() {
  Stretch& s = Open;
  for (int a = 0; a < 2; ++a) {
    s.NoCountsMove[a] = s.EdgeMove[a] = 0;
    s.EdgeLines[a] = 0;
    s.EdgeRawPath[a] = 0;
    s.HeldSeen[a] = s.EdgeDisproved[a] = false;
    s.HeldDirection[a] = 0;
    s.HeldAt[a] = 0;
    if (s.HeldTransfer[a].Lines != 0) s.HeldTransfer[a].Clear();
  }
  s.NoCountsLines = 0;
  s.NoCountsPath = 0;
}

void CauseReader::CloseAsTiming() {
  Stretch& s = Open;
  int64_t lines = s.SplitLines + s.NoCountsLines + s.EdgeLines[0] + s.EdgeLines[1];
  TimingLines += lines;
  TimingPath += s.SplitRawPath + s.NoCountsPath + s.EdgeRawPath[0] + s.EdgeRawPath[1];
  if (lines > 0 && s.Lines > LongestStretch) {
    LongestStretch = s.Lines;
    LongestStretchFirstLine = s.FirstLine;
  }
  ResetStretch();
}

void CauseReader::Judge(const int64_t* envelope, bool atEnd) {
  Stretch& s = Open;
  // What is left of the offset once the candidates are taken as what they
  // look like: the pointer moved by something else, or held at an edge.
  int64_t rest[2];
  for (int a = 0; a < 2; ++a) {
    rest[a] = s.Offset[a] - s.NoCountsMove[a] + (s.EdgeDisproved[a] ? 0 : s.EdgeMove[a]);
  }
  bool explained = std::llabs(rest[0]) <= envelope[0] && std::llabs(rest[1]) <= envelope[1];
  // The candidates are what they look like in either case, but for edges
  // that the pointer later went past: those lines are like any other.
  NoCountsLines += s.NoCountsLines;
  NoCountsPath += s.NoCountsPath;
  for (int a = 0; a < 2; ++a) {
    if (s.EdgeDisproved[a]) {
      if (explained) {
        s.SplitLines += s.EdgeLines[a];
        s.SplitRawPath += s.EdgeRawPath[a];
      }
      s.Transfer.Merge(s.HeldTransfer[a]);
    } else {
      EdgeLines += s.EdgeLines[a];
      EdgeRawPath += s.EdgeRawPath[a];
    }
  }
  if (explained) {
    // The rest is timing-sized: the stretch goes on from it.
    s.Offset[0] = rest[0];
    s.Offset[1] = rest[1];
    ClearCandidates();
    if (atEnd || (rest[0] == 0 && rest[1] == 0)) CloseAsTiming();
    return;
  }
  // The offset grew with the distance: the transfer.
  Transfer.Merge(s.Transfer);
  ResetStretch();
}

void CauseReader::JudgeOpenStretch() {
  if (!Open.Open) return;
  // Cut off by the end (or by a line that cannot be judged): what timing
  // leaves open there is part of the last line, its counts not yet shown or
  // its pointer movement not yet counted.
  const int64_t* last = Ring[(RingAt + Window - 1) % Window];
  const int64_t envelope[2] = {std::max(last[0], last[2]), std::max(last[1], last[3])};
  if (std::llabs(Open.Offset[0]) <= envelope[0] && std::llabs(Open.Offset[1]) <= envelope[1]) {
    CloseAsTiming();
  } else {
    Judge(envelope, true);
  }
}

void CauseReader::Barrier() {
  JudgeOpenStretch();
  // The movement of the line is unknown: the pointer's place with it.
  for (int a = 0; a < 2; ++a) Position[a] = Farthest[a][0] = Farthest[a][1] = 0;
}

std::vector<Cause> CauseReader::Finish() {
  JudgeOpenStretch();
  std::vector<Cause> causes;
  const double whole = RawPath + AllNoCountsPath;
  auto share = [whole](double path) { return whole > 0 ? std::min(1.0, path / whole) : 0.0; };

  // Timing, edges and movement with no counts, each when it has lines.
  auto booked = [&](CauseKind kind, int64_t lines, double path) -> Cause* {
    if (lines == 0) return nullptr;
    Cause c;
    c.Kind = kind;
    c.Lines = lines;
    c.Share = share(path);
    causes.push_back(c);
    return &causes.back();
  };
  if (Cause* timing = booked(CauseKind::Timing, TimingLines, TimingPath)) {
    timing->LongestStretch = LongestStretch;
    timing->LongestStretchFirstLine = LongestStretchFirstLine;
  }
  booked(CauseKind::Edge, EdgeLines, EdgeRawPath);
  booked(CauseKind::NoCounts, NoCountsLines, NoCountsPath);
  const TransferTotals& t = Transfer;
  Cause astray;
  astray.Kind = CauseKind::Unexplained;
  astray.Lines = t.AstrayLines;
  astray.Share = share(t.AstrayRawPath);
  if (t.UnequalLines > 0) {
    Cause c;
    c.Lines = t.UnequalLines;
    c.Share = share(t.UnequalRawPath);
    // pointer / raw by speed, slowest group first.
    std::vector<double> ratios;
    for (int b = 0; b < 64; ++b) {
      if (t.BinLines[b] >= LinesPerSpeedGroup && t.BinRaw[b] > 0) {
        ratios.push_back(t.BinPointer[b] / t.BinRaw[b]);
      }
    }
    c.HasScaleX = t.AbsRaw[0] >= CountsForScale;
    c.HasScaleY = t.AbsRaw[1] >= CountsForScale;
    if (c.HasScaleX) c.ScaleX = (double)t.AbsPointer[0] / (double)t.AbsRaw[0];
    if (c.HasScaleY) c.ScaleY = (double)t.AbsPointer[1] / (double)t.AbsRaw[1];
    int64_t raw = t.AbsRaw[0] + t.AbsRaw[1];
    double scale = raw > 0 ? (double)(t.AbsPointer[0] + t.AbsPointer[1]) / (double)raw : 0;

    if (ratios.size() >= 2 && ratios.back() > ratios.front() * AccelerationRise) {
      c.Kind = CauseKind::Acceleration;
      c.RatioLow = *std::min_element(ratios.begin(), ratios.end());
      c.RatioHigh = *std::max_element(ratios.begin(), ratios.end());
      c.AccelerationFieldOn = t.AccelerationOnLines * 2 > t.Lines;
    } else if (c.HasScaleX && c.HasScaleY && std::fabs(c.ScaleX / c.ScaleY - 1) > AxesApart) {
      c.Kind = CauseKind::AxesDiffer;
    } else if ((c.HasScaleX || c.HasScaleY) && std::fabs(scale - 1) > ScaleMatch) {
      c.Kind = CauseKind::Scale;
      for (int n = 1; n <= 20; ++n) {
        if (n != 10 && std::fabs(scale / WindowsPointerSpeed(n) - 1) <= ScaleMatch) {
          c.MouseSensitivity = n;
          c.Tick = SliderTick(n);
        }
      }
    } else {
      c.Kind = CauseKind::Unexplained;
    }
    if (c.Kind == CauseKind::Unexplained) {
      // One entry for all that is left.
      astray.Lines += c.Lines;
      astray.Share = share(t.AstrayRawPath + t.UnequalRawPath);
    } else {
      causes.push_back(c);
    }
  }
  if (astray.Lines > 0) causes.push_back(astray);
  std::stable_sort(causes.begin(), causes.end(),
                   [](const Cause& a, const Cause& b) { return a.Share > b.Share; });
  return causes;
}

std::string DescribeCause(const Cause& c) {
  switch (c.Kind) {
    case CauseKind::Timing:
      return "timing: " + LinesText(c.Lines) +
             " split: a report's pointer movement landed, whole or in part, on a neighbouring "
             "line, and the sums agree again within a few lines (longest stretch " +
             LinesText(c.LongestStretch) + ", from line " +
             std::to_string(c.LongestStretchFirstLine) +
             "). Not a fault of the pointer; the catch-up wait ran out or was off "
             "(-nocatchup).";
    case CauseKind::Edge:
      return "edge: " + LinesText(c.Lines) +
             " held at a screen edge: the pointer stopped on one axis while counts kept coming. "
             "Not a fault of the pointer; sweep away from the edges to measure more.";
    case CauseKind::NoCounts:
      return "no counts: " + LinesText(c.Lines) +
             " moved the pointer with no counts from the mouse: another device or a program "
             "moved it. Not a fault of the pointer.";
    case CauseKind::Scale: {
      std::string text = "scale: pointer / raw is the same at every speed, ";
      if (c.HasScaleX) text += Times(c.ScaleX) + " on x";
      if (c.HasScaleX && c.HasScaleY) text += " and ";
      if (c.HasScaleY) text += Times(c.ScaleY) + " on y";
      text += ": ";
      if (c.MouseSensitivity != 0) {
        double m = WindowsPointerSpeed(c.MouseSensitivity);
        std::string speed = "MouseSensitivity " + std::to_string(c.MouseSensitivity) + ", x" +
                            FormatFixed(m, m * 8 == std::floor(m * 8) ? 3 : 5);
        if (c.Tick != 0) {
          text += "pointer speed at the " + Ordinal(c.Tick) + " of 11 ticks (" + speed +
                  "): move the slider to the 6th tick";
        } else {
          text += "pointer speed between the slider's ticks (" + speed +
                  ", set by a program or in the registry): move the slider to the 6th tick";
        }
        text += " (Control Panel > Mouse > Pointer Options > \"Select a pointer speed\").";
      } else {
        text +=
            "no Windows pointer speed gives this scale: look for a sensitivity or DPI scaling "
            "in the mouse's software, or a tool that scales the pointer.";
      }
      return text;
    }
    case CauseKind::Acceleration: {
      std::string text = "acceleration: pointer / raw grows with raw speed, from " +
                         Times(c.RatioLow) + " to " + Times(c.RatioHigh) + ": ";
      if (c.AccelerationFieldOn) {
        text +=
            "the lines show Windows' acceleration on: turn off \"Enhance pointer precision\" "
            "(Control Panel > Mouse > Pointer Options).";
      } else {
        text +=
            "the lines show Windows' acceleration off, so it comes from elsewhere: mouse "
            "software or a curve tool. Turn that off.";
      }
      return text;
    }
    case CauseKind::AxesDiffer:
      return "axes differ: x and y have different scales, " + Times(c.ScaleX) + " on x and " +
             Times(c.ScaleY) +
             " on y. Windows scales both alike: look for separate x and y sensitivities in the "
             "mouse's software or a tool that scales the pointer.";
    case CauseKind::Unexplained:
      break;
  }
  return "unexplained: " + LinesText(c.Lines) +
         " differ in a way that is none of the above (the pointer went another way than the "
         "counts, or by no steady scale). Look for software that moves or scales the pointer.";
}
