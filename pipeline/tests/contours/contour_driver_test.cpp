/*
 * Tests the contour driver that turns a label map into simplified chains. traceContours gives each
 * chain a simplification level, scores each region by IoU against the labels using scanline
 * filling, and relies on a guard against conflicts, recording counts in ContourStats. Two
 * rasterisers check the scan filler: an even-odd point test at pixel centres written here, and
 * scanRegion's spans. Later tests run random and awkward maps through
 * expectFinalSetKeepsItsPromises. That helper checks validator output, topology copied from the
 * traced graph, raw points on chains with a negative side, no brute-force conflicts, node order,
 * and IoU of at least 0.98.
 */
#include "contours/contour_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "contours/guard.hpp"
#include "contours/simplify.hpp"
#include "core/errors.hpp"
#include "support/contour_validator.hpp"
#include "support/region_maps.hpp"

namespace mosavel {
namespace {

using testing::asciiMap;
using testing::ContourStage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RegionMap;

// Copies a chain's points out of the span, so matchers and == can compare them.
std::vector<double> pointsOf(const ContourSet& set, int chain) {
  std::span<const double> p = chainPoints(set, chain);
  return {p.begin(), p.end()};
}

// The 12 x 12 map with a diagonal band of 1 two pixels wide reaching the right border.
RegionMap bandMap() {
  // Label 1 fills row i + 1 at columns i + 1 and i + 2 for i from 0 to 9. That gives 20 pixels,
  // with the last pair reaching column 11, and leaves 124 pixels of label 0; the last field is the
  // region count, 2.
  RegionMap map{12, 12, std::vector<std::int32_t>(144, 0), 2};
  for (int i = 0; i < 10; ++i) {
    map.labels[static_cast<std::size_t>((i + 1) * 12 + i + 1)] = 1;
    map.labels[static_cast<std::size_t>((i + 1) * 12 + i + 2)] = 1;
  }
  return map;
}

// Pixels whose centres lie inside the region's rings by the even-odd rule, tested one by one.
std::vector<std::uint8_t> insideByPointTest(const ContourSetView& set, int region) {
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(set.width) * set.height, 0);
  for (int y = 0; y < set.height; ++y) {
    for (int x = 0; x < set.width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool in = false;
      // A region's rings run from regionRingOffsets[region] to the next offset. Each ring k lists
      // its chain uses from ringUseOffsets[k] up to ringUseOffsets[k + 1].
      for (std::uint32_t k = set.regionRingOffsets[region]; k < set.regionRingOffsets[region + 1];
           ++k) {
        for (std::uint32_t at = set.ringUseOffsets[k]; at < set.ringUseOffsets[k + 1]; ++at) {
          // The chain index is the use value shifted right by one.
          std::span<const double> p = chainPoints(set, static_cast<int>(set.ringUses[at] >> 1));
          for (std::size_t i = 0; i + 3 < p.size(); i += 2) {
            double xa = p[i], ya = p[i + 1], xb = p[i + 2], yb = p[i + 3];
            // Horizontal segments never cross a pixel-centre row, so they are skipped.
            if (ya == yb) continue;
            if (yb < ya) std::swap(xa, xb), std::swap(ya, yb);
            // Orienting each segment upward and taking the half-open span [ya, yb) handles shared
            // vertices. A vertex the outline passes through counts once; one where it turns counts
            // twice or not at all.
            if (py < ya || py >= yb) continue;
            const double slope = (xb - xa) / (yb - ya);
            // Each crossing strictly left of the centre toggles inside, which is the even-odd
            // rule.
            if (xa + (py - ya) * slope < px) in = !in;
          }
        }
      }
      inside[static_cast<std::size_t>(y) * set.width + x] = in;
    }
  }
  return inside;
}

std::vector<std::uint8_t> insideByScan(const ContourSetView& set, int region,
                                       ScanlineBuffer& buffer) {
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(set.width) * set.height, 0);
  // The callback checks the span order. Each span starts a new row or, on the same row, starts
  // past the previous end plus one, so spans on one row never touch.
  int previousRow = -1, previousLast = -1;
  scanRegion(
      set, region,
      [&](int row, int first, int last) {
        EXPECT_TRUE(row > previousRow || first > previousLast + 1) << "spans out of order";
        EXPECT_LE(first, last);
        previousRow = row;
        previousLast = last;
        for (int x = first; x <= last; ++x)
          inside[static_cast<std::size_t>(row) * set.width + x] = 1;
      },
      buffer);
  return inside;
}

