/*
 * Draws a run's figures as SVG text: movement ratio by speed, a histogram of rates, and interval
 * and counts over time. Each chart takes its ranges from the data and builds a Plot to turn values
 * into pixels. DrawAxes then lays down the frame and grid, and the marks are appended in painting
 * order, later ones covering earlier ones. A chart with nothing to show returns early, with its
 * axes and a note in the middle. The functions at the end either wrap one chart in its own svg
 * element or stack two in a standalone document. Nothing is kept between calls; only constants are
 * shared.
 */
#include "write/charts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "numbers.h"

namespace {

// One chart is 960 by 430 units. Less the margins below, its plot area is 960 - 80 - 30 = 850 wide
// and 430 - 50 - 64 = 316 high.
const double Width = 960;
const double ChartHeight = 430;
const double TitleHeight = 40;
// The margins must hold what DrawAxes puts outside the frame: the title 30 below the chart's top,
// y numbers and the turned y title on the left, x numbers 18 and the x title 42 below the plot.
const double Left = 80, Right = 30, Top = 50, Bottom = 64;

const char* const PointColour = "#4878a8";
const char* const CurveColour = "#d0641c";
const char* const RateColour = "#5a8f5a";
const char* const MarkColour = "#b02828";
const char* const ModelColour = "#7b3fa0";
const char* const YColour = "#d0641c";
// The report timing's marks on the interval chart.
const char* const LateColour = "#e08a00";
const char* const SkippedColour = "#7b3fa0";
const char* const StallColour = "#c01818";

// Coordinates are rounded to a tenth of a unit, which is finer than the eye needs and keeps long
// point lists short.
std::string Num(double value) { return FormatFixed(value, 1); }

// Axis numbers: 0.5, 1, 1.5, 2, 1000 ...
std::string Label(double value) {
  // Counts of lines in the millions would run into the axis title.
  if (std::fabs(value) >= 1e6 && std::fmod(value, 1e5) == 0) return Label(value / 1e6) + "M";
  // Only whole thousands are shortened: 20000 becomes "20k", while 12500 falls through and is
  // written in full.
  if (std::fabs(value) >= 1e4 && std::fmod(value, 1e3) == 0) return Label(value / 1e3) + "k";
  if (value == std::floor(value)) return FormatFixed(value, 0);
  // One decimal if that is exact, else two: 0.5 gives "0.5" and 0.25 gives "0.25". Finer steps
  // would be rounded here.
  return FormatFixed(value, value * 10 == std::floor(value * 10) ? 1 : 2);
}

// One chart's plot area, with its scales: x on a log scale, y linear from 0.
// Time charts take a linear x from XFrom to XTo instead.
struct Plot {
  // Y0 is above Y1 on the drawing, so Y0 is the smaller number: SVG's y grows downwards.
  double X0, Y0, X1, Y1;  // pixels: left, top, right, bottom
  // Used only while LinearX is false. MakePlot fills them in either case.
  double LogFrom, LogTo;  // log2 of the x range
  double YTo;
  double YFrom = 0;
  bool LinearX = false;
  double XFrom = 0, XTo = 1;

