/*
 * Tests the colour quantiser: nearest-centre mapping of Oklab pixels to palette indices, a 3 × 3
 * majority filter over the index map, compaction of the palette to the colours in use, and
 * quantizeImage, which chains the three. Expected index maps are written as rows of digits. mapOf
 * turns them into a row-major map, rowsOf turns a result back into rows, and filtered runs
 * majorityFilter between the two. The random test restates the filter's rule over every pixel's
 * clipped window and compares pixel by pixel.
 */
#include "color/quantize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/pipeline_errors.hpp"

namespace mosavel {
namespace {

// An index map from rows of digits.
struct Map {
  int width = 0;
  int height = 0;
  // Row-major, width × height entries; since each comes from one digit, every index here is 0 to
  // 9.
  std::vector<std::uint8_t> indices;
};

// Needs at least one row, since the width is read from rows[0], and every row should have that
// length. Each character minus '0' becomes one index, so "535" gives 5, 3, 5.
Map mapOf(const std::vector<std::string>& rows) {
  Map map;
  map.height = static_cast<int>(rows.size());
  map.width = static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row) map.indices.push_back(static_cast<std::uint8_t>(c - '0'));
  }
  return map;
}

// Cuts the flat map into rows of width entries and writes each index as one digit, so {1, 0, 1, 1,
// 0} at width 5 gives "10110". The size should be a multiple of width.
std::vector<std::string> rowsOf(const std::vector<std::uint8_t>& indices, int width) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < indices.size(); i += static_cast<std::size_t>(width)) {
    std::string row;
    for (int x = 0; x < width; ++x) row += static_cast<char>('0' + indices[i + x]);
    rows.push_back(row);
  }
  return rows;
}

// Rows in and rows out, so a test can compare whole pictures of the filtered map.
std::vector<std::string> filtered(const std::vector<std::string>& rows) {
  const Map map = mapOf(rows);
  return rowsOf(majorityFilter(map.indices, map.width, map.height), map.width);
}

// Centres are flat triples, one per colour.
Palette paletteOf(const std::vector<double>& centers) {
  return buildPalette(centers);
}

TEST(QuantizeToPalette, NearestCentreWithTiesToTheLowerIndex) {
  // Pixel 0 lies as far from centre 2 as from centre 5; pixel 1 sits on centre 4.
  OklabImage image{2, 1, {0.5f, 0, 0, 0.3f, 0.4f, 0}};
  // Centre 4 uses double(0.3f) and double(0.4f), so pixel 1's float channels widen to exactly
  // those values, at distance zero. Centres 2 and 5 lie 0.25 below and above pixel 0's first
  // channel of 0.5.
  const std::vector<double> centers = {
      0.9, 0, 0, 0.95, 0, 0, 0.25, 0, 0, 0.95, 0.5, 0, double(0.3f), double(0.4f), 0, 0.75, 0, 0};
  EXPECT_EQ(quantizeToPalette(image, centers), (std::vector<std::uint8_t>{2, 4}));
  // Zero entries and 257 entries both fail the size check, each one step past an end of the
  // accepted range of 1 to 256.
  for (std::size_t colours : {0u, 257u}) {
    EXPECT_EQ(testing::rangeErrorOf(
                  [&] { quantizeToPalette(image, std::vector<double>(3 * colours, 0.0)); }),
              "The palette must have from 1 to 256 entries.")
        << colours;
  }
  // At the upper bound, 256 identical centres make every distance tie, so both pixels take the
  // lowest index, 0.
  const std::vector<double> many(3 * 256, 0.5);
  EXPECT_EQ(quantizeToPalette(image, many), (std::vector<std::uint8_t>{0, 0}));
}

