/*
 * Tests RegionGraph, which is built from labelRegions output, the pixel colour indices and a
 * palette of three doubles per colour, and also tests mergeSmallRegions. The helper violation
 * recomputes areas, perimeters, shared edge counts and the colour rule from the resolved pixels
 * and compares them with the graph's fields. Hand-traced maps pin down exact results, a random
 * test stresses arbitrary merges, and ReferenceGraph re-implements the small-region merge with
 * ordered maps so that the two parent arrays can be compared.
 */
#include "zones/region_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/neighbor_table_contents.hpp"
#include "zones/raster_fixtures.hpp"
#include "zones/regions.hpp"

namespace mosavel {
namespace {

using testing::asciiMap;
using testing::contents;
using testing::ValueMap;
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

constexpr double beta = 1.0;
constexpr double deltaEScale = 0.1;

// Palette entries spread along L, so that entry i is i/10 away from entry 0.
std::vector<double> linePalette(int colors) {
  std::vector<double> palette;
  // Colour i sits at (0.1·i, 0, 0), so the distance between colours i and j is 0.1·|i − j|.
  for (int i = 0; i < colors; ++i) palette.insert(palette.end(), {0.1 * i, 0.0, 0.0});
  return palette;
}

std::vector<double> randomPalette(std::mt19937& random, int colors) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> palette;
  for (int i = 0; i < colors; ++i) {
    // L is drawn from [0, 1) and a and b from [−0.5, 0.5); each trial draws fresh values from the
    // shared generator.
    palette.insert(palette.end(), {unit(random), unit(random) - 0.5, unit(random) - 0.5});
  }
  return palette;
}

// Fixture keeps the map by value, so tests can still read pixel values after graphOf returns.
struct Fixture {
  ValueMap map;
  RegionLabels regions;
  RegionGraph graph;
};

Fixture graphOf(const ValueMap& map, const std::vector<double>& palette) {
  // The graph is built from the labels together with the same per-pixel values, so region colours
  // come from the pixels.
  RegionLabels regions = labelRegions(map.values, map.width, map.height);
  RegionGraph graph = buildRegionGraph(regions, map.values, palette);
  return {map, std::move(regions), std::move(graph)};
}

// Everything the graph claims, recomputed from the pixels of its resolved map: areas,
// perimeters, shared edge counts, the union-find forest and the colour rule. Empty when
// all hold, otherwise the first violation.
std::string violation(RegionGraph& graph, const RegionLabels& regions) {
  const int w = regions.width, h = regions.height;
  // Every pixel is mapped to its alive region, so absorbed ids must never appear in resolved.
  const std::vector<std::int32_t> resolved = graph.resolve(regions.labels);
  std::map<std::int32_t, std::int32_t> area, perimeter;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> shared;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int32_t s = resolved[std::size_t(y) * w + x];
      ++area[s];
      // Each side of the image frame that a pixel touches adds one to the perimeter. A pixel in a
      // one-pixel-wide column gets two from x == 0 and x == w − 1 together.
      perimeter[s] += (x == 0) + (x == w - 1) + (y == 0) + (y == h - 1);
      const int dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::int32_t o = resolved[std::size_t(ny) * w + nx];
        // Each 4-neighbour with a different region adds one edge. Both pixels of a pair see it, so
        // shared[{s, o}] equals shared[{o, s}].
        if (o != s) ++perimeter[s], ++shared[{s, o}];
      }
    }
  }
  std::int32_t totalArea = 0;
  // The loop covers every id up to capacity, absorbed ones included, because they too have rules.
  for (std::int32_t id = 0; id < graph.capacity; ++id) {
    const std::size_t i = std::size_t(id);
    const std::string at = " at region " + std::to_string(id);
    // A region is its own parent exactly when it is alive.
    if ((graph.parent[i] == id) != (graph.alive[i] == 1)) return "parent/alive" + at;
    if (!graph.alive[i]) {
      if (!graph.neighbors[i].empty()) return "absorbed region keeps neighbours" + at;
      if (area.count(id)) return "absorbed region holds pixels" + at;
      continue;
    }
    // Only alive regions are summed, so the total must equal w·h.
    totalArea += graph.area[i];
    if (graph.area[i] != area[id]) return "area" + at;
    if (graph.perimeter[i] != perimeter[id]) return "perimeter" + at;
    Pairs expected;
    for (const auto& [pair, count] : shared) {
      if (pair.first == id) expected.emplace_back(pair.second, count);
    }
    if (contents(graph.neighbors[i]) != expected) return "neighbour counts" + at;
    // No two alive neighbours may share a colour, because merge also absorbs every same-coloured
    // region that becomes adjacent to the target.
    for (const auto& [k, count] : expected) {
      if (graph.color[std::size_t(k)] == graph.color[i]) return "neighbours share a colour" + at;
    }
  }
  if (totalArea != w * h) return "areas do not sum to the pixels";
  // Labelling the colour map anew gives one region per alive region.
  const std::vector<std::uint8_t> colors = graph.colorMap(resolved);
  // Relabelling the colour map finds connected same-colour areas. The count equals the number of
  // alive regions only if each alive region is connected and distinct in colour from its
  // neighbours.
  const RegionLabels relabelled = labelRegions(colors, w, h);
  if (relabelled.count != static_cast<std::int32_t>(graph.aliveIds().size())) {
    return "relabelled count";
  }
  std::map<std::int32_t, std::int32_t> regionOf;
  // Each relabelled label is bound to the first resolved id seen for it; a second, different id
  // means two alive regions were joined.
  for (std::size_t p = 0; p < resolved.size(); ++p) {
    if (!regionOf.emplace(relabelled.labels[p], resolved[p]).second &&
        regionOf[relabelled.labels[p]] != resolved[p]) {
      return "relabelled region spans two alive regions";
    }
  }
  return "";
}

