#include "color/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"

namespace mosavel {
namespace {

// A grid whose pixels are the given 8-bit colours in order (alpha 255), as one row.
struct Grid {
  std::vector<std::uint8_t> samples;
  int width = 0;
  int height = 1;
  PixelGrid view() const { return {width, height, samples}; }
};

Grid rowOf(const std::vector<Rgb8>& colors) {
  Grid grid;
  for (const Rgb8& c : colors) {
    grid.samples.insert(grid.samples.end(),
                        {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                         static_cast<std::uint8_t>(c[2]), 255});
  }
  grid.width = static_cast<int>(colors.size());
  return grid;
}

TEST(MakeRandom, IsMulberry32) {
  SeededRandom random = makeRandom(42);
  EXPECT_EQ(random(), 0.6011037519201636);
  EXPECT_EQ(random(), 0.44829055899754167);
  EXPECT_EQ(random(), 0.8524657934904099);
  SeededRandom again = makeRandom(42);
  EXPECT_EQ(again(), 0.6011037519201636);
}

TEST(ColorHistogram, BinsByTopBitsInKeyOrderWithSmoothedMeans) {
  // (8, 0, 0) and (15, 0, 0) share a bin; (16, 0, 0) does not; green and blue count less.
  const Grid grid = rowOf({{16, 0, 0}, {8, 0, 0}, {0, 0, 8}, {15, 0, 0}, {0, 8, 0}});
  // The means come from this image, not from the grid's colours.
  OklabImage image{5, 1, {0.5f, 0.1f, 0.2f, 0.25f, 0, 0, 0.9f, 0, 0, 0.5f, 0.2f, 0.4f, 0.7f, 0, 0}};
  const ColorHistogram histogram = buildColorHistogram(grid.view(), image);
  ASSERT_EQ(histogram.size, 4);
  EXPECT_EQ(histogram.counts, (std::vector<std::uint32_t>{1, 1, 2, 1}));
  // Keys 1 (blue), 32 (green), 1024 (red 8..15), 2048 (red 16).
  const std::vector<double> means = {0.9f,
                                     0,
                                     0,
                                     0.7f,
                                     0,
                                     0,
                                     (double(0.25f) + double(0.5f)) / 2,
                                     (0.0 + double(0.2f)) / 2,
                                     (0.0 + double(0.4f)) / 2,
                                     0.5f,
                                     0.1f,
                                     0.2f};
  EXPECT_EQ(histogram.means, means);
  EXPECT_EQ(histogramWeights(histogram.counts), (std::vector<double>{1, 1, std::sqrt(2.0), 1}));

  OklabImage other{4, 1, std::vector<float>(12)};
  EXPECT_EQ(testing::rangeErrorOf([&] { buildColorHistogram(grid.view(), other); }),
            "The grid and the OKLab image must have the same size.");
}

TEST(ExtractPalette, RejectsMaxColorsFirst) {
  const Grid grid = rowOf({{1, 2, 3}});
  OklabImage mismatched{7, 7, {}};
  for (double maxColors : {0.0, 256.0, 2.5, -1.0, double(NAN), double(INFINITY)}) {
    EXPECT_EQ(testing::rangeErrorOf([&] { extractPalette(grid.view(), mismatched, maxColors); }),
              "maxColors must be an integer from 1 to 255.")
        << maxColors;
  }
  const OklabImage image = imageToOklab(grid.view());
  EXPECT_EQ(extractPalette(grid.view(), image, 1).palette.size, 1);
  EXPECT_EQ(extractPalette(grid.view(), image, 255).palette.size, 1);
}

TEST(ExtractPalette, FewBinsKeepEveryColourInKeyOrder) {
  // Two nearly alike colours in different bins stay apart; no clustering runs.
  const Grid grid = rowOf({{200, 10, 10}, {8, 8, 8}, {200, 10, 10}, {8, 8, 16}, {15, 15, 15}});
  const OklabImage image = imageToOklab(grid.view());
  const PaletteExtraction extraction = extractPalette(grid.view(), image, 3);
  EXPECT_FALSE(extraction.clustered);
  ASSERT_EQ(extraction.palette.size, 3);
  EXPECT_EQ(extraction.palette.centers, extraction.histogram.means);
  // The mean of greys (8, 8, 8) and (15, 15, 15) is a grey between them.
  const Rgb8 grey = extraction.palette.colors[0].rgb;
  EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2] && grey[0] > 8 && grey[0] < 15);
  EXPECT_EQ(extraction.palette.colors[1].hex, "#080810");
  EXPECT_EQ(extraction.palette.colors[2].hex, "#c80a0a");
  // One colour, whatever maxColors.
  const Grid flat = rowOf({{30, 60, 90}, {30, 60, 90}, {30, 60, 90}});
  EXPECT_EQ(extractPalette(flat.view(), imageToOklab(flat.view()), 12).palette.size, 1);
}

TEST(ExtractPalette, SquareRootWeightsPullTheCentre) {
  // 900 pixels of A and 100 of B, one centre: (30 A + 10 B) / 40, not the pixel mean.
  std::vector<Rgb8> colors(900, Rgb8{20, 40, 200});
  colors.insert(colors.end(), 100, Rgb8{250, 240, 10});
  const Grid grid = rowOf(colors);
  const OklabImage image = imageToOklab(grid.view());
  const PaletteExtraction extraction = extractPalette(grid.view(), image, 1);
  EXPECT_TRUE(extraction.clustered);
  ASSERT_EQ(extraction.palette.size, 1);
  const std::vector<double>& means = extraction.histogram.means;  // A's bin first (lower key)
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(extraction.palette.centers[c], (30 * means[c] + 10 * means[3 + c]) / 40) << c;
  }
}

