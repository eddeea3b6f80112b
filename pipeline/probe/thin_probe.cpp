// Probe cases for the thin-part analysis and the thin-part removal, on random label maps of
// a few labels with blocks, strips and specks, as region ids or as raw values.
#include "probe/thin_probe.hpp"

#include <cstdint>
#include <vector>

#include "zones/regions.hpp"
#include "zones/sliver_removal.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel::probe {

namespace {

// A row-major label map of width × height values.
struct ProbeMap {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> labels;
};

// Sides are 16 to 72 with 2 to 5 values: noise first, then 4 to 33 rectangles over it, then
// specks, and on half the maps the values are replaced by the region ids from labelRegions.
ProbeMap randomMap(Random& random) {
  ProbeMap map;
  map.width = 16 + static_cast<int>(random.below(57));
  map.height = 16 + static_cast<int>(random.below(57));
  const std::uint32_t colors = 2 + random.below(4);
  const std::size_t n = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
  map.labels.resize(n);
  for (auto& v : map.labels) v = static_cast<std::int32_t>(random.below(colors));
  const int rectangles = 4 + static_cast<int>(random.below(30));
  for (int r = 0; r < rectangles; ++r) {
    const int x0 = static_cast<int>(random.below(static_cast<std::uint32_t>(map.width)));
    const int y0 = static_cast<int>(random.below(static_cast<std::uint32_t>(map.height)));
    // w runs from 1 to width - x0, so a rectangle always fits: width 20 and x0 15 give w 1 to 5,
    // ending at column 19 at most.
    const int w = 1 + static_cast<int>(random.below(static_cast<std::uint32_t>(map.width - x0)));
    const int h = 1 + static_cast<int>(random.below(static_cast<std::uint32_t>(map.height - y0)));
    const auto value = static_cast<std::int32_t>(random.below(colors));
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        map.labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                   static_cast<std::size_t>(x)] = value;
      }
    }
  }
  // Up to n / 16 specks, so a 16 × 16 map gets 0 to 16; a speck may hit the same pixel twice.
  for (std::uint32_t s = random.below(static_cast<std::uint32_t>(n / 16 + 1)); s > 0; --s) {
    map.labels[random.below(static_cast<std::uint32_t>(n))] =
        static_cast<std::int32_t>(random.below(colors));
  }
  if (random.below(2) == 0) map.labels = labelRegions(map.labels, map.width, map.height).labels;
  return map;
}

// randomMinWidth picks one of these eight widths uniformly.
constexpr double kMinWidths[] = {2, 3, 5.5, 7, 9, 11, 14, 17.5};

double randomMinWidth(Random& random) {
  return kMinWidths[random.below(sizeof kMinWidths / sizeof kMinWidths[0])];
}

}  // namespace

// Forty maps, each with its own minimum width; every output array of the analysis is hashed, plus
// the problem-pixel count inside the same fixed PixelBox.
void probeThinParts(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 40; ++i) {
    const ProbeMap map = randomMap(random);
    const PartAnalysis analysis =
        analyzeSlivers(map.labels, map.width, map.height, randomMinWidth(random));
    digest.values(analysis.opened);
    digest.values(analysis.depthUnits);
    digest.integer(analysis.toleranceUnits);
    digest.values(analysis.parts.labels);
    digest.values(analysis.partLabel);
    digest.values(analysis.partKind);
    digest.values(analysis.partAttached);
    digest.integer(countProblemPixels(analysis, map.width, PixelBox{3, 4, 20, 30}));
  }
}

// Twelve maps; only the final labels are hashed.
void probeSliverRemoval(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 12; ++i) {
    const ProbeMap map = randomMap(random);
    const SliverResult result =
        removeSlivers(map.labels, map.width, map.height, randomMinWidth(random));
    digest.values(result.labels);
  }
}

}  // namespace mosavel::probe
