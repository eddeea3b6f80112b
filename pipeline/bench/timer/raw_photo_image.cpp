/*
 * Reads a photograph's raw RGBA grid from a directory chosen at start-up, and checks that the file
 * holds exactly 930 × 1240 four-byte pixels.
 */
#include "raw_photo_image.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "bench_fixtures.hpp"

namespace mosavel::bench {
namespace {

constexpr int gridWidth = 930;
constexpr int gridHeight = 1240;

// A function-local static, so the directory defaults to the working directory and every later load
// sees the value last set.
std::string& gridDirectory() {
  static std::string directory = ".";
  return directory;
}

}  // namespace

void setRawGridDirectory(std::string directory) {
  gridDirectory() = std::move(directory);
}

tools::RgbaImage loadPhotoImage(const std::string& name) {
  const std::string path = gridDirectory() + "/" + name + "-930x1240.rgba";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  tools::RgbaImage image{gridWidth, gridHeight,
                         std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};
  // 4 × 930 × 1240 = 4,612,800 bytes; any shorter or longer file is rejected rather than read in
  // part.
  if (image.rgba.size() != std::size_t{4} * gridWidth * gridHeight) {
    throw std::runtime_error(path + " is not a 930 x 1240 RGBA grid");
  }
  return image;
}

}  // namespace mosavel::bench
