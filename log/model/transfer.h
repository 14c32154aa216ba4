// Models of the pointer's transfer: what Windows (or something else) does
// with a report's counts before the pointer moves. Each model is simulated
// from the counts alone, report by report, with Windows' carried remainder,
// so that its pointer can be held against the run's to the pixel.
//
// The arithmetic is fixed to the bit: Windows' own 16.16 fixed point, in
// the order log/README.md ("The transfer models") gives, for the Windows
// models; IEEE double for a scale, which is mouse software's. The fixtures
// are generated from the same rules elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ModelKind { Identity, WindowsSpeed, WindowsEpp, Scale, Curve, Unknown };

// The name that --json gives the model: "identity", "windows_speed", ...
const char* ModelName(ModelKind kind);

// Pointer / raw for MouseSensitivity 1 to 20 (acceleration off); 0 otherwise.
double WindowsPointerSpeed(int mouseSensitivity);
// The slider tick (1 to 11) of a MouseSensitivity, 0 when it is between ticks.
int SliderTick(int mouseSensitivity);

// One Windows setting under "Enhance pointer precision".
struct EppSetting {
  int MouseSensitivity = 0;  // 1 to 20
  int Tick = 0;              // 1 to 11, 0 between ticks
  int DisplayScale = 0;      // percent: 100, 125, 150, 175 or 200
  bool Windows7 = false;     // the curve of Windows 7, not of 8 and later
};

// The gain constant k of a setting: in real numbers the whole curve is k
// times one shape (the estimate and the match by shape use it); Windows'
// 16.16 arithmetic parts from it by a few 65536ths.
double EppGainConstant(const EppSetting& setting);
// Every setting Windows offers (both curves), in a fixed order.
const std::vector<EppSetting>& AllEppSettings();
// The curve's shape at raw speed m (counts per report, m > 0), as if the
// previous report were in the same segment, in double: the gain is about k
// times this.
double EppShapeGain(double m);

// The pointer movement one report's counts give.
struct Move {
  int64_t X = 0, Y = 0;
};

struct ModelSettings {
  int MouseSensitivity = 0;
  double K = 0;
  double X = 1, Y = 1;
};

// What EPP carries from report to report: the remainder per axis (16.16,
// keeping the sign of the movement that left it) and the previous segment.
struct CarriedState {
  int32_t Remainder[2] = {0, 0};
  int32_t Segment = 0;
};

// A model of the transfer, fed the run's counts report by report. The
// remainder it carries (and EPP's previous segment) is its private state.
class TransferModel {
 public:
  virtual ~TransferModel() = default;
  virtual ModelKind Kind() const = 0;
  // The pointer movement for the next report's counts.
  virtual Move Step(int32_t dx, int32_t dy) = 0;
  // Its settings: MouseSensitivity for a Windows speed, k for EPP, the
  // per-axis gains for a scale.
  virtual ModelSettings Settings() const = 0;
  // EPP's carried state, to step lines again from a state found anew; the
  // other models' state is never taken back (their split does not matter).
  virtual CarriedState Carried() const { return {}; }
  virtual void Carry(const CarriedState&) {}
};

std::unique_ptr<TransferModel> MakeIdentity();
std::unique_ptr<TransferModel> MakeWindowsSpeed(int mouseSensitivity);
// One setting of "Enhance pointer precision", in Windows' 16.16 arithmetic.
std::unique_ptr<TransferModel> MakeWindowsEpp(const EppSetting& setting);
// k: EppGainConstant of a setting. Settings with equal constants scale the
// curve by different 16.16 factors, so their pointers may part by a pixel
// over a run: this is the setting vantrel-log names first for k (a slider
// tick, the nearest the 6th; then AllEppSettings' order). A constant that
// no setting gives scales Windows 8's curve by k as one 16.16 factor.
std::unique_ptr<TransferModel> MakeWindowsEpp(double k);
std::unique_ptr<TransferModel> MakeScale(double x, double y);

// The sum that EPP's gain constant multiplies: per report, the shape's gain
// times |dx| + |dy|, with EPP's previous segment carried. For estimating k
// from a run's sums before any model is simulated.
class EppShapeSum {
 public:
  // |dx| + |dy| times the shape's gain for this report.
  double Step(int32_t dx, int32_t dy);
  // The shape's gain alone for this report, 0 with no counts: a step too.
  double Gain(int32_t dx, int32_t dy);

 private:
  int PrevSeg = 0;
};
