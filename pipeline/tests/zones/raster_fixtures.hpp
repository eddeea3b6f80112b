// Small rasters for the zone tests: ASCII maps, seeded random value maps with blobs and
// specks, and crops of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mosavel::testing {

struct ValueMap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> values;
};

// One character a pixel; the character's code minus '0' is the value.
inline ValueMap asciiMap(const std::vector<std::string>& rows) {
  ValueMap map;
  map.height = static_cast<int>(rows.size());
  map.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row) map.values.push_back(static_cast<std::uint8_t>(c - '0'));
  }
  return map;
}

// A map of `colors` values: random rectangles painted over noise, then a few single-pixel
// specks, so that it holds large regions, thin strips and regions touching only at corners.
inline ValueMap randomMap(std::mt19937& random, int width, int height, int colors) {
  ValueMap map{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  auto pick = [&](int bound) { return static_cast<int>(random() % std::uint32_t(bound)); };
  for (auto& v : map.values) v = static_cast<std::uint8_t>(pick(colors));
  if (width == 0 || height == 0) return map;
  const int rectangles = 1 + (width * height) / 12;
  for (int r = 0; r < rectangles; ++r) {
    const int x0 = pick(width), y0 = pick(height);
    const int x1 = x0 + 1 + pick(width - x0), y1 = y0 + 1 + pick(height - y0);
    const auto value = static_cast<std::uint8_t>(pick(colors));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) map.values[std::size_t(y) * width + x] = value;
    }
  }
  for (int s = pick(1 + width * height / 8); s > 0; --s) {
    map.values[std::size_t(pick(width * height))] = static_cast<std::uint8_t>(pick(colors));
  }
  return map;
}

// The window [x0, x0 + width) × [y0, y0 + height) of a row-major raster, copied.
template <typename T>
std::vector<T> crop(const std::vector<T>& data, int fullWidth, int x0, int y0, int width,
                    int height) {
  std::vector<T> out;
  out.reserve(std::size_t(width) * height);
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) out.push_back(data[std::size_t(y) * fullWidth + x]);
  }
  return out;
}

}  // namespace mosavel::testing