TEST(SimplifyOptions, Defaults) {
  SimplifyOptions options;
  // The two tolerances make level 0 at 0.7 px and level 1 at 0.35 px; later tests show one more,
  // last level that keeps raw points.
  EXPECT_THAT(options.tolerancesPx, ElementsAre(0.7, 0.35));
  EXPECT_EQ(options.chaikinIterations, 2);
  EXPECT_EQ(options.chaikinMaxShiftPx, 0.25);
  EXPECT_EQ(options.hashCellPx, 8);
  EXPECT_EQ(options.minIoU, 0.98);
}

TEST(CountLabels, CountsRunsPerId) {
  const std::vector<std::int32_t> labels = {0, 0, 2, 2, 2, 0, 3, 3};
  // Each id below 5 is counted, so ids 1 and 4 get 0; the counts are used below as areas.
  EXPECT_THAT(countLabels(labels, 5), ElementsAre(3, 0, 3, 2, 0));
}

TEST(ScanlineBuffer, GrowsToTwiceOrWhatIsNeededKeepingCrossings) {
  // A fresh buffer starts with room for 1024 crossings and height + 1 row starts.
  ScanlineBuffer buffer = createScanlineBuffer(10);
  EXPECT_EQ(buffer.capacity, 1024u);
  EXPECT_EQ(buffer.rowStart.size(), 11u);
  buffer.rows[1023] = 7;
  buffer.xs[1023] = 2.5;
  // 1500 fits within twice the capacity, so it doubles to 2048. 5000 exceeds 4096, so it grows to
  // exactly 5000.
  growScanlineBuffer(buffer, 1500);
  EXPECT_EQ(buffer.capacity, 2048u);
  growScanlineBuffer(buffer, 5000);
  EXPECT_EQ(buffer.capacity, 5000u);
  EXPECT_EQ(buffer.rows.size(), 5000u);
  EXPECT_EQ(buffer.sorted.size(), 5000u);
  // Entries written before growing are kept.
  EXPECT_EQ(buffer.rows[1023], 7);
  EXPECT_EQ(buffer.xs[1023], 2.5);
}

TEST(ScanRegion, MatchesAPointInPolygonTestOnSimplifiedSets) {
  std::mt19937 random(31);
  for (int trial = 0; trial < 60; ++trial) {
    const int width = 4 + static_cast<int>(random() % 30);
    const int height = 4 + static_cast<int>(random() % 30);
    std::vector<std::int32_t> values =
        testing::randomBlobValues(random, width, height, 2 + trial % 4, 2);
    RegionMap map = testing::labelFourConnected(values, width, height);
    // Default options, so the rings scanned are simplified, not pixel-aligned.
    ContourSet set = traceContours(map.labels, width, height).contours;
    // A buffer for a shorter grid and a tiny capacity: both must be replaced or grown.
    ScanlineBuffer buffer = createScanlineBuffer(1);
    buffer.capacity = 1;
    // One buffer is reused across every region of the map.
    for (int r = 0; r < set.regionCount; ++r) {
      ASSERT_EQ(insideByScan(viewOf(set), r, buffer), insideByPointTest(viewOf(set), r))
          << "trial " << trial << " region " << r;
    }
  }
}

