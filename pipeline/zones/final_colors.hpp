// The final colours of a puzzle: merged, ordered for the legend and numbered from 1.
// Each colour is the mean of the source image's own pixels, not a palette centre.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "color/color_science.hpp"

namespace mosavel {

inline constexpr double defaultMergeThreshold = 0.02;

struct FinalColor {
  int number = 0;
  Lab oklab{};
  Rgb8 rgb{};
  std::string hex;
  std::int32_t pixels = 0;
};

struct FinalColors {
  // In legend order: the colour at position i has number i + 1.
  std::vector<FinalColor> colors;
  // Per palette index, the legend position of the colour that took it, or -1 when unused.
  std::vector<std::int32_t> finalIndexOf;
};

// Working record of the merge: sums in unweighted OKLab over the members' pixels.
struct ColorCluster {
  std::vector<int> members;  // ascending
  Lab sum{};
  std::int64_t count = 0;
};

// Indices at or above `paletteSize` count for no colour. Throws a range error when the
// image and the map differ in size.
FinalColors mergeSimilarColors(std::span<const std::uint8_t> colorMap, int paletteSize,
                               const OklabImage& originalLab,
                               double chromaWeight = defaultChromaWeight,
                               double threshold = defaultMergeThreshold);

Lab clusterMean(const ColorCluster& cluster);
double oklabDistance(const Lab& a, const Lab& b);

// Positions in legend order: neutrals lightest first, then twelve hue sectors of 30 degrees
// from the positive a axis, lightest first within a sector.
std::vector<int> orderColors(std::span<const Lab> colors);

// table[index] per pixel, stored as an unsigned byte (-1 becomes 255; an index beyond the
// table gives 0).
std::vector<std::uint8_t> remapIndices(std::span<const std::uint8_t> indices,
                                       std::span<const std::int32_t> table);

// L, a, b of each colour in legend order.
std::vector<double> paletteLabOf(const FinalColors& finalColors);

}  // namespace mosavel
