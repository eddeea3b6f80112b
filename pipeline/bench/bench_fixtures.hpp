// Page-sized inputs for the benchmarks, made once per process from the sample photographs.
#pragma once

#include <string>

#include "color/color_science.hpp"
#include "driver/driver.hpp"
#include "photo_grid.hpp"

namespace mosavel::bench {

// The photograph as a 930 × 1240 grid, cached for the process.
const tools::RgbaImage& photoImage(const std::string& name);

// Makes the grid that photoImage caches. The benchmark binary resamples the sample photograph
// (photo_image_source.cpp); the stage timer reads a raw grid file, so that its WebAssembly
// build needs no PNG decoder.
tools::RgbaImage loadPhotoImage(const std::string& name);

inline PixelGrid photoPixelGrid(const std::string& name) {
  const tools::RgbaImage& image = photoImage(name);
  return PixelGrid{image.width, image.height, image.rgba};
}

// The photograph's colour analysis (analyzeColors with one majority pass), cached for the
// process: later stages' benchmarks start from its real quantised map.
const ColorAnalysis& photoAnalysis(const std::string& name, int maxColors = 12);

}  // namespace mosavel::bench