TEST(RegionGraph, CountsAreasPerimetersAndSharedEdgesOfTwoPixels) {
  Fixture f = graphOf(asciiMap({"01"}), linePalette(2));
  RegionGraph& g = f.graph;
  // The map "01" has two single-pixel regions. Each has perimeter 4: three frame sides plus the
  // shared edge.
  EXPECT_EQ(g.capacity, 2);
  EXPECT_EQ(g.perimeter, (std::vector<std::int32_t>{4, 4}));
  EXPECT_EQ(contents(g.neighbors[0]), (Pairs{{1, 1}}));
  EXPECT_EQ(contents(g.neighbors[1]), (Pairs{{0, 1}}));
  EXPECT_EQ(g.merge(0, 1), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(g.area[1], 2);
  // After region 0 is absorbed into region 1, the perimeter is 4 + 4 − 2·1 = 6, because the shared
  // edge disappears from both sides.
  EXPECT_EQ(g.perimeter[1], 6);
  EXPECT_EQ(g.alive, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(g.parent[0], 1);
  // Both versions go from 0 to 1: the absorbed region 0 and the target 1.
  EXPECT_EQ(g.version, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(g.resolve(f.regions.labels), (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(g.colorMap(g.resolve(f.regions.labels)), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(violation(g, f.regions), "");
}

TEST(RegionGraph, HoldsThePaletteDistancesAndCountsBothFrameSidesOfAThinImage) {
  // Three palette entries of three doubles each; deltaE is the 3×3 matrix of Euclidean distances,
  // stored row-major.
  const std::vector<double> palette = {0.5, 0.1, -0.2, 0.25, -0.3, 0.4, 0.9, 0.0, 0.0};
  Fixture f = graphOf(asciiMap({"0", "0", "2"}), palette);
  RegionGraph& g = f.graph;
  EXPECT_EQ(g.paletteSize, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double dl = palette[3 * i] - palette[3 * j],
                   da = palette[3 * i + 1] - palette[3 * j + 1],
                   db = palette[3 * i + 2] - palette[3 * j + 2];
      EXPECT_EQ(g.deltaE[std::size_t(i * 3 + j)], std::sqrt(dl * dl + da * da + db * db));
      EXPECT_EQ(g.deltaE[std::size_t(i * 3 + j)], g.deltaE[std::size_t(j * 3 + i)]);
    }
  }
  EXPECT_EQ(g.color, (std::vector<std::int32_t>{0, 2}));
  // Region 0 has colour 0 and region 1 has colour 2, so their distance is entry 0·3 + 2 = 2.
  EXPECT_EQ(g.colorDistance(0, 1), g.deltaE[2]);
  // Two pixels a side of the one-pixel-wide column, plus the top, plus the shared edge.
  EXPECT_EQ(g.perimeter, (std::vector<std::int32_t>{6, 4}));
  EXPECT_EQ(violation(g, f.regions), "");
}

TEST(RegionGraph, MergeTakesTheTargetsColourAcrossTheAbsorbedRegion) {
  // t (colour 2), r (colour 1), u (colour 2) above v (colour 3); t and u do not touch.
  Fixture f = graphOf(asciiMap({"212", "333"}), linePalette(4));
  // Labels follow scan order here: t = 0, r = 1, u = 2 and v = 3.
  RegionGraph& g = f.graph;
  // Merging r into t returns r first and then u. U has t's colour and touches r, so leaving it
  // would put two same-coloured regions side by side.
  EXPECT_EQ(g.merge(1, 0), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(g.aliveIds(), (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(g.area[0], 3);
  // The whole top row now forms one region: 3 top edges + 2 frame ends + 3 edges shared with v =
  // 8.
  EXPECT_EQ(g.perimeter[0], 8);
  EXPECT_EQ(contents(g.neighbors[3]), (Pairs{{0, 3}}));
  // The target absorbed two regions and reached version 2. Each absorbed region reached 1, and the
  // untouched neighbour 3 stays at 0.
  EXPECT_EQ(g.version, (std::vector<std::int32_t>{2, 1, 1, 0}));
  EXPECT_EQ(violation(g, f.regions), "");
}

TEST(RegionGraph, MergeFindsDeeperLayersWhenNeighboursShareAColour) {
  // Constructed with colours under which r touches u and u touches w, all but r in t's colour.
  RegionLabels regions{4, 1, {0, 1, 2, 3}, 4};
  RegionGraph g(regions, std::vector<std::int32_t>{2, 0, 2, 2}, linePalette(3));
  // Tracing from r = 1: the first layer is {2} (t's colour, next to r), and the second is {3}
  // (next to 2).
  EXPECT_EQ(g.merge(1, 0), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(g.area[0], 4);
  // The region is now the whole strip: 4 top + 4 bottom + 2 ends = 10, with no neighbours left.
  EXPECT_EQ(g.perimeter[0], 10);
  EXPECT_TRUE(g.neighbors[0].empty());
}

TEST(RegionGraph, MergeListsEachLayerInAscendingIdOrder) {
  // A bar r under many separate cells of t's colour: the table order is scrambled, the
  // absorbed list is not.
  std::string cells, bar, ground;
  for (int x = 0; x < 61; ++x) cells += x % 2 ? '0' : '2';
  bar.assign(61, '1');
  ground.assign(61, '0');
  Fixture f = graphOf(asciiMap({cells, bar, ground}), linePalette(3));
  // Index 61 is the first pixel of row 1, inside the bar. Index 30 is an even x in row 0, so it is
  // a colour-2 cell.
  const std::int32_t r = f.regions.labels[61];
  const std::int32_t t = f.regions.labels[30];
  std::vector<std::int32_t> expected = {r};
  // Even x cells hold colour 2 and are labelled in scan order, so this list is already ascending.
  // The odd colour-0 cells are not t's colour and stay alive.
  for (int x = 0; x < 61; x += 2) {
    if (f.regions.labels[std::size_t(x)] != t) expected.push_back(f.regions.labels[std::size_t(x)]);
  }
  EXPECT_EQ(f.graph.merge(r, t), expected);
  EXPECT_EQ(violation(f.graph, f.regions), "");
}

TEST(RegionGraph, MergeRejectsARegionWithItselfOrADeadOne) {
  Fixture f = graphOf(asciiMap({"012"}), linePalette(3));
  const std::string message = "merge() needs two distinct alive regions.";
  // A region merged with itself is rejected.
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(1, 1); }), message);
  // This call succeeds and leaves region 0 dead, which sets up the calls below.
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(0, 1); }), "");
  const std::vector<std::int32_t> versions = f.graph.version;
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(0, 2); }), message);
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(2, 0); }), message);
  // Id 3 is out of range for three regions, and so is −1 below.
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(2, 3); }), message);
  EXPECT_EQ(testing::rangeErrorOf([&] { f.graph.merge(-1, 2); }), message);
  // Rejected calls must leave the versions untouched.
  EXPECT_EQ(f.graph.version, versions);
  EXPECT_EQ(violation(f.graph, f.regions), "");
}

