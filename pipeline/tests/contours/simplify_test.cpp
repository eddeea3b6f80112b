/*
 * Checks polyline simplification on flat x, y coordinate vectors. douglasPeucker marks the points
 * to keep in a mask with one byte per point, and it compares squared distances from
 * pointSegmentDistance2. cutCorner replaces one corner with two cut points, and chaikinPass
 * applies that cut to every corner of a line. simplifyPolyline reduces at the given tolerance and
 * then runs the given number of such passes at the given maximum shift, as the equality with
 * hand-run passes shows. Closed lines repeat their first point at the end, both in and out.
 */
#include "contours/simplify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace mosavel {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pointwise;

// Builds one zero byte per point. douglasPeucker sets both ends of its range itself, so entry 0
// and entry n − 1 come back as 1.
std::vector<std::uint8_t> keptBy(const std::vector<double>& polyline, double tolerance) {
  std::vector<std::uint8_t> keep(polyline.size() / 2, 0);
  douglasPeucker(polyline, 0, static_cast<int>(keep.size()) - 1, tolerance, keep);
  return keep;
}

// Compares the object representations, so −0 and +0 differ. The end-point checks need the very
// double passed in, not merely an equal one.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Results are squared distances. (1, 2) projects inside (0, 0)–(2, 0), giving 2² = 4. (−3, 4) and
// (5, 4) clamp to the nearer end, giving 3² + 4² = 25. A zero-length segment measures to its one
// point.
TEST(PointSegmentDistance, ClampsToTheSegmentAndHandlesAPoint) {
  EXPECT_EQ(pointSegmentDistance2(1, 2, 0, 0, 2, 0), 4);
  EXPECT_EQ(pointSegmentDistance2(-3, 4, 0, 0, 2, 0), 25);
  EXPECT_EQ(pointSegmentDistance2(5, 4, 0, 0, 2, 0), 25);
  EXPECT_EQ(pointSegmentDistance2(4, 5, 1, 1, 1, 1), 25);
}

TEST(DouglasPeucker, StaircaseTiesGoToTheLowestIndex) {
  const std::vector<double> stairs = {0, 0, 1, 0, 1, 1, 2, 1, 2, 2, 3, 2, 3, 3};
  EXPECT_THAT(keptBy(stairs, 0.7), ElementsAre(1, 1, 0, 0, 0, 0, 1));
  EXPECT_THAT(keptBy(stairs, 0.35), ElementsAre(1, 1, 1, 1, 1, 1, 1));
  EXPECT_THAT(simplifyPolyline(stairs, false, 0.7, 0, 0.25), ElementsAre(0, 0, 1, 0, 3, 3));
}

// (1, 0.5) lies exactly 0.5 from the chord. Only a distance strictly above the tolerance keeps a
// point, so the next double below 0.5 keeps it.
TEST(DouglasPeucker, APointExactlyAtTheToleranceIsDropped) {
  const std::vector<double> bump = {0, 0, 1, 0.5, 2, 0};
  EXPECT_THAT(keptBy(bump, 0.5), ElementsAre(1, 0, 1));
  EXPECT_THAT(keptBy(bump, std::nextafter(0.5, 0.0)), ElementsAre(1, 1, 1));
  // Tolerance 0 keeps any point off the chord, however close.
  EXPECT_THAT(keptBy({0, 0, 10, 0.03, 20, 0}, 0), ElementsAre(1, 1, 1));
  EXPECT_THAT(keptBy({0, 0, 10, 0, 20, 0}, 0), ElementsAre(1, 0, 1));
}

// Only indices 2 to 4 are written. (3, 5) is 5 from (2, 0)–(4, 0) and stays, while entries 0 and 1
// keep their initial 0.
TEST(DouglasPeucker, WorksOnASubrangeOnly) {
  const std::vector<double> line = {0, 0, 1, 5, 2, 0, 3, 5, 4, 0};
  std::vector<std::uint8_t> keep(5, 0);
  douglasPeucker(line, 2, 4, 1, keep);
  EXPECT_THAT(keep, ElementsAre(0, 0, 1, 1, 1));
}

