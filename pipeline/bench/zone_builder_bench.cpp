// The zone driver on the quantised maps of the sample photographs, with the work each build
// did (label passes, stage-B rounds, fallback iterations, whole-grid analyses) as counters.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "bench_fixtures.hpp"
#include "driver/detail_levels.hpp"
#include "driver/driver.hpp"
#include "zones/zone_builder.hpp"

namespace mosavel::bench {
namespace {

constexpr std::array<const char*, 3> kPhotos = {"coffee", "astronaut", "chelsea"};
constexpr double kPxPerMm = 5;

void BM_BuildZones(benchmark::State& state) {
  const std::string photo = kPhotos[static_cast<std::size_t>(state.range(0))];
  const int detail = static_cast<int>(state.range(1));
  const ColorAnalysis& analysis = photoAnalysis(photo, 12);
  // The input and parameters buildPuzzle passes, with no stage reporter.
  std::vector<double> paletteLab;
  const ZoneInput input = zoneInputOf(analysis, paletteLab);
  const ZoneParams params = zoneParamsOf(getDetailLevel(detail), kPxPerMm, {});

  ZoneStats stats;
  std::int32_t zones = 0;
  for (auto _ : state) {
    stats = ZoneStats{};
    const ZoneBuild build = buildZones(input, params, &stats);
    zones = build.regions.count;
    benchmark::DoNotOptimize(zones);
  }
  state.SetLabel(photo + " detail " + std::to_string(detail));
  state.counters["zones"] = zones;
  state.counters["labelPasses"] = stats.labelPasses;
  state.counters["stageBRounds"] = stats.stageBRounds;
  state.counters["fallbackIterations"] = stats.fallbackIterations;
  state.counters["wholeGridAnalyses"] = stats.wholeGridAnalyses;
}
BENCHMARK(BM_BuildZones)
    ->ArgNames({"photo", "detail"})
    ->ArgsProduct({{0, 1, 2}, {1, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
