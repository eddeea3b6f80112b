#include "zones/regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/raster_fixtures.hpp"

namespace mosavel {
namespace {

using testing::rangeErrorOf;

using testing::asciiMap;
using testing::ValueMap;

// Union-find over equal orthogonal neighbours, then ids by first appearance in raster order.
template <typename T>
std::vector<std::int32_t> referenceLabels(const std::vector<T>& values, int width, int height) {
  std::vector<int> parent(values.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      if (x + 1 < width && values[i] == values[i + 1]) parent[root(i)] = root(i + 1);
      if (y + 1 < height && values[i] == values[i + width]) parent[root(i)] = root(i + width);
    }
  }
  std::vector<std::int32_t> idOfRoot(values.size(), -1), labels(values.size());
  std::int32_t next = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int r = root(static_cast<int>(i));
    if (idOfRoot[r] < 0) idOfRoot[r] = next++;
    labels[i] = idOfRoot[r];
  }
  return labels;
}

TEST(LabelRegions, SplitsTheWrittenExamples) {
  struct Case {
    const char* name;
    std::vector<std::string> map;
    std::vector<std::int32_t> labels;
    std::int32_t count;
  };
  const std::vector<Case> cases = {
      {"one value", {"000", "000"}, {0, 0, 0, 0, 0, 0}, 1},
      {"checkerboard", {"01", "10"}, {0, 1, 2, 3}, 4},
      // The diagonal splits the background in two.
      {"diagonal", {"100", "010", "001"}, {0, 1, 1, 2, 3, 1, 2, 2, 4}, 5},
      // The right arm is met in the first row before the bar joins it to the left arm.
      {"U open to the top",
       {"10001", "10001", "11111"},
       {0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},
       2},
      // Regions that touch only at corners stay apart, also across the wrap of a row.
      {"corner touches", {"1010", "0101", "1010"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
      {"one column", {"1", "1", "0", "1"}, {0, 0, 1, 2}, 3},
      {"one row", {"11011"}, {0, 0, 1, 2, 2}, 3},
      {"spiral",
       {"11111", "00001", "11101", "10001", "11111"},
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},
       2},
  };
  for (const Case& c : cases) {
    const ValueMap map = asciiMap(c.map);
    const RegionLabels regions = labelRegions(map.values, map.width, map.height);
    EXPECT_EQ(regions.width, map.width) << c.name;
    EXPECT_EQ(regions.height, map.height) << c.name;
    EXPECT_EQ(regions.labels, c.labels) << c.name;
    EXPECT_EQ(regions.count, c.count) << c.name;
  }
}

TEST(LabelRegions, EmptyGridsHaveNoRegion) {
  for (auto [width, height] : {std::pair{0, 0}, {0, 5}, {7, 0}}) {
    const RegionLabels regions = labelRegions(std::span<const std::uint8_t>(), width, height);
    EXPECT_EQ(regions.count, 0);
    EXPECT_TRUE(regions.labels.empty());
    EXPECT_EQ(regions.width, width);
  }
}

TEST(LabelRegions, AgreesWithAUnionFindReferenceOnRandomMapsAndCrops) {
  std::mt19937 random(20250101);
  for (int trial = 0; trial < 300; ++trial) {
    const int width = 1 + static_cast<int>(random() % 24);
    const int height = 1 + static_cast<int>(random() % 24);
    const ValueMap full = testing::randomMap(random, width, height, 2 + trial % 4);
    const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
    const int cw = 1 + static_cast<int>(random() % (width - x0));
    const int ch = 1 + static_cast<int>(random() % (height - y0));
    const std::vector<std::uint8_t> window = testing::crop(full.values, width, x0, y0, cw, ch);
    for (const auto& [values, w, h] :
         {std::tuple{full.values, width, height}, std::tuple{window, cw, ch}}) {
      const RegionLabels regions = labelRegions(values, w, h);
      const std::vector<std::int32_t> expected = referenceLabels(values, w, h);
      ASSERT_EQ(regions.labels, expected) << "trial " << trial;
      // Reference ids grow by one at each new region, so the last new one is count − 1.
      ASSERT_EQ(regions.count, *std::max_element(expected.begin(), expected.end()) + 1);
    }
  }
}

// One winding region through a whole grid: the fill must not recurse, and a region whose
// runs are met far apart in the scan keeps one id.
TEST(LabelRegions, FollowsASerpentineThroughALargeGrid) {
  const int size = 501;
  std::vector<std::uint8_t> values(std::size_t(size) * size, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool wall = y % 2 == 1 && x != (y % 4 == 1 ? size - 1 : 0);
      values[std::size_t(y) * size + x] = wall ? 0 : 1;
    }
  }
  const RegionLabels regions = labelRegions(values, size, size);
  EXPECT_EQ(regions.count, 1 + size / 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == 1) {
      ASSERT_EQ(regions.labels[i], 0);
    }
  }
  EXPECT_EQ(regions.labels, referenceLabels(values, size, size));
}

