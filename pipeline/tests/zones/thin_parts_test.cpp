/*
 * Tests the thin-part analysis of a label map. Each label is opened by a disc sized from the
 * minimum width, and the unopened pixels get chamfer depths from the opened area in steps of 5 and
 * 7 units. Unopened parts are then classed as fine, spike, bridge, too deep or unattached. Small
 * hand-built maps pin each rule with exact numbers. Literal brute-force searches (disc tests and
 * Dijkstra) check openRegions, chamferDepth and growWithinRegion on random maps, and further tests
 * cover box counts of problem pixels, size errors and reuse of a scratch.
 */
#include "zones/thin_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/label_maps.hpp"

namespace mosavel {
namespace {

using testing::LabelMap;

// Detail level 4 at 5 pixels a millimetre: r = 6.5, tolerance 29 units.
constexpr double kMinWidth = 14;

// Turns coordinates into the flat index, so tests can name pixels by position.
int partAt(const PartAnalysis& analysis, const LabelMap& map, int x, int y) {
  return analysis.parts.labels[static_cast<std::size_t>(map.index(x, y))];
}

int kindAt(const PartAnalysis& analysis, const LabelMap& map, int x, int y) {
  return analysis.partKind[static_cast<std::size_t>(partAt(analysis, map, x, y))];
}

// The parts of one label, split by opened state.
std::pair<std::set<int>, std::set<int>> partsOfLabel(const PartAnalysis& analysis,
                                                     const LabelMap& map, std::int32_t label) {
  std::set<int> opened;
  std::set<int> rest;
  // Each pixel of the label adds its part id to one of two sets according to its own opened flag,
  // so the set sizes count distinct parts and not pixels.
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (map.labels[i] != label) continue;
    (analysis.opened[i] != 0 ? opened : rest).insert(analysis.parts.labels[i]);
  }
  return {opened, rest};
}

// In this table the radius is the largest k + 0.5 not above half the width, and never below 0.5;
// 2.9999999995 still counts as 3 but 2.999 does not. The pixel tolerance is 0.75 × radius + 1, and
// the units are five times that, rounded down. For example 14 gives 6.5, 5.875 and 29 units, and
// 13.9 gives the same.
TEST(ThinPartSizes, FollowTheMinimumWidth) {
  struct Case {
    double minWidthPx;
    double radius;
    double tolerancePx;
    int toleranceUnits;
  };
  const Case cases[] = {
      {30, 14.5, 11.875, 59}, {22.5, 10.5, 8.875, 44},
      {17.5, 8.5, 7.375, 36}, {14, 6.5, 5.875, 29},
      {11, 5.5, 5.125, 25},   {3, 1.5, 2.125, 10},
      {4, 1.5, 2.125, 10},    {2.9999999995, 1.5, 2.125, 10},
      {2.999, 0.5, 1.375, 6}, {2, 0.5, 1.375, 6},
      {0, 0.5, 1.375, 6},     {13.9, 6.5, 5.875, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minWidthPx);
    // Exact equality on doubles: the results must be these half- and eighth-step values, not
    // merely close to them.
    EXPECT_EQ(openingRadius(c.minWidthPx), c.radius);
    EXPECT_EQ(sliverTolerancePx(c.minWidthPx), c.tolerancePx);
    EXPECT_EQ(chamferTolerance(c.minWidthPx), c.toleranceUnits);
  }
}

// A strip of label 1 between two thick bands, ending at both sides of the grid.
LabelMap strip(int stripWidth) {
  // Rows 0 to 14 hold label 0, then the strip of label 1, then 15 rows of label 2; the strip spans
  // the full width of 60.
  LabelMap map(60, 15 + stripWidth + 15, 0);
  map.fill(0, 15, 60, stripWidth, 1);
  map.fill(0, 15 + stripWidth, 60, 15, 2);
  return map;
}

TEST(OpenRegions, OpensAStripOneWiderThanTheDiscButForItsCornersAndNothingNarrower) {
  const LabelMap wide = strip(13);
  // With radius 6.5 a disc spans 13 pixels, so a strip of 13 rows just holds it.
  const PartAnalysis open = analyzeSlivers(wide.labels, wide.width, wide.height, kMinWidth);
  const auto [openedParts, restParts] = partsOfLabel(open, wide, 1);
  EXPECT_EQ(openedParts.size(), 1u);
  // The four unopened parts are the corner pieces at the two ends of the strip, which no disc
  // inside the strip reaches.
  ASSERT_EQ(restParts.size(), 4u);
  for (const int part : restParts) EXPECT_EQ(open.partKind[static_cast<std::size_t>(part)], 0);
  // The middle of each end column is opened (the frame counts as outside), its corners not.
  EXPECT_EQ(open.opened[static_cast<std::size_t>(wide.index(0, 15 + 6))], 1);
  // These two pixels are strip corners at opposite ends: the top one on the left, the bottom one
  // on the right.
  EXPECT_EQ(open.opened[static_cast<std::size_t>(wide.index(0, 15))], 0);
  EXPECT_EQ(open.opened[static_cast<std::size_t>(wide.index(59, 15 + 12))], 0);
  EXPECT_EQ(open.opened[static_cast<std::size_t>(wide.index(30, 15))], 1);

  const LabelMap narrow = strip(12);
  // With 12 rows no disc fits, so label 1 has no opened pixel anywhere.
  const PartAnalysis shut = analyzeSlivers(narrow.labels, narrow.width, narrow.height, kMinWidth);
  const auto [noOpened, onePart] = partsOfLabel(shut, narrow, 1);
  EXPECT_TRUE(noOpened.empty());
  ASSERT_EQ(onePart.size(), 1u);
  EXPECT_EQ(shut.partKind[static_cast<std::size_t>(*onePart.begin())], partUnattached);
  EXPECT_EQ(shut.partAttached[static_cast<std::size_t>(*onePart.begin())], 0);
  for (std::size_t i = 0; i < narrow.labels.size(); ++i) {
    if (narrow.labels[i] != 1) continue;
    // With nothing to measure from, every depth saturates at tolerance plus one, here 30.
    ASSERT_EQ(shut.depthUnits[i], shut.toleranceUnits + 1);
  }
}

// A block of label 0 against the left side with a spike of label 0 standing out of its
// right edge into label 1.
LabelMap spikeOnBlock(int spikeWidth, int length) {
  // Label 0 fills columns 0 to 24 over all 41 rows, and the spike runs from x = 25 for `length`
  // columns, centred on row 20 (width 3 covers rows 19 to 21).
  LabelMap map(50, 41, 1);
  map.fill(0, 0, 25, 41, 0);
  map.fill(25, 20 - spikeWidth / 2, length, spikeWidth, 0);
  return map;
}

TEST(AnalyzeSlivers, ClassesASpikeByItsLengthAndItsBase) {
  struct Case {
    int width;
    int length;
    int kind;
    int greatestDepth;
  };
  // The tip depth is 5 units per straight step from the opened block, so length L gives 5L, capped
  // at 30 (tolerance 29 plus one). For width 1, lengths up to 2 are fine, 3 to 5 are spikes and 6
  // or more are too deep. A base three wide keeps length 3 fine.
  const Case cases[] = {
      {1, 1, partFine, 5},     {1, 2, partFine, 10},  {1, 3, partSpike, 15},
      {1, 4, partSpike, 20},   {1, 5, partSpike, 25}, {1, 6, partTooDeep, 30},
      {1, 9, partTooDeep, 30}, {3, 1, partFine, 5},   {3, 3, partFine, 15},
      {3, 4, partSpike, 20},   {3, 5, partSpike, 25}, {3, 6, partTooDeep, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " length " << c.length);
    const LabelMap map = spikeOnBlock(c.width, c.length);
    const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
    const int tipX = 25 + c.length - 1;
    // Column 24 is the block's edge and is opened; the spike's first column is not.
    EXPECT_EQ(analysis.opened[static_cast<std::size_t>(map.index(24, 20))], 1);
    EXPECT_EQ(analysis.opened[static_cast<std::size_t>(map.index(25, 20))], 0);
    EXPECT_EQ(kindAt(analysis, map, tipX, 20), c.kind);
    // Every spike, whatever its kind, touches the opened block, so it counts as attached.
    EXPECT_EQ(analysis.partAttached[static_cast<std::size_t>(partAt(analysis, map, tipX, 20))], 1);
    EXPECT_EQ(analysis.depthUnits[static_cast<std::size_t>(map.index(tipX, 20))],
              std::min(c.greatestDepth, 5 * c.length));
  }
}

// Two squares of label 0 joined by a bar three pixels wide, in label 1.
LabelMap barBetweenSquares(int length) {
  // Label 1 frames two 20 × 20 squares of label 0 with a border of 3, and a bar three rows high
  // (rows 12 to 14) joins them.
  LabelMap map(3 + 20 + length + 20 + 3, 26, 1);
  map.fill(3, 3, 20, 20, 0);
  map.fill(23 + length, 3, 20, 20, 0);
  map.fill(23, 12, length, 3, 0);
  return map;
}

TEST(AnalyzeSlivers, ClassesABarBetweenTwoOpenedPartsAsABridgeWhileItIsShallow) {
  struct Case {
    int length;
    int kind;
  };
  // The deepest bar pixel decides the kind. At length 11 the middle pixel x = 28 is six steps from
  // either square edge, depth 30 > 29. At length 10 it is five steps from the right square, depth
  // 25.
  const Case cases[] = {
      {1, partBridge}, {4, partBridge}, {10, partBridge}, {11, partTooDeep}, {12, partTooDeep}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const LabelMap map = barBetweenSquares(c.length);
    const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
    // The unopened bar keeps the two opened squares apart as separate parts.
    EXPECT_NE(partAt(analysis, map, 10, 10), partAt(analysis, map, 30 + c.length, 10));
    EXPECT_EQ(kindAt(analysis, map, 23 + c.length / 2, 13), c.kind);
  }
}

TEST(AnalyzeSlivers, FindsTheThinSideOfARingOnlyThroughTheNeckTest) {
  // Three sides 15 thick, the lower one 3 thick under a hole 6 wide.
  LabelMap map(42, 30, 1);
  // The hole of label 1 covers columns 18 to 23 and rows 18 to 23. Below it only rows 24 to 26 of
  // label 0 remain, too thin to open.
  map.fill(3, 3, 36, 24, 0);
  map.fill(18, 18, 6, 6, 1);
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  const int thin = partAt(analysis, map, 20, 25);
  EXPECT_EQ(analysis.opened[static_cast<std::size_t>(map.index(20, 25))], 0);
  EXPECT_EQ(analysis.partKind[static_cast<std::size_t>(thin)], partBridge);

  // Every opened pixel it touches lies in one opened part: no bridge before the neck test.
  std::set<int> touched;
  std::vector<std::int32_t> nonOpened;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(map.index(x, y));
      // Every unopened pixel of any label goes into the list that markNecks receives.
      if (analysis.opened[i] == 0) nonOpened.push_back(static_cast<std::int32_t>(i));
      if (analysis.parts.labels[i] != thin) continue;
      for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        const std::size_t q = static_cast<std::size_t>(map.index(x + dx, y + dy));
        if (analysis.opened[q] != 0 && map.labels[q] == 0) touched.insert(analysis.parts.labels[q]);
      }
    }
  }
  EXPECT_EQ(touched.size(), 1u);

  const std::size_t partCount = analysis.partKind.size();
  std::vector<std::uint8_t> candidates(partCount, 0);
  std::vector<std::uint8_t> bridge(partCount, 0);
  // Only the thin side is a candidate, so its bridge flag can come only from the neck test.
  candidates[static_cast<std::size_t>(thin)] = 1;
  markNecks(map.labels, analysis.opened, map.width, map.height, analysis.parts.labels, nonOpened,
            candidates, bridge);
  EXPECT_EQ(bridge[static_cast<std::size_t>(thin)], 1);

  // Filled in, the same side is part of a thick block and nothing of label 0 is a problem.
  LabelMap solid = map;
  // Filling the hole with label 0 leaves a solid 36 × 24 block, which opens throughout its thick
  // middle.
  solid.fill(18, 18, 6, 6, 0);
  const PartAnalysis whole = analyzeSlivers(solid.labels, solid.width, solid.height, kMinWidth);
  for (std::size_t i = 0; i < solid.labels.size(); ++i) {
    if (solid.labels[i] != 0) continue;
    ASSERT_FALSE(isProblemPart(whole, whole.parts.labels[i]));
  }
}

