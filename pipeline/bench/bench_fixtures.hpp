// Page-sized inputs for the benchmarks, made once per process from the sample photographs.
#pragma once

#include <string>

#include "color/color_science.hpp"
#include "photo_grid.hpp"

namespace mosavel::bench {

// The photograph as a 930 × 1240 grid, cached for the process.
const tools::RgbaImage& photoImage(const std::string& name);

inline PixelGrid photoPixelGrid(const std::string& name) {
  const tools::RgbaImage& image = photoImage(name);
  return PixelGrid{image.width, image.height, image.rgba};
}

}  // namespace mosavel::bench
