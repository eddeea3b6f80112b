// Label maps for the thin-part tests: seeded random maps of a few labels with blobs, strips
// and specks, and banded sample photographs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "photo_grid.hpp"
#include "zones/raster_fixtures.hpp"
#include "zones/regions.hpp"
#include "zones/zone_test_support.hpp"

namespace mosavel::testing {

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