// Label 0 is opened everywhere but on the column x = 3 from row 2 to 4 (the part, 'p') and
// on the pixels of label 1.
PartAnalysis analyzeColumnPart(const LabelMap& map) {
  // The opened mask is built by hand rather than by openRegions, so each map shapes only the
  // connections around the fixed three-pixel part.
  std::vector<std::uint8_t> opened(map.labels.size());
  for (std::size_t i = 0; i < opened.size(); ++i) opened[i] = map.labels[i] == 0 ? 1 : 0;
  for (int y = 2; y <= 4; ++y) opened[std::size_t(map.index(3, y))] = 0;
  return analyzeParts(map.labels, map.width, map.height, kMinWidth, opened);
}

TEST(MarkNecks, JoinsTheSeedsThroughTheWindowOrFindsANeck) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int kind;
  };
  const Case cases[] = {
      // The seeds beside the part are joined by a seed-only flood: no neck.
      {"dent",
       {"0000000", "0000000", "0000000", "0000000", "0000000", "0000000", "0000000"},
       partFine},
      // Seeds apart, but joined through opened pixels two rows above the part: no neck.
      {"window",
       {"0000000", "0001000", "0000000", "0000000", "0000000", "0001000", "0000000"},
       partFine},
      // The joining pixels lie three rows away, outside the window: a neck.
      {"neck",
       {"0001000", "0001000", "0000000", "0000000", "0000000", "0001000", "0001000"},
       partBridge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each string is one row and each digit the label of one pixel, giving 7 × 7 maps.
    const LabelMap map = testing::parseMap(c.rows);
    const PartAnalysis analysis = analyzeColumnPart(map);
    const int part = partAt(analysis, map, 3, 3);
    // The part touches opened pixels on both sides in every case, so it is attached; only its kind
    // varies.
    EXPECT_EQ(analysis.partAttached[static_cast<std::size_t>(part)], 1);
    EXPECT_EQ(analysis.partKind[static_cast<std::size_t>(part)], c.kind);
  }
}