TEST(LabelRegions, Compares32BitValuesInFull) {
  // 256 and 0 share their low byte, and so do -1 and 255; the -1 on the right touches the
  // others only at a corner.
  const std::vector<std::int32_t> values = {256, 0, 0, -1, 255, -1, -1, -1, 70000};
  const RegionLabels regions = labelRegions(values, 3, 3);
  EXPECT_EQ(regions.labels, referenceLabels(values, 3, 3));
  EXPECT_EQ(regions.labels, (std::vector<std::int32_t>{0, 1, 1, 2, 3, 4, 2, 2, 5}));
  EXPECT_EQ(regionValues(regions, values), (std::vector<std::int32_t>{256, 0, -1, 255, -1, 70000}));
}

TEST(LabelRegions, RejectsAMapOfAnotherSize) {
  const std::vector<std::uint8_t> bytes(6);
  const std::vector<std::int32_t> ints(6);
  const std::string message = "The value map does not match the image size.";
  EXPECT_EQ(rangeErrorOf([&] { labelRegions(bytes, 2, 2); }), message);
  EXPECT_EQ(rangeErrorOf([&] { labelRegions(bytes, 3, 3); }), message);
  EXPECT_EQ(rangeErrorOf([&] { labelRegions(ints, 7, 1); }), message);
  EXPECT_EQ(
      rangeErrorOf([&] { labelRegions(std::span<const std::int32_t>(ints).first(4), -2, -2); }),
      message);
  EXPECT_EQ(rangeErrorOf([&] { labelRegions(bytes, 3, 2); }), "");
}

TEST(RegionAreasAndValues, CountPixelsAndKeepTheLastPixelsValue) {
  const ValueMap map = asciiMap({"1120", "1220", "3333"});
  const RegionLabels regions = labelRegions(map.values, map.width, map.height);
  EXPECT_EQ(regionAreas(regions), (std::vector<std::int32_t>{3, 3, 2, 4}));
  EXPECT_EQ(regionValues(regions, map.values), (std::vector<std::int32_t>{1, 2, 0, 3}));
  // A map that is a function of the labelled one gives each region its last pixel's value.
  std::vector<std::int32_t> byPixel(map.values.size());
  std::iota(byPixel.begin(), byPixel.end(), 0);
  EXPECT_EQ(regionValues(regions, byPixel), (std::vector<std::int32_t>{4, 6, 7, 11}));

  std::mt19937 random(7);
  for (int trial = 0; trial < 50; ++trial) {
    const ValueMap m = testing::randomMap(random, 1 + trial % 13, 1 + trial % 7, 3);
    const RegionLabels r = labelRegions(m.values, m.width, m.height);
    const std::vector<std::int32_t> areas = regionAreas(r);
    EXPECT_EQ(std::accumulate(areas.begin(), areas.end(), 0), m.width * m.height);
    const std::vector<std::int32_t> values = regionValues(r, m.values);
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      ASSERT_EQ(values[std::size_t(r.labels[i])], m.values[i]);
    }
  }
}

// Every pixel tested against every neighbour and the frame on its own.
std::vector<std::uint8_t> referenceBoundary(const std::vector<std::int32_t>& labels, int width,
                                            int height, bool withFrame) {
  std::vector<std::uint8_t> mask(labels.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::int32_t label = labels[std::size_t(y) * width + x];
      bool border = withFrame && (x == 0 || y == 0 || x == width - 1 || y == height - 1);
      const int dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        if (labels[std::size_t(ny) * width + nx] != label) border = true;
      }
      mask[std::size_t(y) * width + x] = border ? 1 : 0;
    }
  }
  return mask;
}

TEST(BoundaryMask, MarksBothSidesOfEveryBorderAndTheFrameOnlyWhenAsked) {
  const std::vector<std::int32_t> one(12, 5);
  EXPECT_EQ(boundaryMask(one, 4, 3, false), std::vector<std::uint8_t>(12, 0));
  EXPECT_EQ(boundaryMask(one, 4, 3, true),
            (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}));
  // Label 2 ends the first row and label 1 begins the next: no border between them.
  const std::vector<std::int32_t> wrap = {1, 1, 2, 2, 1, 1, 2, 2};
  EXPECT_EQ(boundaryMask(wrap, 4, 2, false), (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(boundaryMask({}, 0, 4, true).empty());
}

// The interior fast path and the frame path must agree with one careful rule.
TEST(BoundaryMask, AgreesWithAPerPixelReferenceOnRandomMaps) {
  std::mt19937 random(99);
  for (int trial = 0; trial < 300; ++trial) {
    const int width = 1 + static_cast<int>(random() % 12);
    const int height = 1 + static_cast<int>(random() % 12);
    const ValueMap map = testing::randomMap(random, width, height, 2 + trial % 3);
    const RegionLabels regions = labelRegions(map.values, width, height);
    for (bool frame : {false, true}) {
      ASSERT_EQ(boundaryMask(regions.labels, width, height, frame),
                referenceBoundary(regions.labels, width, height, frame))
          << "trial " << trial << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace mosavel
