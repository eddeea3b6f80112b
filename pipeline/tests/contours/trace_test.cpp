/*
 * Checks traceBoundaries, which turns a grid of non-negative region ids into a boundary graph. The
 * graph holds chains of corner points that meet at nodes or close on themselves, each with a
 * region on its left and right (−1 beyond the grid). For each region it lists rings built from
 * chain uses. A use packs the chain index above a low bit that walks the chain backwards when set,
 * and regionRingOffsets and ringUseOffsets are offset tables one entry longer than what they
 * index. Small maps are compared layout by layout, and random maps go through the shared
 * validator.
 */
#include "contours/trace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/contour_validator.hpp"
#include "support/pipeline_errors.hpp"
#include "support/region_maps.hpp"

namespace mosavel {
namespace {

using testing::asciiMap;
using testing::ContourStage;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::RegionMap;
using testing::validateContours;

BoundaryGraph trace(const RegionMap& map) {
  return traceBoundaries(map.labels, map.width, map.height);
}

// An empty list means the validator found no fault at the traced stage.
std::vector<std::string> faultsOf(const BoundaryGraph& graph, const RegionMap& map) {
  return validateContours(viewOf(graph), map.labels, map.width, map.height, ContourStage::traced);
}

std::vector<double> pointsOf(const BoundaryGraph& graph, int chain) {
  std::span<const double> p = chainPoints(graph, chain);
  return {p.begin(), p.end()};
}

// Twice the signed area of ring k's outline (negative for an outer ring).
double ringShoelace(const BoundaryGraph& graph, std::uint32_t ring) {
  double sum = 0;
  // Consecutive uses meet end to end, so summing each chain's own segments in its use direction
  // covers the whole closed outline.
  for (std::uint32_t at = graph.ringUseOffsets[ring]; at < graph.ringUseOffsets[ring + 1]; ++at) {
    const std::uint32_t use = graph.ringUses[at];
    std::span<const double> p = chainPoints(graph, static_cast<int>(use >> 1));
    const std::size_t n = p.size() / 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      // A reversed use visits points n − 1 down to 0, which flips that chain's sign. For the
      // single pixel the forward square sums to +2, and its reversed use gives −2.
      const std::size_t a = (use & 1) ? n - 1 - i : i, b = (use & 1) ? n - 2 - i : i + 1;
      sum += p[2 * a] * p[2 * b + 1] - p[2 * b] * p[2 * a + 1];
    }
  }
  return sum;
}

TEST(CornerEdgeMask, AgreesWithTheFourPixelRuleEverywhere) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 1 + static_cast<int>(random() % 7);
    const int height = 1 + static_cast<int>(random() % 7);
    RegionMap map = testing::randomValueMap(random, width, height, 2 + static_cast<int>(trial % 3));
    auto id = [&](int x, int y) {
      return x < 0 || y < 0 || x >= width || y >= height ? -1 : map.labels[y * width + x];
    };
    std::vector<std::uint8_t> expected;
    // Each of the (width + 1) × (height + 1) corners, row by row, gets four bits, with −1 off the
    // grid. Bit 0 is set when the pixels above differ, bit 1 when those on the right differ, bit 2
    // those below, and bit 3 those on the left. On a 1 × 1 map, corner (0, 0) sets bits 1 and 2,
    // giving 6.
    for (int y = 0; y <= height; ++y) {
      for (int x = 0; x <= width; ++x) {
        int tl = id(x - 1, y - 1), tr = id(x, y - 1), bl = id(x - 1, y), br = id(x, y);
        expected.push_back(static_cast<std::uint8_t>((tl != tr) | (tr != br) << 1 |
                                                     (bl != br) << 2 | (tl != bl) << 3));
      }
    }
    ASSERT_EQ(cornerEdgeMask(map.labels, width, height), expected) << width << " x " << height;
  }
}

TEST(TraceBoundaries, SinglePixel) {
  RegionMap map = asciiMap({"0"});
  BoundaryGraph graph = trace(map);
  EXPECT_EQ(graph.nodeCount, 0);
  EXPECT_EQ(graph.chainCount, 1);
  EXPECT_THAT(pointsOf(graph, 0), ElementsAre(0, 0, 1, 0, 1, 1, 0, 1, 0, 0));
  // The outside (−1) lies left of the one closed chain and region 0 lies right. Region 0's ring
  // uses chain 0 reversed, so use 1 = 0 << 1 | 1.
  EXPECT_THAT(graph.chainLeft, ElementsAre(-1));
  EXPECT_THAT(graph.chainRight, ElementsAre(0));
  EXPECT_THAT(graph.chainClosed, ElementsAre(1));
  EXPECT_THAT(graph.regionRingOffsets, ElementsAre(0, 1));
  EXPECT_THAT(graph.ringUseOffsets, ElementsAre(0, 1));
  EXPECT_THAT(graph.ringUses, ElementsAre(1));
  // The graph's labels point at the caller's buffer, not a copy.
  EXPECT_EQ(graph.labels.data(), map.labels.data());
}