  // On the log scale the value must be above 0, as log2 has no finite result there; callers drop
  // or count such values first. On the linear scale XTo must differ from XFrom, or this divides by
  // zero.
  double X(double value) const {
    if (LinearX) return X0 + (value - XFrom) / (XTo - XFrom) * (X1 - X0);
    return X0 + (std::log2(value) - LogFrom) / (LogTo - LogFrom) * (X1 - X0);
  }
  // YFrom lands on the bottom edge Y1 and YTo on the top edge Y0. With a range of -60 to 60, 0
  // falls halfway. Values outside the range are not clipped, so callers clamp or skip them.
  double Y(double value) const { return Y1 - (value - YFrom) / (YTo - YFrom) * (Y1 - Y0); }
};

// top is where the chart begins in the whole drawing, which lets two charts share one coordinate
// system. xFrom and xTo must be above 0 even for a time chart, because their logarithms are taken
// here.
Plot MakePlot(double top, double xFrom, double xTo, double yTo) {
  Plot plot;
  plot.X0 = Left;
  plot.X1 = Width - Right;
  plot.Y0 = top + Top;
  plot.Y1 = top + ChartHeight - Bottom;
  // A little room on both sides, and at least three octaves.
  plot.LogFrom = std::log2(xFrom) - 0.3;
  plot.LogTo = std::log2(xTo) + 0.3;
  // For 1 to 2 the range with its room is -0.3 to 1.3, or 1.6 octaves. The missing 1.4 is split
  // between both ends, giving -1 to 2: an axis from 0.5 to 4. This also keeps the range from being
  // empty when xFrom equals xTo.
  double missing = 3 - (plot.LogTo - plot.LogFrom);
  if (missing > 0) {
    plot.LogFrom -= missing / 2;
    plot.LogTo += missing / 2;
  }
  plot.YTo = yTo;
  return plot;
}

// The text is escaped, so a file name can be passed as it is. The attributes are not: they are
// markup and must start with a space.
std::string Text(double x, double y, const std::string& text, const std::string& attributes = "") {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"" + attributes + ">" + EscapeHtml(text) +
         "</text>\n";
}

// The style is written into the tag as it stands, so it must be ready-made attributes.
std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
         Num(y2) + "\" " + style + "/>\n";
}

// Rounds up to 1, 2 or 5 times a power of ten.
double NiceCeiling(double value) {
  // log10 has no finite result for 0 or less, so such input gets a usable scale of 1.
  if (value <= 0) return 1;
  // The power is the largest power of ten not above the value, so the answer is one of its
  // multiples: 37 has power 10 and gives 50, 70 gives 100, and 0.33 has power 0.1 and gives 0.5.
  double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    // The small tolerance stops a value that rounding left just above a step, such as 0.2 plus a
    // last-digit error, from jumping to the next one.
    if (step * power >= value * (1 - 1e-9)) return step * power;
  }
  return 10 * power;
}

// Frame, grid, ticks and axis titles.
std::string DrawAxes(const Plot& plot, double top, const std::string& title,
                     const std::string& xTitle, const std::string& yTitle, double yStep) {
  std::string svg;
  svg += Text(plot.X0, top + 30, title, " font-size=\"16\" font-weight=\"bold\"");
  svg += "<rect x=\"" + Num(plot.X0) + "\" y=\"" + Num(plot.Y0) + "\" width=\"" +
         Num(plot.X1 - plot.X0) + "\" height=\"" + Num(plot.Y1 - plot.Y0) +
         "\" fill=\"#fafafa\" stroke=\"#888\"/>\n";
  // Each line is computed from i instead of by repeated adding, so errors do not pile up. The
  // margin of a millionth of a step keeps the topmost line when rounding puts it slightly past
  // YTo.
  for (int i = 0; plot.YFrom + i * yStep <= plot.YTo + yStep * 1e-6; ++i) {
    double y = plot.YFrom + i * yStep;
    // With a negative YFrom the sum can miss 0 by a rounding error: -0.3 + 3 * 0.1 is about
    // 5.6e-17. Setting it to 0 gives a plain "0" label and lets the test below pick the darker
    // zero line.
    if (std::fabs(y) < yStep * 1e-6) y = 0;
    svg += Line(plot.X0, plot.Y(y), plot.X1, plot.Y(y),
                y == 0 && plot.YFrom < 0 ? "stroke=\"#999\"" : "stroke=\"#ddd\"");
    svg += Text(plot.X0 - 8, plot.Y(y) + 4, Label(y), " text-anchor=\"end\"");
  }
  if (plot.LinearX) {
    // At most about eight intervals: a range of 10.2 s gives 1.275, rounded up to a step of 2, so
    // ticks at 0, 2, 4, 6, 8 and 10. Counting starts at 0, which relies on XFrom being 0.
    double step = NiceCeiling((plot.XTo - plot.XFrom) / 8);
    for (int i = 0; i * step <= plot.XTo * (1 + 1e-9); ++i) {
      double x = plot.X(i * step);
      svg += Line(x, plot.Y0, x, plot.Y1, "stroke=\"#e4e4e4\"");
      svg += Text(x, plot.Y1 + 18, Label(i * step), " text-anchor=\"middle\"");
    }
  }
  // Ticks at 1, 2 and 5 times each power of ten in range.
  for (double decade = std::pow(10.0, std::floor(plot.LogFrom * std::log10(2.0)));
       !plot.LinearX && decade <= std::exp2(plot.LogTo); decade *= 10) {
    for (double step : {1.0, 2.0, 5.0}) {
      double value = decade * step;
      // The first decade may begin below the range and the last may end above it. For an axis from
      // 0.5 to 4 the loop starts at 0.1, skips 0.1 and 0.2, draws 0.5, 1 and 2, and skips 5.
      if (std::log2(value) < plot.LogFrom - 1e-9 || std::log2(value) > plot.LogTo + 1e-9) continue;
      double x = plot.X(value);
      svg += Line(x, plot.Y0, x, plot.Y1, step == 1 ? "stroke=\"#ccc\"" : "stroke=\"#eee\"");
      svg += Text(x, plot.Y1 + 18, Label(value), " text-anchor=\"middle\"");
    }
  }
  svg += Text((plot.X0 + plot.X1) / 2, plot.Y1 + 42, xTitle, " text-anchor=\"middle\"");
  double yMiddle = (plot.Y0 + plot.Y1) / 2;
  // Written out instead of using Text: the translation sets the point and the rotation then turns
  // the words about it, which plain x and y attributes would not do.
  svg += "<text transform=\"translate(" + Num(plot.X0 - 52) + " " + Num(yMiddle) +
         ") rotate(-90)\" text-anchor=\"middle\">" + EscapeHtml(yTitle) + "</text>\n";
  return svg;
}

