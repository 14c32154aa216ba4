/*
 * Chooses the wording for verdicts, transfer models and causes, and fills the figure tables and
 * comparison rows. DescribeTransfer and TransferLabel both start from the report's transfer: one
 * gives a paragraph with its evidence and advice, the other a short name. DescribeCause does the
 * same for a single cause, reading just the fields that its kind uses. The sentences come back
 * unwrapped and without a line end, so the caller lays them out. This code and write/text.cpp call
 * each other: the comparison rows take their rate and acceleration words from there.
 */
#include "write/words.h"

#include "numbers.h"
#include "write/report_timing_text.h"
#include "write/text.h"

namespace {

// EPP's gain against Windows' default: "x1.5", "x1.024".
std::string Gain(double gain) {
  // Three decimals are written and the closing zeros dropped: 1.5 goes from "1.500" to "1.5". The
  // decimal point stops the loop, so 10 keeps its own zero.
  std::string shown = FormatFixed(gain, 3);
  while (shown.back() == '0') shown.pop_back();
  // A whole gain such as 2 is "2." by now and loses the point as well.
  if (shown.back() == '.') shown.pop_back();
  return "x" + shown;
}

// Tick 0 means that the value lies between two ticks, so the raw MouseSensitivity is named
// instead.
std::string SpeedSetting(int mouseSensitivity, int tick) {
  if (tick != 0) return "the " + Ordinal(tick) + " of 11 ticks";
  return "MouseSensitivity " + std::to_string(mouseSensitivity) + " (between the slider's ticks)";
}

// A model named by its curve's shape, not to the pixel: after the model's
// settings in the text, and after its short name.
const char ByShapeLabel[] = " (by shape)";
// sizeof counts the closing null, hence the 1 taken off. Rewording the label to another length
// stops the build here.
static_assert(sizeof(ByShapeLabel) - 1 == 11, "the label's suffix");
const char ByShapeArithmetic[] = ", so this system's arithmetic differs a little from the model's.";

// How the model was named: to the pixel, or by the curve's shape.
std::string HowNamed(const TransferFound& t) {
  // Every match but Shape is worded as a match to the pixel. The two wordings rest on different
  // figures: here the share of lines predicted, below mainly how far the measured curve strays
  // from the model's.
  if (t.Match != MatchKind::Shape) {
    std::string text = "It predicts " + SharePercent(t.PredictedShare) + " of the " +
                       LinesText(t.JudgedLines) +
                       " to the pixel, with timing and screen edges allowed for.";
    // The greatest delay is quoted only when some lines were late; otherwise there is no delay to
    // speak of.
    if (t.LateLines != 0) {
      text += " The pointer followed it up to " + FormatFixed(t.LateMaxMs, 2) + " ms late on " +
              LinesText(t.LateLines) + ".";
    }
    return text;
  }
  // Both figures are given so that the reader sees why the name is weaker: the curve fits within
  // ShapeError, yet few enough lines match exactly that the model could not be named by them.
  return "Named by the curve's shape: pointer / raw is within " + SharePercent(t.ShapeError) +
         " of this model's at every speed with lines enough, but the nearest model predicts " +
         "only " + SharePercent(t.PredictedShare) + " of the " + LinesText(t.JudgedLines) +
         " to the pixel" + ByShapeArithmetic;
}

}  // namespace

// None leaves the switch for the shared return, so a value outside the enum also reads "none".
// Without a default label, a compiler that checks enum switches can point out a verdict added
// later.
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::OneToOne:
      return "1:1";
    case Verdict::NotOneToOne:
      return "not 1:1";
    case Verdict::None:
      break;
  }
  return "none";
}

// These are fixed identifiers with underscores, unlike the "no counts" and "other move" that
// DescribeCause writes for people. Programs that read the JSON match on them, so a rewording here
// changes the output format.
const char* CauseName(CauseKind kind) {
  switch (kind) {
    case CauseKind::Timing:
      return "timing";
    case CauseKind::Late:
      return "late";
    case CauseKind::Scale:
      return "scale";
    case CauseKind::Acceleration:
      return "acceleration";
    case CauseKind::Edge:
      return "edge";
    case CauseKind::NoCounts:
      return "no_counts";
    case CauseKind::OtherMove:
      return "other_move";
    case CauseKind::AxesDiffer:
      return "axes_differ";
    case CauseKind::Unexplained:
      break;
  }
  return "unexplained";
}