TEST(RegionGraph, BestTargetPrefersCloseColoursThenLongerBordersThenSmallerIds) {
  {
    // Two neighbours at the same score: the smaller id.
    Fixture f = graphOf(asciiMap({"010"}), linePalette(2));
    // Both neighbours have colour 0 and one shared edge each, so the scores are equal and the
    // smaller id wins.
    EXPECT_EQ(f.graph.bestTarget(1, beta, deltaEScale), 0);
  }
  {
    // Colours 0 and 2 are equally far from 1; region 2 shares two edges, region 0 one.
    Fixture f = graphOf(asciiMap({"01", "21", "22"}), linePalette(3));
    // Region 1 has pixels (1,0) and (1,1), perimeter 3 frame + 3 shared = 6. Neighbour 0 scores 1
    // − 1/6 and neighbour 2 scores 1 − 2/6, so 2 wins. With beta 0 both score 1.
    EXPECT_EQ(f.graph.bestTarget(1, beta, deltaEScale), 2);
    // Without any weight on the border the tie goes back to the smaller id.
    EXPECT_EQ(f.graph.bestTarget(1, 0.0, deltaEScale), 0);
  }
  {
    // The closer colour (2, one shared edge) wins against a longer border (4, three edges).
    Fixture f = graphOf(asciiMap({"2444", "2111", "2444"}), linePalette(5));
    // Region 2 is the "111" strip, perimeter 8. Region 0 (colour 2) scores 1 − 1/8 = 0.875; region
    // 1 (colour 4) scores 3 − 3/8 = 2.625.
    EXPECT_EQ(f.graph.bestTarget(2, beta, deltaEScale), 0);
  }
  {
    Fixture f = graphOf(asciiMap({"00", "00"}), linePalette(1));
    // A single region has no neighbours, so there is no target (−1). mergeSmallRegions must then
    // stop and leave it alive even though it is below the minimum.
    EXPECT_EQ(f.graph.bestTarget(0, beta, deltaEScale), -1);
    mergeSmallRegions(f.graph, 1e9, beta, deltaEScale);
    EXPECT_EQ(f.graph.aliveIds(), (std::vector<std::int32_t>{0}));
  }
}

