#include "model/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The slider's 11 ticks, as MouseSensitivity values; the 6th (10) is x1.
const int SliderTicks[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};

// The default SmoothMouseXCurve and SmoothMouseYCurve, 16.16 fixed point,
// after their (0, 0) point.
const int64_t CurveX16[5] = {0, 0x6E15, 0x14000, 0x3DC29, 0x280000};
const int64_t CurveY16[5] = {0, 0x111FD, 0x42400, 0x12FC00, 0x1BBC000};

// The shape in doubles, the X points scaled by 3.5 (the counts-per-report
// scale of the curve's inches per second), computed once.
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

// Windows' carried remainder, per axis: never reset, it keeps its sign.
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

class WindowsSpeed : public TransferModel {
 public:
  explicit WindowsSpeed(int n) : Sensitivity(n), Gain(WindowsPointerSpeed(n)) {}
  ModelKind Kind() const override { return ModelKind::WindowsSpeed; }
  Move Step(int32_t dx, int32_t dy) override {
    return {Carried.Apply(0, dx, Gain), Carried.Apply(1, dy, Gain)};
  }
  ModelSettings Settings() const override { return {Sensitivity, 0, Gain, Gain}; }

 private:
  int Sensitivity;
  double Gain;
  Remainder Carried;
};

class WindowsEpp : public TransferModel {
 public:
  explicit WindowsEpp(double k) : K(k) {}
  ModelKind Kind() const override { return ModelKind::WindowsEpp; }
  Move Step(int32_t dx, int32_t dy) override {
    double m = EppSpeed(dx, dy);
    double g = 0;
    if (m == 0) {
      PrevSeg = 0;
    } else {
      g = K * ShapeGain(m, &PrevSeg);
    }
    return {Carried.Apply(0, dx, g), Carried.Apply(1, dy, g)};
  }
  ModelSettings Settings() const override { return {0, K, 1, 1}; }

 private:
  double K;
  int PrevSeg = 0;
  Remainder Carried;
};

class Scale : public TransferModel {
 public:
  Scale(double x, double y) : GainX(x), GainY(y) {}
  ModelKind Kind() const override { return ModelKind::Scale; }
  Move Step(int32_t dx, int32_t dy) override {
    return {Carried.Apply(0, dx, GainX), Carried.Apply(1, dy, GainY)};
  }
  ModelSettings Settings() const override { return {0, 0, GainX, GainY}; }

 private:
  double GainX, GainY;
  Remainder Carried;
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
  // The display's DPI for its scale: 96 at 100 %; Windows takes at least 96.
  const int64_t dpi = std::max<int64_t>(96, (int64_t)s.DisplayScale * 96 / 100);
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
std::unique_ptr<TransferModel> MakeWindowsEpp(double k) { return std::make_unique<WindowsEpp>(k); }
std::unique_ptr<TransferModel> MakeScale(double x, double y) {
  return std::make_unique<Scale>(x, y);
}
