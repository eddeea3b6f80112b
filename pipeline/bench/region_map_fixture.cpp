/*
 * Builds label maps for the region benchmarks. Two are synthetic wire patterns on a fixed-size
 * grid. The third is a photograph's region map: each pixel is snapped to the nearest of twelve
 * fixed colours, smoothed by majority, regions below a minimum area are merged, and the rest are
 * labelled. Photo maps are cached per name and minimum area for the process.
 */
#include "region_map_fixture.hpp"

#include <array>
#include <map>
#include <utility>

#include "bench_fixtures.hpp"
#include "tests/support/majority_smoothing.hpp"
#include "zones/regions.hpp"

namespace mosavel::bench {

namespace {

// The indices 0 to 11 of these colours are the values the photo map is built from; the
// twelve-entry border tallies below rely on that count.
constexpr std::array<std::array<int, 3>, 12> kColours = {{
    {20, 16, 14},
    {70, 48, 36},
    {120, 84, 60},
    {170, 130, 96},
    {220, 200, 170},
    {250, 248, 240},
    {140, 140, 150},
    {80, 90, 110},
    {180, 60, 40},
    {60, 110, 60},
    {200, 170, 60},
    {40, 60, 150},
}};

// Squared RGB distance picks the colour, and alpha is ignored. On a tie the lower index stays,
// since only a strictly smaller distance replaces the best.
std::vector<std::int32_t> nearestColours(const PixelGrid& grid) {
  std::vector<std::int32_t> values(static_cast<std::size_t>(grid.width) * grid.height);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t* p = grid.data.data() + 4 * i;
    int best = 0;
    int bestDistance = 1 << 30;
    for (int c = 0; c < 12; ++c) {
      const int dr = p[0] - kColours[c][0];
      const int dg = p[1] - kColours[c][1];
      const int db = p[2] - kColours[c][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
    values[i] = best;
  }
  return values;
}

// Every region below the area takes the value most common across its border; a few sweeps.
void mergeTinyRegions(std::vector<std::int32_t>& values, int width, int height, int minAreaPx) {
  // At most four sweeps, each relabelling from scratch, since regions can still be below the area
  // after one merge. Returns early once a sweep finds no small region.
  for (int sweep = 0; sweep < 4; ++sweep) {
    const RegionLabels regions = labelRegions(values, width, height);
    const std::vector<std::int32_t> areas = regionAreas(regions);
    std::vector<std::array<int, 12>> border(static_cast<std::size_t>(regions.count));
    bool any = false;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * width + x;
        const std::int32_t r = regions.labels[p];
        if (areas[static_cast<std::size_t>(r)] >= minAreaPx) continue;
        any = true;
        const std::pair<int, int> around[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [qx, qy] : around) {
          if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
          const std::size_t q = static_cast<std::size_t>(qy) * width + qx;
          // Each pixel of a small region votes once per 4-neighbour in another region, so a
          // neighbouring value is weighted by the length of border it shares.
          if (regions.labels[q] != r)
            ++border[static_cast<std::size_t>(r)][static_cast<std::size_t>(values[q])];
        }
      }
    }
    if (!any) return;
    std::vector<std::int32_t> target(static_cast<std::size_t>(regions.count), -1);
    for (std::int32_t r = 0; r < regions.count; ++r) {
      if (areas[static_cast<std::size_t>(r)] >= minAreaPx) continue;
      int best = -1;
      for (int c = 0; c < 12; ++c) {
        const auto& votes = border[static_cast<std::size_t>(r)];
        // Ties go to the lower colour index. A small region with no outside neighbour keeps target
        // -1 and is left as it is.
        if (votes[c] > 0 && (best < 0 || votes[c] > votes[static_cast<std::size_t>(best)]))
          best = c;
      }
      target[static_cast<std::size_t>(r)] = best;
    }
    for (std::size_t p = 0; p < values.size(); ++p) {
      const std::int32_t t = target[static_cast<std::size_t>(regions.labels[p])];
      if (t >= 0) values[p] = t;
    }
  }
}

}  // namespace

// Labels 0 and 1 split the map into left and right halves. A diagonal whose x - y + height modulo
// step is 0 or 1 becomes a wire labelled 2 + diagonal / step. With step 10, diagonals 30 and 31
// both get label 5.
std::vector<std::int32_t> wiresOverRegions(int step) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(wireMapWidth) * wireMapHeight, 0);
  for (int y = 0; y < wireMapHeight; ++y) {
    for (int x = 0; x < wireMapWidth; ++x) {
      std::int32_t& label = labels[static_cast<std::size_t>(y) * wireMapWidth + x];
      label = x < wireMapWidth / 2 ? 0 : 1;
      const int diagonal = x - y + wireMapHeight;
      if (diagonal % step == 0 || diagonal % step == 1) label = 2 + diagonal / step;
    }
  }
  return labels;
}

std::vector<std::int32_t> wiresOnly() {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(wireMapWidth) * wireMapHeight, 0);
  for (int y = 0; y < wireMapHeight; ++y) {
    for (int x = 0; x < wireMapWidth; ++x) {
      // Each pair of adjacent diagonals shares a label; for example, diagonals 4 and 5 both give
      // label 2. The result is wires two pixels wide across each row with no background.
      labels[static_cast<std::size_t>(y) * wireMapWidth + x] = (x - y + wireMapHeight) / 2;
    }
  }
  return labels;
}

const RegionLabels& photoRegionMap(const std::string& name, int minAreaPx) {
  static std::map<std::pair<std::string, int>, RegionLabels> cache;
  const auto key = std::make_pair(name, minAreaPx);
  auto it = cache.find(key);
  // On a cache hit the stored map is returned. Otherwise it is built and stored, and the reference
  // stays valid because map elements never move.
  if (it != cache.end()) return it->second;
  const PixelGrid grid = photoPixelGrid(name);
  std::vector<std::int32_t> values = nearestColours(grid);
  // One majority pass over the twelve-colour values runs before the small regions are merged.
  testing::smoothByMajority(values, grid.width, grid.height, static_cast<int>(kColours.size()), 1);
  mergeTinyRegions(values, grid.width, grid.height, minAreaPx);
  return cache.emplace(key, labelRegions(values, grid.width, grid.height)).first->second;
}

}  // namespace mosavel::bench
