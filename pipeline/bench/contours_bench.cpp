// Contour tracing on page-sized zone maps: a fine map (the photograph cut to eight fixed
// colours) and a coarse one (the same after a 15 x 15 mode filter), stage by stage and whole.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench_fixtures.hpp"
#include "contours/contour_driver.hpp"
#include "contours/guard.hpp"
#include "contours/simplify.hpp"
#include "contours/trace.hpp"
#include "tests/support/region_maps.hpp"

namespace mosavel::bench {
namespace {

// Keyed by the coarse flag, so across all benchmarks the fine map and the coarse map are each
// built at most once per process.
const testing::RegionMap& zoneMap(bool coarse) {
  static std::map<bool, testing::RegionMap> cache;
  auto it = cache.find(coarse);
  if (it == cache.end()) {
    const tools::RgbaImage& image = photoImage("coffee");
    it =
        cache
            .emplace(coarse, coarse ? testing::coarsePhotoMap(image) : testing::finePhotoMap(image))
            .first;
  }
  return it->second;
}

// Chains with a negative left or right side keep their raw points. Every other chain is simplified
// with the fixed arguments 0.7, 2 and 0.25. The result is the shared level-0 input of the guard
// and fidelity benchmarks.
std::vector<std::vector<double>> levelZeroPolylines(const BoundaryGraph& graph) {
  // One polyline per chain, indexed by chain number, so that indices line up with
  // graph.chainClosed and the other chain arrays.
  std::vector<std::vector<double>> polylines(static_cast<std::size_t>(graph.chainCount));
  for (int c = 0; c < graph.chainCount; ++c) {
    std::span<const double> raw = chainPoints(graph, c);
    if (graph.chainLeft[c] < 0 || graph.chainRight[c] < 0) {
      polylines[static_cast<std::size_t>(c)].assign(raw.begin(), raw.end());
    } else {
      polylines[static_cast<std::size_t>(c)] =
          simplifyPolyline(raw, graph.chainClosed[c] != 0, 0.7, 2, 0.25);
    }
  }
  return polylines;
}

// Reports the map's region count as a counter, so that fine and coarse results can be compared.
void describe(benchmark::State& state, const testing::RegionMap& map) {
  state.counters["regions"] = map.count;
}

void BM_TraceBoundaries(benchmark::State& state) {
  // state.range(0) is the Arg value: 0 selects the fine map and 1 the coarse one.
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  for (auto _ : state) {
    BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
    // Passing the data pointer keeps the traced graph from being optimised away without copying
    // it.
    benchmark::DoNotOptimize(graph.ringUses.data());
  }
  describe(state, map);
}
BENCHMARK(BM_TraceBoundaries)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

void BM_SimplifyChains(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  // Tracing runs once outside the loop, so only the simplification of chains is timed.
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  for (auto _ : state) benchmark::DoNotOptimize(levelZeroPolylines(graph));
  describe(state, map);
  state.counters["chains"] = graph.chainCount;
}
BENCHMARK(BM_SimplifyChains)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

// One full guard pass over the level-0 polylines: hash, crossings of every chain, node order.
void BM_GuardPass(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  const std::vector<std::vector<double>> polylines = levelZeroPolylines(graph);
  // levels stay all zero to match the level-0 polylines. marks is passed to both checks and is
  // cleared before each pass, so every iteration starts from the same state.
  std::vector<std::uint8_t> levels(polylines.size(), 0), marks(polylines.size(), 0);
  int conflicts = 0;
  for (auto _ : state) {
    std::fill(marks.begin(), marks.end(), 0);
    // The hash is rebuilt inside the loop so that its cost counts toward a full pass.
    // BM_BuildSegmentHash times this step alone with the same arguments.
    SegmentHash hash = buildSegmentHash(polylines, graph.width, graph.height, 8);
    // conflicts keeps the last iteration's sum of crossings and node-order conflicts, which is
    // reported after the loop.
    conflicts = findCrossings(hash, graph.chainClosed, {}, marks) +
                checkNodeOrder(graph, polylines, levels, 2, marks);
  }
  describe(state, map);
  state.counters["conflicts"] = conflicts;
}
BENCHMARK(BM_GuardPass)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

void BM_BuildSegmentHash(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  const std::vector<std::vector<double>> polylines = levelZeroPolylines(graph);
  for (auto _ : state) {
    SegmentHash hash = buildSegmentHash(polylines, graph.width, graph.height, 8);
    benchmark::DoNotOptimize(hash.cellSegments.data());
  }
}
BENCHMARK(BM_BuildSegmentHash)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

// The fidelity check's set-up: areas and the IoU of every zone on a working set.
void BM_FidelityAllRegions(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  const std::vector<std::vector<double>> polylines = levelZeroPolylines(graph);
  ContourPointBuffers buffers;
  // The scanline buffer and point buffers are made once and reused by every iteration.
  ScanlineBuffer buffer = createScanlineBuffer(graph.height);
  for (auto _ : state) {
    // Areas are counted inside the loop because they belong to the set-up being timed.
    const std::vector<double> area = countLabels(graph.labels, graph.regionCount);
    const ContourSetView set = buildContourSet(graph, polylines, buffers);
    double sum = 0;
    for (int r = 0; r < graph.regionCount; ++r) {
      // The IoUs are summed only to give DoNotOptimize one value that depends on every region.
      sum += regionIoU(set, graph.labels, r, area[static_cast<std::size_t>(r)], buffer);
    }
    benchmark::DoNotOptimize(sum);
  }
  describe(state, map);
}
BENCHMARK(BM_FidelityAllRegions)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

// Simplification, guard and fidelity passes on a traced graph.
void BM_SimplifyContours(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  ContourStats stats;
  for (auto _ : state) {
    // stats is cleared each iteration, so the counters below report one run rather than a total
    // over all iterations.
    stats = {};
    ContourSet set = simplifyContours(graph, {}, &stats);
    benchmark::DoNotOptimize(set.points.data());
  }
  describe(state, map);
  state.counters["guardPasses"] = stats.guardPasses;
  state.counters["fidelityPasses"] = stats.fidelityPasses;
  state.counters["iouRecomputed"] = stats.iouRecomputations;
}
BENCHMARK(BM_SimplifyContours)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

// The same with the fidelity check switched off (no zone is ever below a least IoU of 0): the
// difference to the above is the cost of the fidelity passes.
void BM_SimplifyContoursWithoutFidelity(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  SimplifyOptions options;
  options.minIoU = 0;
  for (auto _ : state) {
    ContourSet set = simplifyContours(graph, options);
    benchmark::DoNotOptimize(set.points.data());
  }
  describe(state, map);
}
BENCHMARK(BM_SimplifyContoursWithoutFidelity)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("coarse")
    ->Unit(benchmark::kMillisecond);

void BM_TraceContours(benchmark::State& state) {
  const testing::RegionMap& map = zoneMap(state.range(0) != 0);
  for (auto _ : state) {
    // Times tracing and simplification together, starting from the raw label map.
    ContourResult result = traceContours(map.labels, map.width, map.height);
    benchmark::DoNotOptimize(result.contours.points.data());
  }
  describe(state, map);
}
BENCHMARK(BM_TraceContours)->Arg(0)->Arg(1)->ArgName("coarse")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