namespace {

// HowNamed's evidence goes into the four models that can be named: identity, pointer speed,
// Enhance pointer precision and scale. Curve and Unknown leave it out, as neither names a model
// whose predictions could be quoted.
std::string TransferWords(const RunReport& s) {
  const TransferFound& t = s.Transfer;
  const std::string predicts = HowNamed(t);
  switch (t.Model) {
    case ModelKind::Identity:
      return "Transfer: identity, the pointer moved by the counts. " + predicts;
    // SpeedSetting gives either the tick or the MouseSensitivity. The brackets add the number when
    // a tick was named; with no tick the number is already there, so the text says where such a
    // value comes from.
    case ModelKind::WindowsSpeed:
      return "Transfer: Windows' pointer speed scales the pointer " + Multiplier(t.Multiplier) +
             ", with Enhance pointer precision off: the slider at " +
             SpeedSetting(t.MouseSensitivity, t.Tick) +
             (t.Tick != 0 ? " (MouseSensitivity " + std::to_string(t.MouseSensitivity) + ")"
                          : ", set by a program or in the registry") +
             ". " + predicts +
             " For 1:1, move the slider to the 6th tick (Control Panel > Mouse > Pointer "
             "Options).";
    case ModelKind::WindowsEpp: {
      std::string text =
          "Transfer: Windows' \"Enhance pointer precision\" is shaping the pointer (";
      text += t.Windows7 ? "the curve of Windows 7" : "the curve of Windows 8 and later";
      // A gain of exactly 1 is the default curve; 1.5 reads ", x1.5 its default".
      text += t.EppGain == 1 ? ", its default" : ", " + Gain(t.EppGain) + " its default";
      text += ")";
      // More than one pair of slider and display scale can be listed for the same curve. The first
      // gets the full wording and the rest are alternatives, as in "slider at the 6th of 11 ticks
      // with the display at 150 %, or MouseSensitivity 9 (between ticks) at 125 %". An empty list
      // adds nothing after the brackets.
      for (size_t i = 0; i < t.Settings.size(); ++i) {
        const EppSetting& setting = t.Settings[i];
        const std::string scale = std::to_string(setting.DisplayScale) + " %";
        if (i == 0) {
          text += ": slider at " + SpeedSetting(setting.MouseSensitivity, setting.Tick) +
                  " with the display at " + scale;
        } else if (setting.Tick != 0) {
          text += ", or the " + Ordinal(setting.Tick) + " tick (MouseSensitivity " +
                  std::to_string(setting.MouseSensitivity) + ") at " + scale;
        } else {
          text += ", or MouseSensitivity " + std::to_string(setting.MouseSensitivity) +
                  " (between ticks) at " + scale;
        }
      }
      return text + ". " + predicts +
             " For 1:1, turn off Enhance pointer precision and keep the slider at the 6th tick "
             "(Control Panel > Mouse > Pointer Options).";
    }
    case ModelKind::Scale: {
      // The comparison is exact: one figure serves both axes only when the two values are
      // identical.
      std::string scale = t.ScaleX == t.ScaleY
                              ? Times(t.ScaleX) + " on both axes"
                              : Times(t.ScaleX) + " on x and " + Times(t.ScaleY) + " on y";
      return "Transfer: a scale that is no Windows pointer speed, " + scale +
             ": mouse software or a tool that scales the pointer. " + predicts +
             " For 1:1, turn that scaling off (look for a sensitivity or DPI setting in the "
             "mouse's software).";
    }
    case ModelKind::Curve:
      // The first literal is made a std::string because the conditional after it yields a plain
      // character pointer, and two pointers cannot be added.
      return std::string(
                 "Transfer: a curve that no Windows setting gives: pointer / raw grows "
                 "with raw speed (the measured curve is in --csv and --svg). ") +
             (t.AccelerationFieldOn
                  ? "The lines show Windows' acceleration on: Enhance pointer precision with "
                    "curves that are not Windows' own, or software beside it. For 1:1, turn off "
                    "Enhance pointer precision and that software."
                  : "The lines show Windows' acceleration off: mouse software or a curve tool. "
                    "For 1:1, turn that off.");
    case ModelKind::Unknown:
      break;
  }
  // The share belongs to the nearest model that was tried, though that model was not accepted.
  return "Transfer: unknown. No model predicts the pointer (identity, Windows' pointer speeds, "
         "Enhance pointer precision, a steady scale); the nearest predicts " +
         SharePercent(t.PredictedShare) +
         " of the lines. Look for software that moves or scales the pointer.";
}

// A long run that no model kept in step with was followed by a sample.
std::string SampleWords(const TransferFound& t) {
  // When every judged line was followed the figures are complete and nothing is added. With 50000
  // followed of 200000 judged, the reader is told that the shares are scaled up. The block sizes
  // come from CauseReader's own constants, so the sentence changes with them.
  if (t.FollowedLines >= t.JudgedLines) return "";
  return " No model kept in step over the first " + std::to_string(CauseReader::BufferLines) +
         " lines, so past them the models followed one block of " +
         std::to_string(CauseReader::SampleBlock) + " lines in every " +
         std::to_string(CauseReader::SampleEvery) + " (" + std::to_string(t.FollowedLines) +
         " of the " + LinesText(t.JudgedLines) +
         "); the share predicted and the causes' lines and shares are scaled up from it.";
}

}  // namespace