TEST(AnalyzeParts, ClassesABlobThatMeetsTheOpenedAreaOnlyAtACornerAsUnattached) {
  const LabelMap map = testing::parseMap({
      "00011",
      "00011",
      "00011",
      "11100",
      "11100",
  });
  // Only the upper-left 3 × 3 block of label 0 is opened; the lower-right 2 × 2 block is not.
  const std::vector<std::uint8_t> opened = {
      1, 1, 1, 0, 0,  //
      1, 1, 1, 0, 0,  //
      1, 1, 1, 0, 0,  //
      0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0,
  };
  const PartAnalysis analysis = analyzeParts(map.labels, 5, 5, kMinWidth, opened);
  EXPECT_EQ(kindAt(analysis, map, 3, 3), partUnattached);
  EXPECT_EQ(analysis.partAttached[static_cast<std::size_t>(partAt(analysis, map, 3, 3))], 0);
  // The diagonal step squeezes between two pixels of label 1, so there is no path either.
  EXPECT_EQ(analysis.depthUnits[static_cast<std::size_t>(map.index(3, 3))], 30);
  // The opened block itself is classed fine.
  EXPECT_EQ(kindAt(analysis, map, 1, 1), partFine);

  // Where one side of the corner carries the label, the step is allowed: depth 7.
  LabelMap open = map;
  open.at(3, 2) = 0;
  const PartAnalysis joined = analyzeParts(open.labels, 5, 5, kMinWidth, opened);
  // Pixel (3, 2) is still unopened but is now label 0. Its depths trace the path: one straight
  // step is 5, a diagonal from (2, 2) is 7, (4, 3) is 5 + 7 = 12, and (4, 4) is 7 + 7 = 14.
  EXPECT_EQ(joined.depthUnits[static_cast<std::size_t>(map.index(3, 2))], 5);
  EXPECT_EQ(joined.depthUnits[static_cast<std::size_t>(map.index(3, 3))], 7);
  EXPECT_EQ(joined.depthUnits[static_cast<std::size_t>(map.index(4, 3))], 12);
  EXPECT_EQ(joined.depthUnits[static_cast<std::size_t>(map.index(4, 4))], 14);
}

