/*
 * Puts a run's timing findings into English, as a paragraph (ReportTimingText) or a short label
 * (ReportTimingLabel). The paragraph states the pace first, then adds a sentence for late reads,
 * skipped polls, slow gaps and stalls, leaving out those with a count of zero. Those sentences
 * bring their own leading space, so they are appended in order with no separator.
 */
#include "write/report_timing_text.h"

#include <cstdint>

#include "numbers.h"

namespace {

const char TimingLead[] = "Report timing: ";
const char NothingToJudge[] =
    "no interval between two reports while the mouse moved: nothing to judge.";
const char ComputerPace[] = ", so the computer, not the mouse, set their pace.";
const char NoUsbPace[] =
    " The reads keep no USB rate's pace: the computer set it, or a mouse that is not on USB.";
const char ComputerBusy[] = ": the computer was busy, not the mouse.";
const char MouseSkipped[] = ": the mouse or its USB link skipped ";
const char SlowGapWords[] = " in slow motion, when the mouse had no count to send: normal.";
const char AllOnTime[] = " No read came late, no poll went without a report and nothing stalled.";

std::string Ms(double ms) { return FormatFixed(ms, ms < 1 ? 2 : 1) + " ms"; }

// " One read", " 14 reads": a sentence's start. (Appended piece by piece:
// GCC 12 warns, wrongly, of overlap in " " + string.)
std::string Counted(int64_t n, const char* one, const char* many) {
  std::string text = " ";
  if (n == 1) return (text += "One ") += one;
  return ((text += std::to_string(n)) += " ") += many;
}

std::string At(double timeS) { return "at " + FormatFixed(timeS, 1) + " s"; }

std::string LineNumber(int64_t line) { return "line " + std::to_string(line); }

// A NominalHz of 0 means that no USB rate was matched: the pace is then given as the median rate,
// and the tolerance is said to be around the median. No leading space here, as TimingLead ends in
// one.
std::string Opening(const TimingFound& f) {
  const std::string pace = f.Steady ? "steady" : "uneven";
  const std::string tolerance = FormatRate(100 * TimingReader::Tolerance) + " %";
  if (f.NominalHz > 0) {
    std::string text = pace + " at " + std::to_string(f.NominalHz) + " Hz, " +
                       SharePercent(f.WithinShare) + " of intervals within " + tolerance +
                       " while moving.";
    if (!f.GridKept) {
      text += " Only " + SharePercent(f.OnGridShare) + " of the reads fell on its USB grid" +
              ComputerPace;
    }
    return text;
  }
  return pace + " at " + FormatRate(f.MedianHz) + " Hz, no USB rate, " +
         SharePercent(f.WithinShare) + " of intervals within " + tolerance +
         " of the median while moving." + NoUsbPace;
}

std::string LateReads(const TimingFound& f) {
  std::string text = Counted(f.LateReads, "read", "reads") + " came late (by ";
  if (f.LateReads == 1) {
    text += Ms(f.LateMaxMs) + ", ";
  } else {
    text += "up to " + Ms(f.LateMaxMs) + ", median " + Ms(f.LateMedianMs) + "; the first ";
  }
  return text + At(f.FirstLateS) + ", " + LineNumber(f.FirstLateLine) + ")" + ComputerBusy;
}

std::string SkippedPolls(const TimingFound& f) {
  // Each skipped poll's counts were either kept or lost: 5 skipped with 3 kept leaves 2 lost. The
  // mixed wording below needs at least one of each, so it has no singular form.
  const int64_t kept = f.SkippedCountsKept, lost = f.SkippedPolls - f.SkippedCountsKept;
  const bool one = f.SkippedPolls == 1;
  std::string text =
      Counted(f.SkippedPolls, "poll", "polls") + " had no report while the mouse moved fast";
  if (lost == 0) {
    text += one ? ", and its counts came with the next report"
                : ", and their counts came with the next report";
  } else if (kept == 0) {
    text += one ? ", and its counts were lost" : ", and their counts were lost";
  } else {
    text += " (the counts of " + std::to_string(kept) + " came with the next report, those of " +
            std::to_string(lost) + " were lost)";
  }
  return text + MouseSkipped + (one ? "it." : "them.");
}

std::string Stalls(const TimingFound& f) {
  // The list is searched in full, so its order does not matter; of equally long stalls the first
  // is named.
  const TimingStall* longest = nullptr;
  for (const TimingStall& stall : f.LongestStalls) {
    if (longest == nullptr || stall.ms > longest->ms) longest = &stall;
  }
  // With no stall listed there is no time or line to name, so the sentence is dropped.
  if (longest == nullptr) return "";
  const std::string where = At(longest->timeS) + " (" + LineNumber(longest->line) + ").";
  if (f.Stalls == 1) return " One stall of " + Ms(longest->ms) + " " + where;
  return Counted(f.Stalls, "stall", "stalls") + " of " +
         FormatRate(1000.0 / TimingReader::StallRateHz) + " ms or more while moving, the longest " +
         Ms(longest->ms) + " " + where;
}

}  // namespace

std::string ReportTimingText(const TimingFound& f) {
  std::string text = TimingLead;
  if (f.MovingIntervals == 0 || f.PeriodMs <= 0) return text + NothingToJudge;
  text += Opening(f);
  if (f.LateReads > 0) text += LateReads(f);
  if (f.SkippedPolls > 0) text += SkippedPolls(f);
  if (f.SlowGaps > 0) text += Counted(f.SlowGaps, "gap", "gaps") + SlowGapWords;
  text += Stalls(f);
  // Slow gaps are not tested here: they are normal, so they do not hold back the all-clear.
  if (f.LateReads == 0 && f.SkippedPolls == 0 && f.Stalls == 0) text += AllOnTime;
  return text;
}

std::string ReportTimingLabel(const TimingFound& found) {
  if (found.MovingIntervals == 0) return "-";
  std::string label = found.Steady ? "steady" : "uneven";
  label +=
      found.NominalHz != 0 ? " at " + std::to_string(found.NominalHz) + " Hz" : ", no USB rate";
  std::string counts;
  // The first count that is not zero opens the list with a colon and later ones follow a comma: 2
  // late, 0 skipped and 1 stall give ": 2 late, 1 stall". With all at zero the label ends after
  // the rate.
  auto add = [&counts](int64_t n, const char* one, const char* many) {
    if (n == 0) return;
    counts += (counts.empty() ? ": " : ", ") + std::to_string(n) + (n == 1 ? one : many);
  };
  add(found.LateReads, " late", " late");
  add(found.SkippedPolls, " skipped", " skipped");
  add(found.Stalls, " stall", " stalls");
  return label + counts;
}
