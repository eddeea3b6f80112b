// Probe cases for region labelling, the distance fields and the small-region merge, on
// generated maps with large regions, strips and single-pixel specks.
#include "probe/zones_probe.hpp"

#include <cstdint>
#include <vector>

#include "zones/distance_fields.hpp"
#include "zones/region_graph.hpp"
#include "zones/regions.hpp"

namespace mosavel::probe {

namespace {

// A row-major map of byte values.
struct Map {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> values;
};

// Rectangles of `colors` values painted over noise, then specks.
Map randomMap(Random& random, int width, int height, int colors) {
  // Noise over the whole map, then rectangles, then specks, all drawn through pick.
  Map map{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
  auto pick = [&](int bound) { return static_cast<int>(random.below(std::uint32_t(bound))); };
  for (auto& v : map.values) v = static_cast<std::uint8_t>(pick(colors));
  // One rectangle per 40 pixels plus one: an 80 × 80 map gets 161.
  const int rectangles = 1 + width * height / 40;
  for (int r = 0; r < rectangles; ++r) {
    const int x0 = pick(width), y0 = pick(height);
    // x1 runs from x0 + 1 to width, so each rectangle lies inside the map and covers at least one
    // pixel.
    const int x1 = x0 + 1 + pick(width - x0), y1 = y0 + 1 + pick(height - y0);
    const auto value = static_cast<std::uint8_t>(pick(colors));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x)
        map.values[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
    }
  }
  // From 0 to area / 10 specks; they may land on the same pixel.
  for (int s = pick(1 + width * height / 10); s > 0; --s) {
    map.values[std::size_t(pick(width * height))] = static_cast<std::uint8_t>(pick(colors));
  }
  return map;
}

Map randomSizedMap(Random& random, int maxSide, int maxColors) {
  // Sides from 1 to maxSide, so single-row and single-column maps occur; colours from 2 to
  // maxColors, as maxColors 6 gives below(5) + 2.
  const int width = 1 + static_cast<int>(random.below(std::uint32_t(maxSide)));
  const int height = 1 + static_cast<int>(random.below(std::uint32_t(maxSide)));
  const int colors = 2 + static_cast<int>(random.below(std::uint32_t(maxColors - 1)));
  return randomMap(random, width, height, colors);
}

void digestRegions(const RegionLabels& regions, Digest& digest) {
  digest.integer(regions.count);
  digest.values(regions.labels);
}

}  // namespace

// Sixty maps of up to 80 pixels a side and 6 values: the labels, areas, region values and both
// boundary-mask variants are hashed before relabelling.
void probeLabelRegions(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 60; ++i) {
    const Map map = randomSizedMap(random, 80, 6);
    const RegionLabels regions = labelRegions(map.values, map.width, map.height);
    digestRegions(regions, digest);
    digest.values(regionAreas(regions));
    digest.values(regionValues(regions, map.values));
    digest.values(boundaryMask(regions.labels, map.width, map.height, false));
    digest.values(boundaryMask(regions.labels, map.width, map.height, true));
    // 32-bit values: the region ids of a coarser map, relabelled.
    const RegionLabels again = labelRegions(regions.labels, map.width, map.height);
    digestRegions(again, digest);
  }
}

void probeDistanceFields(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 40; ++i) {
    const Map map = randomSizedMap(random, 90, 5);
    const RegionLabels regions = labelRegions(map.values, map.width, map.height);
    // Sparse seeds (often whole columns without any), values other than 1 that are no seeds,
    // and now and then no seed at all.
    std::vector<std::uint8_t> seeds(map.values.size());
    // Maps 0, 7, 14 and so on get density 0 and so no seed; the others get 1 to 40 in 400.
    const std::uint32_t density = i % 7 == 0 ? 0 : 1 + random.below(40);
    for (auto& s : seeds) {
      const std::uint32_t roll = random.below(400);
      // With density 10, roll 3 gives 1, roll 15 gives 2 and roll 16 gives 0.
      s = roll < density ? 1 : (roll % 5 == 0 ? 2 : 0);
    }
    digest.values(squaredDistanceTransform(seeds, map.width, map.height));
    digest.values(squaredInnerDistance(regions.labels, map.width, map.height));
    digest.values(distanceToBoundary(regions.labels, map.width, map.height));
  }
}

// Thirty maps of up to 120 a side and 12 values; the palette always has 12 entries, enough for any
// value from 0 to 11.
void probeMergeSmallRegions(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 30; ++i) {
    const Map map = randomSizedMap(random, 120, 12);
    std::vector<double> palette;
    for (int c = 0; c < 12; ++c) {
      palette.push_back(random.unit());
      palette.push_back(random.unit() - 0.5);
      palette.push_back(random.unit() - 0.5);
    }
    const RegionLabels regions = labelRegions(map.values, map.width, map.height);
    RegionGraph graph = buildRegionGraph(regions, map.values, palette);
    digest.values(graph.deltaE);
    // minAreaPx lies in [2, 62); the same 1 and 0.1 go to mergeSmallRegions and to bestTarget.
    const double minAreaPx = 2 + 60 * random.unit();
    mergeSmallRegions(graph, minAreaPx, 1, 0.1);
    digest.values(graph.parent);
    digest.values(graph.version);
    for (const std::int32_t id : graph.aliveIds()) {
      digest.integer(id);
      digest.integer(graph.area[std::size_t(id)]);
      digest.integer(graph.perimeter[std::size_t(id)]);
      digest.integer(graph.bestTarget(id, 1, 0.1));
    }
    // The merged labels are mapped to colours and labelled again, so the hash covers the regions
    // the merged colours form.
    const std::vector<std::int32_t> resolved = graph.resolve(regions.labels);
    digest.values(resolved);
    const std::vector<std::uint8_t> colors = graph.colorMap(resolved);
    digestRegions(labelRegions(colors, map.width, map.height), digest);
  }
}

}  // namespace mosavel::probe
