#include "model/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The slider's 11 ticks, as MouseSensitivity values; the 6th (10) is x1.
const int SliderTicks[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};

// Windows computes the transfer in 16.16 fixed point: a value v is the
// integer v * 65536.
const int64_t One = 65536;

// The default SmoothMouseXCurve and SmoothMouseYCurve, as the registry holds
// them (16.16), after their (0, 0) point. Windows 7's own Y curve is Windows
// 8's times 32/25 to within 3.6/65536 (at its first point).
const int64_t CurveX16[5] = {0, 0x6E15, 0x14000, 0x3DC29, 0x280000};
const int64_t CurveY16[5] = {0, 0x111FD, 0x42400, 0x12FC00, 0x1BBC000};
const int64_t CurveY16Windows7[5] = {0, 0x15EB8, 0x54CCD, 0x184CCD, 0x2380000};

// The shape in doubles, the X points scaled by 3.5 (the counts-per-report
// scale of the curve's inches per second), computed once: for the estimate
// and the match by shape, not for the pixels.
struct EppShape {
  double X[5], Y[5], Slope[4], Intercept[4];
  EppShape() {
    for (int i = 0; i < 5; ++i) {
      X[i] = (double)CurveX16[i] / 65536.0 * 3.5;
      Y[i] = (double)CurveY16[i] / 65536.0;
    }
    for (int i = 0; i < 4; ++i) {
      Slope[i] = (Y[i + 1] - Y[i]) / (X[i + 1] - X[i]);
      Intercept[i] = Y[i] - Slope[i] * X[i];
    }
  }
};
const EppShape Shape;

double Magnitude(int32_t value) { return std::fabs((double)value); }

// EPP's speed of a report: max + min / 2 of the axes' counts.
double EppSpeed(int32_t dx, int32_t dy) {
  double ax = Magnitude(dx), ay = Magnitude(dy);
  return std::max(ax, ay) + std::min(ax, ay) / 2.0;
}

// The shape's gain for speed m (above 0), averaged with the previous
// segment's line when the segment rose, as Windows does.
double ShapeGain(double m, int* prevSeg) {
  int i = 0;
  while (i < 3 && !(m < Shape.X[i + 1])) ++i;
  double g0 = Shape.Slope[i] + Shape.Intercept[i] / m;
  if (i > *prevSeg) g0 = (g0 + (Shape.Slope[*prevSeg] + Shape.Intercept[*prevSeg] / m)) / 2.0;
  *prevSeg = i;
  return g0;
}

// a / b rounded toward minus infinity (b > 0): the curve's tables round so.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q * b != a && a < 0 ? q - 1 : q;
}

// 16.16 times 16.16, rounded down.
int64_t Times(int64_t a, int64_t b) { return FloorDiv(a * b, One); }

// EPP's curve in counts a report to pixels a report, made once per setting:
// the X points times 3.5, the Y points times the display's factor and then
// times the pointer speed's, each product rounded down to 16.16; each
// segment's slope rounded down, and its intercept taken through the
// segment's upper point, so that the line meets that point exactly.
struct EppTable {
  int64_t SpeedX[5] = {};
  int64_t Slope[4] = {}, Intercept[4] = {};

  EppTable(const int64_t* y16, int64_t displayFactor, int64_t speedFactor) {
    int64_t y[5];
    for (int i = 0; i < 5; ++i) {
      SpeedX[i] = Times(CurveX16[i], 7 * One / 2);
      y[i] = Times(Times(y16[i], displayFactor), speedFactor);
    }
    for (int i = 0; i < 4; ++i) {
      Slope[i] = FloorDiv((y[i + 1] - y[i]) * One, SpeedX[i + 1] - SpeedX[i]);
      Intercept[i] = y[i + 1] - Times(Slope[i], SpeedX[i + 1]);
    }
  }

  // The gain of segment i's line at speed m (16.16, above 0): the slope plus
  // the intercept over the speed. No source gives the quotient's rounding:
  // truncated toward zero, as a signed division and the remainder are.
  int64_t GainAt(int i, int64_t m) const { return Slope[i] + Intercept[i] * One / m; }
};

