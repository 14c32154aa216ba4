#include "write/charts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "analyse/run_report.h"
#include "fixture.h"
#include "write/text.h"

namespace {

// Elements open and close in order, and attribute values are quoted: enough
// for a browser to draw the file rather than show a parse error.
std::string XmlFault(const std::string& svg) {
  std::vector<std::string> open;
  size_t at = 0;
  while ((at = svg.find('<', at)) != std::string::npos) {
    size_t end = svg.find('>', at);
    if (end == std::string::npos) return "unclosed tag at " + std::to_string(at);
    std::string tag = svg.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.empty()) return "empty tag";
    if (tag[0] == '?') continue;
    if (tag.find('<') != std::string::npos) return "'<' inside tag " + tag;
    size_t quotes = 0;
    for (char c : tag) quotes += c == '"';
    if (quotes % 2 != 0) return "unbalanced quotes in " + tag;
    if (tag[0] == '/') {
      std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) return "</" + name + "> closes nothing open";
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(tag.substr(0, tag.find(' ')));
    }
  }
  if (!open.empty()) return "<" + open.back() + "> is never closed";
  return "";
}

TEST(DrawChartsSvg, DrawsBothChartsOfARun) {
  ReportFile file = ReadFixture("accelerated.txt");
  Curve curve = MeasureCurve(file);
  RunReport summary = Analyse(file);
  std::string svg = DrawChartsSvg("accelerated.txt", curve, summary.Rates);
  EXPECT_EQ(XmlFault(svg), "");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  // Nothing outside the file: no links, scripts or images.
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);

  EXPECT_EQ(Count(svg, "h0"), curve.Points.size());                            // each line
  EXPECT_EQ(Count(svg, "r=\"4\" fill=\"#d0641c\""), curve.Groups.size() + 1);  // medians + legend
  EXPECT_NE(svg.find(">1:1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">median 125 Hz</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Report rates</text>"), std::string::npos);
}

TEST(DrawChartsSvg, EscapesTheTitleAndCopesWithNothingToDraw) {
  std::string svg = DrawChartsSvg("a<b & \"c\".txt", Curve(), {});
  EXPECT_EQ(XmlFault(svg), "");
  EXPECT_NE(svg.find("a&lt;b &amp; &quot;c&quot;.txt"), std::string::npos);
  EXPECT_NE(svg.find("no line with raw movement"), std::string::npos);
  EXPECT_NE(svg.find("no line with a rate above 0 Hz"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);

  // Rates of 0 only, and one speed only.
  ReportFile file;
  ReadError error;
  ASSERT_TRUE(ReadReportFile(std::string(Heading) +
                                 "5 x 0             9 x 0             ~ 0 Hz     Off      \r\n"
                                 "5 x 0             9 x 0             ~ 0 Hz     Off      \r\n",
                             &file, &error));
  svg = DrawChartsSvg("t", MeasureCurve(file), Analyse(file).Rates);
  EXPECT_EQ(XmlFault(svg), "");
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find("no line with a rate above 0 Hz"), std::string::npos);

  // Lines at 0 Hz beside others: counted apart, out of the bars and the median.
  svg = DrawChartsSvg("t", Curve(), {{0, 5}, {500, 2}});
  EXPECT_EQ(XmlFault(svg), "");
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find(">median 500 Hz</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2 lines; 5 at 0 Hz, not drawn</text>"), std::string::npos);
}

// The counts chart's scale is set by the largest count, whichever its sign:
// every stroke stays inside the plot (from y 50 to 366 in its 430).
TEST(CountsChartSvg, KeepsEveryCountInsideThePlot) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> counts;  // x, y of each line
  };
  const Case cases[] = {
      {"all negative", {{-500, -300}, {-20, -480}, {-1, -2}}},
      {"the largest negative", {{40, 10}, {-900, 30}, {25, -5}}},
      {"all positive", {{500, 300}, {20, 480}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timeline timeline;
    int64_t number = 2;
    for (const auto& [x, y] : c.counts) {
      ReportLine line;
      line.LineNumber = number++;
      line.RawX.Value = line.PointerX.Value = x;
      line.RawY.Value = line.PointerY.Value = y;
      line.RateHz.Value = 1000;
      AddToTimeline(&timeline, line);
    }
    const std::string svg = CountsChartSvg("counts", timeline);
    EXPECT_EQ(XmlFault(svg), "");
    // Each stroke "M<x> <y>V<y>", one for x and one for y per line.
    size_t strokes = 0;
    for (size_t at = svg.find("<path d=\""); at != std::string::npos;
         at = svg.find("<path d=\"", at + 1)) {
      const char* d = svg.c_str() + at + 9;
      double x = 0, from = 0, to = 0;
      int used = 0;
      while (std::sscanf(d, "M%lf %lfV%lf%n", &x, &from, &to, &used) == 3) {
        ++strokes;
        for (double y : {from, to}) {
          EXPECT_GE(y, 50.0) << svg.substr(at, 200);
          EXPECT_LE(y, 366.0) << svg.substr(at, 200);
        }
        d += used;
      }
    }
    EXPECT_EQ(strokes, 2 * c.counts.size());
  }
}

}  // namespace
