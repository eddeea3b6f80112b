#include "zones/final_colors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/errors.hpp"
#include "photo_grid.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/zone_test_support.hpp"

namespace mosavel {
namespace {

// A colour map with its unsmoothed image, built colour by colour from true OKLab values
// (stored with the chroma weight 2, as the colour analysis stores them).
struct Scene {
  std::vector<std::uint8_t> map;
  OklabImage image;

  Scene& add(int index, float lightness, float weightedA, float weightedB, int count = 1) {
    for (int i = 0; i < count; ++i) {
      map.push_back(static_cast<std::uint8_t>(index));
      image.data.insert(image.data.end(), {lightness, weightedA, weightedB});
    }
    image.width = static_cast<int>(map.size());
    image.height = 1;
    return *this;
  }
  // A colour given in true OKLab; the weighted values are rounded to 32 bits.
  Scene& addTrue(int index, double lightness, double a, double b, int count = 1) {
    return add(index, static_cast<float>(lightness), static_cast<float>(2 * a),
               static_cast<float>(2 * b), count);
  }
  FinalColors merge(int paletteSize, double threshold = defaultMergeThreshold) const {
    return mergeSimilarColors(map, paletteSize, image, 2, threshold);
  }
};

int groupCount(const FinalColors& result) {
  return static_cast<int>(result.colors.size());
}

TEST(MergeSimilarColors, UnusedIndicesMapToMinusOne) {
  Scene scene;
  scene.addTrue(0, 0.2, 0, 0, 3).addTrue(2, 0.9, 0, 0, 2);
  FinalColors result = scene.merge(3);
  ASSERT_EQ(groupCount(result), 2);
  // Neutrals lightest first: index 2 is number 1.
  EXPECT_EQ(result.finalIndexOf, (std::vector<std::int32_t>{1, -1, 0}));
  EXPECT_EQ(result.colors[0].number, 1);
  EXPECT_EQ(result.colors[0].pixels, 2);
  EXPECT_EQ(result.colors[1].number, 2);
  EXPECT_EQ(result.colors[1].pixels, 3);
}

TEST(MergeSimilarColors, IndicesAtOrAbovePaletteSizeCountForNothing) {
  Scene scene;
  scene.addTrue(0, 0.2, 0, 0, 3).addTrue(5, 0.9, 0, 0, 2);
  FinalColors result = scene.merge(2);
  ASSERT_EQ(groupCount(result), 1);
  EXPECT_EQ(result.colors[0].pixels, 3);
  EXPECT_EQ(result.finalIndexOf, (std::vector<std::int32_t>{0, -1}));
}

TEST(MergeSimilarColors, ThresholdIsStrict) {
  // Weighted a and b chosen so that the two single-pixel means lie exactly 0.02 apart.
  const float farA = 0x1.cf6806p-15f;
  const float farB = 0x1.ae4744p-23f;
  const float lighter = 0x1.0a3d7p-1f;
  const float nearA = std::nextafter(farA, 0.0f);
  {
    Lab first{0.5, 0, 0};
    Lab second{lighter, double(farA) / 2, double(farB) / 2};
    ASSERT_EQ(oklabDistance(first, second), 0.02);
    ASSERT_LT(oklabDistance(first, {lighter, double(nearA) / 2, double(farB) / 2}), 0.02);
  }
  struct Case {
    const char* name;
    float a;
    int colors;
  };
  const Case cases[] = {
      {"exactly 0.02 apart", farA, 2},
      {"just under 0.02 apart", nearA, 1},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.add(0, 0.5f, 0, 0).add(1, lighter, c.a, farB);
    EXPECT_EQ(groupCount(scene.merge(2)), c.colors) << c.name;
  }

  // Two greys exactly 2^-6 apart against a threshold of 2^-6 and the next double above it.
  const double step = std::ldexp(1.0, -6);
  Scene greys;
  greys.add(0, 0.5f, 0, 0, 4).add(1, static_cast<float>(0.5 + step), 0, 0, 4);
  EXPECT_EQ(groupCount(greys.merge(2, step)), 2);
  EXPECT_EQ(groupCount(greys.merge(2, std::nextafter(step, 1.0))), 1);
}

TEST(MergeSimilarColors, MergedColourIsThePixelWeightedClippedMean) {
  Scene scene;
  scene.addTrue(0, 0.5, 0.05, 0.01, 3).addTrue(1, 0.5199, 0.05, 0.01, 1);
  FinalColors result = scene.merge(2);
  ASSERT_EQ(groupCount(result), 1);
  EXPECT_EQ(result.colors[0].pixels, 4);
  EXPECT_EQ(result.finalIndexOf, (std::vector<std::int32_t>{0, 0}));
  ColorCluster all{{0, 1}, {}, 4};
  for (std::size_t i = 0; i < scene.map.size(); ++i) {
    all.sum[0] += double(scene.image.data[3 * i]);
    all.sum[1] += double(scene.image.data[3 * i + 1]);
    all.sum[2] += double(scene.image.data[3 * i + 2]);
  }
  all.sum[1] /= 2;
  all.sum[2] /= 2;
  EXPECT_EQ(result.colors[0].oklab, clusterMean(all));
  EXPECT_NEAR(result.colors[0].oklab[0], (3 * 0.5 + 0.5199) / 4, 1e-7);
  EXPECT_EQ(result.colors[0].rgb, oklabToSrgb8(result.colors[0].oklab));
  EXPECT_EQ(result.colors[0].hex, rgbToHex(result.colors[0].rgb));
}

TEST(MergeSimilarColors, MovingMeanDecidesWhetherAThirdClusterJoins) {
  // A-B 0.015, B-C 0.01, A-C 0.025: B and C merge first; A joins only when the pixels of B
  // pull the merged mean within 0.02 of it.
  struct Case {
    int pixelsB;
    int pixelsC;
    bool aJoins;
  };
  for (Case c : {Case{3, 1, true}, Case{1, 3, false}}) {
    Scene scene;
    scene.addTrue(0, 0.5, 0, 0)
        .addTrue(1, 0.515, 0, 0, c.pixelsB)
        .addTrue(2, 0.525, 0, 0, c.pixelsC);
    FinalColors result = scene.merge(3);
    const auto& f = result.finalIndexOf;
    EXPECT_EQ(f[1], f[2]) << c.pixelsB << " " << c.pixelsC;
    EXPECT_EQ(f[0] == f[1], c.aJoins) << c.pixelsB << " " << c.pixelsC;
  }
}

TEST(MergeSimilarColors, TiesMergeTheFirstPairInSearchOrder) {
  // Greys 2^-6 apart; after the first merge the third grey is 1.5 × 2^-6 > 0.02 away from the
  // merged mean, so the first merge decides the result.
  const double d = std::ldexp(1.0, -6);
  struct Case {
    const char* name;
    double lightness[3];
    std::vector<std::int32_t> sameAs;  // the palette index each index ends up grouped with
  };
  const Case cases[] = {
      {"smaller first position wins", {0.25, 0.25 + d, 0.25 + 2 * d}, {0, 0, 2}},
      {"then smaller second position", {0.25 + d, 0.25, 0.25 + 2 * d}, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    Scene scene;
    for (int i = 0; i < 3; ++i) scene.addTrue(i, c.lightness[i], 0, 0);
    FinalColors result = scene.merge(3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(result.finalIndexOf[i], result.finalIndexOf[c.sameAs[i]]) << c.name << " " << i;
    }
    EXPECT_EQ(groupCount(result), 2) << c.name;
  }
}

TEST(MergeSimilarColors, ChromaIsUnweightedOnTheSumsBeforeOrdering) {
  // Weighted chroma 0.04 would be chromatic and come after the lighter red; its true chroma
  // 0.02 is neutral, and neutrals come first.
  Scene scene;
  scene.add(0, 0.8f, 0.2f, 0).add(1, 0.4f, 0.04f, 0);
  FinalColors result = scene.merge(2);
  ASSERT_EQ(groupCount(result), 2);
  EXPECT_EQ(result.finalIndexOf, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(result.colors[0].oklab, (Lab{double(0.4f), double(0.04f) / 2, 0}));
}

TEST(MergeSimilarColors, OutOfGamutColoursMergeAfterClipping) {
  Scene vivid;
  vivid.addTrue(0, 0.6, 0.5, 0).addTrue(1, 0.6, 0.7, 0);
  ASSERT_GT(oklabDistance({0.6, 0.5, 0}, {0.6, 0.7, 0}), 0.1);
  FinalColors merged = vivid.merge(2);
  ASSERT_EQ(groupCount(merged), 1);
  double meanA = ((double(1.0f) + double(1.4f)) / 2) / 2;
  EXPECT_EQ(merged.colors[0].oklab, clipToGamut({double(0.6f), meanA, 0}));

  Scene bright;
  bright.addTrue(0, 1.05, 0.1, 0).addTrue(1, 1.4, -0.2, 0.1).addTrue(2, 0.02, 0, 0);
  FinalColors whites = bright.merge(3);
  ASSERT_EQ(groupCount(whites), 2);
  EXPECT_EQ(whites.colors[0].oklab, (Lab{1, 0, 0}));
  EXPECT_EQ(whites.colors[0].hex, "#ffffff");
  EXPECT_EQ(whites.colors[0].pixels, 2);
}

TEST(MergeSimilarColors, SingleColourAndLowerCaseHex) {
  Lab lab = srgb8ToOklab(171, 205, 239);
  Scene scene;
  scene.addTrue(0, lab[0], lab[1], lab[2], 5);
  FinalColors result = scene.merge(1);
  ASSERT_EQ(groupCount(result), 1);
  EXPECT_EQ(result.colors[0].number, 1);
  EXPECT_EQ(result.colors[0].pixels, 5);
  EXPECT_EQ(result.colors[0].hex, "#abcdef");
}

TEST(MergeSimilarColors, SizeMismatchIsARangeError) {
  Scene scene;
  scene.addTrue(0, 0.5, 0, 0, 4);
  scene.image.width = 3;
  EXPECT_EQ(testing::rangeErrorOf([&] { scene.merge(1); }),
            "The color map and the OKLab image must have the same size.");
}

// The merge written out literally: every mean recomputed in every iteration.
FinalColors referenceMerge(const std::vector<std::uint8_t>& map, int paletteSize,
                           const OklabImage& image) {
  std::vector<ColorCluster> clusters;
  for (int index = 0; index < paletteSize; ++index) {
    ColorCluster cluster{{index}, {}, 0};
    for (std::size_t i = 0; i < map.size(); ++i) {
      if (map[i] != index) continue;
      for (int c = 0; c < 3; ++c) cluster.sum[c] += double(image.data[3 * i + c]);
      ++cluster.count;
    }
    if (cluster.count == 0) continue;
    cluster.sum[1] /= 2;
    cluster.sum[2] /= 2;
    clusters.push_back(cluster);
  }
  for (;;) {
    double best = defaultMergeThreshold;
    int bi = -1, bj = -1;
    for (int i = 0; i < int(clusters.size()); ++i) {
      for (int j = i + 1; j < int(clusters.size()); ++j) {
        double d = oklabDistance(clusterMean(clusters[i]), clusterMean(clusters[j]));
        if (d < best) best = d, bi = i, bj = j;
      }
    }
    if (bi < 0) break;
    for (int m : clusters[bj].members) clusters[bi].members.push_back(m);
    std::sort(clusters[bi].members.begin(), clusters[bi].members.end());
    for (int c = 0; c < 3; ++c) clusters[bi].sum[c] += clusters[bj].sum[c];
    clusters[bi].count += clusters[bj].count;
    clusters.erase(clusters.begin() + bj);
  }
  std::vector<Lab> means;
  for (const ColorCluster& c : clusters) means.push_back(clusterMean(c));
  FinalColors out;
  out.finalIndexOf.assign(paletteSize, -1);
  std::vector<int> order = orderColors(means);
  for (int k = 0; k < int(order.size()); ++k) {
    for (int m : clusters[order[k]].members) out.finalIndexOf[m] = k;
    Rgb8 rgb = oklabToSrgb8(means[order[k]]);
    out.colors.push_back({k + 1, means[order[k]], rgb, rgbToHex(rgb),
                          static_cast<std::int32_t>(clusters[order[k]].count)});
  }
  return out;
}

TEST(MergeSimilarColors, AgreesWithALiteralMergeOnRandomMaps) {
  std::mt19937 random(20240611);
  int merges = 0;
  for (int trial = 0; trial < 200; ++trial) {
    int paletteSize = 2 + int(random() % 20);
    int pixels = 1 + int(random() % 60);
    // Colours drawn from a small box so that many fall within the threshold.
    std::uniform_real_distribution<float> lightness(0.3f, 0.45f), chroma(-0.06f, 0.06f);
    std::vector<Lab> centres;
    for (int k = 0; k < paletteSize; ++k)
      centres.push_back({lightness(random), chroma(random), chroma(random)});
    Scene scene;
    // Runs of one index, as photographs give them, and single pixels.
    for (int i = 0; i < pixels;) {
      int index = int(random() % paletteSize);
      const Lab& c = centres[index];
      for (int run = 1 + int(random() % 6); run > 0 && i < pixels; --run, ++i) {
        scene.add(index, float(c[0] + 0.003 * (random() % 3)), float(c[1]), float(c[2]));
      }
    }
    FinalColors got = scene.merge(paletteSize);
    FinalColors want = referenceMerge(scene.map, paletteSize, scene.image);
    ASSERT_EQ(got.finalIndexOf, want.finalIndexOf) << trial;
    ASSERT_EQ(got.colors.size(), want.colors.size()) << trial;
    for (std::size_t k = 0; k < got.colors.size(); ++k) {
      EXPECT_EQ(got.colors[k].number, want.colors[k].number);
      EXPECT_EQ(got.colors[k].oklab, want.colors[k].oklab);
      EXPECT_EQ(got.colors[k].hex, want.colors[k].hex);
      EXPECT_EQ(got.colors[k].pixels, want.colors[k].pixels);
    }
    int used = 0;
    for (int k = 0; k < paletteSize; ++k) {
      used += std::count(scene.map.begin(), scene.map.end(), k) > 0;
    }
    merges += used - int(got.colors.size());
  }
  EXPECT_GT(merges, 100);
}

TEST(OrderColors, NeutralsFirstThenHueSectorsLightestFirst) {
  auto hued = [](double lightness, double degrees, double chroma = 0.1) {
    double radians = degrees * std::numbers::pi / 180;
    return Lab{lightness, chroma * std::cos(radians), chroma * std::sin(radians)};
  };
  struct Case {
    const char* name;
    std::vector<Lab> colors;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"white before black", {{0, 0, 0}, {1, 0, 0}}, {1, 0}},
      {"chroma 0.0299 is neutral, 0.03 chromatic", {{0.2, 0.03, 0}, {0.1, 0.0299, 0}}, {1, 0}},
      {"sector 0 before sector 1 whatever the lightness",
       {hued(0.9, 30.1), hued(0.1, 29.9)},
       {1, 0}},
      {"lightest first within a sector", {hued(0.3, 10), hued(0.7, 20)}, {1, 0}},
      {"equal keys keep their positions", {{0.5, 0, 0}, {0.5, 0.01, 0}, {0.5, 0, 0.02}}, {0, 1, 2}},
      {"negative hues wrap round", {hued(0.5, -10), hued(0.5, 10)}, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(orderColors(c.colors), c.order) << c.name;
}

TEST(OrderColors, AxisHuesAreExactSectorBoundaries) {
  // atan2 gives exact right angles on the axes, and their degrees land exactly on 0, 90, 180
  // and 270: an axis colour opens its sector, so it sorts after a darker colour of the
  // sector before it, not before it as the lighter member of that sector.
  struct Case {
    const char* name;
    Lab before;
    Lab axis;
  };
  auto hued = [](double lightness, double degrees) {
    double radians = degrees * std::numbers::pi / 180;
    return Lab{lightness, 0.1 * std::cos(radians), 0.1 * std::sin(radians)};
  };
  const Case cases[] = {
      {"+b axis in sector 3", hued(0.5, 75), {0.9, 0, 0.1}},
      {"-a axis in sector 6", hued(0.5, 165), {0.9, -0.1, 0}},
      {"-b axis in sector 9", hued(0.5, 255), {0.9, 0, -0.1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orderColors(std::vector<Lab>{c.before, c.axis}), (std::vector<int>{0, 1})) << c.name;
  }
  // The +a axis, also from just below it and from -0, is sector 0, before sector 11.
  for (double b : {0.0, -0.0, -1e-300}) {
    EXPECT_EQ(orderColors(std::vector<Lab>{hued(0.9, 345), {0.1, 0.1, b}}),
              (std::vector<int>{1, 0}))
        << b;
  }
}

// The sector is the only decision that atan2 takes part in. On photographic colour maps
// every chromatic colour lies far from a sector boundary and from the neutral chroma, so an
// atan2 that differs in its last bits cannot move a colour in the legend.
TEST(OrderColors, PhotoColoursLieFarFromSectorBoundaries) {
  int chromatic = 0;
  for (const char* photo : {"coffee", "astronaut", "chelsea"}) {
    tools::RgbaImage grid = tools::photoGrid(photo, 310, 414);
    OklabImage image = imageToOklab(PixelGrid{grid.width, grid.height, grid.rgba});
    for (int colors : {6, 12, 24}) {
      std::vector<std::uint8_t> map = testing::standInQuantize(image, colors);
      FinalColors result = mergeSimilarColors(map, colors, image);
      for (const FinalColor& color : result.colors) {
        double a = color.oklab[1], b = color.oklab[2];
        double chroma = std::sqrt(a * a + b * b);
        EXPECT_GT(std::fabs(chroma - 0.03), 1e-9) << photo << " " << color.hex;
        if (chroma < 0.03) continue;
        ++chromatic;
        double degrees = std::fmod(std::atan2(b, a) * 180 / std::numbers::pi + 360, 360);
        double toBoundary = std::fabs(degrees - 30 * std::round(degrees / 30));
        EXPECT_GT(toBoundary, 1e-6) << photo << " " << color.hex << " " << degrees;
      }
    }
  }
  EXPECT_GT(chromatic, 20);
}

TEST(RemapIndices, WritesTableEntriesAsBytes) {
  std::vector<std::uint8_t> map = {0, 2, 2, 1, 3};
  std::vector<std::int32_t> table = {1, -1, 0};
  EXPECT_EQ(remapIndices(map, table), (std::vector<std::uint8_t>{1, 0, 0, 255, 0}));
}

TEST(PaletteLabOf, ConcatenatesColoursInLegendOrder) {
  Scene scene;
  scene.addTrue(0, 0.2, 0, 0).addTrue(1, 0.9, 0, 0).addTrue(2, 0.5, 0.1, 0.05);
  FinalColors result = scene.merge(3);
  std::vector<double> flat = paletteLabOf(result);
  ASSERT_EQ(flat.size(), 9u);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(flat[3 * k + c], result.colors[k].oklab[c]);
  }
  EXPECT_EQ(remapIndices(scene.map, result.finalIndexOf), (std::vector<std::uint8_t>{1, 0, 2}));
}

}  // namespace
}  // namespace mosavel
