// Quantisation of the smoothed image to the palette: nearest centre per pixel, a 3 × 3
// majority filter against isolated pixels and one-pixel slivers, then a palette compacted to
// the colours that still occur. Its map is where zone building starts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/color_science.hpp"
#include "color/palette.hpp"

namespace mosavel {

struct QuantizedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // palette index a pixel, row-major
  Palette palette;                    // only the colours that occur, in their former order
  std::vector<std::uint32_t> counts;  // pixels of each palette colour
};

// The compacted palette and its counts. `unchanged` is true when every colour was in use: then
// `palette` is the given record itself, moved through untouched (no copy, no rebuild), and the
// map was left as it was.
struct CompactedPalette {
  Palette palette;
  std::vector<std::uint32_t> counts;
  bool unchanged = false;
};

inline constexpr const char* paletteSizeMessage = "The palette must have from 1 to 256 entries.";

std::vector<std::uint8_t> quantizeToPalette(const OklabImage& image,
                                            std::span<const double> centers);

std::vector<std::uint8_t> majorityFilter(std::span<const std::uint8_t> indices, int width,
                                         int height);

CompactedPalette compactPalette(std::span<std::uint8_t> indices, Palette palette);

QuantizedImage quantizeImage(const OklabImage& smoothed, Palette palette, int majorityPasses = 1);

}  // namespace mosavel
