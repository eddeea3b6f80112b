// Final colours and label placement on page-sized inputs: the photograph's colour map, and a
// blocky region map of a few hundred irregular regions with its exact distance field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bench_fixtures.hpp"
#include "color/color_science.hpp"
#include "tests/zones/zone_test_support.hpp"
#include "zones/final_colors.hpp"
#include "zones/labels.hpp"

namespace mosavel::bench {
namespace {

struct RegionScene {
  int width = 930;
  int height = 1240;
  std::vector<std::uint8_t> colorMap;
  std::vector<std::int32_t> labels;
  std::vector<float> distance;
  std::vector<std::int32_t> ids;
  std::vector<std::string> texts;
};

// 1-D squared distance transform (lower envelope of parabolas).
void envelope(const std::vector<double>& f, std::vector<double>& d, int n, std::vector<int>& v,
              std::vector<double>& z) {
  int k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (int q = 1; q < n; ++q) {
    double s;
    for (;;) {
      int p = v[k];
      s = ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * q - 2.0 * p);
      if (s > z[k]) break;
      --k;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    double dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

// Cells of 40 pixels in 6 colours, split into 4-connected regions numbered in raster order.
const RegionScene& regionScene() {
  static const RegionScene scene = [] {
    RegionScene s;
    int w = s.width, h = s.height;
    const int cell = 40;
    std::uint64_t state = 12345;
    auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::uint32_t>(state >> 33);
    };
    int cellsX = (w + cell - 1) / cell;
    int cellsY = (h + cell - 1) / cell;
    std::vector<int> colorOfCell(static_cast<std::size_t>(cellsX) * cellsY);
    for (int& c : colorOfCell) c = static_cast<int>(next() % 6);
    std::vector<int> color(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) color[y * w + x] = colorOfCell[(y / cell) * cellsX + x / cell];
    }
    s.colorMap.assign(color.begin(), color.end());
    s.labels.assign(color.size(), -1);
    std::vector<int> stack;
    std::int32_t count = 0;
    for (int start = 0; start < w * h; ++start) {
      if (s.labels[start] >= 0) continue;
      s.labels[start] = count;
      stack.push_back(start);
      while (!stack.empty()) {
        int p = stack.back();
        stack.pop_back();
        int x = p % w, y = p / w;
        const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : neighbours) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
          int q = n[1] * w + n[0];
          if (s.labels[q] < 0 && color[q] == color[p]) {
            s.labels[q] = count;
            stack.push_back(q);
          }
        }
      }
      s.ids.push_back(count);
      s.texts.push_back(std::to_string(1 + color[start] * 3 + static_cast<int>(count % 3)));
      ++count;
    }
    // Exact Euclidean distance to the nearest border or frame pixel.
    std::vector<double> squared(color.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int p = y * w + x;
        auto differs = [&](int q) { return s.labels[q] != s.labels[p]; };
        bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1 || differs(p - 1) ||
                      differs(p + 1) || differs(p - w) || differs(p + w);
        squared[p] = border ? 0 : 1e20;
      }
    }
    int longest = std::max(w, h);
    std::vector<double> f(longest), d(longest), z(longest + 1);
    std::vector<int> v(longest);
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) f[y] = squared[y * w + x];
      envelope(f, d, h, v, z);
      for (int y = 0; y < h; ++y) squared[y * w + x] = d[y];
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) f[x] = squared[y * w + x];
      envelope(f, d, w, v, z);
      for (int x = 0; x < w; ++x) squared[y * w + x] = d[x];
    }
    s.distance.resize(color.size());
    for (std::size_t i = 0; i < squared.size(); ++i) {
      s.distance[i] = static_cast<float>(std::sqrt(squared[i]));
    }
    return s;
  }();
  return scene;
}

void BM_MergeSimilarColors(benchmark::State& state) {
  OklabImage image = imageToOklab(photoPixelGrid("coffee"));
  std::vector<std::uint8_t> map = testing::standInQuantize(image, 12);
  for (auto _ : state) benchmark::DoNotOptimize(mergeSimilarColors(map, 12, image));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.size()));
}
BENCHMARK(BM_MergeSimilarColors)->Unit(benchmark::kMillisecond);

// The colour map of finished zones, as the zone driver merges it: long runs of one index.
void BM_MergeSimilarColorsOfZones(benchmark::State& state) {
  OklabImage image = imageToOklab(photoPixelGrid("coffee"));
  const std::vector<std::uint8_t>& map = regionScene().colorMap;
  for (auto _ : state) benchmark::DoNotOptimize(mergeSimilarColors(map, 6, image));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.size()));
}

LabelPlacements placeScene(const RegionScene& s, const LabelHints* hints) {
  LabelOptions options;
  options.preferredPt = 8;
  return placeLabels(
      s.labels, s.width, s.height, s.distance, s.ids,
      [&](std::int32_t id) -> const std::string& { return s.texts[static_cast<std::size_t>(id)]; },
      options, hints);
}

void BM_PlaceLabels(benchmark::State& state) {
  const RegionScene& s = regionScene();
  std::size_t placed = 0;
  for (auto _ : state) placed = placeScene(s, nullptr).size();
  state.counters["regions"] = static_cast<double>(s.ids.size());
  state.counters["placed"] = static_cast<double>(placed);
}
BENCHMARK(BM_PlaceLabels)->Unit(benchmark::kMillisecond);

// As the zone driver calls it from its second round on: every placed region has a hint.
void BM_PlaceLabelsHinted(benchmark::State& state) {
  const RegionScene& s = regionScene();
  LabelHints hints;
  placeScene(s, nullptr).forEach([&](std::int32_t id, const LabelPlacement& p) {
    hints.set(id, p.pixel);
  });
  for (auto _ : state) benchmark::DoNotOptimize(placeScene(s, &hints));
}
BENCHMARK(BM_PlaceLabelsHinted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSimilarColorsOfZones)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
