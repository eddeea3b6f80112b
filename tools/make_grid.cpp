// mosavel-grid INPUT.png OUTPUT.png WIDTH HEIGHT
// Crops a photograph to the grid's proportions and resamples it: page-sized pixel grids from
// the small sample photographs.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "photo_grid.hpp"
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
    mosavel::tools::writePng(argv[2], mosavel::tools::resampleCover(
                                          mosavel::tools::readPng(argv[1]), width, height));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mosavel-grid: %s\n", error.what());
    return 1;
  }
  return 0;
}