std::string Note(const Plot& plot, const std::string& text) {
  return Text((plot.X0 + plot.X1) / 2, (plot.Y0 + plot.Y1) / 2, text,
              " text-anchor=\"middle\" fill=\"#666\"");
}

std::string DrawCurveChart(const Curve& curve, const std::vector<std::pair<double, double>>& model,
                           double top) {
  // These defaults give an empty curve a valid log axis for its note.
  double xFrom = 1, xTo = 2, highest = 0;
  if (!curve.Groups.empty()) {
    // Takes the groups to be in rising order of speed: only the first and the last are looked at.
    xFrom = curve.Groups.front().RawFrom;
    xTo = curve.Groups.back().RawTo;
  }
  // The height follows the groups' upper quartile ends, not the single points, so one wild line
  // cannot flatten the chart. Points beyond the top are counted and left out below.
  for (const CurveGroup& group : curve.Groups) highest = std::max(highest, group.RatioHigh);
  for (const auto& point : model) {
    // Parts of the model outside the measured speeds do not stretch the axis.
    if (point.first >= xFrom && point.first <= xTo) highest = std::max(highest, point.second);
  }
  // At least 0 to 2, so that 1:1 sits in the middle of a flat curve; above
  // that, whole halves.
  double yTo = std::max(2.0, std::ceil(highest * 1.1 * 2) / 2);
  // A highest ratio of 1.9 gives 1.9 * 1.1 * 2 = 4.18, rounded up to 5 and halved: a top of 2.5
  // with steps of 0.5. A top of 12 takes steps of 2.
  double yStep = yTo <= 2 ? 0.25 : yTo <= 5 ? 0.5 : NiceCeiling(yTo / 8);
  Plot plot = MakePlot(top, xFrom, xTo, yTo);

  std::string svg = DrawAxes(
      plot, top, "Effective acceleration: pointer / raw movement by raw speed",
      "raw speed (counts per report, length of lX, lY)", "pointer length / raw length", yStep);
  if (curve.Groups.empty()) return svg + Note(plot, "no line with raw movement");

  int64_t stride = curve.PointStride;
  int above = 0;
  // Each line a dot: a path of zero-length strokes with round caps is a
  // fraction of the size of as many circles.
  std::string dots;
  for (const CurvePoint& point : curve.Points) {
    if (point.Ratio > yTo) {
      ++above;
      continue;
    }
    dots += 'M';
    dots += Num(plot.X(point.RawLength)) + " " + Num(plot.Y(point.Ratio)) + "h0";
  }
  svg += "<path class=\"dots\" d=\"" + dots + "\" stroke=\"" + PointColour +
         "\" stroke-opacity=\"0.45\" stroke-width=\"6\" stroke-linecap=\"round\" fill=\"none\"/>\n";

  std::string medians;
  for (const CurveGroup& group : curve.Groups) {
    // The geometric mean is the middle of the group on a log axis: 8 to 16 is marked at about
    // 11.3. The median circles further down use the same formula and must, to sit on the corners
    // of this line.
    double x = plot.X(std::sqrt(group.RawFrom * group.RawTo));
    svg += Line(x, plot.Y(group.RatioLow), x, plot.Y(group.RatioHigh),
                "stroke=\"" + std::string(CurveColour) +
                    "\" stroke-width=\"5\" stroke-opacity=\"0.5\" stroke-linecap=\"round\"");
    svg += Text(x, plot.Y1 - 6, std::to_string(group.Lines),
                " text-anchor=\"middle\" font-size=\"10\" fill=\"#777\"");
    medians += Num(x) + "," + Num(plot.Y(group.RatioMedian)) + " ";
  }
  svg += "<polyline points=\"" + medians + "\" fill=\"none\" stroke=\"" + CurveColour +
         "\" stroke-width=\"2\"/>\n";
  std::string modelPoints;
  for (const auto& point : model) {
    // The axis is a little wider than the groups, so the model is cut to the axis, not to the
    // groups. A ratio above the top is held at the top edge, so the line runs along the frame
    // instead of leaving it.
    if (point.first < std::exp2(plot.LogFrom) || point.first > std::exp2(plot.LogTo)) continue;
    modelPoints += Num(plot.X(point.first)) + "," + Num(plot.Y(std::min(point.second, yTo))) + " ";
  }
  if (!modelPoints.empty()) {
    svg += "<polyline class=\"model\" points=\"" + modelPoints + "\" fill=\"none\" stroke=\"" +
           ModelColour + "\" stroke-width=\"2.5\"/>\n";
  }
  // Over the curve, so that a curve lying on 1:1 still shows it.
  svg += Line(plot.X0, plot.Y(1), plot.X1, plot.Y(1),
              "stroke=\"#333\" stroke-width=\"1.5\" stroke-dasharray=\"8 5\"");
  svg += Text(plot.X1 - 6, plot.Y(1) - 6, "1:1", " text-anchor=\"end\" fill=\"#333\"");
  // The circles come last of the curve's parts, since SVG paints in document order and the 1:1
  // line would otherwise cross over them.
  for (const CurveGroup& group : curve.Groups) {
    svg += "<circle cx=\"" + Num(plot.X(std::sqrt(group.RawFrom * group.RawTo))) + "\" cy=\"" +
           Num(plot.Y(group.RatioMedian)) + "\" r=\"4\" fill=\"" + CurveColour + "\"/>\n";
  }

  // Legend, top left inside the plot.
  double lx = plot.X0 + 12, ly = plot.Y0 + 18;
  // The box is 62 high for three rows and 82 when the model adds a fourth; a new row needs both
  // the height and the offsets below changed.
  svg += "<rect x=\"" + Num(lx - 6) + "\" y=\"" + Num(ly - 13) + "\" width=\"410\" height=\"" +
         Num(modelPoints.empty() ? 62 : 82) +
         "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#ccc\"/>\n";
  svg += "<circle cx=\"" + Num(lx + 8) + "\" cy=\"" + Num(ly - 4) + "\" r=\"4\" fill=\"" +
         CurveColour + "\"/>\n";
  svg += Line(lx, ly - 4, lx + 16, ly - 4,
              "stroke=\"" + std::string(CurveColour) + "\" stroke-width=\"2\"");
  svg += Text(lx + 24, ly, "median per half-octave group (count at the bottom)");
  svg +=
      Line(lx + 8, ly + 10, lx + 8, ly + 22,
           "stroke=\"" + std::string(CurveColour) + "\" stroke-width=\"5\" stroke-opacity=\"0.5\"");
  svg += Text(lx + 24, ly + 20, "middle half of the group's lines");
  svg += "<circle cx=\"" + Num(lx + 8) + "\" cy=\"" + Num(ly + 36) + "\" r=\"3\" fill=\"" +
         PointColour + "\" fill-opacity=\"0.6\"/>\n";
  std::string each = stride > 1 ? "every " + std::to_string(stride) + "th line" : "each line";
  // This counts entries of curve.Points, so with a stride above 1 it is a number of sampled
  // points, not of all lines.
  if (above > 0) each += " (" + std::to_string(above) + " above the top, not drawn)";
  svg += Text(lx + 24, ly + 40, each);
  if (!modelPoints.empty()) {
    svg += Line(lx, ly + 56, lx + 16, ly + 56,
                "stroke=\"" + std::string(ModelColour) + "\" stroke-width=\"2.5\"");
    svg += Text(lx + 24, ly + 60, "the transfer model found");
  }
  return svg;
}