TEST(TraceBoundaries, TwoPixelsSideBySide) {
  RegionMap map = asciiMap({"01"});
  BoundaryGraph graph = trace(map);
  // The nodes (1, 0) and (1, 1) are where the shared edge meets the frame. Chain 0 runs round
  // region 1, chain 1 down the shared edge and chain 2 round region 0.
  EXPECT_EQ(graph.nodeCount, 2);
  ASSERT_EQ(graph.chainCount, 3);
  EXPECT_THAT(pointsOf(graph, 0), ElementsAre(1, 0, 2, 0, 2, 1, 1, 1));
  EXPECT_THAT(pointsOf(graph, 1), ElementsAre(1, 0, 1, 1));
  EXPECT_THAT(pointsOf(graph, 2), ElementsAre(1, 0, 0, 0, 0, 1, 1, 1));
  EXPECT_THAT(graph.chainLeft, ElementsAre(-1, 1, 0));
  EXPECT_THAT(graph.chainRight, ElementsAre(1, 0, -1));
  EXPECT_THAT(graph.chainClosed, ElementsAre(0, 0, 0));
  // Each node has four slots, here read as up, right, down and left, each holding the use that
  // leaves that way or −1. Node (1, 0) sends chain 0 right (use 0), chain 1 down (2) and chain 2
  // left (4), and node (1, 1) sends them back reversed (1, 3, 5).
  EXPECT_THAT(graph.nodeUses, ElementsAre(-1, 0, 2, 4, 3, 1, -1, 5));
  EXPECT_THAT(graph.regionRingOffsets, ElementsAre(0, 1, 2));
  EXPECT_THAT(graph.ringUseOffsets, ElementsAre(0, 2, 4));
  // Region 0 walks chain 1 upwards and then chain 2 forwards. Region 1 walks chain 0 backwards and
  // then chain 1 down.
  EXPECT_THAT(graph.ringUses, ElementsAre(3, 4, 1, 2));
  EXPECT_EQ(ringShoelace(graph, 0), -2);
}

TEST(TraceBoundaries, IslandInTheMiddle) {
  RegionMap map = asciiMap({"000", "010", "000"});
  BoundaryGraph graph = trace(map);
  EXPECT_EQ(graph.nodeCount, 0);
  ASSERT_EQ(graph.chainCount, 2);
  EXPECT_THAT(pointsOf(graph, 0), ElementsAre(0, 0, 3, 0, 3, 3, 0, 3, 0, 0));
  EXPECT_THAT(pointsOf(graph, 1), ElementsAre(1, 1, 2, 1, 2, 2, 1, 2, 1, 1));
  EXPECT_THAT(graph.chainLeft, ElementsAre(-1, 0));
  EXPECT_THAT(graph.chainRight, ElementsAre(0, 1));
  // Region 0 owns the frame and the hole round 1. The hole sums to +2, against −18 for the 3 × 3
  // outline.
  EXPECT_THAT(graph.regionRingOffsets, ElementsAre(0, 2, 3));
  EXPECT_THAT(graph.ringUses, ElementsAre(1, 2, 3));
  EXPECT_EQ(ringShoelace(graph, 0), -18);
  EXPECT_EQ(ringShoelace(graph, 1), 2);
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
}

TEST(TraceBoundaries, DiagonalCheckerMeetsAtTheCentreNode) {
  RegionMap map = asciiMap({"01", "10"});
  BoundaryGraph graph = trace(map);
  // The nodes are the centre and the four frame midpoints. Diagonal pixels are not 4-connected, so
  // each region has two rings of three uses each.
  EXPECT_EQ(graph.nodeCount, 5);
  EXPECT_EQ(graph.chainCount, 8);
  ASSERT_THAT(graph.regionRingOffsets, ElementsAre(0, 2, 4));
  EXPECT_THAT(graph.ringUseOffsets, ElementsAre(0, 3, 6, 9, 12));
  // Each ring goes round one pixel: its outline encloses exactly one.
  for (std::uint32_t ring = 0; ring < 4; ++ring) EXPECT_EQ(ringShoelace(graph, ring), -2) << ring;
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
}

TEST(TraceBoundaries, UnusedIdsHaveNoRings) {
  RegionMap map = asciiMap({"0033", "0533"});
  BoundaryGraph graph = trace(map);
  // The region count is the largest id plus one, so ids 1, 2 and 4 get empty ring ranges.
  EXPECT_EQ(graph.regionCount, 6);
  for (int r : {1, 2, 4}) {
    EXPECT_EQ(graph.regionRingOffsets[r], graph.regionRingOffsets[r + 1]) << r;
  }
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
}