TEST(MergeSmallRegions, MergesTheSmallerIdFirstAndRequeuesATargetThatIsStillSmall) {
  // Regions 1 and 2 are single pixels of close colours inside region 0 of a far colour.
  const std::vector<double> palette = {0.0, 0, 0, 0.8, 0, 0, 0.82, 0, 0};
  Fixture f = graphOf(asciiMap({"0000", "0120", "0000"}), palette);
  // Region 1 has perimeter 4. Its score towards 0 (three edges) is 8 − 3/4 = 7.25, and towards 2
  // (one edge) is 0.2 − 1/4 = −0.05, so it goes into 2. Region 2 then has area 2 < 3 and only
  // neighbour 0.
  mergeSmallRegions(f.graph, 3, beta, deltaEScale);
  // 1 went into 2 (its closest neighbour); 2, still below 3 pixels, then went into 0.
  EXPECT_EQ(f.graph.parent, (std::vector<std::int32_t>{0, 2, 0}));
  EXPECT_EQ(f.graph.aliveIds(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(violation(f.graph, f.regions), "");
}

TEST(MergeSmallRegions, ChangesNothingForAMinimumOfOnePixelOrLess) {
  std::mt19937 random(8);
  const ValueMap map = testing::randomMap(random, 12, 9, 4);
  // Every region holds at least one pixel, so no area is below any of these minimums. The same map
  // is reused, with a fresh palette each time.
  for (double minArea : {1.0, 0.5, 0.0, -3.0}) {
    Fixture f = graphOf(map, randomPalette(random, 4));
    const std::vector<std::int32_t> parents = f.graph.parent, versions = f.graph.version;
    mergeSmallRegions(f.graph, minArea, beta, deltaEScale);
    EXPECT_EQ(f.graph.parent, parents);
    EXPECT_EQ(f.graph.version, versions);
  }
}

// After any sequence of merges into neighbours, the graph equals a recomputation from its
// resolved pixels.
TEST(RegionGraph, StaysConsistentWithItsPixelsThroughRandomMerges) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 120; ++trial) {
    // Sizes run from 1 to 18 on each side, so single-row and single-column images are included.
    const int width = 1 + static_cast<int>(random() % 18);
    const int height = 1 + static_cast<int>(random() % 18);
    const int colors = 2 + trial % 5;
    Fixture f =
        graphOf(testing::randomMap(random, width, height, colors), randomPalette(random, colors));
    RegionGraph& g = f.graph;
    ASSERT_EQ(violation(g, f.regions), "") << "trial " << trial;
    for (int step = 0; step < 40; ++step) {
      std::vector<std::int32_t> candidates;
      for (std::int32_t id : g.aliveIds()) {
        if (!g.neighbors[std::size_t(id)].empty()) candidates.push_back(id);
      }
      // Once no alive region has a neighbour, only one region is left and no merge is possible.
      if (candidates.empty()) break;
      const std::int32_t r = candidates[random() % candidates.size()];
      std::int32_t t = g.bestTarget(r, beta, deltaEScale);
      // Half the steps take a random neighbour instead of the best one, so the checks do not
      // depend on bestTarget's choice.
      if (random() % 2) {
        const Pairs around = contents(g.neighbors[std::size_t(r)]);
        t = around[random() % around.size()].first;
      }
      // The target's colour is read before the merge, because every region absorbed after r must
      // already have had that colour.
      const std::int32_t c = g.color[std::size_t(t)];
      const std::vector<std::int32_t> absorbed = g.merge(r, t);
      ASSERT_EQ(absorbed.front(), r);
      // R always comes first; the deeper layers follow in ascending id order.
      ASSERT_TRUE(std::is_sorted(absorbed.begin() + 1, absorbed.end()));
      for (std::size_t i = 1; i < absorbed.size(); ++i) {
        ASSERT_EQ(g.color[std::size_t(absorbed[i])], c);
      }
      for (std::int32_t e : absorbed) ASSERT_EQ(g.find(e), t);
      ASSERT_EQ(violation(g, f.regions), "") << "trial " << trial << " step " << step;
    }
  }
}