std::string DrawRateChart(const std::vector<std::pair<double, int64_t>>& rates, double top) {
  // Eight bins per octave; a rate of 0 or below has no place on a log scale.
  std::map<int, int64_t> bins;
  int64_t notPositive = 0;
  std::vector<std::pair<double, int64_t>> positive;
  for (const auto& rate : rates) {
    if (rate.first <= 0) {
      notPositive += rate.second;
      continue;
    }
    positive.push_back(rate);
    // Bin n spans 2^(n/8) to 2^((n+1)/8) Hz. For 125 Hz, 8 * log2 is 55.7, so bin 55, about 117.4
    // to 128 Hz. floor keeps rates below 1 Hz right, as their bins are negative, and the 1e-9
    // keeps a rate on a lower edge out of the bin below.
    bins[(int)std::floor(8 * std::log2(rate.first) + 1e-9)] += rate.second;
  }
  // most starts at 1, so a chart without bins still has a height.
  double xFrom = 1, xTo = 2, most = 1;
  if (!bins.empty()) {
    xFrom = std::exp2(bins.begin()->first / 8.0);
    // The upper edge of the last bin, hence the + 1; without it the last bar would run past the
    // range.
    xTo = std::exp2((bins.rbegin()->first + 1) / 8.0);
  }
  for (const auto& bin : bins) most = std::max(most, (double)bin.second);
  double yTo = NiceCeiling(most * 1.1);
  double yStep = NiceCeiling(yTo / 6);
  // Lines are whole, so no fractional ticks: a top of 2 would give a step of 0.5, raised to 1
  // here.
  if (yStep < 1) yStep = 1;
  Plot plot = MakePlot(top, xFrom, xTo, yTo);

  std::string svg = DrawAxes(plot, top, "Report rates", "report rate (Hz), eight bins per octave",
                             "lines", yStep);
  if (bins.empty()) return svg + Note(plot, "no line with a rate above 0 Hz");

  for (const auto& bin : bins) {
    double x0 = plot.X(std::exp2(bin.first / 8.0)), x1 = plot.X(std::exp2((bin.first + 1) / 8.0));
    // Half a unit is taken off each side to leave a gap between neighbours. Over a very wide range
    // a bar could shrink to nothing, so it is kept at least 1 wide.
    svg += "<rect x=\"" + Num(x0 + 0.5) + "\" y=\"" + Num(plot.Y(bin.second)) + "\" width=\"" +
           Num(std::max(1.0, x1 - x0 - 1)) + "\" height=\"" + Num(plot.Y1 - plot.Y(bin.second)) +
           "\" fill=\"" + RateColour + "\"/>\n";
  }
  int64_t drawn = 0;
  for (const auto& rate : positive) drawn += rate.second;
  // The median covers only the rates drawn; those at 0 or below are merely counted in the label.
  // The return above ensures the list is not empty.
  double median = CountsQuantile(positive, 0.5);
  double x = plot.X(median);
  svg += Line(
      x, plot.Y0, x, plot.Y1,
      "stroke=\"" + std::string(MarkColour) + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
  // The label goes to the side with more room, so that it stays inside the frame.
  bool labelLeft = x > (plot.X0 + plot.X1) / 2;
  svg += Text(x + (labelLeft ? -6 : 6), plot.Y0 + 16, "median " + FormatRate(median) + " Hz",
              std::string(" fill=\"") + MarkColour + "\" text-anchor=\"" +
                  (labelLeft ? "end" : "start") + "\"");
  std::string count = std::to_string(drawn) + " lines";
  if (notPositive > 0) count += "; " + std::to_string(notPositive) + " at 0 Hz, not drawn";
  svg += Text(x + (labelLeft ? -6 : 6), plot.Y0 + 34, count,
              std::string(" fill=\"#555\" text-anchor=\"") + (labelLeft ? "end" : "start") + "\"");
  return svg;
}

Plot MakeTimePlot(const Timeline& timeline, double yFrom, double yTo) {
  // The 1 and 2 are placeholders for the unused log range. Setting LinearX afterwards switches
  // both X and the ticks of DrawAxes to the fields below.
  Plot plot = MakePlot(0, 1, 2, yTo);
  plot.LinearX = true;
  plot.XFrom = 0;
  // Two percent of room keeps the last mark off the frame. A run with no measured time gets a
  // range of 1 s, so that X never divides by zero.
  plot.XTo = timeline.Clock.Seconds > 0 ? timeline.Clock.Seconds * 1.02 : 1;
  plot.YFrom = yFrom;
  return plot;
}

std::string TimeNote(const Timeline& timeline) {
  return timeline.Stride > 1 ? "each mark spans " + std::to_string(timeline.Stride) +
                                   " lines: their lowest to highest"
                             : "one mark per line";
}

// A path of vertical strokes, one per bucket from low to high; round caps
// make a stroke of one value a dot.
std::string Strokes(const std::string& d, const char* colour, double width) {
  return "<path d=\"" + d + "\" stroke=\"" + colour + "\" stroke-width=\"" + Num(width) +
         "\" stroke-linecap=\"round\" fill=\"none\"/>\n";
}

// Gives one move and one vertical stroke, such as "M100.0 200.0V150.0". Callers join many into a
// single path. Low and high must already lie within the plot.
std::string Stroke(const Plot& plot, double seconds, double low, double high) {
  // (Appended apart: GCC 12 warns, wrongly, of overlap in "literal" + string.)
  std::string d = "M";
  return d += Num(plot.X(seconds)) + " " + Num(plot.Y(low)) + "V" + Num(plot.Y(high));
}

// Late reads and skipped polls as ticks along the top of the plot, stalls as
// rings at their length (cut at the top), and a legend for what is there.
std::string TimingMarks(const Plot& plot, const TimingFound& timing) {
  // Late reads fill the top 6 % of the plot and skipped polls a band from 86 to 92 %, so the two
  // cannot hide each other. The fractions of YTo work as heights because this chart's y starts at
  // 0.
  std::string svg, late, skipped;
  for (double s : timing.LateMarksS) late += Stroke(plot, s, plot.YTo * 0.94, plot.YTo);
  for (double s : timing.SkippedMarksS)
    skipped += Stroke(plot, s, plot.YTo * 0.86, plot.YTo * 0.92);
  if (!late.empty()) svg += Strokes(late, LateColour, 2);
  if (!skipped.empty()) svg += Strokes(skipped, SkippedColour, 2);
  for (const TimingStall& stall : timing.LongestStalls) {
    svg += "<circle cx=\"" + Num(plot.X(stall.timeS)) + "\" cy=\"" +
           Num(plot.Y(std::min(stall.ms, plot.YTo))) + "\" r=\"6\" fill=\"none\" stroke=\"" +
           StallColour + "\" stroke-width=\"2\"/>\n";
  }
  struct Entry {
    const char* colour;
    std::string words;
  };
  std::vector<Entry> entries;
  // Legend entries depend on the counts, not on the marks, whose lists may be shorter; the words
  // for stalls say so when only the longest are drawn.
  if (timing.LateReads > 0) {
    entries.push_back({LateColour, "late read (" + std::to_string(timing.LateReads) + ")"});
  }
  if (timing.SkippedPolls > 0) {
    entries.push_back(
        {SkippedColour, "poll with no report (" + std::to_string(timing.SkippedPolls) + ")"});
  }
  if (timing.Stalls > 0) {
    entries.push_back({StallColour, "stall of 8 ms or more (" + std::to_string(timing.Stalls) +
                                        (timing.Stalls > (int64_t)timing.LongestStalls.size()
                                             ? ", the longest drawn)"
                                             : ")")});
  }
  // In the title's row, right-aligned, so that no mark is hidden under it
  // (13 px text: about 7 px a character).
  double x = plot.X1, y = plot.Y0 - 20;
  // Placed from the right edge leftwards, so the list is walked backwards to read in its own
  // order. "late read (12)" has 14 characters and takes 7 * 14 + 34 = 132 units: 14 for the key,
  // 98 for the words, 20 as a gap.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    x -= 7.0 * (double)entry->words.size() + 34;
    svg += Line(x + 4, y - 11, x + 4, y + 1,
                "stroke=\"" + std::string(entry->colour) + "\" stroke-width=\"3\"");
    svg += Text(x + 14, y, entry->words);
  }
  return svg;
}