TEST(ScanRegion, SharedVerticesCountOnceWherePassedTwiceWhereTurned) {
  // A diamond: its left and right vertices lie on pixel-centre rows.
  ContourSet set;
  set.width = 6;
  set.height = 6;
  set.regionCount = 1;
  set.chainCount = 1;
  set.pointOffsets = {0, 5};
  // Vertices in order: top (3, 0.5), right (5.5, 3.5), bottom (3, 5.5), left (0.5, 3.5), then top
  // again to close.
  set.points = {3, 0.5, 5.5, 3.5, 3, 5.5, 0.5, 3.5, 3, 0.5};
  set.chainLeft = {-1};
  // Region 0 lies on the chain's right side, and nothing lies on its left.
  set.chainRight = {0};
  set.chainClosed = {1};
  set.regionRingOffsets = {0, 1};
  set.ringUseOffsets = {0, 1};
  set.ringUses = {1};
  ScanlineBuffer buffer = createScanlineBuffer(6);
  EXPECT_EQ(insideByScan(viewOf(set), 0, buffer), insideByPointTest(viewOf(set), 0));
  std::vector<std::vector<int>> spans;
  // Called without a buffer, to collect the spans themselves.
  scanRegion(viewOf(set), 0, [&](int row, int a, int b) { spans.push_back({row, a, b}); });
  // Row 0 meets the top vertex twice (no span); row 3 passes the side vertices once each, and
  // the half-open rule keeps the left one's pixel out and the right one's in; row 5 only
  // touches the bottom vertex.
  EXPECT_THAT(spans, ElementsAre(ElementsAre(1, 2, 3), ElementsAre(2, 1, 4), ElementsAre(3, 1, 5),
                                 ElementsAre(4, 2, 3)));
}

TEST(RegionIoU, EmptyRegionIsNaNAndRawOutlinesAreExact) {
  // Id 1 never appears, so its area is 0.
  RegionMap map = asciiMap({"0022", "0222", "0000"});
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  ScanlineBuffer buffer = createScanlineBuffer(map.height);
  const std::vector<double> area = countLabels(map.labels, graph.regionCount);
  // An empty region scores NaN. Raw outlines follow pixel edges, so the other two regions score
  // exactly 1.
  EXPECT_TRUE(std::isnan(regionIoU(viewOf(graph), map.labels, 1, area[1], buffer)));
  EXPECT_EQ(regionIoU(viewOf(graph), map.labels, 0, area[0], buffer), 1);
  EXPECT_EQ(regionIoU(viewOf(graph), map.labels, 2, area[2], buffer), 1);
}

TEST(TraceContours, WithoutTolerancesEveryChainStaysRaw) {
  RegionMap map = bandMap();
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  SimplifyOptions options;
  // With no tolerances only the raw level remains. All three chains stay on it, and no fidelity
  // pass runs.
  options.tolerancesPx.clear();
  ContourStats stats;
  ContourSet set = traceContours(map.labels, map.width, map.height, options, &stats).contours;
  EXPECT_EQ(set.points, graph.points);
  EXPECT_EQ(set.pointOffsets, graph.pointOffsets);
  EXPECT_EQ(stats.fidelityPasses, 0);
  EXPECT_EQ(stats.guardPasses, 1);
  EXPECT_THAT(stats.chainsPerLevel, ElementsAre(3));
}

