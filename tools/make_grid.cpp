// mosavel-grid INPUT.png OUTPUT.png WIDTH HEIGHT
// Crops a photograph to the grid's proportions (centred) and resamples it bilinearly, to make
// page-sized pixel grids for tests and benchmarks from the small sample photographs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "png_io.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mosavel-grid INPUT.png OUTPUT.png WIDTH HEIGHT\n");
    return 2;
  }
  int width = std::atoi(argv[3]);
  int height = std::atoi(argv[4]);
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "mosavel-grid: WIDTH and HEIGHT must be positive\n");
    return 2;
  }
  try {
    mosavel::tools::RgbaImage source = mosavel::tools::readPng(argv[1]);
    // The largest centred window of the grid's proportions.
    double scale = std::min(static_cast<double>(source.width) / width,
                            static_cast<double>(source.height) / height);
    double x0 = (source.width - width * scale) / 2;
    double y0 = (source.height - height * scale) / 2;
    mosavel::tools::RgbaImage grid;
    grid.width = width;
    grid.height = height;
    grid.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    auto sample = [&](int x, int y, int channel) {
      x = std::clamp(x, 0, source.width - 1);
      y = std::clamp(y, 0, source.height - 1);
      return static_cast<double>(
          source.rgba[(static_cast<std::size_t>(y) * source.width + x) * 4 + channel]);
    };
    for (int y = 0; y < height; ++y) {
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
    mosavel::tools::writePng(argv[2], grid);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mosavel-grid: %s\n", error.what());
    return 1;
  }
  return 0;
}
