// mosavel-grid INPUT.png OUTPUT.png|OUTPUT.rgba WIDTH HEIGHT
// Crops a photograph to the grid's proportions and resamples it: page-sized pixel grids from
// the small sample photographs. An .rgba output holds the bare samples, row by row, for
// readers without a PNG decoder (the WebAssembly build of the stage timer).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "photo_grid.hpp"
#include "png_io.hpp"

namespace {

void writeRaw(const std::string& path, const mosavel::tools::RgbaImage& image) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.rgba.data()),
            static_cast<std::streamsize>(image.rgba.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mosavel-grid INPUT.png OUTPUT.png|OUTPUT.rgba WIDTH HEIGHT\n");
    return 2;
  }
  int width = std::atoi(argv[3]);
  int height = std::atoi(argv[4]);
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "mosavel-grid: WIDTH and HEIGHT must be positive\n");
    return 2;
  }
  try {
    const std::string output = argv[2];
    const mosavel::tools::RgbaImage grid =
        mosavel::tools::resampleCover(mosavel::tools::readPng(argv[1]), width, height);
    if (output.ends_with(".rgba")) {
      writeRaw(output, grid);
    } else {
      mosavel::tools::writePng(output, grid);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mosavel-grid: %s\n", error.what());
    return 1;
  }
  return 0;
}