std::string DrawIntervalChart(const Timeline& timeline, const TimingFound& timing) {
  std::vector<double> highs;
  for (const TimelineBucket& bucket : timeline.Buckets) {
    if (bucket.HasInterval) highs.push_back(bucket.IntervalHigh);
  }
  // A pause of seconds would flatten every other interval: the top is at
  // most six times the typical one, and taller ones are cut there.
  double top = 1;
  if (!highs.empty()) {
    // nth_element reorders its input, so it works on a copy. For an even number of buckets it
    // picks the upper of the two middle values.
    std::vector<double> sorted = highs;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double typical = sorted[sorted.size() / 2];
    // Intervals of 8, 8, 8 and 3000 ms have a typical value of 8, so top is 48. With a tenth of
    // room and rounding up, the axis ends at 100 and the pause is cut there.
    top = std::min(*std::max_element(highs.begin(), highs.end()), 6 * typical);
  }
  double yTo = NiceCeiling(top * 1.1);
  Plot plot = MakeTimePlot(timeline, 0, yTo);
  std::string svg =
      DrawAxes(plot, 0, "Report interval over time", "time (s, summed from the lines' rates)",
               "interval between reports (ms)", NiceCeiling(yTo / 6));
  if (highs.empty()) return svg + Note(plot, "no line with a rate above 0 Hz");
  std::string d;
  int64_t cut = 0;
  for (const TimelineBucket& bucket : timeline.Buckets) {
    if (!bucket.HasInterval) continue;
    if (bucket.IntervalHigh > yTo) cut += 1;
    // Both ends are held at the top, so a bucket wholly above it remains as a dot on the edge
    // instead of vanishing.
    d += Stroke(plot, bucket.Seconds, std::min(bucket.IntervalLow, yTo),
                std::min(bucket.IntervalHigh, yTo));
  }
  svg += Strokes(d, PointColour, timeline.Stride > 1 ? 2 : 5);
  svg += TimingMarks(plot, timing);
  std::string note = TimeNote(timeline);
  if (cut > 0) note += "; " + std::to_string(cut) + " cut at the top";
  svg += Text(plot.X1 - 8, plot.Y0 + 18, note, " text-anchor=\"end\" fill=\"#555\"");
  return svg;
}

