// Region maps for contour tests and benchmarks: random small maps, and photo-like maps made by a
// crude fixed-colour quantisation of the sample photographs, labelled into 4-connected regions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "majority_smoothing.hpp"
#include "photo_grid.hpp"
#include "zones/regions.hpp"

namespace mosavel::testing {

struct RegionMap {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> labels;
  int count = 0;
};

// A map drawn as text, one string a row, one character a pixel: '0'-'9' then 'a'-'z' for the
// ids 0 to 35, taken as they are (not relabelled).
inline RegionMap asciiMap(std::initializer_list<std::string_view> rows) {
  RegionMap map;
  map.height = static_cast<int>(rows.size());
  for (std::string_view row : rows) {
    map.width = static_cast<int>(row.size());
    for (char c : row) {
      const std::int32_t id = c <= '9' ? c - '0' : c - 'a' + 10;
      map.labels.push_back(id);
      map.count = std::max(map.count, id + 1);
    }
  }
  return map;
}

// A random map of `values` ids, each pixel drawn independently; ids may repeat in separate
// places, so a region need not be connected.
inline RegionMap randomValueMap(std::mt19937& random, int width, int height, int values) {
  RegionMap map{width, height, std::vector<std::int32_t>(static_cast<std::size_t>(width) * height),
                0};
  for (std::int32_t& id : map.labels) {
    id = static_cast<std::int32_t>(random() % static_cast<unsigned>(values));
    map.count = std::max(map.count, id + 1);
  }
  return map;
}

// A random map of blobs: a value map smoothed by repeated majority of the 3 × 3 window, so
// that borders run for a while and simplification has something to do.
inline std::vector<std::int32_t> randomBlobValues(std::mt19937& random, int width, int height,
                                                  int values, int rounds) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(width) * height);
  for (std::int32_t& id : v)
    id = static_cast<std::int32_t>(random() % static_cast<unsigned>(values));
  smoothByMajority(v, width, height, values, rounds);
  return v;
}

// Maximal 4-connected sets of one value, numbered from 0 in raster order of their first pixel:
// the zones' own labelling, as a region map.
inline RegionMap labelFourConnected(std::span<const std::int32_t> values, int width, int height) {
  RegionLabels regions = labelRegions(values, width, height);
  return RegionMap{width, height, std::move(regions.labels), regions.count};
}

// Eight fixed colours: each RGB channel cut at 128.
inline std::vector<std::int32_t> quantizeEightColors(const tools::RgbaImage& image) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t* p = image.rgba.data() + 4 * i;
    values[i] = (p[0] >= 128 ? 4 : 0) | (p[1] >= 128 ? 2 : 0) | (p[2] >= 128 ? 1 : 0);
  }
  return values;
}

// The most frequent value in the (2 radius + 1)² window around each pixel, clipped to the
// grid; ties go to the smallest value. Values must lie in [0, valueCount).
inline std::vector<std::int32_t> modeFilter(std::span<const std::int32_t> values, int width,
                                            int height, int radius, int valueCount) {
  std::vector<std::int32_t> out(values.size());
  std::vector<int> histogram(static_cast<std::size_t>(valueCount));
  for (int y = 0; y < height; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(height - 1, y + radius);
    std::fill(histogram.begin(), histogram.end(), 0);
    auto addColumn = [&](int x, int delta) {
      for (int yy = y0; yy <= y1; ++yy) {
        histogram[static_cast<std::size_t>(values[static_cast<std::size_t>(yy) * width + x])] +=
            delta;
      }
    };
    for (int x = 0; x <= std::min(width - 1, radius); ++x) addColumn(x, 1);
    for (int x = 0; x < width; ++x) {
      if (x > 0) {
        if (x + radius < width) addColumn(x + radius, 1);
        if (x - radius - 1 >= 0) addColumn(x - radius - 1, -1);
      }
      int best = 0;
      for (int v = 1; v < valueCount; ++v) {
        if (histogram[static_cast<std::size_t>(v)] > histogram[static_cast<std::size_t>(best)])
          best = v;
      }
      out[static_cast<std::size_t>(y) * width + x] = best;
    }
  }
  return out;
}

// The photograph quantised to eight colours and labelled: a fine, noisy zone map.
inline RegionMap finePhotoMap(const tools::RgbaImage& image) {
  return labelFourConnected(quantizeEightColors(image), image.width, image.height);
}

// The same after a 15 × 15 mode filter: much coarser, closer to real zone maps.
inline RegionMap coarsePhotoMap(const tools::RgbaImage& image) {
  return labelFourConnected(modeFilter(quantizeEightColors(image), image.width, image.height, 7, 8),
                            image.width, image.height);
}

}  // namespace mosavel::testing