TEST(TraceContours, IslandIsRoundedAndStillFaithful) {
  RegionMap map = asciiMap({"000", "010", "000"});
  ContourStats stats;
  // {} takes the default SimplifyOptions.
  ContourSet set = traceContours(map.labels, 3, 3, {}, &stats).contours;
  ASSERT_EQ(set.chainCount, 2);
  // The outer chain keeps its four raw corners plus the repeated first point.
  EXPECT_THAT(pointsOf(set, 0), ElementsAre(0, 0, 3, 0, 3, 3, 0, 3, 0, 0));
  // The island's 17 points fit two Chaikin rounds doubling four corners to 16, plus the closing
  // point.
  EXPECT_EQ(set.pointOffsets[2] - set.pointOffsets[1], 17u);
  ScanlineBuffer buffer = createScanlineBuffer(3);
  EXPECT_EQ(insideByScan(viewOf(set), 1, buffer),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(regionIoU(viewOf(set), map.labels, 0, 8, buffer), 1);
  EXPECT_EQ(regionIoU(viewOf(set), map.labels, 1, 1, buffer), 1);
  // The rounded island sits on level 0 and the outer chain on the last, raw level.
  EXPECT_THAT(stats.chainsPerLevel, ElementsAre(1, 0, 1));
  EXPECT_EQ(stats.fidelityPasses, 0);
}

TEST(TraceContours, ThinBandMovesOneLevelFinerInOnePass) {
  RegionMap map = bandMap();
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  ASSERT_EQ(graph.chainCount, 3);
  int inner = -1;
  for (int c = 0; c < 3; ++c) {
    // The inner chain is the one with a region on each side; the other two have a negative side.
    if (graph.chainLeft[c] >= 0 && graph.chainRight[c] >= 0) inner = c;
  }
  ASSERT_GE(inner, 0);

  // At level 0 one centre of the band falls outside: IoU 19 / 20, the rest 124 / 125.
  std::vector<std::vector<double>> level0 = testing::chainPolylines(viewOf(graph));
  // Only the inner chain is simplified, at level 0's 0.7 px; the last two arguments equal the
  // default Chaikin rounds and shift limit. The rest stay raw.
  level0[static_cast<std::size_t>(inner)] =
      simplifyPolyline(chainPoints(graph, inner), false, 0.7, 2, 0.25);
  ContourPointBuffers buffers;
  // The working view shares the graph's topology arrays; only the points come from the buffers.
  const ContourSetView working = buildContourSet(graph, level0, buffers);
  EXPECT_EQ(working.chainLeft.data(), graph.chainLeft.data());
  ScanlineBuffer buffer = createScanlineBuffer(12);
  const double bandIoU = regionIoU(working, map.labels, 1, 20, buffer);
  // Region 1 loses one of its 20 centres, giving intersection 19 over union 20. Region 0 gains
  // that pixel, giving 124 shared over a union of 125.
  EXPECT_EQ(bandIoU, 0.95);
  EXPECT_EQ(regionIoU(working, map.labels, 0, 124, buffer), 124.0 / 125);

  ContourStats stats;
  ContourSet set = traceContours(map.labels, 12, 12, {}, &stats).contours;
  // One fidelity pass moves the inner chain up to level 1, and the guard runs twice.
  EXPECT_EQ(stats.fidelityPasses, 1);
  EXPECT_EQ(stats.guardRuns, 2);
  // The inner chain now sits on level 1 and the other two on raw level 2.
  EXPECT_THAT(stats.chainsPerLevel, ElementsAre(0, 1, 2));
  EXPECT_EQ(regionIoU(viewOf(set), map.labels, 0, 124, buffer), 1);
  EXPECT_EQ(regionIoU(viewOf(set), map.labels, 1, 20, buffer), 1);
  EXPECT_EQ(pointsOf(set, inner),
            simplifyPolyline(chainPoints(graph, inner), false, 0.35, 2, 0.25));

  // A zone exactly at the least IoU is faithful enough; a hair below is not.
  SimplifyOptions options;
  // With the least IoU set to exactly 0.95, the band passes as it is and the inner chain stays on
  // level 0.
  options.minIoU = bandIoU;
  traceContours(map.labels, 12, 12, options, &stats);
  EXPECT_EQ(stats.fidelityPasses, 1);
  EXPECT_EQ(stats.chainsPerLevel, (std::vector<int>{1, 0, 2}));
  // One step above 0.95 the band fails, and the inner chain moves to level 1 as with the default.
  options.minIoU = std::nextafter(bandIoU, 1.0);
  stats = {};
  traceContours(map.labels, 12, 12, options, &stats);
  EXPECT_EQ(stats.fidelityPasses, 1);
  EXPECT_EQ(stats.chainsPerLevel, (std::vector<int>{0, 1, 2}));
}

TEST(TraceContours, AChainBesideTwoLowZonesRisesOneLevelAPass) {
  // A least IoU above 1 keeps every zone low: each pass raises every chain exactly once.
  RegionMap map = asciiMap({"0011", "0011", "2233"});
  SimplifyOptions options;
  // No IoU can reach 2, so every zone fails every check.
  options.minIoU = 2;
  ContourStats stats;
  ContourSet set = traceContours(map.labels, 4, 3, options, &stats).contours;
  // Two passes lift every chain from level 0 to raw level 2, so the points equal the traced
  // graph's.
  EXPECT_EQ(stats.fidelityPasses, 2);
  EXPECT_EQ(stats.chainsPerLevel, (std::vector<int>{0, 0, set.chainCount}));
  const BoundaryGraph graph = traceBoundaries(map.labels, 4, 3);
  EXPECT_EQ(set.points, graph.points);
}

TEST(TraceContours, FinalSetOwnsCopiesOfTheTopology) {
  RegionMap map = bandMap();
  const BoundaryGraph graph = traceBoundaries(map.labels, 12, 12);
  ContourSet set = simplifyContours(graph);
  EXPECT_EQ(set.chainLeft, graph.chainLeft);
  // Equal contents in separate storage, so the set does not depend on the graph after it goes.
  EXPECT_NE(set.chainLeft.data(), graph.chainLeft.data());
  EXPECT_EQ(set.ringUses, graph.ringUses);
  EXPECT_NE(set.ringUses.data(), graph.ringUses.data());
  EXPECT_EQ(set.regionRingOffsets, graph.regionRingOffsets);
  EXPECT_EQ(set.ringUseOffsets, graph.ringUseOffsets);
  EXPECT_EQ(set.chainRight, graph.chainRight);
  EXPECT_EQ(set.chainClosed, graph.chainClosed);
}

TEST(TraceContours, TracingFailuresPassThrough) {
  // Two labels, the second negative.
  const std::vector<std::int32_t> labels = {0, -3};
  try {
    // At width 2 the size matches, so the negative id is reported.
    traceContours(labels, 2, 1);
    ADD_FAILURE();
  } catch (const PipelineError& error) {
    EXPECT_EQ(error.message(), "Region ids must not be negative.");
  }
  try {
    // At width 3 the size no longer matches. That error is reported even though the negative id is
    // still present.
    traceContours(labels, 3, 1);
    ADD_FAILURE();
  } catch (const PipelineError& error) {
    EXPECT_EQ(error.message(), "The region map does not match the grid size.");
  }
}

// Everything the final set promises, on one map.
void expectFinalSetKeepsItsPromises(const RegionMap& map, const ContourSet& set,
                                    const ContourStats& stats, const testing::CropWindow* crop) {
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  // The validator must find nothing wrong at the simplified stage.
  ASSERT_THAT(testing::validateContours(viewOf(set), map.labels, map.width, map.height,
                                        ContourStage::simplified),
              IsEmpty());
  // The topology arrays are exactly the traced graph's.
  EXPECT_EQ(set.chainLeft, graph.chainLeft);
  EXPECT_EQ(set.chainRight, graph.chainRight);
  EXPECT_EQ(set.chainClosed, graph.chainClosed);
  EXPECT_EQ(set.regionRingOffsets, graph.regionRingOffsets);
  EXPECT_EQ(set.ringUseOffsets, graph.ringUseOffsets);
  EXPECT_EQ(set.ringUses, graph.ringUses);
  for (int c = 0; c < set.chainCount; ++c) {
    // Chains with a region on each side may be simplified; a chain with a negative side must keep
    // its raw points.
    if (set.chainLeft[c] >= 0 && set.chainRight[c] >= 0) continue;
    std::span<const double> raw = chainPoints(graph, c);
    ASSERT_EQ(pointsOf(set, c), std::vector<double>(raw.begin(), raw.end())) << "frame chain " << c;
  }
  // A brute-force check over the whole set must find no conflicting chains.
  EXPECT_THAT(testing::bruteForceConflicts(viewOf(set), crop), IsEmpty());
  const std::vector<std::vector<double>> polylines = testing::chainPolylines(viewOf(set));
  std::vector<std::uint8_t> marks(polylines.size(), 0);
  // checkNodeOrder on the final polylines, with every chain unmarked, must return 0.
  EXPECT_EQ(
      checkNodeOrder(graph, polylines, std::vector<std::uint8_t>(polylines.size(), 0), 1, marks),
      0);
  const std::vector<double> area = countLabels(map.labels, set.regionCount);
  ScanlineBuffer buffer = createScanlineBuffer(map.height);
  for (int r = 0; r < set.regionCount; ++r) {
    // Ids with no pixels are skipped, since their IoU is NaN.
    if (area[r] == 0) continue;
    // 0.98 is the default least IoU.
    ASSERT_GE(regionIoU(viewOf(set), map.labels, r, area[r], buffer), 0.98) << "region " << r;
  }
  // The guard must leave no unresolved exits.
  EXPECT_EQ(stats.guardUnresolvedExits, 0);
}

TEST(TraceContours, RandomMapsKeepEveryPromise) {
  std::mt19937 random(77);
  for (int trial = 0; trial < 400; ++trial) {
    RegionMap map;
    if (trial % 2 == 0) {
      // Even trials draw at most 30 pixels and pick the width from that count.
      const int pixels = 1 + static_cast<int>(random() % 30);
      const int width = 1 + static_cast<int>(random() % static_cast<unsigned>(pixels));
      // The height is pixels / width, but never below 1.
      map = testing::randomValueMap(random, width, std::max(1, pixels / width),
                                    2 + static_cast<int>(random() % 4));
    } else {
      // Odd trials build blob maps up to 40 × 40 and pass them through labelFourConnected.
      const int width = 1 + static_cast<int>(random() % 40);
      const int height = 1 + static_cast<int>(random() % 40);
      map = testing::labelFourConnected(
          testing::randomBlobValues(random, width, height, 2 + static_cast<int>(random() % 4), 2),
          width, height);
    }
    ContourStats stats;
    ContourSet set = traceContours(map.labels, map.width, map.height, {}, &stats).contours;
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    expectFinalSetKeepsItsPromises(map, set, stats, nullptr);
    // Stops after the first map with a fatal failure, keeping the output short.
    if (HasFatalFailure()) return;
  }
}

TEST(TraceContours, AwkwardShapesKeepEveryPromise) {
  struct Case {
    const char* name;
    RegionMap map;
  };
  const Case cases[] = {
      {"self-touching region", asciiMap({"000", "010", "002"})},
      {"first ring a hole", asciiMap({"0000", "0100", "0020", "0000"})},
      {"diagonal checker", asciiMap({"01", "10"})},
      {"nested islands",
       asciiMap({"0000000", "0111110", "0122210", "0123210", "0122210", "0111110", "0000000"})},
      {"islands touching diagonally in a big zone",
       asciiMap({"0000000000", "0000000000", "0011000000", "0011000000", "0000220000", "0000220000",
                 "0000003300", "0000003300", "0000000000", "0000000000"})},
      {"one-pixel lines", asciiMap({"0101010101", "0101010101", "0101010101", "1111111111",
                                    "0000000000", "2222222222"})},
      {"unused ids", asciiMap({"0044", "0444", "7777"})},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the failing case in every message.
    SCOPED_TRACE(c.name);
    ContourStats stats;
    ContourSet set = traceContours(c.map.labels, c.map.width, c.map.height, {}, &stats).contours;
    expectFinalSetKeepsItsPromises(c.map, set, stats, nullptr);
  }
}

TEST(TraceContours, CoarseLevelsMakeTheGuardWorkAndItStillResolvesEverything) {
  // Tolerances far above the default make simplified chains cross and nodes lose their order,
  // so the guard has to raise chains over several passes.
  SimplifyOptions options;
  options.tolerancesPx = {6, 3, 1.5};
  options.chaikinMaxShiftPx = 0.6;
  std::mt19937 random(13);
  int mapsWithConflicts = 0;
  const int trials = 300;
  for (int trial = 0; trial < trials; ++trial) {
    const int width = 2 + static_cast<int>(random() % 30);
    const int height = 2 + static_cast<int>(random() % 30);
    const int values = 2 + static_cast<int>(random() % 3);
    std::vector<std::int32_t> blobs =
        testing::randomBlobValues(random, width, height, values, trial % 3);
    RegionMap map = testing::labelFourConnected(blobs, width, height);
    // On odd trials the blob values serve directly as labels, with values as the region count.
    if (trial % 2) map = RegionMap{width, height, blobs, values};
    ContourStats stats;
    ContourSet set = traceContours(map.labels, width, height, options, &stats).contours;
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    expectFinalSetKeepsItsPromises(map, set, stats, nullptr);
    if (HasFatalFailure()) return;
    // A map counts when its guard made more passes than runs.
    mapsWithConflicts += stats.guardPasses > stats.guardRuns;
  }
  // More than half of the 300 maps must count, so the coarse tolerances really exercise the guard.
  EXPECT_GT(mapsWithConflicts, trials / 2);
}

}  // namespace
}  // namespace mosavel
