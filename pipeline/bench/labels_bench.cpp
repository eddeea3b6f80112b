// Final colours and label placement on page-sized inputs: the photograph's colour map, and a
// blocky region map of a few hundred irregular regions with its exact distance field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench_fixtures.hpp"
#include "color/color_science.hpp"
#include "tests/zones/zone_test_support.hpp"
#include "zones/distance_fields.hpp"
#include "zones/final_colors.hpp"
#include "zones/labels.hpp"
#include "zones/regions.hpp"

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
    s.colorMap.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        s.colorMap[static_cast<std::size_t>(y) * w + x] =
            static_cast<std::uint8_t>(colorOfCell[(y / cell) * cellsX + x / cell]);
      }
    }
    RegionLabels regions = labelRegions(s.colorMap, w, h);
    const std::vector<std::int32_t> colorOfRegion = regionValues(regions, s.colorMap);
    for (std::int32_t id = 0; id < regions.count; ++id) {
      s.ids.push_back(id);
      s.texts.push_back(std::to_string(1 + colorOfRegion[static_cast<std::size_t>(id)] * 3 +
                                       static_cast<int>(id % 3)));
    }
    s.labels = std::move(regions.labels);
    s.distance = distanceToBoundary(s.labels, w, h);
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
