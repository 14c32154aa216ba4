/*
 * Writes the summary of one run as a JSON object, built by hand as a string. SummaryJson sets the
 * order of the top-level keys and calls TimingJson, CauseJson and TransferJson for the nested
 * objects; these return no trailing comma or line break, so the caller adds what belongs between
 * them. Text from the run goes through Quoted, numbers through Number. Some values that don't
 * apply are written as null and some keys are left out altogether, so readers must allow for both.
 */
#include "write/json.h"

#include <cmath>
#include <cstdio>

#include "write/text.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += (char)c;
    } else if (c >= 32 && c < 127) {
      quoted += (char)c;
    } else {
      // The escape takes six characters and a closing null, so 8 is enough; c is unsigned, which
      // keeps the value at 255 or less.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

std::string Number(double value) {
  // JSON has no way to write NaN or infinity, so these become null.
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Six significant digits: 0.12345678 becomes 0.123457, and 1234567.0 becomes 1.23457e+06, which
  // is still a valid JSON number.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Whole numbers are written in full, with no rounding to six digits. Callers cast an int to
// int64_t first, because a plain int would fit both overloads equally well and not compile.
std::string Number(int64_t value) { return std::to_string(value); }

std::string Bool(bool value) { return value ? "true" : "false"; }

// Multi-line like the summary's other objects, one field a line.
std::string TimingJson(const TimingFound& t) {
  // Without a late read there is no first one, so its line and time are null, while the count,
  // median and maximum are still written.
  const bool late = t.LateReads > 0;
  std::string json = "{\n";
  json +=
      "    \"nominal_hz\": " + (t.NominalHz == 0 ? "null" : Number((int64_t)t.NominalHz)) + ",\n";
  json += "    \"steady\": " + Bool(t.Steady) + ",\n";
  json += "    \"within_share\": " + Number(t.WithinShare) + ",\n";
  json += "    \"late_reads\": {\"count\": " + Number(t.LateReads) +
          ", \"median_ms\": " + Number(t.LateMedianMs) + ", \"max_ms\": " + Number(t.LateMaxMs) +
          ", \"first_line\": " + (late ? Number(t.FirstLateLine) : "null") +
          ", \"first_time_s\": " + (late ? Number(t.FirstLateS) : "null") + "},\n";
  json += "    \"skipped_polls\": {\"count\": " + Number(t.SkippedPolls) +
          ", \"counts_kept\": " + Number(t.SkippedCountsKept) + "},\n";
  json += "    \"slow_gaps\": " + Number(t.SlowGaps) + ",\n";
  json += "    \"stall_count\": " + Number(t.Stalls) + ",\n";
  json += "    \"stalls\": [";
  for (size_t i = 0; i < t.LongestStalls.size(); ++i) {
    const TimingStall& stall = t.LongestStalls[i];
    // The inner brackets make a std::string of the right side first; two string literals can't be
    // joined with +.
    json += (i == 0 ? "" : ", ") + ("{\"line\": " + Number(stall.line)) +
            ", \"time_s\": " + Number(stall.timeS) + ", \"ms\": " + Number(stall.ms) + "}";
  }
  json += "],\n";
  json += "    \"longest_stall_ms\": " + Number(t.LongestStallMs) + "\n";
  return json + "  }";
}

std::string CauseJson(const Cause& c) {
  std::string json = "{\"kind\": " + Quoted(CauseName(c.Kind)) + ", \"share\": " + Number(c.Share) +
                     ", \"lines\": " + Number(c.Lines);
  switch (c.Kind) {
    case CauseKind::Timing:
      json += ", \"longest_stretch\": " + Number(c.LongestStretch) +
              ", \"longest_stretch_first_line\": " + Number(c.LongestStretchFirstLine) +
              ", \"lag_ms\": {\"median\": " + Number(c.LagMedianMs) +
              ", \"max\": " + Number(c.LagMaxMs) + "}";
      break;
    case CauseKind::Late:
      json += ", \"lag_ms\": {\"max\": " + Number(c.LagMaxMs) + "}";
      break;
    case CauseKind::Scale:
    case CauseKind::AxesDiffer:
      json +=
          ", \"multiplier\": {\"x\": " + Number(c.ScaleX) + ", \"y\": " + Number(c.ScaleY) + "}";
      // Both kinds have the multipliers, but only Scale has a pointer speed. Its key is there for
      // each Scale cause, with null when MouseSensitivity is 0; tick has a null of its own.
      if (c.Kind == CauseKind::Scale) {
        json += ", \"windows_pointer_speed\": ";
        json += c.MouseSensitivity == 0
                    ? "null"
                    : "{\"mouse_sensitivity\": " + Number((int64_t)c.MouseSensitivity) +
                          ", \"multiplier\": " + Number(WindowsPointerSpeed(c.MouseSensitivity)) +
                          ", \"tick\": " + (c.Tick == 0 ? "null" : Number((int64_t)c.Tick)) + "}";
      }
      break;
    case CauseKind::Acceleration:
      json += ", \"ratio\": {\"low\": " + Number(c.RatioLow) +
              ", \"high\": " + Number(c.RatioHigh) +
              "}, \"acceleration_on\": " + Bool(c.AccelerationFieldOn);
      break;
    // These have no fields beyond the shared ones. Naming them instead of using default lets the
    // compiler warn when a new kind isn't handled.
    case CauseKind::Edge:
    case CauseKind::NoCounts:
    case CauseKind::OtherMove:
    case CauseKind::Unexplained:
      break;
  }
  return json + "}";
}

std::string TransferJson(const TransferFound& t) {
  std::string json = "{\"model\": " + Quoted(ModelName(t.Model)) +
                     ", \"predicted_lines\": " + Number(t.PredictedShare) +
                     ", \"lag_ms\": {\"median\": " + Number(t.LagMedianMs) +
                     ", \"max\": " + Number(t.LagMaxMs) + "}";
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      json += ", \"mouse_sensitivity\": " + Number((int64_t)t.MouseSensitivity) +
              ", \"multiplier\": " + Number(t.Multiplier) +
              ", \"tick\": " + (t.Tick == 0 ? "null" : Number((int64_t)t.Tick));
      break;
    case ModelKind::Scale:
      json +=
          ", \"multiplier\": {\"x\": " + Number(t.ScaleX) + ", \"y\": " + Number(t.ScaleY) + "}";
      break;
    case ModelKind::WindowsEpp: {
      json += ", \"epp\": {\"curve\": " + Quoted(t.Windows7 ? "windows7" : "windows8") +
              ", \"gain\": " + Number(t.EppGain) + ", \"settings\": [";
      for (size_t i = 0; i < t.Settings.size(); ++i) {
        const EppSetting& s = t.Settings[i];
        json += (i == 0 ? "" : ", ") + std::string("{\"mouse_sensitivity\": ") +
                Number((int64_t)s.MouseSensitivity) +
                ", \"tick\": " + (s.Tick == 0 ? "null" : Number((int64_t)s.Tick)) +
                ", \"display_scale\": " + Number((int64_t)s.DisplayScale) + "}";
      }
      json += "]}";
      break;
    }
    default:
      break;
  }
  // How it was named: null for a curve and unknown, which name no model.
  const char* match = t.Match == MatchKind::Pixel   ? "\"pixel\""
                      : t.Match == MatchKind::Shape ? "\"shape\""
                                                    : "null";
  // shape_error is a number only for a shape match; a pixel match gets null here.
  json += std::string(", \"match\": ") + match +
          ", \"shape_error\": " + (t.Match == MatchKind::Shape ? Number(t.ShapeError) : "null");
  // Only where the models followed a sample of the lines (see the text).
  if (t.FollowedLines < t.JudgedLines) json += ", \"followed_lines\": " + Number(t.FollowedLines);
  return json + "}";
}

}  // namespace

