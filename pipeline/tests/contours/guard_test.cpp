/*
 * Tests the guard's pieces from the grid upwards. rasterizeSegment and buildSegmentHash bin each
 * segment of a set of polylines into the cells of a uniform grid. foldsBack and segmentsIntersect
 * are the geometric predicates, with a tolerance near 1e-6. findCrossings walks the hash, counts
 * conflicting segment pairs and marks the chains involved. Its results are checked against
 * testing::bruteForceConflicts, and that reference is itself checked against a plain loop over all
 * pairs. checkNodeOrder and endAngle are tested on a hand-built node, and traced boundaries of
 * random label maps must pass both the crossing and the node-order check.
 */
#include "contours/guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/contour_validator.hpp"
#include "support/region_maps.hpp"

namespace mosavel {
namespace {

using ::testing::ElementsAre;
using testing::SegmentPair;

using Polylines = std::vector<std::vector<double>>;

std::vector<std::int32_t> cellsOf(int columns, int rows, double cell, double x0, double y0,
                                  double x1, double y1) {
  // Fresh stamps for each call, sized to the whole grid. Cells come back row-major as row *
  // columns + column, as the expectations below show.
  std::vector<std::int32_t> stamps(static_cast<std::size_t>(columns * rows), -1);
  std::vector<std::int32_t> cells;
  rasterizeSegment(columns, rows, cell, x0, y0, x1, y1, cells, stamps, 0);
  return cells;
}

// Number of conflicting pairs over all chains, each chain of the polylines open unless listed.
int crossingsOf(const Polylines& polylines, const std::vector<std::uint8_t>& closed,
                std::vector<std::uint8_t>* marks = nullptr) {
  // A 20 by 20 area with cell 8 gives 3 by 3 cells. The empty active list counts every chain, and
  // marks land in a throwaway vector unless the caller passes one.
  SegmentHash hash = buildSegmentHash(polylines, 20, 20, 8);
  std::vector<std::uint8_t> own(polylines.size(), 0);
  return findCrossings(hash, closed, {}, marks ? *marks : own);
}

// A 20 by 10 area with cell 8 rounds up to 3 columns and 2 rows.
TEST(RasterizeSegment, CutsLongSegmentsIntoCellPieces) {
  // 20 x 10 with cell 8: 3 x 2 cells.
  SegmentHash hash = buildSegmentHash(Polylines{}, 20, 10, 8);
  EXPECT_EQ(hash.columns, 3);
  EXPECT_EQ(hash.rows, 2);
  // A horizontal segment from x 0 to 20 on y 0 touches all three columns of row 0.
  EXPECT_THAT(cellsOf(3, 2, 8, 0, 0, 20, 0), ElementsAre(0, 1, 2));
  // A zero-length segment on the corner (8, 8) lies on both borders, so it is listed in the four
  // cells that share the corner.
  EXPECT_THAT(cellsOf(3, 2, 8, 8, 8, 8, 8), ElementsAre(0, 1, 3, 4));
  // A long diagonal in 7 pieces lists 13 cells along it, not the 25 of its whole box.
  EXPECT_THAT(cellsOf(5, 5, 8, 0, 0, 39, 39),
              ElementsAre(0, 1, 5, 6, 7, 11, 12, 13, 17, 18, 19, 23, 24));
  // Clamped to the grid; a segment wholly outside lists nothing.
  EXPECT_THAT(cellsOf(3, 2, 8, -5, 3, 30, 3), ElementsAre(0, 1, 2));
  // A segment at y -5 lies above row 0 entirely, so clamping lists no cells.
  EXPECT_THAT(cellsOf(3, 2, 8, -5, -5, 30, -5), ElementsAre());
}

// Chain 0 has three points (segments 0 and 1), and chains 1 and 2 have one segment each.
// pointStart counts points, not coordinates. cellStart has 3 * 2 + 1 = 7 entries.
TEST(BuildSegmentHash, ListsSegmentsAscendingPerCell) {
  const Polylines polylines = {{0, 0, 9, 0, 9, 9}, {1, 1, 2, 2}, {16, 0, 0, 0}};
  SegmentHash hash = buildSegmentHash(polylines, 20, 10, 8);
  EXPECT_THAT(hash.pointStart, ElementsAre(0, 3, 5, 7));
  EXPECT_THAT(hash.segmentChain, ElementsAre(0, 0, 1, 2));
  ASSERT_EQ(hash.cellStart.size(), 7u);
  auto cell = [&](int q) {
    return std::vector<std::int32_t>(hash.cellSegments.begin() + hash.cellStart[q],
                                     hash.cellSegments.begin() + hash.cellStart[q + 1]);
  };
  // Cell 0 covers x and y in [0, 8). Segment 1 runs at x 9, so it is missing here. Segment 3 ends
  // at (16, 0), which puts it in cell 2 as well.
  EXPECT_THAT(cell(0), ElementsAre(0, 2, 3));
  EXPECT_THAT(cell(1), ElementsAre(0, 1, 3));
  EXPECT_THAT(cell(2), ElementsAre(3));
  // Cell 4 is column 1, row 1; only segment 1 reaches it, ending at (9, 9).
  EXPECT_THAT(cell(4), ElementsAre(1));
}

// The two segments leave (0, 0) towards the other two points, and they fold back when they run
// along one ray. An offset of 1e-10 at unit length still counts as the same direction; 1e-8 does
// not.
TEST(FoldsBack, SameDirectionOnOneLine) {
  EXPECT_TRUE(foldsBack(0, 0, 1, 0, 2, 0));
  EXPECT_FALSE(foldsBack(0, 0, 1, 0, -1, 0));
  EXPECT_TRUE(foldsBack(0, 0, 1, 0, 1, 1e-10));
  EXPECT_FALSE(foldsBack(0, 0, 1, 0, 1, 1e-8));
  EXPECT_FALSE(foldsBack(0, 0, 1, 0, 0, 1));
}

// Each case is a segment against (0, 0)-(2, 0), tried in both argument orders. The gaps 5e-7 and
// 2e-6 place the touching tolerance between them. Collinear segments count only when they overlap
// or come within that tolerance.
TEST(SegmentsIntersect, CrossTouchOverlapWithinTheTolerance) {
  struct Case {
    double bx0, by0, bx1, by1;
    bool expected;
  };
  const Case cases[] = {
      {1, 0, 1, 1, true},  {1, 2e-6, 1, 1, false},      {1, 5e-7, 1, 1, true},
      {3, 0, 4, 0, false}, {2.0000005, 0, 4, 0, true},  {1, 0, 3, 0, true},
      {1, -1, 1, 1, true}, {0.5, 0.5, 1.5, 0.5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segmentsIntersect(0, 0, 2, 0, c.bx0, c.by0, c.bx1, c.by1), c.expected)
        << c.bx0 << "," << c.by0 << " - " << c.bx1 << "," << c.by1;
    EXPECT_EQ(segmentsIntersect(c.bx0, c.by0, c.bx1, c.by1, 0, 0, 2, 0), c.expected);
  }
  EXPECT_TRUE(segmentsIntersect(0, 0, 2, 2, 0, 2, 2, 0));
  // The second segment meets the line y = x at about x 1.64, which lies inside the first segment.
  EXPECT_TRUE(segmentsIntersect(0, 0, 2, 2, 0, 3, 3, 0.5));
  // This segment runs parallel to y = x, one unit away.
  EXPECT_FALSE(segmentsIntersect(0, 0, 2, 2, 0, 1, 1, 2));
}

// Segments may meet where the chains share an end point, unless they leave it along one line. An
// interior point on another chain's end conflicts with both segments next to it, which gives the 2
// of that case. A closed two-segment line retraces itself, while a closed triangle and an open
// loop meeting at its node are allowed.
TEST(SegmentsConflict, ChainsMayMeetOnlyAtTheirOwnEnds) {
  struct Case {
    const char* name;
    Polylines polylines;
    std::vector<std::uint8_t> closed;
    int expected;
  };
  const Case cases[] = {
      {"two single segments between the same nodes", {{0, 0, 4, 4}, {0, 0, 4, 4}}, {0, 0}, 1},
      {"the same two nodes, walked the other way", {{0, 0, 4, 4}, {4, 4, 0, 0}}, {0, 0}, 1},
      {"leaving a node at a right angle", {{2, 2, 6, 2}, {2, 2, 2, 6}}, {0, 0}, 0},
      {"leaving a node along one line", {{2, 2, 6, 2}, {2, 2, 9, 2}}, {0, 0}, 1},
      {"leaving a node in opposite directions", {{2, 2, 6, 2}, {2, 2, 0, 2}}, {0, 0}, 0},
      {"a point on another chain's node end", {{2, 2, 6, 2}, {0, 0, 2, 2, 0, 4}}, {0, 0}, 2},
      {"passing through another chain's end", {{2, 2, 6, 2}, {0, 0, 4, 4}}, {0, 0}, 1},
      {"a closed line of two segments folds back", {{1, 1, 5, 5, 1, 1}}, {1}, 1},
      {"a closed triangle", {{1, 1, 5, 1, 5, 5, 1, 1}}, {1}, 0},
      {"an open line folding back on itself", {{1, 1, 5, 1, 3, 1}}, {0}, 1},
      {"an open line turning back at an angle", {{1, 1, 5, 1, 3, 2}}, {0}, 0},
      {"a loop chain leaving and entering one node", {{2, 2, 6, 2, 6, 6, 2, 2}}, {0}, 0},
      // The last segment lies on the first (ends folding back) and passes through point 1.
      {"a loop chain whose ends overlap", {{2, 2, 6, 2, 6, 6, 9, 2, 2, 2}}, {0}, 2},
      // Four segments meet at (4, 4): the four pairs of them that are not neighbours conflict.
      {"a closed line touching itself at a vertex",
       {{2, 2, 6, 2, 4, 4, 6, 6, 2, 6, 4, 4, 2, 2}},
       {1},
       4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crossingsOf(c.polylines, c.closed), c.expected) << c.name;
  }
}

// Random polylines on a small grid whose coordinates fall on quarter steps, so that shared
// points, collinear overlaps and points on cell borders are common; some chains share their
// ends (nodes), some are closed.
Polylines randomPolylines(std::mt19937& random, int chains, std::vector<std::uint8_t>& closed) {
  Polylines polylines;
  std::vector<double> nodes;
  // Six shared node positions on whole coordinates in 0..24 by 0..16. Chains that draw the same
  // node share an end.
  for (int i = 0; i < 6; ++i) {
    nodes.push_back(static_cast<double>(random() % 25));
    nodes.push_back(static_cast<double>(random() % 17));
  }
  // A multiple of 0.25 from 0 to limit inclusive: random() % (4 * limit + 1) gives 0..4 * limit.
  // For limit 24 that is 97 values.
  auto coordinate = [&](int limit) { return static_cast<double>(random() % (4 * limit + 1)) / 4; };
  closed.clear();
  for (int c = 0; c < chains; ++c) {
    // About one chain in four is closed, and each chain gets 1 to 5 free points after its start.
    const bool ring = random() % 4 == 0;
    const int n = 1 + static_cast<int>(random() % 5);
    std::vector<double> line;
    auto node = [&] {
      std::size_t k = 2 * (random() % 6);
      line.push_back(nodes[k]);
      line.push_back(nodes[k + 1]);
    };
    // Rings always start on a free coordinate. Open chains start on a node half the time.
    if (!ring && random() % 2)
      node();
    else {
      line.push_back(coordinate(24));
      line.push_back(coordinate(16));
    }
    for (int i = 0; i < n; ++i) {
      line.push_back(coordinate(24));
      line.push_back(coordinate(16));
    }
    // A ring closes by repeating its first point. An open chain ends on a node half the time.
    if (ring) {
      line.push_back(line[0]);
      line.push_back(line[1]);
    } else if (random() % 2) {
      node();
    }
    polylines.push_back(line);
    closed.push_back(ring ? 1 : 0);
  }
  return polylines;
}

// Over 400 random sets, the reference conflict list is checked first against a literal loop over
// every segment pair. findCrossings must then reproduce its count and chain marks for several cell
// sizes and chain subsets.
TEST(FindCrossings, MatchesAllPairsOnRandomPolylines) {
  std::mt19937 random(99);
  std::size_t conflictsSeen = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<std::uint8_t> closed;
    const Polylines polylines =
        randomPolylines(random, 2 + static_cast<int>(random() % 10), closed);
    // Pairs use the segment numbering of the hash's segmentChain. The comparison with everyPair,
    // built on probe, ties the two numberings together.
    const std::vector<SegmentPair> pairs = testing::bruteForceConflicts(polylines, closed);
    SegmentHash probe = buildSegmentHash(polylines, 24, 16, 8);
    // The reference itself against a literal loop over all pairs.
    std::vector<SegmentPair> everyPair;
    const int segments = static_cast<int>(probe.segmentChain.size());
    for (int a = 0; a < segments; ++a) {
      for (int b = a + 1; b < segments; ++b) {
        if (segmentsConflict(probe, closed, a, b)) everyPair.push_back(SegmentPair{a, b});
      }
    }
    ASSERT_EQ(pairs, everyPair) << "trial " << trial;
    conflictsSeen += pairs.size();
    // Cell 1 gives 24 by 16 cells and 100 gives a single cell. With cell 3, 16 is not a multiple
    // of 3, so the last row is cut short.
    for (double cell : {1.0, 3.0, 4.0, 8.0, 100.0}) {
      SegmentHash hash = buildSegmentHash(polylines, 24, 16, cell);
      for (int subset = 0; subset < 3; ++subset) {
        std::vector<std::uint8_t> active;
        // Subset 0 leaves active empty, which counts every chain. The others keep each chain
        // active with a chance of one in three.
        if (subset > 0) {
          for (std::size_t c = 0; c < polylines.size(); ++c) active.push_back(random() % 3 == 0);
        }
        std::vector<std::uint8_t> marks(polylines.size(), 0);
        const int count = findCrossings(hash, closed, active, marks);
        int expected = 0;
        std::vector<std::uint8_t> expectedMarks(polylines.size(), 0);
        for (const SegmentPair& pair : pairs) {
          const int a = probe.segmentChain[static_cast<std::size_t>(pair.first)];
          const int b = probe.segmentChain[static_cast<std::size_t>(pair.second)];
          // A pair is skipped only when neither chain is active. One active chain is enough to
          // count the pair and mark both chains.
          if (!active.empty() && !active[static_cast<std::size_t>(a)] &&
              !active[static_cast<std::size_t>(b)]) {
            continue;
          }
          ++expected;
          expectedMarks[static_cast<std::size_t>(a)] = 1;
          expectedMarks[static_cast<std::size_t>(b)] = 1;
        }
        ASSERT_EQ(count, expected) << "trial " << trial << " cell " << cell << " subset " << subset;
        ASSERT_EQ(marks, expectedMarks) << "trial " << trial << " cell " << cell;
      }
    }
  }
  // The generator must make conflicts common for the comparison to mean anything.
  EXPECT_GT(conflictsSeen, 2000u);
}

// Chain 0 lies on x 8. Chains 1 and 2 stop 5e-7 short of it, within the touching tolerance. Chain
// 3 starts on it, and chain 4 passes its end at (8, 16). That makes four pairs, all with chain 0,
// so every chain is marked.
TEST(FindCrossings, SegmentsOnCellBorders) {
  // Segments lying exactly on the lines x = 8 and y = 8, and touching there.
  const Polylines polylines = {
      {8, 0, 8, 16}, {0, 8, 7.9999995, 8}, {16, 8, 8.0000005, 8}, {8, 4, 16, 4}, {0, 16, 16, 16}};
  const std::vector<std::uint8_t> closed(polylines.size(), 0);
  const std::vector<SegmentPair> pairs = testing::bruteForceConflicts(polylines, closed);
  EXPECT_EQ(pairs.size(), 4u);
  // 8 and 16 are multiples of each cell size, so the shared lines fall exactly on cell borders,
  // and 16 gives a single cell.
  for (double cell : {2.0, 4.0, 8.0, 16.0}) {
    SegmentHash hash = buildSegmentHash(polylines, 16, 16, cell);
    std::vector<std::uint8_t> marks(polylines.size(), 0);
    EXPECT_EQ(findCrossings(hash, closed, {}, marks), 4) << cell;
    EXPECT_THAT(marks, ElementsAre(1, 1, 1, 1, 1));
  }
}

// The angle of the first segment leaving the chosen end: from (0, 0) towards (1, 0) is 0. Leaving
// the last point (1, 1) towards (1, 0) gives -pi/2, and (2, 2) towards (1, 2) gives pi.
TEST(EndAngle, LeavingEitherEnd) {
  const std::vector<double> line = {0, 0, 1, 0, 1, 1};
  EXPECT_EQ(endAngle(line, false), 0);
  EXPECT_DOUBLE_EQ(endAngle(line, true), -M_PI / 2);
  EXPECT_DOUBLE_EQ(endAngle(std::vector<double>{2, 2, 1, 2}, false), M_PI);
}

// One node at (4, 4) with chains leaving north (0), east (1) and south (2).
BoundaryGraph threeWayNode() {
  // Only the fields set here are filled. The chain geometry comes from the polylines each test
  // passes in.
  BoundaryGraph graph;
  graph.width = 8;
  graph.height = 8;
  graph.chainCount = 3;
  graph.nodeCount = 1;
  graph.nodeUses = {0, 2, 4, -1};
  graph.chainClosed = {0, 0, 0};
  return graph;
}

// The lattice chains leave north, east and south, which is the order their uses list them. With
// levels 0 and threshold 2 the node is checked, and it passes.
TEST(CheckNodeOrder, CountsANodeWhoseChainsLeaveOutOfOrder) {
  const BoundaryGraph graph = threeWayNode();
  Polylines lattice = {{4, 4, 4, 0}, {4, 4, 8, 4}, {4, 4, 4, 8}};
  std::vector<std::uint8_t> marks(3, 0);
  EXPECT_EQ(checkNodeOrder(graph, lattice, std::vector<std::uint8_t>{0, 0, 0}, 2, marks), 0);
  EXPECT_THAT(marks, ElementsAre(0, 0, 0));

  // The east chain turned to leave at 2.0 rad: relative angles pi/2 + 2.0, then pi.
  Polylines turned = lattice;
  turned[1] = {4, 4, 4 + std::cos(2.0), 4 + std::sin(2.0), 8, 4};
  // The south chain here sits at level 2 and the node is still checked. Chains 0 and 1 are marked.
  EXPECT_EQ(checkNodeOrder(graph, turned, std::vector<std::uint8_t>{0, 0, 2}, 2, marks), 1);
  EXPECT_THAT(marks, ElementsAre(1, 1, 0));

  // All raw: never counted.
  std::fill(marks.begin(), marks.end(), 0);
  EXPECT_EQ(checkNodeOrder(graph, turned, std::vector<std::uint8_t>{2, 2, 2}, 2, marks), 0);
  EXPECT_THAT(marks, ElementsAre(0, 0, 0));

  // Two chains leaving at the same angle are out of order too.
  Polylines same = lattice;
  // The south chain now first heads 1e-10 off the east direction, so both leave at the same angle.
  same[2] = {4, 4, 8, 4.0000000001, 4, 8};
  EXPECT_EQ(checkNodeOrder(graph, same, std::vector<std::uint8_t>{0, 0, 0}, 2, marks), 1);
}

// Random label maps from 1 by 1 to 12 by 12 with 2 to 5 values. Their traced chains are hashed
// with cell 4 and must show no crossing and no node out of order.
TEST(Guard, RawChainsOfATraceNeverConflict) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 300; ++trial) {
    const int width = 1 + static_cast<int>(random() % 12);
    const int height = 1 + static_cast<int>(random() % 12);
    testing::RegionMap map = testing::randomValueMap(random, width, height, 2 + trial % 4);
    const BoundaryGraph graph = traceBoundaries(map.labels, width, height);
    const Polylines polylines = testing::chainPolylines(viewOf(graph));
    std::vector<std::uint8_t> marks(polylines.size(), 0);
    SegmentHash hash = buildSegmentHash(polylines, width, height, 4);
    ASSERT_EQ(findCrossings(hash, graph.chainClosed, {}, marks), 0) << trial;
    // Levels below raw so that every node's angles are actually compared.
    const std::vector<std::uint8_t> levels(polylines.size(), 0);
    ASSERT_EQ(checkNodeOrder(graph, polylines, levels, 1, marks), 0) << trial;
  }
}

}  // namespace
}  // namespace mosavel