TEST(MajorityFilter, RemovesSpecksAndThinLinesButKeepsTwoPixelLines) {
  // The lone 3 has one vote in its window against eight 5s.
  EXPECT_EQ(filtered({"555", "535", "555"}), (std::vector<std::string>{"555", "555", "555"}));
  // Each pixel of the one-pixel line sees three 1s against six 0s (two against four at the ends),
  // so the line vanishes.
  EXPECT_EQ(filtered({"00000", "11111", "00000", "00000"}),
            (std::vector<std::string>{"00000", "00000", "00000", "00000"}));
  // A pixel of row 0 sees three 0s and three 1s, a tie it keeps as its own index. A pixel of row 1
  // sees six 1s against three 0s, so the two-pixel line survives unchanged.
  EXPECT_EQ(filtered({"000000", "111111", "111111", "000000", "000000"}),
            (std::vector<std::string>{"000000", "111111", "111111", "000000", "000000"}));
}

TEST(MajorityFilter, TieRules) {
  // Own index among the highest counts: kept (2, 1 and 4 three times each).
  EXPECT_EQ(filtered({"124", "421", "142"})[1][1], '2');
  // Own index not among them: the smallest of the highest (7 twice; 3 and 1 three times).
  EXPECT_EQ(filtered({"331", "773", "911"})[1][1], '1');
  // A corner's window of four: 0 once, 1 once, 2 twice.
  EXPECT_EQ(filtered({"01", "22"})[0][0], '2');
  // One pixel is its own window.
  EXPECT_EQ(filtered({"7"}), (std::vector<std::string>{"7"}));
}

// The rule applied literally to every pixel's clipped window, against the filter (whose
// interior takes fixed offsets and a shortcut for a clear majority).
TEST(MajorityFilter, MatchesTheRuleOnRandomMaps) {
  // Fixed seed, so every run sees the same 40 maps.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const int width = 1 + static_cast<int>(random() % 12);
    const int height = 1 + static_cast<int>(random() % 12);
    const int values = 1 + static_cast<int>(random() % 5);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    // Up to five values spaced 50 apart (0, 50, ..., 200), so the tie rule's smallest value is
    // tested on indices with gaps between them.
    for (std::uint8_t& index : indices) index = static_cast<std::uint8_t>(random() % values * 50);
    const std::vector<std::uint8_t> out = majorityFilter(indices, width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // std::map iterates values in rising order, and the tie search below relies on that to
        // meet the smallest of the highest counts first.
        std::map<int, int> counts;
        // The window is clipped to the grid, so a corner counts four pixels and an edge six.
        for (int wy = std::max(0, y - 1); wy <= std::min(height - 1, y + 1); ++wy) {
          for (int wx = std::max(0, x - 1); wx <= std::min(width - 1, x + 1); ++wx) {
            ++counts[indices[static_cast<std::size_t>(wy) * width + wx]];
          }
        }
        const int own = indices[static_cast<std::size_t>(y) * width + x];
        int highest = 0;
        for (const auto& [value, count] : counts) highest = std::max(highest, count);
        // Keep the own index when it is among the highest counts; otherwise take the smallest
        // value with the highest count.
        int expected = own;
        if (counts[own] != highest) {
          for (const auto& [value, count] : counts) {
            if (count == highest) {
              expected = value;
              break;
            }
          }
        }
        // ASSERT stops the test at the first mismatch instead of reporting every pixel.
        ASSERT_EQ(out[static_cast<std::size_t>(y) * width + x], expected)
            << width << " x " << height << " at " << x << ", " << y;
      }
    }
  }
}

TEST(CompactPalette, DropsUnusedColoursAndRenumbers) {
  // Four colours, of which the map below uses only 1 and 3.
  const Palette palette = paletteOf({0.1, 0, 0, 0.2, 0, 0, 0.3, 0, 0, 0.4, 0, 0});
  std::vector<std::uint8_t> indices = {3, 1, 3, 3, 1};
  const CompactedPalette compacted = compactPalette(indices, palette);
  EXPECT_FALSE(compacted.unchanged);
  // Kept colours keep their order: old 1 becomes 0 and old 3 becomes 1.
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{1, 0, 1, 1, 0}));
  EXPECT_EQ(compacted.palette.size, 2);
  EXPECT_EQ(compacted.palette.centers, (std::vector<double>{0.2, 0, 0, 0.4, 0, 0}));
  ASSERT_EQ(compacted.palette.colors.size(), 2u);
  // The colour records travel with their centres, so the hex strings match old entries 1 and 3.
  EXPECT_EQ(compacted.palette.colors[0].hex, palette.colors[1].hex);
  EXPECT_EQ(compacted.palette.colors[1].hex, palette.colors[3].hex);
  // Counts are per new index: old 1 appears twice and old 3 three times.
  EXPECT_EQ(compacted.counts, (std::vector<std::uint32_t>{2, 3}));
}

