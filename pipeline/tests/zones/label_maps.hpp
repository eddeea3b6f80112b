// Label maps for the thin-part tests: painted rectangles, ASCII maps, and seeded random maps
// of a few labels with blobs, strips and specks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "photo_grid.hpp"
#include "zones/raster_fixtures.hpp"
#include "zones/regions.hpp"

namespace mosavel::testing {

struct LabelMap {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> labels;

  LabelMap() = default;
  LabelMap(int w, int h, std::int32_t fill)
      : width(w), height(h), labels(std::size_t(w) * std::size_t(h), fill) {}

  std::int32_t& at(int x, int y) { return labels[std::size_t(y) * std::size_t(width) + x]; }
  std::int32_t at(int x, int y) const { return labels[std::size_t(y) * std::size_t(width) + x]; }
  int index(int x, int y) const { return y * width + x; }

  // Paints [x0, x0 + w) × [y0, y0 + h), clipped to the map.
  void fill(int x0, int y0, int w, int h, std::int32_t label) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = label;
      }
    }
  }
};

// One character a pixel, '0' to '9' and then 'a', 'b', ... for the labels 10, 11, ...
inline LabelMap asciiLabels(const std::vector<std::string>& rows) {
  LabelMap map;
  map.height = static_cast<int>(rows.size());
  map.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& row : rows) {
    for (char c : row) map.labels.push_back(c >= 'a' ? c - 'a' + 10 : c - '0');
  }
  return map;
}

inline LabelMap randomLabels(std::mt19937& random, int width, int height, int count) {
  const ValueMap values = randomMap(random, width, height, count);
  LabelMap map(width, height, 0);
  for (std::size_t i = 0; i < values.values.size(); ++i) map.labels[i] = values.values[i];
  return map;
}

// The region ids of a sample photograph cut into a few bands of brightness, at a reduced
// size: a map with the long ragged borders, specks and strips of a real one.
inline LabelMap photoLabels(const std::string& name, int width, int height, int bands = 6) {
  const tools::RgbaImage image = tools::photoGrid(name, width, height);
  std::vector<std::int32_t> values(std::size_t(width) * std::size_t(height));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int sum = image.rgba[4 * i] + 2 * image.rgba[4 * i + 1] + image.rgba[4 * i + 2];
    values[i] = sum * bands / (4 * 256);
  }
  const RegionLabels regions = labelRegions(values, width, height);
  LabelMap map(width, height, 0);
  map.labels = regions.labels;
  return map;
}

}  // namespace mosavel::testing