// SampleWords is either empty or begins with a blank, so the two parts join without a separator.
std::string DescribeTransfer(const RunReport& s) {
  return TransferWords(s) + SampleWords(s.Transfer);
}

namespace {

// The model's short name, however it was named.
std::string ModelLabel(const TransferFound& t) {
  // Models with settings worth showing are spelled out here; the others, identity among them, fall
  // to ModelName.
  switch (t.Model) {
    case ModelKind::WindowsSpeed:
      return "pointer speed " + Multiplier(t.Multiplier) +
             (t.Tick != 0 ? " (" + Ordinal(t.Tick) + " tick)"
                          : " (MouseSensitivity " + std::to_string(t.MouseSensitivity) + ")");
    case ModelKind::WindowsEpp: {
      std::string label = "Enhance pointer precision";
      // Just the first setting is shown, to keep the label short, while DescribeTransfer lists
      // them all. The check guards the access to element 0.
      if (!t.Settings.empty()) {
        const EppSetting& first = t.Settings[0];
        label += ", " +
                 (first.Tick != 0 ? Ordinal(first.Tick) + " tick"
                                  : "MouseSensitivity " + std::to_string(first.MouseSensitivity)) +
                 " at " + std::to_string(first.DisplayScale) + " %";
      }
      return label + (t.Windows7 ? " (Windows 7)" : " (Windows 8+)");
    }
    case ModelKind::Scale:
      return "scale " + Times(t.ScaleX) + (t.ScaleX == t.ScaleY ? "" : " / " + Times(t.ScaleY));
    default:
      return ModelName(t.Model);
  }
}

}  // namespace

// The suffix follows the complete label whatever the model, as in "scale x0.900 (by shape)".
std::string TransferLabel(const RunReport& s) {
  const std::string label = ModelLabel(s.Transfer);
  return s.Transfer.Match == MatchKind::Shape ? label + ByShapeLabel : label;
}

