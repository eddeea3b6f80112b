#include <benchmark/benchmark.h>

#include "region_map_fixture.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel::bench {
namespace {

// One whole-grid analysis of a photograph's region map, as the zone driver runs it: every
// buffer allocated afresh.
void BM_AnalyzeSliversPhoto(benchmark::State& state) {
  const RegionLabels& map = photoRegionMap("coffee");
  const double minWidthPx = static_cast<double>(state.range(0));
  int problems = 0;
  for (auto _ : state) {
    const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, minWidthPx);
    problems = countProblemPixels(analysis, map.width);
    benchmark::DoNotOptimize(problems);
  }
  state.counters["regions"] = map.count;
  state.counters["problemPx"] = problems;
}
BENCHMARK(BM_AnalyzeSliversPhoto)->Arg(14)->Arg(30)->Arg(11)->Unit(benchmark::kMillisecond);

// The same with the scratch and the record of an earlier analysis reused, as thin-part
// removal runs its analyses.
void BM_AnalyzeSliversPhotoReused(benchmark::State& state) {
  const RegionLabels& map = photoRegionMap("coffee");
  const double minWidthPx = static_cast<double>(state.range(0));
  ThinScratch scratch;
  PartAnalysis analysis;
  for (auto _ : state) {
    analyzeSlivers(map.labels, map.width, map.height, minWidthPx, scratch, analysis);
    benchmark::DoNotOptimize(analysis.partKind.data());
  }
}
BENCHMARK(BM_AnalyzeSliversPhotoReused)->Arg(14)->Unit(benchmark::kMillisecond);

// The opening alone, from run lengths and from the two distance fields.
void BM_OpenRegionsPhoto(benchmark::State& state) {
  const RegionLabels& map = photoRegionMap("coffee");
  ThinScratch scratch;
  std::vector<std::uint8_t> opened;
  for (auto _ : state) {
    openRegions(map.labels, map.width, map.height, 6.5, scratch, opened);
    benchmark::DoNotOptimize(opened.data());
  }
}
BENCHMARK(BM_OpenRegionsPhoto)->Unit(benchmark::kMillisecond);

void BM_OpenRegionsByDistancePhoto(benchmark::State& state) {
  const RegionLabels& map = photoRegionMap("coffee");
  for (auto _ : state) {
    benchmark::DoNotOptimize(openRegionsByDistance(map.labels, map.width, map.height, 6.5));
  }
}
BENCHMARK(BM_OpenRegionsByDistancePhoto)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
