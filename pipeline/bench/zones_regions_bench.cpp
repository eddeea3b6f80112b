// Region labelling, the distance fields, region-graph construction and small-region merging
// on a page-sized quantised map.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench_fixtures.hpp"
#include "zones/distance_fields.hpp"
#include "zones/region_graph.hpp"
#include "zones/regions.hpp"

namespace mosavel::bench {
namespace {

constexpr int paletteColors = 12;
// This is the fixed palette every map kind quantises to, as 8-bit sRGB triples; fixedPaletteLab
// converts the same table for the region graph.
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

// Stand-ins for the quantised colour map of the photo, the nearest of twelve fixed colours
// per pixel: `filtered` then takes a 3 × 3 majority (the centre keeps its colour unless
// another has five), `raw` does not, and `noisy` first adds a fixed pseudo-random offset to
// every sample, which leaves tens of thousands of small regions, as a textured photo does.
enum MapKind : int { filtered = 0, raw = 1, noisy = 2 };

// Holds one palette index per pixel, row by row, width × height entries.
struct QuantisedMap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
};

// Gives a fixed offset in -24..24 for each sample: the index and channel are mixed by multiply and
// xor-shift rounds and reduced mod 49, so every run sees the same noise without any random state.
// The +1 keeps the first sample's input from being zero, which the mixing would leave at zero.
int noiseAt(std::size_t i, int channel) {
  std::uint64_t z = (i * 3 + std::uint64_t(channel) + 1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return int((z ^ (z >> 31)) % 49) - 24;
}

QuantisedMap makeQuantisedPhoto(MapKind kind) {
  const PixelGrid grid = photoPixelGrid("coffee");
  const int w = grid.width, h = grid.height;
  std::vector<std::uint8_t> nearest(std::size_t(w) * h);
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    // bestDistance starts above any reachable distance, which is at most 3 × 279² with noise. The
    // strict comparison below gives ties to the lower palette index.
    int best = 0, bestDistance = 1 << 30;
    for (int c = 0; c < paletteColors; ++c) {
      int distance = 0;
      for (int k = 0; k < 3; ++k) {
        // Noise can push a sample outside 0..255; it is not clamped, only compared.
        const int sample =
            int(grid.data[i * 4 + std::size_t(k)]) + (kind == noisy ? noiseAt(i, k) : 0);
        const int d = sample - fixedColors[std::size_t(c)][std::size_t(k)];
        distance += d * d;
      }
      if (distance < bestDistance) best = c, bestDistance = distance;
    }
    nearest[i] = static_cast<std::uint8_t>(best);
  }
  // out starts as a copy of nearest. The filter reads the unfiltered nearest and writes into out,
  // so one pixel's change never feeds into its neighbours' votes.
  QuantisedMap out{w, h, nearest};
  if (kind != filtered) return out;
  // The edge rows and columns keep their nearest colour, since they have no full 3 × 3 window.
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      std::array<int, paletteColors> votes{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) ++votes[nearest[std::size_t(y + dy) * w + (x + dx)]];
      }
      for (int c = 0; c < paletteColors; ++c) {
        // Of nine votes only one colour can reach five, so at most one write happens. For example,
        // four votes for colour 2 and five for colour 7 make the centre 7.
        if (votes[std::size_t(c)] >= 5) out.indices[std::size_t(y) * w + x] = std::uint8_t(c);
      }
    }
  }
  return out;
}

// All three kinds are built on the first call, even if only one is asked for, and kept for the
// process.
const QuantisedMap& quantisedPhoto(MapKind kind = filtered) {
  static const std::array<QuantisedMap, 3> maps = {
      makeQuantisedPhoto(filtered), makeQuantisedPhoto(raw), makeQuantisedPhoto(noisy)};
  return maps[std::size_t(kind)];
}

// This labelling of the filtered map is computed once and shared by the area, boundary and
// distance benchmarks.
const RegionLabels& photoRegions() {
  static const RegionLabels regions = [] {
    const QuantisedMap& map = quantisedPhoto();
    return labelRegions(map.indices, map.width, map.height);
  }();
  return regions;
}