TEST(TraceBoundaries, SelfTouchingRegionPassesBetweenItsDiagonalPixels) {
  // Region 0's pixels (2, 1) and (1, 2) touch only at corner (2, 2), where 1 and 2 meet too.
  RegionMap map = asciiMap({"000", "010", "002"});
  BoundaryGraph graph = trace(map);
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
  EXPECT_EQ(graph.nodeCount, 3);
  // Region 0 is 4-connected, so it has one ring: along the frame and 2's outline, into the node,
  // round the hole of 1 and back through the node; not a simple polygon.
  ASSERT_EQ(graph.regionRingOffsets[1] - graph.regionRingOffsets[0], 1u);
  // Region 0 covers 7 pixels, so twice its area is 14.
  EXPECT_EQ(ringShoelace(graph, 0), -14);
  int throughNode = 0;
  for (std::uint32_t at = graph.ringUseOffsets[0]; at < graph.ringUseOffsets[1]; ++at) {
    const std::uint32_t use = graph.ringUses[at];
    std::span<const double> p = chainPoints(graph, static_cast<int>(use >> 1));
    // Takes the last point in travel order: the final point for a forward use, the first for a
    // reversed one.
    const std::size_t end = (use & 1) ? 0 : p.size() / 2 - 1;
    throughNode += p[2 * end] == 2 && p[2 * end + 1] == 2;
  }
  EXPECT_EQ(throughNode, 2);
}

TEST(TraceBoundaries, FirstRingOfARegionCanBeAHole) {
  // The outer border of 0 is a closed chain, numbered after the open chains round the two
  // islands that touch at a node: ring 0 of region 0 is its hole.
  RegionMap map = asciiMap({"0000", "0100", "0020", "0000"});
  BoundaryGraph graph = trace(map);
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
  ASSERT_EQ(graph.regionRingOffsets[1], 2u);
  EXPECT_GT(ringShoelace(graph, 0), 0);
  EXPECT_EQ(ringShoelace(graph, 1), -32);
}

TEST(TraceBoundaries, NestedIslands) {
  RegionMap map = asciiMap({
      "0000000",
      "0111110",
      "0122210",
      "0123210",
      "0122210",
      "0111110",
      "0000000",
  });
  BoundaryGraph graph = trace(map);
  EXPECT_THAT(faultsOf(graph, map), IsEmpty());
  EXPECT_EQ(graph.nodeCount, 0);
  EXPECT_THAT(graph.regionRingOffsets, ElementsAre(0, 2, 4, 6, 7));
  // Each ring pair is an outline and a hole, from the 7 × 7 frame and 5 × 5 hole of region 0 down
  // to region 3's single pixel.
  const double expected[] = {-98, 50, -50, 18, -18, 2, -2};
  for (std::uint32_t ring = 0; ring < 7; ++ring) {
    EXPECT_EQ(ringShoelace(graph, ring), expected[ring]) << ring;
  }
}

TEST(TraceBoundaries, RandomMapsKeepEveryInvariant) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    const int pixels = 1 + static_cast<int>(random() % 30);
    // Height is pixels / width rounded down, so the grid never exceeds the drawn pixel count and
    // always has at least one row.
    const int width = 1 + static_cast<int>(random() % static_cast<unsigned>(pixels));
    const int height = std::max(1, pixels / width);
    const int values = 2 + static_cast<int>(random() % 4);
    RegionMap map = testing::randomValueMap(random, width, height, values);
    // Half the maps as they are (one id in several places), half relabelled into connected
    // regions.
    if (trial % 2) map = testing::labelFourConnected(map.labels, width, height);
    BoundaryGraph graph = trace(map);
    ASSERT_THAT(faultsOf(graph, map), IsEmpty()) << "trial " << trial;
  }
}

// The largest id has no region count in 32 bits, and its per-region arrays (2^31 entries each)
// fit no memory: the trace fails as an allocation that cannot be met, before allocating.
TEST(TraceBoundaries, FailsForLackOfMemoryOnTheLargestId) {
  const std::vector<std::int32_t> labels = {0, std::numeric_limits<std::int32_t>::max()};
  EXPECT_THROW(traceBoundaries(labels, 2, 1), std::bad_alloc);
}

TEST(TraceBoundaries, RejectsBadMapsWithFixedMessages) {
  struct Case {
    std::vector<std::int32_t> labels;
    int width;
    int height;
    const char* message;
  };
  // Both sizes must be positive and match the label count. For example −1 × −2 = 2 equals the two
  // labels, yet that map is still rejected.
  const Case cases[] = {
      {{0, 0, 0}, 2, 2, "The region map does not match the grid size."},
      {{}, 0, 0, "The region map does not match the grid size."},
      {{}, 0, 3, "The region map does not match the grid size."},
      {{}, 3, 0, "The region map does not match the grid size."},
      {{0, 0}, -1, -2, "The region map does not match the grid size."},
      {{0, -1, 2, 0}, 2, 2, "Region ids must not be negative."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::rangeErrorOf([&] { traceBoundaries(c.labels, c.width, c.height); }),
              c.message);
  }
}

}  // namespace
}  // namespace mosavel
