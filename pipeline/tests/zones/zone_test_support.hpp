// Small fixtures for the zone tests: ASCII label maps, a brute-force distance to the nearest
// boundary pixel, and a stand-in quantisation of a photograph to a few colours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_science.hpp"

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

// One character a pixel: '0'-'9' are regions 0-9, 'a'-'z' regions 10-35.
template <typename Rows>
LabelMap parseRows(const Rows& rows) {
  LabelMap map;
  map.height = static_cast<int>(rows.size());
  for (std::string_view row : rows) {
    map.width = static_cast<int>(row.size());
    for (char c : row) {
      map.labels.push_back(c >= 'a' ? 10 + (c - 'a') : c - '0');
    }
  }
  return map;
}

inline LabelMap parseMap(std::initializer_list<std::string_view> rows) {
  return parseRows(rows);
}
inline LabelMap parseMap(const std::vector<std::string>& rows) {
  return parseRows(rows);
}

// A map of `fill` with the rectangle [x, x + w) × [y, y + h) set to `region`.
inline LabelMap rectangleMap(int width, int height, int x, int y, int w, int h, std::int32_t region,
                             std::int32_t fill = 0) {
  LabelMap map(width, height, fill);
  map.fill(x, y, w, h, region);
  return map;
}

// Euclidean distance from each pixel centre to the nearest boundary pixel (a frame pixel, or
// one with an orthogonal neighbour of another label), by trying every boundary pixel.
inline std::vector<float> bruteDistanceToBoundary(const std::vector<std::int32_t>& labels,
                                                  int width, int height) {
  auto at = [&](int x, int y) { return labels[static_cast<std::size_t>(y) * width + x]; };
  std::vector<std::pair<int, int>> boundary;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1 ||
                    at(x - 1, y) != at(x, y) || at(x + 1, y) != at(x, y) ||
                    at(x, y - 1) != at(x, y) || at(x, y + 1) != at(x, y);
      if (border) boundary.emplace_back(x, y);
    }
  }
  std::vector<float> distance(labels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      long long best = std::numeric_limits<long long>::max();
      for (auto [bx, by] : boundary) {
        long long dx = bx - x;
        long long dy = by - y;
        best = std::min(best, dx * dx + dy * dy);
      }
      distance[static_cast<std::size_t>(y) * width + x] =
          static_cast<float>(std::sqrt(static_cast<double>(best)));
    }
  }
  return distance;
}

// Nearest of `colors` pixels sampled on a regular lattice, in the weighted OKLab of the image:
// a stand-in for the palette stages, good enough to give photographic colour maps.
inline std::vector<std::uint8_t> standInQuantize(const OklabImage& image, int colors) {
  std::vector<float> palette;
  std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  for (int k = 0; k < colors; ++k) {
    std::size_t p = (pixels / static_cast<std::size_t>(colors)) * k + pixels / (2 * colors);
    palette.insert(palette.end(), image.data.begin() + 3 * p, image.data.begin() + 3 * p + 3);
  }
  std::vector<std::uint8_t> map(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < colors; ++k) {
      double d = 0;
      for (int c = 0; c < 3; ++c) {
        double diff = double(image.data[3 * i + c]) - double(palette[3 * k + c]);
        d += diff * diff;
      }
      if (d < best) {
        best = d;
        map[i] = static_cast<std::uint8_t>(k);
      }
    }
  }
  return map;
}

}  // namespace mosavel::testing