TEST(AnalyzeParts, GivesOpenedPartsKindZeroAndNoAttachment) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    const LabelMap map = testing::randomLabels(random, 24, 20, 3);
    // A minimum width of 3 gives radius 1.5, so random maps leave a mix of opened and unopened
    // parts.
    const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, 3);
    for (std::size_t i = 0; i < map.labels.size(); ++i) {
      const auto part = static_cast<std::size_t>(analysis.parts.labels[i]);
      // Label and opened state agree for every pixel of a part, so each part holds one label and
      // one opened state.
      ASSERT_EQ(analysis.partLabel[part], map.labels[i]);
      ASSERT_EQ(analysis.partOpened[part], analysis.opened[i]);
      if (analysis.opened[i] != 0) {
        ASSERT_EQ(analysis.partKind[part], 0);
        ASSERT_EQ(analysis.partAttached[part], 0);
        ASSERT_EQ(analysis.depthUnits[i], 0);
      }
    }
  }
}

TEST(CountProblemPixels, CountsTheEdgesOfTheBoxAndNothingOutsideTheGrid) {
  // Label 0 is opened everywhere, so the 3 × 2 block of label 1 at (5, 6) is the only
  // problem part.
  LabelMap map(12, 10, 0);
  // The block of label 1 covers x 5 to 7 and y 6 to 7: six pixels.
  map.fill(5, 6, 3, 2, 1);
  std::vector<std::uint8_t> opened(map.labels.size());
  for (std::size_t i = 0; i < opened.size(); ++i) opened[i] = map.labels[i] == 0 ? 1 : 0;
  const PartAnalysis analysis = analyzeParts(map.labels, 12, 10, kMinWidth, opened);
  ASSERT_EQ(kindAt(analysis, map, 5, 6), partUnattached);
  EXPECT_EQ(countProblemPixels(analysis, map.width), 6);
  struct Case {
    PixelBox box;
    int count;
  };
  // Boxes are inclusive at both ends and clipped to the grid. For example, {7, 6, 9, 7} keeps
  // column 7 over rows 6 and 7, giving 2, and {3, 3, 5, 6} reaches only (5, 6), giving 1. A box
  // wholly outside the grid counts 0, and one covering it counts all 6.
  const Case cases[] = {
      {{5, 6, 7, 7}, 6},           {{7, 7, 7, 7}, 1},  {{7, 6, 9, 7}, 2},   {{3, 3, 5, 6}, 1},
      {{0, 0, 4, 9}, 0},           {{8, 0, 11, 9}, 0}, {{12, 0, 30, 9}, 0}, {{-10, -10, -1, 40}, 0},
      {{-100, -100, 100, 100}, 6}, {{6, -5, 6, 6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.box.x0 << " " << c.box.y0 << " " << c.box.x1 << " " << c.box.y1);
    EXPECT_EQ(countProblemPixels(analysis, map.width, c.box), c.count);
  }
}

TEST(AnalyzeSlivers, RejectsAMapOfTheWrongSize) {
  // Eleven labels for a 3 × 4 grid of twelve pixels.
  const std::vector<std::int32_t> labels(11, 0);
  EXPECT_EQ(testing::rangeErrorOf([&] { analyzeSlivers(labels, 3, 4, kMinWidth); }),
            "The label map does not match the image size.");
}

TEST(AnalyzeSlivers, HandlesEmptyAndTinyGrids) {
  const PartAnalysis empty = analyzeSlivers({}, 0, 0, kMinWidth);
  EXPECT_EQ(empty.parts.count, 0);
  EXPECT_EQ(countProblemPixels(empty, 0), 0);
  const std::vector<std::int32_t> single = {4};
  // A disc of radius 6.5 cannot fit in one pixel, so the single pixel stays unopened with nothing
  // to attach to.
  const PartAnalysis one = analyzeSlivers(single, 1, 1, kMinWidth);
  ASSERT_EQ(one.parts.count, 1);
  EXPECT_EQ(one.partKind[0], partUnattached);
  EXPECT_EQ(one.partLabel[0], 4);
}

// Literal references: disc tests for the opening, Dijkstra for the depths and the growth.

std::vector<std::uint8_t> referenceOpening(const LabelMap& map, double radius) {
  // Offsets with dx² + dy² ≤ r² form the disc; a reach of the integer radius plus one covers all
  // of them.
  const double area = radius * radius;
  const int reach = static_cast<int>(radius) + 1;
  auto isCore = [&](int cx, int cy) {
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        if (double(dx) * dx + double(dy) * dy > area) continue;
        const int x = cx + dx;
        const int y = cy + dy;
        // A disc that would leave the grid makes its centre no core, so the frame acts as outside
        // every label.
        if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
        if (map.at(x, y) != map.at(cx, cy)) return false;
      }
    }
    return true;
  };
  std::vector<std::uint8_t> core(map.labels.size(), 0);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) core[std::size_t(map.index(x, y))] = isCore(x, y);
  }
  // Every pixel within the radius of a core is opened. A core's disc lies wholly in its own label,
  // so no pixel is opened across a label border.
  std::vector<std::uint8_t> opened(map.labels.size(), 0);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      for (int cy = 0; cy < map.height; ++cy) {
        for (int cx = 0; cx < map.width; ++cx) {
          if (core[std::size_t(map.index(cx, cy))] == 0) continue;
          const double dx = x - cx;
          const double dy = y - cy;
          if (dx * dx + dy * dy <= area) opened[std::size_t(map.index(x, y))] = 1;
        }
      }
    }
  }
  return opened;
}