TEST(CutCorner, QuarterCutsPulledInToTheMaximumShift) {
  const std::vector<double> corner = {0, 0, 4, 0, 4, 4};
  std::vector<double> out;
  cutCorner(corner, 0, 1, 2, 0.25, 0.01, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[0], 3.6464, 1e-4);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 4);
  EXPECT_NEAR(out[3], 0.3536, 1e-4);
  // The pulled-in corner lies exactly the maximum shift from the line through its cuts.
  const double ux = out[0] - 4, uy = out[1], fx = out[2] - 4, fy = out[3];
  EXPECT_NEAR(
      std::fabs(ux * fy - uy * fx) / std::sqrt((fx - ux) * (fx - ux) + (fy - uy) * (fy - uy)), 0.25,
      1e-15);
}

// Coordinates are whole hundredths in [−10, 10], so repeated and collinear points turn up. A cut
// corner must move by between 0.01 and 0.25, within a relative rounding of 1e-12. An uncut corner
// comes back as its own single point.
TEST(CutCorner, NeverMovesACornerByMoreThanTheMaximum) {
  std::mt19937 random(11);
  auto coordinate = [&] { return static_cast<double>(random() % 2001) / 100 - 10; };
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<double> p = {coordinate(), coordinate(), coordinate(),
                             coordinate(), coordinate(), coordinate()};
    std::vector<double> out;
    cutCorner(p, 0, 1, 2, 0.25, 0.01, out);
    if (out.size() == 2) {
      EXPECT_EQ(out, (std::vector<double>{p[2], p[3]}));
      continue;
    }
    const double ux = out[0] - p[2], uy = out[1] - p[3], fx = out[2] - p[2], fy = out[3] - p[3];
    const double h =
        std::fabs(ux * fy - uy * fx) / std::sqrt((fx - ux) * (fx - ux) + (fy - uy) * (fy - uy));
    EXPECT_LE(h, 0.25 * (1 + 1e-12));
    EXPECT_GE(h, 0.01 * (1 - 1e-12));
  }
}

TEST(ChaikinPass, UnitSquareLoop) {
  const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  EXPECT_EQ(simplifyPolyline(square, true, 0.7, 0, 0.25), square);
  std::vector<double> once;
  // Quarter cuts at a unit right angle move the corner 0.25/√2 ≈ 0.177, under the maximum, so they
  // stay at quarter points. Four corners give eight points plus the repeated first one.
  ASSERT_TRUE(chaikinPass(square, true, 0.25, 0.01, once));
  // The first point is corner 0 cut towards its previous point (0, 1), point n - 2.
  EXPECT_THAT(once, ElementsAre(0, 0.25, 0.25, 0, 0.75, 0, 1, 0.25, 1, 0.75, 0.75, 1, 0.25, 1, 0,
                                0.75, 0, 0.25));
  std::vector<double> twice;
  ASSERT_TRUE(chaikinPass(once, true, 0.25, 0.01, twice));
  EXPECT_EQ(twice.size(), 2u * 17);
  EXPECT_EQ(simplifyPolyline(square, true, 0.7, 2, 0.25), twice);
}

TEST(ChaikinPass, ClosedCornerZeroTakesItsNeighboursCyclically) {
  // Corner 0 of this rectangle has neighbours (0, 2) before and (4, 0) after; any other choice
  // (the repeated point itself, or an index off the end) gives a different first point.
  const std::vector<double> rectangle = {0, 0, 4, 0, 4, 2, 0, 2, 0, 0};
  std::vector<double> out;
  ASSERT_TRUE(chaikinPass(rectangle, true, 0.25, 0.01, out));
  const double h = 0.5 / std::sqrt(1.25);  // shift of the quarter cuts (0, 0.5) and (1, 0)
  // The line through the quarter cuts lies h ≈ 0.447 from the corner, above 0.25, so both cuts
  // shrink toward the corner by 0.25/h ≈ 0.559.
  EXPECT_EQ(out[0], 0);
  EXPECT_DOUBLE_EQ(out[1], 0.5 * (0.25 / h));
  EXPECT_DOUBLE_EQ(out[2], 0.25 / h);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[out.size() - 2], out[0]);
  EXPECT_EQ(out[out.size() - 1], out[1]);
}

