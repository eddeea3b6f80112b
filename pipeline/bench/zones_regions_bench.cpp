// Region labelling, the distance fields, region-graph construction and small-region merging
// on a page-sized quantised map.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench_fixtures.hpp"
#include "zones/distance_fields.hpp"
#include "zones/regions.hpp"

namespace mosavel::bench {
namespace {

constexpr int paletteColors = 12;
constexpr std::array<std::array<int, 3>, paletteColors> fixedColors = {{
    {20, 16, 14},
    {70, 48, 36},
    {120, 84, 60},
    {170, 130, 96},
    {220, 196, 170},
    {250, 246, 240},
    {96, 96, 100},
    {150, 150, 156},
    {60, 90, 60},
    {140, 60, 40},
    {200, 120, 60},
    {40, 60, 110},
}};

// A stand-in for the quantised colour map of the photo: the nearest of twelve fixed colours
// per pixel, then a 3 × 3 majority (the centre keeps its colour unless another has five).
struct QuantisedMap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
};

const QuantisedMap& quantisedPhoto() {
  static const QuantisedMap map = [] {
    const PixelGrid grid = photoPixelGrid("coffee");
    const int w = grid.width, h = grid.height;
    std::vector<std::uint8_t> nearest(std::size_t(w) * h);
    for (std::size_t i = 0; i < nearest.size(); ++i) {
      int best = 0, bestDistance = 1 << 30;
      for (int c = 0; c < paletteColors; ++c) {
        int distance = 0;
        for (int k = 0; k < 3; ++k) {
          const int d =
              int(grid.data[i * 4 + std::size_t(k)]) - fixedColors[std::size_t(c)][std::size_t(k)];
          distance += d * d;
        }
        if (distance < bestDistance) best = c, bestDistance = distance;
      }
      nearest[i] = static_cast<std::uint8_t>(best);
    }
    QuantisedMap out{w, h, nearest};
    for (int y = 1; y + 1 < h; ++y) {
      for (int x = 1; x + 1 < w; ++x) {
        std::array<int, paletteColors> votes{};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) ++votes[nearest[std::size_t(y + dy) * w + (x + dx)]];
        }
        for (int c = 0; c < paletteColors; ++c) {
          if (votes[std::size_t(c)] >= 5) out.indices[std::size_t(y) * w + x] = std::uint8_t(c);
        }
      }
    }
    return out;
  }();
  return map;
}

const RegionLabels& photoRegions() {
  static const RegionLabels regions = [] {
    const QuantisedMap& map = quantisedPhoto();
    return labelRegions(map.indices, map.width, map.height);
  }();
  return regions;
}

void BM_LabelRegions(benchmark::State& state) {
  const QuantisedMap& map = quantisedPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(labelRegions(map.indices, map.width, map.height));
  state.counters["regions"] = double(photoRegions().count);
}
BENCHMARK(BM_LabelRegions)->Unit(benchmark::kMillisecond);

void BM_RegionAreas(benchmark::State& state) {
  const RegionLabels& regions = photoRegions();
  for (auto _ : state) benchmark::DoNotOptimize(regionAreas(regions));
}
BENCHMARK(BM_RegionAreas)->Unit(benchmark::kMillisecond);

void BM_BoundaryMask(benchmark::State& state) {
  const RegionLabels& r = photoRegions();
  for (auto _ : state) benchmark::DoNotOptimize(boundaryMask(r.labels, r.width, r.height, true));
}
BENCHMARK(BM_BoundaryMask)->Unit(benchmark::kMillisecond);

void BM_SquaredDistanceTransform(benchmark::State& state) {
  const RegionLabels& r = photoRegions();
  const std::vector<std::uint8_t> seeds = boundaryMask(r.labels, r.width, r.height, true);
  for (auto _ : state) benchmark::DoNotOptimize(squaredDistanceTransform(seeds, r.width, r.height));
}
BENCHMARK(BM_SquaredDistanceTransform)->Unit(benchmark::kMillisecond);

void BM_SquaredInnerDistance(benchmark::State& state) {
  const RegionLabels& r = photoRegions();
  for (auto _ : state) benchmark::DoNotOptimize(squaredInnerDistance(r.labels, r.width, r.height));
}
BENCHMARK(BM_SquaredInnerDistance)->Unit(benchmark::kMillisecond);

void BM_DistanceToBoundary(benchmark::State& state) {
  const RegionLabels& r = photoRegions();
  for (auto _ : state) benchmark::DoNotOptimize(distanceToBoundary(r.labels, r.width, r.height));
}
BENCHMARK(BM_DistanceToBoundary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