// Shortest chamfer paths from the sources through the pixels `passable` admits, staying in
// one label and never squeezing diagonally between two pixels of other labels.
template <typename Passable>
std::vector<int> referencePaths(const LabelMap& map, const std::vector<int>& sources,
                                Passable passable) {
  std::vector<int> distance(map.labels.size(), INT_MAX);
  using Entry = std::pair<int, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (const int s : sources) {
    // Sources start at zero even when `passable` rejects them; `passable` only filters the pixels
    // entered.
    distance[std::size_t(s)] = 0;
    queue.emplace(0, s);
  }
  while (!queue.empty()) {
    const auto [d, p] = queue.top();
    queue.pop();
    // An entry whose distance has since improved is stale and is skipped.
    if (d != distance[std::size_t(p)]) continue;
    const int x = p % map.width;
    const int y = p / map.width;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int qx = x + dx;
        const int qy = y + dy;
        if (qx < 0 || qy < 0 || qx >= map.width || qy >= map.height) continue;
        const int q = map.index(qx, qy);
        if (map.at(qx, qy) != map.at(x, y) || !passable(q)) continue;
        // A diagonal step is refused only when both orthogonal neighbours carry another label; one
        // pixel of the same label beside the corner is enough.
        if (dx != 0 && dy != 0 && map.at(qx, y) != map.at(x, y) && map.at(x, qy) != map.at(x, y)) {
          continue;
        }
        const int next = d + (dx != 0 && dy != 0 ? 7 : 5);
        if (next < distance[std::size_t(q)]) {
          distance[std::size_t(q)] = next;
          queue.emplace(next, q);
        }
      }
    }
  }
  // Pixels never reached keep INT_MAX.
  return distance;
}