// Each text opens with the cause's name and a colon, in lower case, because CauseList prints its
// share in front. A field read under one kind need not mean anything under another.
std::string DescribeCause(const Cause& c) {
  switch (c.Kind) {
    case CauseKind::Timing:
      return "timing: " + LinesText(c.Lines) +
             " split: a report's pointer movement landed, whole or in part, on a neighbouring "
             "line; the pointer was up to " +
             FormatFixed(c.LagMaxMs, 2) + " ms behind or ahead of the counts (median " +
             FormatFixed(c.LagMedianMs, 2) + " ms; longest stretch " + LinesText(c.LongestStretch) +
             ", from line " + std::to_string(c.LongestStretchFirstLine) +
             "). Not a fault of the pointer; the catch-up wait ran out or was off "
             "(-nocatchup).";
    // The limit is printed from MostLagMs, so the sentence follows the constant; with no decimals,
    // a fractional limit would appear rounded.
    case CauseKind::Late:
      return "late: " + LinesText(c.Lines) +
             ": the pointer moved by the counts as the transfer says, but up to " +
             FormatFixed(c.LagMaxMs, 2) + " ms late, beyond the " + FormatFixed(MostLagMs, 0) +
             " ms that timing allows: something delays the pointer (a busy computer, a remote "
             "session, or a program that holds the pointer's moves back).";
    case CauseKind::Edge:
      return "edge: " + LinesText(c.Lines) +
             " held at a screen edge: the pointer stopped at a side, or went only part of its "
             "way to it, while counts kept coming. Not a fault of the pointer; sweep away from "
             "the edges to measure more.";
    case CauseKind::NoCounts:
      return "no counts: " + LinesText(c.Lines) +
             " moved the pointer with no counts from the mouse: another device or a program "
             "moved it. Not a fault of the pointer.";
    case CauseKind::OtherMove:
      return "other move: " + LinesText(c.Lines) + " moved the pointer " +
             std::to_string(LeastOtherMove) +
             " pixels or more off the transfer's path, and the lines after went on from there "
             "as the transfer says: another device or a program moved it while the mouse "
             "moved. Not a fault of the pointer.";
    case CauseKind::Scale: {
      std::string text = "scale: pointer / raw is the same at every speed, " + Times(c.ScaleX) +
                         " on x and " + Times(c.ScaleY) + " on y: ";
      // A MouseSensitivity of 0 means that no Windows pointer speed gives this scale, which turns
      // the advice from the slider to mouse software.
      if (c.MouseSensitivity != 0) {
        std::string speed = "MouseSensitivity " + std::to_string(c.MouseSensitivity) + ", " +
                            Multiplier(c.Multiplier);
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
      // The field in the lines settles the advice: when it shows Windows' acceleration on, the
      // Windows setting is named, otherwise software beside Windows.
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
    // Unexplained shares the closing return with any value that has no case above.
    case CauseKind::Unexplained:
      break;
  }
  return "unexplained: " + LinesText(c.Lines) +
         " that the transfer does not predict, even with timing and screen edges allowed for "
         "(the pointer went another way than the counts, or by another amount). Look for "
         "software that moves or scales the pointer.";
}

// The shares are of the judged lines, not of all whole lines, so lines with a cut movement number
// do not lower them: 250 of 1000 judged is a quarter, however many more were cut.
FigureTable LinesTable(const RunReport& s) {
  return {{"Lines", "lines", "share"},
          {{"equal", std::to_string(s.Equal), PercentText(s.Equal, s.JudgedLines)},
           {"pointer farther", std::to_string(s.PointerFarther),
            PercentText(s.PointerFarther, s.JudgedLines)},
           {"other unequal", std::to_string(s.OtherUnequal),
            PercentText(s.OtherUnequal, s.JudgedLines)}}};
}

// The x and y columns hold signed sums, in which opposite movements cancel: 100 counts right and
// 100 left give 0, while the path gives 200. The path's ratio is therefore the one that still
// tells something after a sweep back and forth.
FigureTable MovementTable(const RunReport& s) {
  return {{"Movement", "x", "y", "path"},
          {{"raw (counts)", std::to_string(s.RawTotalX), std::to_string(s.RawTotalY),
            FormatFixed(s.RawPath, 1)},
           {"pointer (pixels)", std::to_string(s.PointerTotalX), std::to_string(s.PointerTotalY),
            FormatFixed(s.PointerPath, 1)},
           {"pointer / raw", RatioText((double)s.PointerTotalX, (double)s.RawTotalX),
            RatioText((double)s.PointerTotalY, (double)s.RawTotalY),
            RatioText(s.PointerPath, s.RawPath)}}};
}

// Here b is the run before and a the run after, and each row keeps that order. Swapping them would
// exchange the columns without any error. The ratio row uses the paths, as the verdict's own
// sentence does.
std::vector<CompareRow> CompareRows(const RunReport& b, const RunReport& a) {
  return {
      {"Verdict", VerdictName(b.Result), VerdictName(a.Result)},
      {"Transfer model", TransferLabel(b), TransferLabel(a)},
      {"Acceleration (EnPtPr)", AccelerationText(b, "Off"), AccelerationText(a, "Off")},
      {"Report rate (median)", MedianRateText(b), MedianRateText(a)},
      {"Report timing", ReportTimingLabel(b.Timing), ReportTimingLabel(a.Timing)},
      {"Report lines", std::to_string(b.WholeLines), std::to_string(a.WholeLines)},
      {"Pointer / raw (path)", RatioText(b.PointerPath, b.RawPath),
       RatioText(a.PointerPath, a.RawPath)},
  };
}
