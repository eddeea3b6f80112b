// Probe cases for the final colours and the label placement, on generated colour maps,
// images and blocky region maps.
#include "probe/labels_probe.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zones/zone_test_support.hpp"
#include "zones/final_colors.hpp"
#include "zones/labels.hpp"

namespace mosavel::probe {

namespace {

// Hashes the index map first, then each colour's number, OKLab, RGB, hex text and pixel count, in
// colour order.
void digestColors(const FinalColors& result, Digest& digest) {
  digest.values(result.finalIndexOf);
  for (const FinalColor& color : result.colors) {
    digest.integer(color.number);
    digest.values(std::span<const double>(color.oklab));
    digest.values(std::span<const int>(color.rgb));
    digest.text(color.hex);
    digest.integer(color.pixels);
  }
}

// A map of `regions` ids painted as random rectangles over id 0.
std::vector<std::int32_t> blockyMap(Random& random, int width, int height, int regions,
                                    int rectangles) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(width) * height, 0);
  for (int r = 0; r < rectangles; ++r) {
    int w = 2 + static_cast<int>(random.below(static_cast<std::uint32_t>(width)));
    int h = 2 + static_cast<int>(random.below(static_cast<std::uint32_t>(height)));
    // A rectangle starts up to 2 pixels before the left or top edge and may run past the far edge;
    // the loops below clip it, so with x0 = -2 and w = 5 only columns 0 to 2 change. Ids run from
    // 0 to regions - 1, and later rectangles cover earlier ones.
    int x0 = static_cast<int>(random.below(static_cast<std::uint32_t>(width))) - 2;
    int y0 = static_cast<int>(random.below(static_cast<std::uint32_t>(height))) - 2;
    auto id = static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(regions)));
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
        labels[static_cast<std::size_t>(y) * width + x] = id;
      }
    }
  }
  return labels;
}

}  // namespace

// Twenty rounds alternate crowded and spread palettes, merge the similar colours and hash the
// result, the remapped map and the palette OKLab.
void probeMergeSimilarColors(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int round = 0; round < 20; ++round) {
    int width = 20 + static_cast<int>(random.below(100));
    int height = 20 + static_cast<int>(random.below(100));
    int paletteSize = 2 + static_cast<int>(random.below(40));
    // Centres in a box that reaches outside the gamut, some of them close together.
    bool crowded = round % 2 == 0;
    double spread = crowded ? 0.08 : 0.6;
    std::vector<double> centres;
    for (int k = 0; k < paletteSize; ++k) {
      // Crowded rounds put L in [0.4, 0.5) and a, b within ±0.04; spread rounds put L in [-0.05,
      // 1.05) and a, b within ±0.3.
      centres.push_back(crowded ? 0.4 + random.unit() * 0.1 : random.unit() * 1.1 - 0.05);
      centres.push_back((random.unit() - 0.5) * spread);
      centres.push_back((random.unit() - 0.5) * spread);
    }
    std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> map(pixels);
    OklabImage image{width, height, std::vector<float>(3 * pixels)};
    for (std::size_t i = 0; i < pixels; ++i) {
      // Each pixel takes a palette index uniformly; it fits the byte map since there are at most
      // 41 colours.
      std::uint32_t index = random.below(static_cast<std::uint32_t>(paletteSize));
      map[i] = static_cast<std::uint8_t>(index);
      for (std::size_t c = 0; c < 3; ++c) {
        double noise = (random.unit() - 0.5) * 0.02;
        double value = centres[3 * index + c] + noise;
        // a and b are stored doubled, the weighted layout imageToOklab produces, so a centre a of
        // 0.1 is stored near 0.2; the noise is within ±0.01 before doubling.
        image.data[3 * i + c] = static_cast<float>(c == 0 ? value : 2 * value);
      }
    }
    FinalColors result = mergeSimilarColors(map, paletteSize, image);
    digestColors(result, digest);
    digest.values(remapIndices(map, result.finalIndexOf));
    digest.values(paletteLabOf(result));
  }
}

// 200 rounds of 1 to 40 colours, each resulting order hashed.
void probeOrderColors(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int round = 0; round < 200; ++round) {
    std::vector<Lab> colors;
    for (int k = 0, n = 1 + static_cast<int>(random.below(40)); k < n; ++k) {
      // Some colours on the axes, where the sector boundaries are exact.
      double a = (random.unit() - 0.5) * 0.3;
      double b = (random.unit() - 0.5) * 0.3;
      if (random.below(8) == 0) a = 0;
      if (random.below(8) == 0) b = 0;
      // L is one of 0, 0.25, 0.5, 0.75 and 1, so lightness ties are common; each of a and b is
      // zeroed with chance 1 in 8.
      colors.push_back({static_cast<double>(random.below(5)) / 4, a, b});
    }
    std::vector<int> order = orderColors(colors);
    digest.values(order);
  }
}

void probePlaceLabels(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int round = 0; round < 30; ++round) {
    int width = 32 + static_cast<int>(random.below(64));
    int height = 32 + static_cast<int>(random.below(64));
    int regions = 2 + static_cast<int>(random.below(12));
    std::vector<std::int32_t> labels =
        blockyMap(random, width, height, regions, 3 + static_cast<int>(random.below(10)));
    std::vector<float> distance = testing::bruteDistanceToBoundary(labels, width, height);
    std::vector<std::int32_t> ids;
    std::vector<std::string> texts;
    // ids can include the id regions, which blockyMap never paints, and each id is dropped with
    // chance 1 in 6; texts holds one entry per id from 0 to regions, so the lookup lambda stays in
    // range.
    for (std::int32_t id = 0; id <= regions; ++id) {
      if (random.below(6) != 0) ids.push_back(id);
      texts.push_back(std::to_string(1 + random.below(30)));
    }
    // Fisher-Yates shuffle, so placeLabels sees the ids in a random order.
    for (std::size_t i = ids.size(); i > 1; --i) {
      std::swap(ids[i - 1], ids[random.below(static_cast<std::uint32_t>(i))]);
    }
    LabelOptions options;
    const double preferred[] = {10, 9, 8.5, 8, 7.5};
    options.preferredPt = preferred[random.below(5)];
    const double pxPerMm[] = {5, 3, 2};
    options.pxPerMm = pxPerMm[random.below(3)];
    options.extraCandidates = static_cast<int>(random.below(9));
    options.nudgePx = static_cast<int>(random.below(4));
    LabelHints hints;
    // About half the ids get a hint pixel from -2 to width × height + 1, so some hints fall just
    // outside the map: with 1024 pixels, below(1028) - 2 gives -2 to 1025.
    for (std::int32_t id = 0; id <= regions; ++id) {
      if (random.below(2) == 0) {
        hints.set(id, static_cast<std::int32_t>(
                          random.below(static_cast<std::uint32_t>(width * height + 4))) -
                          2);
      }
    }
    LabelPlacements placements = placeLabels(
        labels, width, height, distance, ids,
        [&](std::int32_t id) -> const std::string& { return texts[static_cast<std::size_t>(id)]; },
        options, &hints);
    // Placements are hashed in the order forEach visits them, then their count.
    placements.forEach([&](std::int32_t id, const LabelPlacement& placement) {
      digest.integer(id);
      digest.integer(placement.pixel);
      digest.number(placement.fontPt);
    });
    digest.integer(static_cast<std::int64_t>(placements.size()));
  }
}

}  // namespace mosavel::probe
