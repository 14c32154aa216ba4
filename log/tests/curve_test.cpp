#include "analyse/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"

namespace {

// accelerated.txt by squared raw length: 1 -> group 0; 2 -> 1; 4 -> 2;
// 25, 25, 16, 25 -> 4 (16 to 31); 100, 100 -> 6 (64 to 127); and one line
// with no counts that moved the pointer.
TEST(MeasureCurve, GroupsLinesByHalfOctavesOfRawSpeed) {
  Curve curve = MeasureCurve(ReadFixture("accelerated.txt"));
  ASSERT_EQ(curve.Groups.size(), 5u);
  struct Expected {
    int bin, lines, equal, farther, other;
    double median, low, high;
  };
  const Expected expected[] = {
      {0, 1, 1, 0, 0, 1, 1, 1},
      {1, 1, 1, 0, 0, 1, 1, 1},
      {2, 1, 1, 0, 0, 1, 1, 1},
      // Ratios 2, 2, 0.75, 1.
      {4, 4, 0, 2, 2, 1.5, 0.9375, 2},
      {6, 2, 0, 2, 0, 2, 2, 2},
  };
  for (size_t i = 0; i < curve.Groups.size(); ++i) {
    const CurveGroup& group = curve.Groups[i];
    SCOPED_TRACE("group " + std::to_string(group.Bin));
    EXPECT_EQ(group.Bin, expected[i].bin);
    EXPECT_DOUBLE_EQ(group.RawFrom, std::sqrt(std::pow(2.0, group.Bin)));
    EXPECT_DOUBLE_EQ(group.RawTo, std::sqrt(std::pow(2.0, group.Bin + 1)));
    EXPECT_EQ(group.Lines, expected[i].lines);
    EXPECT_EQ(group.Equal, expected[i].equal);
    EXPECT_EQ(group.PointerFarther, expected[i].farther);
    EXPECT_EQ(group.OtherUnequal, expected[i].other);
    EXPECT_DOUBLE_EQ(group.RatioMedian, expected[i].median);
    EXPECT_DOUBLE_EQ(group.RatioLow, expected[i].low);
    EXPECT_DOUBLE_EQ(group.RatioHigh, expected[i].high);
  }
  EXPECT_EQ(curve.NoRawLines, 1);
  EXPECT_EQ(curve.NoRawPointerMoved, 1);
  EXPECT_EQ(curve.Points.size(), 9u);
}

TEST(MeasureCurve, EdgesOfTheGroupsAreExactAndTheLargestMovementFits) {
  // 3 x 4 has length 5, squared 25: group 4. 4 x 4, squared 32: group 5.
  // -2^31 twice: squared 2^63, group 63.
  ReportFile file;
  ReadError error;
  ASSERT_TRUE(ReadReportFile(std::string(Heading) +
                                 "3 x 4             3 x 4             ~ 0 Hz     Off      \r\n"
                                 "4 x 4             4 x 4             ~ 0 Hz     Off      \r\n"
                                 "4 x 0             4 x 0             ~ 0 Hz     Off      \r\n"
                                 "0 x 0             0 x 0             ~ 0 Hz     Off      \r\n"
                                 "-2147483648 x -214"
                                 "7483648 x 0      "
                                 " ~ 0 Hz    "
                                 " Off "
                                 "     \r\n",
                             &file, &error))
      << error.Message;
  // The last line's mouse column is cut ("-2147483648 x -214"): left out.
  Curve curve = MeasureCurve(file);
  ASSERT_EQ(curve.Groups.size(), 2u);
  EXPECT_EQ(curve.Groups[0].Bin, 4);
  EXPECT_EQ(curve.Groups[0].Lines, 2);  // 25 and 16
  EXPECT_EQ(curve.Groups[1].Bin, 5);
  EXPECT_EQ(curve.NoRawLines, 1);  // 0 x 0, which did not move the pointer
  EXPECT_EQ(curve.NoRawPointerMoved, 0);

  ReportFile largest;
  ASSERT_TRUE(ReadReportFile(
      std::string(Heading) + "-2147483648 x 0   -2147483648 x 0   ~ 0 Hz     Off      \r\n",
      &largest, &error))
      << error.Message;
  Curve wide = MeasureCurve(largest);
  ASSERT_EQ(wide.Groups.size(), 1u);
  EXPECT_EQ(wide.Groups[0].Bin, 62);
  EXPECT_DOUBLE_EQ(wide.Groups[0].RatioMedian, 1);
}

// Past MostCurvePoints the sample is thinned to every other point, and the
// lines after that taken at the new stride: even over the whole run.
TEST(CurveGatherer, ALongRunIsSampledEvenly) {
  CurveGatherer gatherer;
  const int lines = 50000;
  for (int i = 0; i < lines; ++i) {
    ReportLine line;
    line.RawX.Value = line.PointerX.Value = i + 1;
    gatherer.Add(line);
  }
  const Curve curve = gatherer.Finish();
  ASSERT_EQ(curve.PointStride, 4);
  ASSERT_EQ(curve.Points.size(), (size_t)(lines / 4));
  for (size_t k = 0; k < curve.Points.size(); ++k) {
    ASSERT_EQ(curve.Points[k].RawLength, (double)(4 * k + 1)) << "point " << k;
  }
}

TEST(CurveCsv, OneRowPerGroupAndOneForLinesWithoutCounts) {
  Curve curve = MeasureCurve(ReadFixture("accelerated.txt"));
  EXPECT_EQ(
      CurveCsv(curve),
      "raw_from,raw_to,lines,equal,pointer_farther,other_unequal,ratio_median,ratio_p25,ratio_p75\n"
      "0,0,1,0,1,0,,,\n"
      "1.000,1.414,1,1,0,0,1.0000,1.0000,1.0000\n"
      "1.414,2.000,1,1,0,0,1.0000,1.0000,1.0000\n"
      "2.000,2.828,1,1,0,0,1.0000,1.0000,1.0000\n"
      "4.000,5.657,4,0,2,2,1.5000,0.9375,2.0000\n"
      "8.000,11.314,2,0,2,0,2.0000,2.0000,2.0000\n");
  EXPECT_EQ(CurveCsv(Curve()),
            "raw_from,raw_to,lines,equal,pointer_farther,other_unequal,ratio_median,ratio_p25,"
            "ratio_p75\n");
}

}  // namespace