std::string SummaryJson(const RunReport& s) {
  const std::string& name = s.Name;
  const ReportFile& ending = s.Ending;
  std::string json = "{\n";
  json += "  \"file\": " + Quoted(name) + ",\n";
  json += "  \"verdict\": " + Quoted(VerdictName(s.Result)) + ",\n";
  json += "  \"lines\": " + Number(s.WholeLines) + ",\n";
  json += "  \"judged_lines\": " + Number(s.JudgedLines) + ",\n";
  json += "  \"cut_number_lines\": " + Number(s.CutNumberLines) + ",\n";
  json += "  \"timing_split_lines\": " + Number(TimingSplitLines(s)) + ",\n";
  std::string ended = "\"whole line\"";
  if (ending.CutLineNumber != 0) ended = "\"cut line\"";
  // Tested last so that an error wins when the run also has a cut line.
  if (ending.FatalLineNumber != 0) ended = "\"error\"";
  json += "  \"ended\": " + ended + ",\n";
  if (ending.FatalLineNumber != 0) json += "  \"error\": " + Quoted(ending.FatalMessage) + ",\n";
  json += "  \"classes\": {\"equal\": " + Number(s.Equal) +
          ", \"pointer_farther\": " + Number(s.PointerFarther) +
          ", \"other_unequal\": " + Number(s.OtherUnequal) + "},\n";
  json += "  \"totals\": {\"raw\": {\"x\": " + Number(s.RawTotalX) +
          ", \"y\": " + Number(s.RawTotalY) + ", \"path\": " + Number(s.RawPath) +
          "}, \"pointer\": {\"x\": " + Number(s.PointerTotalX) +
          ", \"y\": " + Number(s.PointerTotalY) + ", \"path\": " + Number(s.PointerPath) + "}},\n";
  json += "  \"transfer\": " + TransferJson(s.Transfer) + ",\n";
  json += "  \"causes\": [";
  for (size_t i = 0; i < s.Causes.size(); ++i) {
    // Each cause starts a line of its own, with the comma at the end of the line before; an empty
    // list closes at once as [].
    json += (i == 0 ? "\n    " : ",\n    ") + CauseJson(s.Causes[i]);
  }
  json += s.Causes.empty() ? "],\n" : "\n  ],\n";
  if (s.Rates.empty()) {
    json += "  \"rate_hz\": null,\n";
  } else {
    json += "  \"rate_hz\": {\"median\": " + Number(RateQuantile(s, 0.5)) +
            ", \"p1\": " + Number(RateQuantile(s, 0.01)) +
            ", \"p25\": " + Number(RateQuantile(s, 0.25)) +
            ", \"p75\": " + Number(RateQuantile(s, 0.75)) +
            ", \"p99\": " + Number(RateQuantile(s, 0.99)) + ", \"lines\": " + Number(s.RateLines) +
            "},\n";
  }
  json += "  \"report_timing\": " + TimingJson(s.Timing) + ",\n";
  json += "  \"acceleration_on_lines\": " + Number(s.AccelerationOnLines) + ",\n";
  std::string whole, cut;
  // Splits the levels by the flag in second, keeping their order: {0, false}, {1, true} gives seen
  // [0] and cut [1].
  for (const auto& level : s.LevelsSeen) {
    std::string& list = level.second ? cut : whole;
    list += (list.empty() ? "" : ", ") + Number((int64_t)level.first);
  }
  json += "  \"acceleration_levels_seen\": [" + whole + "],\n";
  json += "  \"acceleration_levels_cut\": [" + cut + "]\n";
  return json + "}\n";
}