void BM_LabelRegions(benchmark::State& state) {
  const QuantisedMap& map = quantisedPhoto(MapKind(state.range(0)));
  std::int32_t count = 0;
  for (auto _ : state) {
    // The labelling is allocated afresh in each iteration, so the allocation is part of the time.
    const RegionLabels regions = labelRegions(map.indices, map.width, map.height);
    count = regions.count;
  }
  state.counters["regions"] = double(count);
}
BENCHMARK(BM_LabelRegions)->Arg(filtered)->Arg(raw)->Arg(noisy)->Unit(benchmark::kMillisecond);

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
  // The seeds are built once, outside the loop, so only the transform is timed.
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

// Converts each fixed colour to OKLab, one after another in table order, so palette index c finds
// its values in the c-th group.
std::vector<double> fixedPaletteLab() {
  std::vector<double> lab;
  for (const auto& rgb : fixedColors) {
    const Lab c = srgb8ToOklab(rgb[0], rgb[1], rgb[2]);
    lab.insert(lab.end(), c.begin(), c.end());
  }
  return lab;
}

// The argument is the MapKind.
void BM_BuildRegionGraph(benchmark::State& state) {
  const QuantisedMap& map = quantisedPhoto(MapKind(state.range(0)));
  // The map is labelled outside the loop, so only graph construction is timed.
  const RegionLabels regions = labelRegions(map.indices, map.width, map.height);
  const std::vector<double> palette = fixedPaletteLab();
  for (auto _ : state) benchmark::DoNotOptimize(buildRegionGraph(regions, map.indices, palette));
  state.counters["regions"] = double(regions.count);
}
BENCHMARK(BM_BuildRegionGraph)->Arg(filtered)->Arg(raw)->Arg(noisy)->Unit(benchmark::kMillisecond);

// Stage A at 250 px², the minimum area of detail level 4.
void BM_MergeSmallRegions(benchmark::State& state) {
  const QuantisedMap& map = quantisedPhoto(MapKind(state.range(0)));
  const RegionLabels regions = labelRegions(map.indices, map.width, map.height);
  const RegionGraph built = buildRegionGraph(regions, map.indices, fixedPaletteLab());
  std::size_t left = 0;
  for (auto _ : state) {
    // Copying the built graph is kept out of the timing, because mergeSmallRegions changes the
    // graph in place and each iteration must start from the original.
    state.PauseTiming();
    RegionGraph graph = built;
    state.ResumeTiming();
    // The arguments are the 250 px² minimum area, then 1 and 0.1 in the positions where the stage
    // timer passes beta and deltaEScale.
    mergeSmallRegions(graph, 250, 1, 0.1);
    // left counts the regions still alive after the last iteration's merge.
    left = graph.aliveIds().size();
  }
  state.counters["regions"] = double(regions.count);
  state.counters["left"] = double(left);
}
BENCHMARK(BM_MergeSmallRegions)->Arg(filtered)->Arg(raw)->Arg(noisy)->Unit(benchmark::kMillisecond);

// Stage A as the zone driver runs it: label the colour map, build the graph, merge.
void BM_LabelBuildAndMergeSmallRegions(benchmark::State& state) {
  const QuantisedMap& map = quantisedPhoto(MapKind(state.range(0)));
  const std::vector<double> palette = fixedPaletteLab();
  // Nothing is paused, so labelling, graph construction, merging and the final resolve are all
  // timed.
  for (auto _ : state) {
    const RegionLabels regions = labelRegions(map.indices, map.width, map.height);
    RegionGraph graph = buildRegionGraph(regions, map.indices, palette);
    mergeSmallRegions(graph, 250, 1, 0.1);
    benchmark::DoNotOptimize(graph.resolve(regions.labels));
  }
}
BENCHMARK(BM_LabelBuildAndMergeSmallRegions)
    ->Arg(filtered)
    ->Arg(raw)
    ->Arg(noisy)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