TEST(CompactPalette, EveryColourInUseReturnsTheSameRecord) {
  Palette palette = paletteOf({0.1, 0, 0, 0.2, 0, 0});
  // Buffer addresses are taken before the move, to show that the result holds the same storage.
  const double* centers = palette.centers.data();
  const PaletteColor* colors = palette.colors.data();
  std::vector<std::uint8_t> indices = {1, 0, 1};
  const CompactedPalette compacted = compactPalette(indices, std::move(palette));
  // Moved through: the very buffers of the record that went in, the map untouched.
  EXPECT_TRUE(compacted.unchanged);
  EXPECT_EQ(compacted.palette.centers.data(), centers);
  EXPECT_EQ(compacted.palette.colors.data(), colors);
  EXPECT_EQ(compacted.palette.size, 2);
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{1, 0, 1}));
  // Counts are produced even when nothing changes: index 0 once, index 1 twice.
  EXPECT_EQ(compacted.counts, (std::vector<std::uint32_t>{1, 2}));
}

TEST(QuantizeImage, MapsFiltersAndCompacts) {
  // A 5 × 4 image of two colours with one speck of a third, which the filter removes.
  const float dark[3] = {0.2f, 0, 0};
  const float light[3] = {0.9f, 0, 0};
  const float speck[3] = {0.55f, 0.3f, 0};
  OklabImage image{5, 4, {}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The speck sits at column 2, row 1, inside the dark block of columns 0 to 2; columns 3 and
      // 4 are light.
      const float* colour = (x == 2 && y == 1) ? speck : (x < 3 ? dark : light);
      image.data.insert(image.data.end(), colour, colour + 3);
    }
  }
  // Palette order is light 0, speck 1, dark 2, matching the digits below.
  const Palette palette = paletteOf({0.9, 0, 0, 0.55, 0.3, 0, 0.2, 0, 0});
  // With 0 as the third argument, the speck stays index 1 and all three colours remain.
  const QuantizedImage unfiltered = quantizeImage(image, palette, 0);
  EXPECT_EQ(rowsOf(unfiltered.indices, 5),
            (std::vector<std::string>{"22200", "22100", "22200", "22200"}));
  EXPECT_EQ(unfiltered.palette.size, 3);

  // With the default argument, the speck's window holds five dark, three light and itself, so it
  // becomes 2. Colour 1 is then unused and dropped, and dark is renumbered from 2 to 1.
  const QuantizedImage quantized = quantizeImage(image, palette);
  EXPECT_EQ(quantized.width, 5);
  EXPECT_EQ(quantized.height, 4);
  EXPECT_EQ(rowsOf(quantized.indices, 5),
            (std::vector<std::string>{"11100", "11100", "11100", "11100"}));
  EXPECT_EQ(quantized.palette.centers, (std::vector<double>{0.9, 0, 0, 0.2, 0, 0}));
  // Light covers 2 columns × 4 rows = 8 pixels; dark covers 3 × 4 = 12.
  EXPECT_EQ(quantized.counts, (std::vector<std::uint32_t>{8, 12}));
  // One colour: every pixel 0, whatever the filter and compaction do.
  const QuantizedImage single = quantizeImage(image, paletteOf({0.5, 0, 0}), 3);
  EXPECT_EQ(single.indices, std::vector<std::uint8_t>(20, 0));
  EXPECT_EQ(single.counts, (std::vector<std::uint32_t>{20}));
}

}  // namespace
}  // namespace mosavel