TEST(ThinPartReference, OpeningDepthsAndGrowthAgreeWithLiteralSearchesOnRandomMaps) {
  std::mt19937 random(2024);
  const double widths[] = {2, 3, 5, 7, 9};
  for (int trial = 0; trial < 150; ++trial) {
    // Trials cycle through 2 to 4 colours and five widths, so every combination of colour count
    // and width recurs.
    const int colors = 2 + trial % 3;
    const LabelMap map = testing::randomLabels(random, 16, 16, colors);
    const double minWidth = widths[trial % 5];
    const double radius = openingRadius(minWidth);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " radius " << radius);

    const std::vector<std::uint8_t> opened = openRegions(map.labels, 16, 16, radius);
    ASSERT_EQ(opened, referenceOpening(map, radius));

    // The cap varies from 6 to 35 units across trials.
    const int cap = 6 + trial % 30;
    std::vector<int> sources;
    for (int i = 0; i < 256; ++i) {
      if (opened[std::size_t(i)] != 0) sources.push_back(i);
    }
    const std::vector<int> paths =
        referencePaths(map, sources, [&](int q) { return opened[std::size_t(q)] == 0; });
    const std::vector<std::int32_t> depth = chamferDepth(map.labels, opened, 16, 16, cap);
    for (std::size_t i = 0; i < 256; ++i) {
      // Unreached pixels (INT_MAX) and pixels beyond the cap both saturate at the cap plus one.
      ASSERT_EQ(depth[i], paths[i] > cap ? cap + 1 : paths[i]) << "pixel " << i;
    }

    std::vector<int> seeds;
    // Seeds are random indices and may repeat.
    for (int s = 0; s < 1 + trial % 4; ++s) seeds.push_back(static_cast<int>(random() % 256));
    const std::vector<int> grown = referencePaths(map, seeds, [](int) { return true; });
    std::vector<std::uint8_t> mark(256, 0);
    // Pixel 17 is pre-marked to check that growth only adds marks and never clears one; the
    // expectation keeps it set whatever its distance.
    mark[17] = 1;
    const std::vector<std::int32_t> seedList(seeds.begin(), seeds.end());
    GrowScratch scratch;
    growWithinRegion(map.labels, 16, 16, seedList, cap, mark, scratch);
    for (std::size_t i = 0; i < 256; ++i) {
      ASSERT_EQ(mark[i], grown[i] <= cap || i == 17 ? 1 : 0) << "pixel " << i;
    }
    // The scratch comes back clean: a second growth from other seeds is just as exact.
    std::fill(mark.begin(), mark.end(), 0);
    // The same scratch is reused with a single seed. Only the marks are cleared in between.
    growWithinRegion(map.labels, 16, 16, std::vector<std::int32_t>{seedList.back()}, cap, mark,
                     scratch);
    const std::vector<int> single = referencePaths(map, {seeds.back()}, [](int) { return true; });
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(mark[i], single[i] <= cap ? 1 : 0);
  }
}