// The display's DPI for its scale: 96 at 100 %; Windows takes at least 96.
int64_t DpiOf(const EppSetting& s) {
  return std::max<int64_t>(96, (int64_t)s.DisplayScale * 96 / 100);
}

// The table of a setting: DPI / 120 from Windows 8 on (DPI / 150 with its
// own curve on Windows 7) and n / 10, each a 16.16 factor rounded down.
EppTable TableOf(const EppSetting& s) {
  const int64_t dpi = DpiOf(s);
  const int64_t display = FloorDiv(dpi * One, s.Windows7 ? 150 : 120);
  const int64_t speed = FloorDiv((int64_t)s.MouseSensitivity * One, 10);
  return EppTable(s.Windows7 ? CurveY16Windows7 : CurveY16, display, speed);
}

// The setting that vantrel-log names first for the constant k, or none.
const EppSetting* FirstSettingOf(double k) {
  const EppSetting* first = nullptr;
  for (const EppSetting& s : AllEppSettings()) {
    if (EppGainConstant(s) != k) continue;
    const auto rank = [](const EppSetting& t) { return t.Tick == 0 ? 99 : std::abs(t.Tick - 6); };
    if (first == nullptr || rank(s) < rank(*first)) first = &s;
  }
  return first;
}

// A constant that no setting gives: Windows 8's curve times k, one 16.16
// factor rounded down (held to 0 to 64, where the products fit).
EppTable TableOf(double k) {
  const double factor = std::floor(k * (double)One);
  const int64_t display = factor >= 0 ? (int64_t)std::min(factor, 64.0 * One) : 0;
  return EppTable(CurveY16, display, One);
}

// Windows' carried remainder, per axis, in 16.16: never reset, it keeps its
// sign; the pixels are the sum truncated toward zero.
class Remainder16 {
 public:
  int64_t Apply(int axis, int32_t d, int64_t g) {
    const int64_t v = (int64_t)d * g + R[axis];
    const int64_t out = v / One;
    R[axis] = v - out * One;
    return out;
  }
  int64_t Get(int axis) const { return R[axis]; }
  void Set(int axis, int64_t r) { R[axis] = r; }

 private:
  int64_t R[2] = {0, 0};
};

// A scale's carried remainder, in double: mouse software's own arithmetic is
// unknown, and a scale on the grid of 1/1000 has no exact 16.16 value.
class Remainder {
 public:
  int64_t Apply(int axis, int32_t d, double g) {
    double v = (double)d * g + R[axis];
    double out = std::trunc(v);
    R[axis] = v - out;
    return (int64_t)out;
  }

 private:
  double R[2] = {0, 0};
};

class Identity : public TransferModel {
 public:
  ModelKind Kind() const override { return ModelKind::Identity; }
  Move Step(int32_t dx, int32_t dy) override { return {dx, dy}; }
  ModelSettings Settings() const override { return {}; }
};

// The multiplier is a 16.16 value: every one of the twenty is exact in it.
class WindowsSpeed : public TransferModel {
 public:
  explicit WindowsSpeed(int n)
      : Sensitivity(n), Gain(WindowsPointerSpeed(n)), Gain16((int64_t)(Gain * (double)One)) {}
  ModelKind Kind() const override { return ModelKind::WindowsSpeed; }
  Move Step(int32_t dx, int32_t dy) override {
    return {Remainders.Apply(0, dx, Gain16), Remainders.Apply(1, dy, Gain16)};
  }
  ModelSettings Settings() const override { return {Sensitivity, 0, Gain, Gain}; }

 private:
  int Sensitivity;
  double Gain;
  int64_t Gain16;
  Remainder16 Remainders;
};

