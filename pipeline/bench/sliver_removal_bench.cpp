/*
 * Times removeSlivers at a width of 14 pixels on three label maps: the cached region map of a
 * photograph and the fixture's two synthetic wire grids. Each map is built once outside the timing
 * loop, so only removal is measured. The wires-only case runs a single iteration.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "region_map_fixture.hpp"
#include "zones/sliver_removal.hpp"

namespace mosavel::bench {
namespace {

// The wire maps are built on the fixture's fixed grid, so their dimensions come from it rather
// than from the labels.
constexpr int kWidth = wireMapWidth;
constexpr int kHeight = wireMapHeight;

void BM_RemoveSliversPhoto(benchmark::State& state) {
  const RegionLabels& map = photoRegionMap("coffee");
  for (auto _ : state) {
    benchmark::DoNotOptimize(removeSlivers(map.labels, map.width, map.height, 14));
  }
  state.counters["regions"] = map.count;
}
BENCHMARK(BM_RemoveSliversPhoto)->Unit(benchmark::kMillisecond);

void BM_RemoveSliversWiresOverRegions(benchmark::State& state) {
  const std::vector<std::int32_t> labels = wiresOverRegions(40);
  for (auto _ : state) benchmark::DoNotOptimize(removeSlivers(labels, kWidth, kHeight, 14));
}
BENCHMARK(BM_RemoveSliversWiresOverRegions)->Unit(benchmark::kMillisecond);

void BM_RemoveSliversWiresOnly(benchmark::State& state) {
  const std::vector<std::int32_t> labels = wiresOnly();
  for (auto _ : state) benchmark::DoNotOptimize(removeSlivers(labels, kWidth, kHeight, 14));
}
BENCHMARK(BM_RemoveSliversWiresOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace mosavel::bench