TEST(OpenRegions, RunLengthsAgreeWithTheDistanceFields) {
  std::mt19937 random(77);
  // The radii include the edge values 0 and 300, a radius larger than any of these grids.
  const double radii[] = {0, 0.5, 1, 1.5, 2, 2.3, 3.5, 4.5, 6.5, 8.5, 10.5, 14.5, 300};
  for (int trial = 0; trial < 120; ++trial) {
    const int width = 1 + static_cast<int>(random() % 40);
    const int height = 1 + static_cast<int>(random() % 40);
    const LabelMap map = testing::randomLabels(random, width, height, 2 + trial % 3);
    const double radius = radii[trial % 13];
    SCOPED_TRACE(::testing::Message() << width << " x " << height << " radius " << radius);
    // Grids from 1 to 40 pixels on each side exercise rows and columns shorter than a disc.
    ASSERT_EQ(openRegions(map.labels, width, height, radius),
              openRegionsByDistance(map.labels, width, height, radius));
  }
  // Large blocks with ragged borders: cores, rounded corners and frames at every radius.
  const LabelMap photo = testing::photoLabels("coffee", 155, 206, 4);
  for (const double minWidth : {30.0, 22.5, 17.5, 14.0, 11.0, 3.0}) {
    const double radius = openingRadius(minWidth);
    SCOPED_TRACE(radius);
    const std::vector<std::uint8_t> opened = openRegions(photo.labels, 155, 206, radius);
    EXPECT_EQ(opened, openRegionsByDistance(photo.labels, 155, 206, radius));
    // At every radius the photo map keeps some opened pixels, so the comparison is not between two
    // empty masks.
    EXPECT_NE(std::count(opened.begin(), opened.end(), 1), 0);
  }
  // Five labels for a 2 × 3 grid must throw.
  EXPECT_THROW(openRegions(std::vector<std::int32_t>(5, 0), 2, 3, 6.5), PipelineError);
}

// One scratch serves analyses of different sizes in any order, as the settling uses it.
TEST(AnalyzeSlivers, GivesTheSameAnalysisWithAReusedScratch) {
  std::mt19937 random(5);
  // The scratch and the output persist across trials of random sizes from 1 to 48, so leftovers of
  // a larger grid would show up in a smaller one.
  ThinScratch scratch;
  PartAnalysis reused;
  for (int trial = 0; trial < 60; ++trial) {
    const int width = 1 + static_cast<int>(random() % 48);
    const int height = 1 + static_cast<int>(random() % 48);
    const LabelMap map = testing::randomLabels(random, width, height, 2 + trial % 4);
    const double minWidth = 3 + trial % 8;
    const PartAnalysis fresh = analyzeSlivers(map.labels, width, height, minWidth);
    analyzeSlivers(map.labels, width, height, minWidth, scratch, reused);
    ASSERT_EQ(reused.opened, fresh.opened);
    ASSERT_EQ(reused.depthUnits, fresh.depthUnits);
    ASSERT_EQ(reused.toleranceUnits, fresh.toleranceUnits);
    ASSERT_EQ(reused.parts.labels, fresh.parts.labels);
    ASSERT_EQ(reused.parts.count, fresh.parts.count);
    ASSERT_EQ(reused.partLabel, fresh.partLabel);
    ASSERT_EQ(reused.partOpened, fresh.partOpened);
    ASSERT_EQ(reused.partKind, fresh.partKind);
    ASSERT_EQ(reused.partAttached, fresh.partAttached);
  }
}

}  // namespace
}  // namespace mosavel