class WindowsEpp : public TransferModel {
 public:
  WindowsEpp(double k, const EppTable& table) : K(k), Table(table) {}
  ModelKind Kind() const override { return ModelKind::WindowsEpp; }
  Move Step(int32_t dx, int32_t dy) override {
    // The speed max + min / 2, exact in 16.16 (the counts are whole).
    const int64_t ax = std::abs((int64_t)dx), ay = std::abs((int64_t)dy);
    const int64_t m = std::max(ax, ay) * One + std::min(ax, ay) * (One / 2);
    int64_t g = 0;
    if (m == 0) {
      // A report with no counts: the remainder step still runs.
      PrevSeg = 0;
    } else {
      int i = 0;
      while (i < 3 && !(m < Table.SpeedX[i + 1])) ++i;
      g = Table.GainAt(i, m);
      // Risen a segment: halfway to the previous segment's line at m.
      if (i > PrevSeg) g = (g + Table.GainAt(PrevSeg, m)) / 2;
      PrevSeg = i;
    }
    return {Remainders.Apply(0, dx, g), Remainders.Apply(1, dy, g)};
  }
  ModelSettings Settings() const override { return {0, K, 1, 1}; }
  CarriedState Carried() const override {
    CarriedState s;
    for (int a = 0; a < 2; ++a) s.Remainder[a] = (int32_t)Remainders.Get(a);
    s.Segment = PrevSeg;
    return s;
  }
  void Carry(const CarriedState& s) override {
    for (int a = 0; a < 2; ++a) Remainders.Set(a, s.Remainder[a]);
    PrevSeg = s.Segment;
  }

 private:
  double K;
  EppTable Table;
  int PrevSeg = 0;
  Remainder16 Remainders;
};

class Scale : public TransferModel {
 public:
  Scale(double x, double y) : GainX(x), GainY(y) {}
  ModelKind Kind() const override { return ModelKind::Scale; }
  Move Step(int32_t dx, int32_t dy) override {
    return {Remainders.Apply(0, dx, GainX), Remainders.Apply(1, dy, GainY)};
  }
  ModelSettings Settings() const override { return {0, 0, GainX, GainY}; }

 private:
  double GainX, GainY;
  Remainder Remainders;
};

}  // namespace

const char* ModelName(ModelKind kind) {
  switch (kind) {
    case ModelKind::Identity:
      return "identity";
    case ModelKind::WindowsSpeed:
      return "windows_speed";
    case ModelKind::WindowsEpp:
      return "windows_epp";
    case ModelKind::Scale:
      return "scale";
    case ModelKind::Curve:
      return "curve";
    case ModelKind::Unknown:
      break;
  }
  return "unknown";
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

double EppGainConstant(const EppSetting& s) {
  const int64_t dpi = DpiOf(s);
  const int64_t n = s.MouseSensitivity;
  // Windows 7 divides by 150 where 8 divides by 120, with its Y curve x32/25.
  if (s.Windows7) return (double)(n * dpi * 32) / (double)(10 * 150 * 25);
  return (double)(n * dpi) / (double)(10 * 120);
}

const std::vector<EppSetting>& AllEppSettings() {
  static const std::vector<EppSetting> all = [] {
    std::vector<EppSetting> settings;
    for (bool windows7 : {false, true}) {
      for (int scale : {100, 125, 150, 175, 200}) {
        for (int n = 1; n <= 20; ++n) settings.push_back({n, SliderTick(n), scale, windows7});
      }
    }
    return settings;
  }();
  return all;
}

double EppShapeGain(double m) {
  int prevSeg = 3;  // never below: no averaging
  return ShapeGain(m, &prevSeg);
}

double EppShapeSum::Step(int32_t dx, int32_t dy) {
  return Gain(dx, dy) * (Magnitude(dx) + Magnitude(dy));
}

double EppShapeSum::Gain(int32_t dx, int32_t dy) {
  double m = EppSpeed(dx, dy);
  if (m == 0) {
    PrevSeg = 0;
    return 0;
  }
  return ShapeGain(m, &PrevSeg);
}

std::unique_ptr<TransferModel> MakeIdentity() { return std::make_unique<Identity>(); }
std::unique_ptr<TransferModel> MakeWindowsSpeed(int n) { return std::make_unique<WindowsSpeed>(n); }
std::unique_ptr<TransferModel> MakeWindowsEpp(const EppSetting& setting) {
  return std::make_unique<WindowsEpp>(EppGainConstant(setting), TableOf(setting));
}
std::unique_ptr<TransferModel> MakeWindowsEpp(double k) {
  const EppSetting* setting = FirstSettingOf(k);
  return std::make_unique<WindowsEpp>(k, setting != nullptr ? TableOf(*setting) : TableOf(k));
}
std::unique_ptr<TransferModel> MakeScale(double x, double y) {
  return std::make_unique<Scale>(x, y);
}