// A plain reference of the small-region merge: ordered maps for the neighbours, and every
// round a fresh search for the smallest small region (ties to the smaller id).
struct ReferenceGraph {
  // The fields are indexed by original region id. Absorbed ids stay in the vectors with alive
  // false and their parent set to the target.
  std::vector<std::int32_t> area, color, perimeter, parent;
  std::vector<std::map<std::int32_t, std::int32_t>> neighbors;
  std::vector<bool> alive;
  std::vector<double> palette;

  ReferenceGraph(const RegionLabels& regions, const std::vector<std::uint8_t>& colors,
                 const std::vector<double>& paletteLab)
      : palette(paletteLab) {
    const std::size_t n = std::size_t(regions.count);
    area.assign(n, 0), color.assign(n, 0), perimeter.assign(n, 0), parent.resize(n);
    neighbors.resize(n), alive.assign(n, true);
    for (std::size_t i = 0; i < n; ++i) parent[i] = std::int32_t(i);
    const int w = regions.width, h = regions.height;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t p = std::size_t(y) * w + x;
        const std::int32_t s = regions.labels[p];
        ++area[std::size_t(s)];
        color[std::size_t(s)] = colors[p];
        // Frame sides are counted per pixel, as in violation. Shared edges are added by border.
        perimeter[std::size_t(s)] += (x == 0) + (x == w - 1) + (y == 0) + (y == h - 1);
        // Only the right and lower neighbours are checked, so each shared edge is counted once.
        // Border then adds it to both regions.
        if (x + 1 < w && regions.labels[p + 1] != s) border(s, regions.labels[p + 1]);
        if (y + 1 < h && regions.labels[p + w] != s) border(s, regions.labels[p + w]);
      }
    }
  }
  void border(std::int32_t a, std::int32_t b) {
    ++neighbors[std::size_t(a)][b], ++neighbors[std::size_t(b)][a];
    ++perimeter[std::size_t(a)], ++perimeter[std::size_t(b)];
  }
  // This matches the graph's deltaE: the Euclidean distance between the palette entries of the two
  // regions' colours.
  double distance(std::int32_t a, std::int32_t b) const {
    const std::size_t i = std::size_t(color[std::size_t(a)]) * 3,
                      j = std::size_t(color[std::size_t(b)]) * 3;
    const double dl = palette[i] - palette[j], da = palette[i + 1] - palette[j + 1],
                 db = palette[i + 2] - palette[j + 2];
    return std::sqrt(dl * dl + da * da + db * db);
  }
  // It returns −1 only when r has no neighbours, since bestScore starts at infinity. The map
  // iterates in ascending id order and the comparison is strict, so equal scores keep the smaller
  // id.
  std::int32_t bestTarget(std::int32_t r) const {
    std::int32_t best = -1;
    double bestScore = INFINITY;
    for (const auto& [k, c] : neighbors[std::size_t(r)]) {  // ascending ids
      const double score =
          (distance(r, k) / deltaEScale) - ((beta * c) / perimeter[std::size_t(r)]);
      if (score < bestScore) best = k, bestScore = score;
    }
    return best;
  }
  void absorb(std::int32_t e, std::int32_t t) {
    const std::int32_t shared =
        neighbors[std::size_t(e)].count(t) ? neighbors[std::size_t(e)][t] : 0;
    for (const auto& [k, n] : neighbors[std::size_t(e)]) {
      if (k == t) continue;
      // Each of e's other neighbours is re-pointed to t, and its edge count is added onto any
      // count it already had with t.
      neighbors[std::size_t(k)].erase(e);
      neighbors[std::size_t(k)][t] += n;
      neighbors[std::size_t(t)][k] += n;
    }
    neighbors[std::size_t(t)].erase(e);
    neighbors[std::size_t(e)].clear();
    area[std::size_t(t)] += area[std::size_t(e)];
    perimeter[std::size_t(t)] += perimeter[std::size_t(e)] - 2 * shared;
    parent[std::size_t(e)] = t;
    alive[std::size_t(e)] = false;
  }
  void merge(std::int32_t r, std::int32_t t) {
    // A breadth-first walk from r over regions of t's colour, which after r's absorption would
    // touch t.
    std::set<std::int32_t> seen = {r}, layer = {r};
    while (!layer.empty()) {
      std::set<std::int32_t> next;
      for (std::int32_t o : layer) {
        for (const auto& [k, n] : neighbors[std::size_t(o)]) {
          // The skip of t and the colour test mean only same-coloured regions other than t join
          // the next layer. The seen set stops any region from being queued twice.
          if (k != t && color[std::size_t(k)] == color[std::size_t(t)] && seen.insert(k).second) {
            next.insert(k);
          }
        }
        // Absorbing o comes after reading its neighbours, because absorb clears o's table.
        absorb(o, t);
      }
      layer = next;
    }
  }
  // Each round picks the smallest alive region below minArea, with ties to the smaller id because
  // of the strict comparison. The region is merged into its best target, or set aside for good
  // when it has no neighbour.
  void mergeSmall(double minArea) {
    std::set<std::int32_t> alone;
    for (;;) {
      std::int32_t pick = -1;
      for (std::int32_t id = 0; id < std::int32_t(area.size()); ++id) {
        if (!alive[std::size_t(id)] || alone.count(id) || !(area[std::size_t(id)] < minArea))
          continue;
        // A target that grew but is still below minArea can be picked again in a later round.
        if (pick < 0 || area[std::size_t(id)] < area[std::size_t(pick)]) pick = id;
      }
      // The loop ends because each round either absorbs at least one region or adds one region to
      // alone.
      if (pick < 0) return;
      const std::int32_t t = bestTarget(pick);
      if (t < 0) {
        alone.insert(pick);
      } else {
        merge(pick, t);
      }
    }
  }
};