std::string DrawCountsChart(const Timeline& timeline) {
  int64_t most = 0;
  bool any = false;
  for (const TimelineBucket& bucket : timeline.Buckets) {
    if (!bucket.HasCounts) continue;
    any = true;
    // Widened to 64 bits before the sign is flipped below, as the lowest value of a narrower
    // signed type has no positive counterpart.
    for (int64_t v : {(int64_t)bucket.XLow, (int64_t)bucket.XHigh, (int64_t)bucket.YLow,
                      (int64_t)bucket.YHigh}) {
      most = std::max(most, v < 0 ? -v : v);
    }
  }
  double yTo = NiceCeiling((double)std::max<int64_t>(most, 1) * 1.05);
  double yStep = NiceCeiling(yTo / 4);
  // The top becomes a whole number of steps, so that the grid, counted up from -yTo, meets 0 and
  // ends on yTo. A largest count of 37 gives 50 first, then a step of 20 and a top of 60.
  yTo = std::ceil(yTo / yStep) * yStep;
  Plot plot = MakeTimePlot(timeline, -yTo, yTo);
  std::string svg =
      DrawAxes(plot, 0, "Counts per report over time", "time (s, summed from the lines' rates)",
               "raw counts per report", yStep);
  if (!any) return svg + Note(plot, "no line with whole counts");
  std::string dx, dy;
  const double width = timeline.Stride > 1 ? 2 : 4;
  for (const TimelineBucket& bucket : timeline.Buckets) {
    if (!bucket.HasCounts) continue;
    dx += Stroke(plot, bucket.Seconds, bucket.XLow, bucket.XHigh);
    dy += Stroke(plot, bucket.Seconds, bucket.YLow, bucket.YHigh);
  }
  // The opacity is set on the group and inherited by both paths, so x still shows through where y
  // is painted over it.
  svg += "<g stroke-opacity=\"0.7\">\n" + Strokes(dx, PointColour, width) +
         Strokes(dy, YColour, width) + "</g>\n";
  double lx = plot.X0 + 12, ly = plot.Y0 + 18;
  svg += "<rect x=\"" + Num(lx - 6) + "\" y=\"" + Num(ly - 13) +
         "\" width=\"120\" height=\"40\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#ccc\"/>\n";
  svg += Line(lx, ly - 4, lx + 16, ly - 4,
              "stroke=\"" + std::string(PointColour) + "\" stroke-width=\"3\"");
  svg += Text(lx + 24, ly, "x (lX)");
  svg += Line(lx, ly + 14, lx + 16, ly + 14,
              "stroke=\"" + std::string(YColour) + "\" stroke-width=\"3\"");
  svg += Text(lx + 24, ly + 18, "y (lY)");
  svg += Text(plot.X1 - 8, plot.Y0 + 18, TimeNote(timeline), " text-anchor=\"end\" fill=\"#555\"");
  return svg;
}

