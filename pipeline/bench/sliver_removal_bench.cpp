#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "region_map_fixture.hpp"
#include "zones/sliver_removal.hpp"

namespace mosavel::bench {
namespace {

constexpr int kWidth = 930;
constexpr int kHeight = 1240;

// Diagonal staircase wires one pixel thin, each of its own label, from the top edge down
// across the grid, over two large regions; `step` pixels between wires.
std::vector<std::int32_t> wiresOverRegions(int step) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::int32_t& label = labels[static_cast<std::size_t>(y) * kWidth + x];
      label = x < kWidth / 2 ? 0 : 1;
      const int diagonal = x - y + kHeight;
      if (diagonal % step == 0 || diagonal % step == 1) label = 2 + diagonal / step;
    }
  }
  return labels;
}

// Nothing but wires: no label has an opened pixel, so regrowing moves nothing and every
// part goes to the settle passes, each crop spanning most of the grid.
std::vector<std::int32_t> wiresOnly() {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      labels[static_cast<std::size_t>(y) * kWidth + x] = (x - y + kHeight) / 2;
    }
  }
  return labels;
}

void BM_RemoveSliversPhoto(benchmark::State& state) {
  const RegionMapFixture& map = photoRegionMap("coffee");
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