TEST(ExtractPalette, IsTheSameOnEveryRun) {
  std::mt19937 random(5);
  std::vector<Rgb8> colors;
  for (int i = 0; i < 4000; ++i) {
    colors.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 128),
                      static_cast<int>(random() % 64)});
  }
  const Grid grid = rowOf(colors);
  const OklabImage image = imageToOklab(grid.view());
  const PaletteExtraction first = extractPalette(grid.view(), image, 12);
  const PaletteExtraction second = extractPalette(grid.view(), image, 12);
  EXPECT_TRUE(first.clustered);
  EXPECT_EQ(first.palette.size, 12);
  EXPECT_EQ(first.palette.centers, second.palette.centers);
}

TEST(SeedCenters, HeaviestFirstEarliestOnTiesAndStopsWhenBinsCoincide) {
  // Bins 1 and 2 weigh the same and most: bin 1 comes first.
  const std::vector<double> means = {0, 0, 0, 0.5, 0, 0, 0.9, 0.1, 0, 0.5, 0, 0};
  const std::vector<double> weights = {1, 3, 3, 2};
  SeededRandom random = makeRandom(42);
  const std::vector<double> centers = seedCenters(means, weights, 4, random);
  ASSERT_GE(centers.size(), 3u);
  EXPECT_EQ((std::vector<double>(centers.begin(), centers.begin() + 3)),
            (std::vector<double>{0.5, 0, 0}));
  // Bin 3 coincides with bin 1: after three distinct colours nothing is left to draw.
  EXPECT_EQ(centers.size(), 9u);
  // With all bins on one colour only the first centre comes back.
  const std::vector<double> same = {0.2, 0.1, 0, 0.2, 0.1, 0, 0.2, 0.1, 0};
  SeededRandom other = makeRandom(42);
  EXPECT_EQ(seedCenters(same, std::vector<double>{1, 1, 1}, 3, other).size(), 3u);
  SeededRandom none = makeRandom(42);
  EXPECT_TRUE(seedCenters(means, weights, 0, none).empty());
}

TEST(SeedCenters, DrawsInProportionToWeightedDistance) {
  // One draw of u = 0.6011...: target = u × total walks the bins in order.
  const std::vector<double> means = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  const std::vector<double> weights = {5, 1, 1, 1};
  SeededRandom random = makeRandom(42);
  const std::vector<double> centers = seedCenters(means, weights, 2, random);
  // Shares 0, 1, 4, 9 of 14: 0.6011 × 14 = 8.4 passes bins 1 and 2 (5) and ends in bin 3.
  EXPECT_EQ(centers, (std::vector<double>{0, 0, 0, 3, 0, 0}));
}

TEST(AssignToCenters, TiesGoToTheLowerIndex) {
  const std::vector<double> means = {0.5, 0, 0, 0.25, 0, 0};
  const std::vector<double> centers = {0.75, 0, 0, 0.25, 0, 0, 0.75, 0, 0};
  std::vector<std::int32_t> nearest(2);
  std::vector<double> distances(2);
  assignToCenters(means, centers, nearest, distances);
  EXPECT_EQ(nearest, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(distances[0], 0.0625);
  EXPECT_EQ(distances[1], 0);
}

TEST(RefineCenters, MovesEmptyClustersAndStopsAtTheLimit) {
  // Centre 1 is far from every bin: it gets none and is reseeded to the worst-served bin.
  const std::vector<double> means = {0, 0, 0, 0.1, 0, 0, 0.8, 0, 0};
  const std::vector<double> weights = {1, 1, 2};
  const std::vector<double> initial = {0.05, 0, 0, 5, 5, 5};
  const std::vector<double> once = refineCenters(means, weights, initial, {1, 1e-5});
  EXPECT_EQ(once, (std::vector<double>{(0.0 + 0.1 + 2 * 0.8) / 4, 0, 0, 0.8, 0, 0}));
  // Settled: centres at (0 + 0.1) / 2 and 0.8.
  const std::vector<double> settled = refineCenters(means, weights, initial);
  EXPECT_EQ(settled, (std::vector<double>{(0.0 + 0.1) / 2, 0, 0, 0.8, 0, 0}));
  // No iterations: the initial centres.
  EXPECT_EQ(refineCenters(means, weights, initial, {0, 1e-5}), initial);
}

TEST(BuildPalette, KeepsTheUnclippedOklabAndDescribesTheClippedColour) {
  // Weighted a = 0.8 is true a = 0.4, outside the gamut at L = 0.5.
  const Palette palette = buildPalette(std::vector<double>{0.5, 0.8, 0, 0, 0, 0});
  ASSERT_EQ(palette.size, 2);
  EXPECT_EQ(palette.colors[0].oklab, (Lab{0.5, 0.4, 0}));
  EXPECT_EQ(palette.colors[0].rgb, (Rgb8{181, 0, 94}));
  EXPECT_EQ(palette.colors[0].hex, "#b5005e");
  EXPECT_EQ(palette.colors[1].hex, "#000000");
  EXPECT_EQ(palette.centers, (std::vector<double>{0.5, 0.8, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace mosavel