// One chart as an inline <svg> element, with its title for the DOM.
std::string ChartElement(const std::string& id, const std::string& title, const std::string& body) {
  // The id and title are escaped here, but the body is inserted as finished markup. Charts put on
  // one page need different ids.
  return "<svg id=\"" + EscapeHtml(id) +
         "\" class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Num(Width) +
         " " + Num(ChartHeight) +
         "\" role=\"img\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" "
         "font-size=\"13\">\n<title>" +
         EscapeHtml(title) + "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
         body + "</svg>\n";
}

}  // namespace

// The chart starts at 0 because the element has its own viewBox; the same holds for the three
// functions after it.
std::string CurveChartSvg(const std::string& id, const Curve& curve,
                          const std::vector<std::pair<double, double>>& model) {
  return ChartElement(id, "Pointer / raw movement by raw speed", DrawCurveChart(curve, model, 0));
}

std::string RateChartSvg(const std::string& id,
                         const std::vector<std::pair<double, int64_t>>& rates) {
  return ChartElement(id, "Report rates", DrawRateChart(rates, 0));
}

std::string IntervalChartSvg(const std::string& id, const Timeline& timeline,
                             const TimingFound& timing) {
  return ChartElement(id, "Report interval over time", DrawIntervalChart(timeline, timing));
}

std::string CountsChartSvg(const std::string& id, const Timeline& timeline) {
  return ChartElement(id, "Counts per report over time", DrawCountsChart(timeline));
}

std::string DrawChartsSvg(const std::string& title, const Curve& curve,
                          const std::vector<std::pair<double, int64_t>>& rates) {
  // A title row of 40 and two charts of 430 make 900; the charts start at 40 and 470.
  double height = TitleHeight + 2 * ChartHeight;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(Width) + "\" height=\"" +
         Num(height) + "\" viewBox=\"0 0 " + Num(Width) + " " + Num(height) +
         "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += Text(Left, 28, title, " font-size=\"18\"");
  // No model is passed, so this version has neither the model line nor its legend row.
  svg += DrawCurveChart(curve, {}, TitleHeight);
  svg += DrawRateChart(rates, TitleHeight + ChartHeight);
  svg += "</svg>\n";
  return svg;
}

std::string DrawChartsSvg(const RunReport& report) {
  return DrawChartsSvg(report.Name + ": " + std::to_string(report.WholeLines) + " report lines",
                       report.Measured, report.Rates);
}