TEST(ChaikinPass, ShortPolylinesAndFlatCornersStandUnchanged) {
  // The sentinel 42 shows that a pass which reports false leaves its output untouched.
  std::vector<double> out = {42};
  // A closed line of three points has only two distinct ones, and an open line of two points has
  // no inner corner.
  EXPECT_FALSE(chaikinPass(std::vector<double>{0, 0, 1, 0, 0, 0}, true, 0.25, 0.01, out));
  EXPECT_FALSE(chaikinPass(std::vector<double>{0, 0, 1, 0}, false, 0.25, 0.01, out));
  EXPECT_THAT(out, ElementsAre(42));
  EXPECT_THAT(simplifyPolyline(std::vector<double>{0, 0, 1, 0, 0, 0}, true, 0.7, 2, 0.25),
              ElementsAre(0, 0, 1, 0, 0, 0));
  // The middle corner would move by 0.0075, under the minimum shift.
  EXPECT_THAT(simplifyPolyline(std::vector<double>{0, 0, 10, 0.03, 20, 0}, false, 0, 1, 0.25),
              ElementsAre(0, 0, 10, 0.03, 20, 0));
}

TEST(SimplifyPolyline, OneOrTwoPointsComeBackAsCopies) {
  for (double tolerance : {0.0, 0.7, 100.0}) {
    EXPECT_THAT(simplifyPolyline(std::vector<double>{3, 4}, false, tolerance, 2, 0.25),
                ElementsAre(3, 4));
    EXPECT_THAT(simplifyPolyline(std::vector<double>{3, 4, 5, 6}, false, tolerance, 2, 0.25),
                ElementsAre(3, 4, 5, 6));
  }
}

TEST(SimplifyPolyline, OpenEndsStayBitExactAndClosedLinesStayClosed) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 500; ++trial) {
    // Random walks of 3 to 42 points, stepping up to about 1.67 in each axis. Odd trials are
    // closed by repeating the first point.
    const int n = 3 + static_cast<int>(random() % 40);
    std::vector<double> line;
    double x = 0.1 * (random() % 97), y = 0.1 * (random() % 89);
    for (int i = 0; i < n; ++i) {
      line.push_back(x);
      line.push_back(y);
      x += (static_cast<double>(random() % 1000) - 500) / 300;
      y += (static_cast<double>(random() % 1000) - 500) / 300;
    }
    const bool closed = trial % 2 == 1;
    if (closed) {
      line.push_back(line[0]);
      line.push_back(line[1]);
    }
    for (double tolerance : {0.35, 0.7}) {
      std::vector<double> out = simplifyPolyline(line, closed, tolerance, 2, 0.25);
      ASSERT_GE(out.size(), 4u);
      const std::size_t last = out.size() - 2;
      // After smoothing, a closed line still ends on its first point bit for bit, and an open line
      // keeps both its ends exactly.
      if (closed) {
        EXPECT_TRUE(sameBits(out[0], out[last]) && sameBits(out[1], out[last + 1]));
      } else {
        EXPECT_TRUE(sameBits(out[0], line[0]) && sameBits(out[1], line[1]));
        EXPECT_TRUE(sameBits(out[last], line[line.size() - 2]) &&
                    sameBits(out[last + 1], line[line.size() - 1]));
      }
    }
  }
}

TEST(SimplifyPolyline, ClosedSplitsAtTheFarthestPointFromTheStart) {
  // Point 2 is farthest from point 0; both halves are then reduced on their own, so each
  // keeps only its end points and the split.
  const std::vector<double> loop = {0, 0, 2, 0.1, 4, 0, 2, -0.1, 0, 0};
  // At 0.5 only the start, the split at (4, 0) and the repeated start remain. At 0.05 the 0.1
  // bumps exceed the tolerance, so every point stays.
  EXPECT_THAT(simplifyPolyline(loop, true, 0.5, 0, 0.25), ElementsAre(0, 0, 4, 0, 0, 0));
  EXPECT_THAT(simplifyPolyline(loop, true, 0.05, 0, 0.25), Pointwise(DoubleNear(0), loop));
}

}  // namespace
}  // namespace mosavel
