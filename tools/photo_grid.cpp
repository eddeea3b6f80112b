/*
 * Resamples an RGBA image to a given grid size. It crops the largest centred window that has the
 * grid's proportions and fills each grid cell by bilinear interpolation at the cell's centre.
 * photoGrid does the same for a named PNG read from the build's photo directory.
 */
#include "photo_grid.hpp"

#include <algorithm>
#include <cmath>

namespace mosavel::tools {

RgbaImage resampleCover(const RgbaImage& source, int width, int height) {
  // The largest centred window of the grid's proportions.
  double scale = std::min(static_cast<double>(source.width) / width,
                          static_cast<double>(source.height) / height);
  // For example, cropping a 400×300 source to a 100×100 grid gives scale = min(4, 3) = 3, x0 =
  // (400 − 300) / 2 = 50 and y0 = 0.
  double x0 = (source.width - width * scale) / 2;
  double y0 = (source.height - height * scale) / 2;
  RgbaImage grid;
  grid.width = width;
  grid.height = height;
  grid.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  auto sample = [&](int x, int y, int channel) {
    // Clamping repeats the edge pixels wherever ix + 1 or iy + 1 falls outside the source, or
    // where a coordinate is negative when upscaling.
    x = std::clamp(x, 0, source.width - 1);
    y = std::clamp(y, 0, source.height - 1);
    return static_cast<double>(
        source.rgba[(static_cast<std::size_t>(y) * source.width + x) * 4 + channel]);
  };
  for (int y = 0; y < height; ++y) {
    // Maps the cell's centre into source pixel-centre coordinates. For example, y = 0 at scale 3
    // gives sy = 0 + 1.5 − 0.5 = 1.0, which is exactly row 1.
    double sy = y0 + (y + 0.5) * scale - 0.5;
    int iy = static_cast<int>(std::floor(sy));
    double fy = sy - iy;
    for (int x = 0; x < width; ++x) {
      double sx = x0 + (x + 0.5) * scale - 0.5;
      int ix = static_cast<int>(std::floor(sx));
      double fx = sx - ix;
      for (int c = 0; c < 4; ++c) {
        double top = sample(ix, iy, c) * (1 - fx) + sample(ix + 1, iy, c) * fx;
        double bottom = sample(ix, iy + 1, c) * (1 - fx) + sample(ix + 1, iy + 1, c) * fx;
        double value = top * (1 - fy) + bottom * fy;
        grid.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
      }
    }
  }
  return grid;
}

RgbaImage photoGrid(const std::string& name, int width, int height) {
  return resampleCover(readPng(std::string(MOSAVEL_PHOTO_DIR) + "/" + name + ".png"), width,
                       height);
}

}  // namespace mosavel::tools