TEST(MergeSmallRegions, AgreesWithAPlainReferenceAndLeavesNoSmallRegionBehind) {
  std::mt19937 random(555);
  for (int trial = 0; trial < 150; ++trial) {
    const int width = 1 + static_cast<int>(random() % 30);
    const int height = 1 + static_cast<int>(random() % 30);
    const int colors = 2 + trial % 6;
    const ValueMap map = testing::randomMap(random, width, height, colors);
    const std::vector<double> palette = randomPalette(random, colors);
    // MinArea runs from 1 to 40, with a half added every third trial, so non-integer thresholds
    // are covered.
    const double minArea = 1 + double(random() % 40) + (trial % 3 == 0 ? 0.5 : 0.0);
    Fixture f = graphOf(map, palette);
    mergeSmallRegions(f.graph, minArea, beta, deltaEScale);
    ReferenceGraph reference(f.regions, map.values, palette);
    reference.mergeSmall(minArea);
    // Equal parent arrays mean the real merge took the same order and the same targets, not just
    // the same final partition.
    ASSERT_EQ(f.graph.parent, reference.parent) << "trial " << trial;
    ASSERT_EQ(violation(f.graph, f.regions), "") << "trial " << trial;
    const std::vector<std::int32_t> alive = f.graph.aliveIds();
    // With two or more regions left, each one has a neighbour on the connected pixel grid, so none
    // can have been set aside while still small.
    if (alive.size() >= 2) {
      for (std::int32_t id : alive) ASSERT_GE(f.graph.area[std::size_t(id)], minArea);
    }
  }
}

}  // namespace
}  // namespace mosavel
