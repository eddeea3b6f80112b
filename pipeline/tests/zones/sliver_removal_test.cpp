#include "zones/sliver_removal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/pipeline_errors.hpp"
#include "zones/label_maps.hpp"
#include "zones/regions.hpp"

namespace mosavel {
namespace {

using testing::LabelMap;

constexpr double kMinWidth = 14;

std::vector<std::uint8_t> maskOf(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> mask;
  for (const std::string& row : rows) {
    for (const char c : row) mask.push_back(c == '#' ? 1 : 0);
  }
  return mask;
}

std::vector<std::int32_t> column(const LabelMap& map, int x) {
  std::vector<std::int32_t> out;
  for (int y = 0; y < map.height; ++y) out.push_back(map.at(x, y));
  return out;
}

// Two regions 15 pixels wide with a strip of label 1 between them over the whole height.
LabelMap stripBetween(std::int32_t left, std::int32_t right, int stripWidth) {
  LabelMap map(30 + stripWidth, 30, left);
  map.fill(15, 0, stripWidth, 30, 1);
  map.fill(15 + stripWidth, 0, 15, 30, right);
  return map;
}

TEST(RemoveSlivers, GivesEachColumnOfAThinStripToTheRegionBesideIt) {
  const LabelMap two = stripBetween(5, 3, 2);
  const SliverResult twoResult = removeSlivers(two.labels, two.width, two.height, kMinWidth);
  LabelMap cleaned = two;
  cleaned.labels = twoResult.labels;
  EXPECT_EQ(column(cleaned, 15), std::vector<std::int32_t>(30, 5));
  EXPECT_EQ(column(cleaned, 16), std::vector<std::int32_t>(30, 3));

  // Three wide: the middle column scores the same for 5 (found first) and 3, and takes 3.
  const LabelMap three = stripBetween(5, 3, 3);
  cleaned = three;
  cleaned.labels = removeSlivers(three.labels, three.width, three.height, kMinWidth).labels;
  EXPECT_EQ(column(cleaned, 15), std::vector<std::int32_t>(30, 5));
  EXPECT_EQ(column(cleaned, 16), std::vector<std::int32_t>(30, 3));
  EXPECT_EQ(column(cleaned, 17), std::vector<std::int32_t>(30, 3));
  for (int x = 0; x < 15; ++x) EXPECT_EQ(column(cleaned, x), std::vector<std::int32_t>(30, 5));
}

TEST(RegrowPixels, BreaksEqualScoresByTheSmallerLabelNotByTheFirstFound) {
  // Labels 5 | 1 | 3 across a cleared strip; the anchors are the outer columns.
  LabelMap map = testing::parseMap({
      "55111333",
      "55111333",
      "55111333",
  });
  const std::vector<std::uint8_t> removal = maskOf({
      "..###...",
      "..###...",
      "..###...",
  });
  const std::vector<std::uint8_t> anchors = maskOf({
      "##...###",
      "##...###",
      "##...###",
  });
  std::vector<std::int32_t> prior(map.labels.size(), -1);
  const RegrowResult result = regrowPixels(map.labels, removal, anchors, prior, 8, 3);
  // The middle column sees 5 and 3 from the first layer with equal scores.
  EXPECT_EQ(map.labels, testing::parseMap({"55533333", "55533333", "55533333"}).labels);
  EXPECT_EQ(result.moved, 9);
  EXPECT_EQ(prior[2], 1);
  EXPECT_EQ(prior[0], -1);
}

TEST(RegrowPixels, ChoosesEachLayerFromTheMapAsItStoodBeforeTheLayer) {
  // The cleared pixel at (1, 2) scores 3 for 2 (left, one diagonal) and 4 for 4 (below, two
  // diagonals); the 2 chosen above it in the same layer does not count, or 2 would win.
  LabelMap map = testing::parseMap({
      "2222",
      "2000",
      "2000",
      "4444",
  });
  const std::vector<std::uint8_t> removal = maskOf({
      "....",
      ".###",
      ".###",
      "....",
  });
  const std::vector<std::uint8_t> anchors = maskOf({
      "####",
      "#...",
      "#...",
      "####",
  });
  std::vector<std::int32_t> prior(16, -1);
  regrowPixels(map.labels, removal, anchors, prior, 4, 4);
  EXPECT_EQ(map.labels, testing::parseMap({"2222", "2222", "2444", "4444"}).labels);
}

TEST(RegrowPixels, TreatsAClearedAnchorAsCleared) {
  // Every pixel is an anchor; the two cleared pixels of label 7 must take label 2 from their
  // neighbours rather than hold their layer and fall back to 7.
  LabelMap map = testing::parseMap({"22277", "22277"});
  const std::vector<std::uint8_t> removal = maskOf({"...#.", "...#."});
  const std::vector<std::uint8_t> anchors(10, 1);
  std::vector<std::int32_t> prior(10, -1);
  const RegrowResult result = regrowPixels(map.labels, removal, anchors, prior, 5, 2);
  EXPECT_EQ(map.labels, testing::parseMap({"22227", "22227"}).labels);
  EXPECT_EQ(result.moved, 2);
}

TEST(RegrowPixels, NeverGivesAPixelBackItsLabelOrItsPriorLabel) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    bool allowSame;
    std::vector<std::string> expected;
  };
  // The cleared pixel is the centre, label 5, earlier moved from label 3.
  const Case cases[] = {
      {"third label", {"333", "353", "399"}, false, {"333", "393", "399"}},
      {"only its own and its prior", {"333", "353", "355"}, false, {"333", "353", "355"}},
      {"allowed to keep", {"333", "353", "355"}, true, {"333", "333", "355"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelMap map = testing::parseMap(c.rows);
    const std::vector<std::uint8_t> removal = maskOf({"...", ".#.", "..."});
    const std::vector<std::uint8_t> anchors = maskOf({"###", "#.#", "###"});
    std::vector<std::int32_t> prior(9, -1);
    prior[4] = 3;
    regrowPixels(map.labels, removal, anchors, prior, 3, 3, c.allowSame);
    EXPECT_EQ(map.labels, testing::parseMap(c.expected).labels);
  }
}

// Regrowing as written, pixel by pixel: sources are anchors not cleared; layer n collects the
// pixels next to layer n − 1 that its values may enter, then takes each cleared pixel's value
// from the best-scoring neighbour of layer n − 1 in the map as it stood before the layer.
std::vector<std::int32_t> referenceRegrow(std::vector<std::int32_t> labels,
                                          const std::vector<std::uint8_t>& removal,
                                          const std::vector<std::uint8_t>& anchors,
                                          std::vector<std::int32_t>& prior, int width, int height,
                                          bool allowSame) {
  const int n = width * height;
  std::vector<std::int32_t> values(static_cast<std::size_t>(n));
  std::vector<std::int32_t> layer(static_cast<std::size_t>(n), -1);
  bool anySource = false;
  for (int p = 0; p < n; ++p) {
    values[std::size_t(p)] = removal[std::size_t(p)] ? -1 : labels[std::size_t(p)];
    if (anchors[std::size_t(p)] && !removal[std::size_t(p)]) {
      layer[std::size_t(p)] = 0;
      anySource = true;
    }
  }
  if (!anySource) return labels;
  auto allowed = [&](std::int32_t v, int q) {
    if (v < 0) return false;
    if (removal[std::size_t(q)]) {
      return allowSame || (v != labels[std::size_t(q)] && v != prior[std::size_t(q)]);
    }
    return v == labels[std::size_t(q)] && !anchors[std::size_t(q)];
  };
  auto around = [&](int p) {
    std::vector<int> out;
    const int x = p % width, y = p / width;
    if (x > 0) out.push_back(p - 1);
    if (x < width - 1) out.push_back(p + 1);
    if (y > 0) out.push_back(p - width);
    if (y < height - 1) out.push_back(p + width);
    return out;
  };
  for (int depth = 1;; ++depth) {
    std::vector<int> collected;
    for (int e = 0; e < n; ++e) {
      if (layer[std::size_t(e)] != depth - 1) continue;
      for (const int t : around(e)) {
        if (layer[std::size_t(t)] >= 0 || !allowed(values[std::size_t(e)], t)) continue;
        layer[std::size_t(t)] = depth;
        collected.push_back(t);
      }
    }
    if (collected.empty()) break;
    std::vector<std::int32_t> chosen;
    for (const int q : collected) {
      if (!removal[std::size_t(q)]) {
        chosen.push_back(labels[std::size_t(q)]);
        continue;
      }
      std::int32_t best = -1;
      int bestScore = -1;
      for (const int e : around(q)) {
        const std::int32_t v = values[std::size_t(e)];
        if (layer[std::size_t(e)] != depth - 1 || !allowed(v, q)) continue;
        int score = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = q % width + dx, ny = q / width + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (values[std::size_t(ny * width + nx)] == v) score += dx == 0 || dy == 0 ? 2 : 1;
          }
        }
        if (score > bestScore || (score == bestScore && v < best)) {
          best = v;
          bestScore = score;
        }
      }
      chosen.push_back(best);
    }
    for (std::size_t i = 0; i < collected.size(); ++i) {
      const std::size_t q = std::size_t(collected[i]);
      if (!removal[q]) continue;
      values[q] = chosen[i];
      if (chosen[i] != labels[q]) prior[q] = labels[q];
    }
  }
  for (int p = 0; p < n; ++p) {
    if (values[std::size_t(p)] >= 0) labels[std::size_t(p)] = values[std::size_t(p)];
  }
  return labels;
}

// One scratch for maps of changing sizes, as the removal and its settle crops share it.
TEST(RegrowPixels, AgreesWithTheWrittenLayersOnRandomMaps) {
  std::mt19937 random(404);
  RegrowScratch scratch;
  for (int trial = 0; trial < 300; ++trial) {
    const int width = 1 + static_cast<int>(random() % 24);
    const int height = 1 + static_cast<int>(random() % 24);
    const LabelMap map = testing::randomLabels(random, width, height, 2 + trial % 4);
    const std::size_t n = map.labels.size();
    std::vector<std::uint8_t> removal(n), anchors(n);
    for (std::size_t p = 0; p < n; ++p) {
      removal[p] = random() % 4 == 0;
      anchors[p] = random() % 3 != 0;
    }
    std::vector<std::int32_t> prior(n, -1);
    for (std::size_t p = 0; p < n; ++p) {
      if (random() % 5 == 0) prior[p] = static_cast<std::int32_t>(random() % 4);
    }
    const bool allowSame = trial % 2 == 1;
    std::vector<std::int32_t> expectedPrior = prior;
    const std::vector<std::int32_t> expected =
        referenceRegrow(map.labels, removal, anchors, expectedPrior, width, height, allowSame);
    std::vector<std::int32_t> labels = map.labels;
    regrowPixels(labels, removal, anchors, prior, width, height, allowSame, scratch);
    ASSERT_EQ(labels, expected) << "trial " << trial << ", " << width << " x " << height;
    ASSERT_EQ(prior, expectedPrior) << "trial " << trial;
  }
}

// Each region of the map is one part; the parts named by a pixel are problem parts.
struct PlanCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<std::pair<int, int>> attached;    // pixels of attached problem parts
  std::vector<std::pair<int, int>> unattached;  // pixels of unattached problem parts
  std::vector<std::string> removed;
};

TEST(PlanSliverRemoval, RemovesTheSmallerLabelAndWaitsBesideAnUnattachedPart) {
  const PlanCase cases[] = {
      // Label 1 has fewer pixels than label 2: its part goes, the part of 2 waits.
      {"fewer pixels",
       {"000000", "011220", "000002"},
       {{1, 1}, {3, 1}},
       {},
       {"......", ".##...", "......"}},
      // Equal areas: the smaller label goes.
      {"equal areas",
       {"000000", "022110", "000000"},
       {{1, 1}, {3, 1}},
       {},
       {"......", "...##.", "......"}},
      // An unattached part always goes, and the attached part beside it waits.
      {"beside unattached",
       {"000000", "011220", "000002"},
       {{1, 1}},
       {{3, 1}},
       {"......", "...##.", "......"}},
      // Problem parts of one label never hold each other back.
      {"apart",
       {"000000", "011011", "000000"},
       {{1, 1}, {4, 1}},
       {},
       {"......", ".##.##", "......"}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LabelMap map = testing::parseMap(c.rows);
    PartAnalysis analysis;
    analysis.parts = labelRegions(map.labels, map.width, map.height);
    const std::size_t parts = static_cast<std::size_t>(analysis.parts.count);
    analysis.partLabel.assign(parts, 0);
    analysis.partOpened.assign(parts, 0);
    analysis.partKind.assign(parts, partFine);
    analysis.partAttached.assign(parts, 0);
    for (std::size_t i = 0; i < map.labels.size(); ++i) {
      analysis.partLabel[static_cast<std::size_t>(analysis.parts.labels[i])] = map.labels[i];
    }
    for (const auto& [x, y] : c.attached) {
      const auto part =
          static_cast<std::size_t>(analysis.parts.labels[std::size_t(map.index(x, y))]);
      analysis.partKind[part] = partTooDeep;
      analysis.partAttached[part] = 1;
    }
    for (const auto& [x, y] : c.unattached) {
      const auto part =
          static_cast<std::size_t>(analysis.parts.labels[std::size_t(map.index(x, y))]);
      analysis.partKind[part] = partUnattached;
    }
    const SliverPlan plan =
        planSliverRemoval(analysis, map.labels, map.width, map.height, kMinWidth);
    EXPECT_EQ(plan.slivers, static_cast<int>(c.attached.size() + c.unattached.size()));
    EXPECT_EQ(plan.remove, maskOf(c.removed));
  }
}

// Two squares of label 0 joined by a bar 3 pixels wide and 6 long, in a wide background 1.
LabelMap bridgedSquares() {
  LabelMap map(16 + 20 + 6 + 20 + 16, 52, 1);
  map.fill(16, 16, 20, 20, 0);
  map.fill(42, 16, 20, 20, 0);
  map.fill(36, 25, 6, 3, 0);
  return map;
}

TEST(PlanSliverRemoval, ClearsABandOfTheLabelAroundARemovedBridgeAndRegrowingCutsIt) {
  LabelMap map = bridgedSquares();
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  const std::size_t bar = static_cast<std::size_t>(map.index(38, 26));
  ASSERT_EQ(analysis.partKind[static_cast<std::size_t>(analysis.parts.labels[bar])], partBridge);
  const SliverPlan plan = planSliverRemoval(analysis, map.labels, map.width, map.height, kMinWidth);

  // The band reaches 32 units along paths inside label 0: 6 pixels straight into a square
  // from the bar's end, opened pixels included, but not 7.
  EXPECT_EQ(plan.remove[std::size_t(map.index(35 - 5, 26))], 1);
  EXPECT_EQ(plan.remove[std::size_t(map.index(35 - 6, 26))], 0);
  EXPECT_EQ(analysis.opened[std::size_t(map.index(35 - 5, 26))], 1);
  int clearedAnchors = 0;
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (plan.remove[i] != 0) {
      ASSERT_EQ(map.labels[i], 0);
      clearedAnchors += analysis.opened[i];
    }
  }
  EXPECT_GT(clearedAnchors, 20);

  std::vector<std::int32_t> prior(map.labels.size(), -1);
  const std::vector<std::int32_t> before = map.labels;
  const RegrowResult result =
      regrowPixels(map.labels, plan.remove, analysis.opened, prior, map.width, map.height);
  int cleared = 0;
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (plan.remove[i] == 0) {
      ASSERT_EQ(map.labels[i], before[i]);
      continue;
    }
    ++cleared;
    ASSERT_EQ(map.labels[i], 1) << "pixel " << i;
    ASSERT_EQ(prior[i], 0);
  }
  EXPECT_EQ(result.moved, cleared);
}

TEST(RemoveSlivers, LeavesAMapWithoutProblemPartsAsItIs) {
  LabelMap map(60, 50, 0);
  map.fill(20, 0, 40, 25, 1);
  map.fill(0, 25, 30, 25, 2);
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  ASSERT_EQ(countProblemPixels(analysis, map.width), 0);
  EXPECT_EQ(removeSlivers(map.labels, map.width, map.height, kMinWidth).labels, map.labels);
}

TEST(RemoveSlivers, RejectsAMapOfTheWrongSize) {
  struct Case {
    std::size_t length;
    int width;
    int height;
  };
  for (const Case& c : {Case{10, 3, 3}, Case{1, -1, -1}, Case{0, 2, 1}}) {
    EXPECT_EQ(testing::rangeErrorOf([&] {
                removeSlivers(std::vector<std::int32_t>(c.length, 0), c.width, c.height, kMinWidth);
              }),
              "The label map does not match the image size.")
        << c.length << " values, " << c.width << " x " << c.height;
  }
}

// Only the order of the label values matters: spread over the whole range they give the
// same map, spread alike.
TEST(RemoveSlivers, DependsOnlyOnTheOrderOfTheLabelValues) {
  std::mt19937 random(31);
  for (int trial = 0; trial < 12; ++trial) {
    const LabelMap map = testing::randomLabels(random, 40, 36, 4);
    std::vector<std::int32_t> spread = map.labels;
    for (std::int32_t& v : spread) v = v * 700000000 + 7;
    const double minWidth = 3 + trial % 5;
    std::vector<std::int32_t> expected = removeSlivers(map.labels, 40, 36, minWidth).labels;
    for (std::int32_t& v : expected) v = v * 700000000 + 7;
    EXPECT_EQ(removeSlivers(spread, 40, 36, minWidth).labels, expected);
  }
}

TEST(SettleByRelabel, CountsAPartThatItsCropFindsFineAsSettled) {
  // The corner parts of a block are fine; relabelling one changes nothing.
  LabelMap map(40, 40, 0);
  map.fill(10, 10, 20, 20, 1);
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  const std::size_t corner = static_cast<std::size_t>(map.index(10, 10));
  ASSERT_EQ(analysis.opened[corner], 0);
  std::vector<std::int32_t> pixels;
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (analysis.parts.labels[i] == analysis.parts.labels[corner]) {
      pixels.push_back(static_cast<std::int32_t>(i));
    }
  }
  std::vector<std::int32_t> labels = map.labels;
  EXPECT_TRUE(settleByRelabel(labels, map.width, map.height, pixels, kMinWidth));
  EXPECT_EQ(labels, map.labels);
}

TEST(SettleByRelabel, GivesASpikeTheNeighbourThatMakesItsCropCleaner) {
  // A spike of label 0, 1 pixel wide and 4 long, into label 2 (kind 4).
  LabelMap map(60, 41, 2);
  map.fill(0, 0, 30, 41, 0);
  map.fill(30, 20, 4, 1, 0);
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  const std::size_t tip = static_cast<std::size_t>(map.index(33, 20));
  ASSERT_EQ(analysis.partKind[static_cast<std::size_t>(analysis.parts.labels[tip])], partSpike);
  std::vector<std::int32_t> pixels;
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (analysis.parts.labels[i] == analysis.parts.labels[tip]) {
      pixels.push_back(static_cast<std::int32_t>(i));
    }
  }
  std::vector<std::int32_t> labels = map.labels;
  EXPECT_TRUE(settleByRelabel(labels, map.width, map.height, pixels, kMinWidth));
  LabelMap expected(60, 41, 2);
  expected.fill(0, 0, 30, 41, 0);
  EXPECT_EQ(labels, expected.labels);
}

TEST(SettleByWidening, RegrowsTheClearedAreaFromOtherLabelsOnly) {
  // At d = 2r the cleared half-discs leave strips of label 0 too thin to open, which regrow
  // into more problem pixels; at d = 4r both squares are cleared. Their opened pixels are
  // anchors of the widened crop, but cleared ones: the background regrows over all of them
  // rather than label 0 coming back.
  const LabelMap map = bridgedSquares();
  const PartAnalysis analysis = analyzeSlivers(map.labels, map.width, map.height, kMinWidth);
  const std::int32_t bar = analysis.parts.labels[std::size_t(map.index(38, 26))];
  std::vector<std::int32_t> pixels;
  for (std::size_t i = 0; i < map.labels.size(); ++i) {
    if (analysis.parts.labels[i] == bar) pixels.push_back(static_cast<std::int32_t>(i));
  }
  std::vector<std::int32_t> labels = map.labels;
  ASSERT_TRUE(settleByWidening(labels, map.width, map.height, pixels, kMinWidth));
  EXPECT_EQ(labels, std::vector<std::int32_t>(labels.size(), 1));
}

// Region ids of a random value map: most labels are small and thin at these widths.
LabelMap randomRegions(std::mt19937& random, int width, int height, int colors) {
  LabelMap map = testing::randomLabels(random, width, height, colors);
  map.labels = labelRegions(map.labels, width, height).labels;
  return map;
}

void expectCleanerSubset(const LabelMap& map, double minWidth, const SliverResult& result) {
  const std::set<std::int32_t> input(map.labels.begin(), map.labels.end());
  for (const std::int32_t v : result.labels) ASSERT_TRUE(input.count(v) != 0) << v;
  const PartAnalysis before = analyzeSlivers(map.labels, map.width, map.height, minWidth);
  const PartAnalysis after = analyzeSlivers(result.labels, map.width, map.height, minWidth);
  const int problems = countProblemPixels(before, map.width);
  EXPECT_LE(countProblemPixels(after, map.width), problems);
  if (problems == 0) {
    EXPECT_EQ(result.labels, map.labels);
  }
}

TEST(RemoveSlivers, KeepsToTheInputLabelsAndNeverAddsProblemPixelsOnRandomMaps) {
  std::mt19937 random(99);
  for (int trial = 0; trial < 40; ++trial) {
    const int width = 20 + static_cast<int>(random() % 40);
    const int height = 20 + static_cast<int>(random() % 40);
    const LabelMap map = trial % 2 == 0 ? randomRegions(random, width, height, 3)
                                        : testing::randomLabels(random, width, height, 3);
    const double minWidth = 2 + trial % 7;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " " << width << " x " << height);
    const std::vector<std::int32_t> input = map.labels;
    const SliverResult result = removeSlivers(input, width, height, minWidth);
    ASSERT_EQ(input, map.labels);
    ASSERT_EQ(result.labels.size(), input.size());
    expectCleanerSubset(map, minWidth, result);
  }
}

TEST(RemoveSlivers, KeepsToTheInputLabelsAndNeverAddsProblemPixelsOnPhotoCrops) {
  const LabelMap photo = testing::photoLabels("coffee", 186, 248, 6);
  for (const double minWidth : {14.0, 11.0, 22.5}) {
    SCOPED_TRACE(minWidth);
    const SliverResult result = removeSlivers(photo.labels, photo.width, photo.height, minWidth);
    expectCleanerSubset(photo, minWidth, result);
  }
  const LabelMap chelsea = testing::photoLabels("chelsea", 124, 165, 5);
  expectCleanerSubset(chelsea, 14,
                      removeSlivers(chelsea.labels, chelsea.width, chelsea.height, 14));
}

// A density far beyond the page's makes widths no grid can hold: crop margins and growth caps
// must stay whole numbers of pixels, and the map keeps to its own labels.
TEST(RemoveSlivers, StaysDefinedForWidthsBeyondAnyGrid) {
  const LabelMap map = stripBetween(5, 3, 3);
  const std::set<std::int32_t> input(map.labels.begin(), map.labels.end());
  for (const double minWidth : {8.26781e9, 1e300, double(INFINITY), double(NAN)}) {
    SCOPED_TRACE(minWidth);
    const SliverResult result = removeSlivers(map.labels, map.width, map.height, minWidth);
    ASSERT_EQ(result.labels.size(), map.labels.size());
    for (const std::int32_t v : result.labels) ASSERT_TRUE(input.count(v) != 0) << v;
  }
}

TEST(RemoveSlivers, UsesTheRoundsAndPassesItIsGiven) {
  const LabelMap map = stripBetween(5, 3, 3);
  const SliverResult none =
      removeSlivers(map.labels, map.width, map.height, kMinWidth, SliverOptions{0, 0});
  EXPECT_EQ(none.labels, map.labels);
  const SliverResult settled =
      removeSlivers(map.labels, map.width, map.height, kMinWidth, SliverOptions{0, 4});
  const SliverResult removed =
      removeSlivers(map.labels, map.width, map.height, kMinWidth, SliverOptions{});
  EXPECT_NE(settled.labels, map.labels);
  const PartAnalysis after = analyzeSlivers(removed.labels, map.width, map.height, kMinWidth);
  EXPECT_EQ(countProblemPixels(after, map.width), 0);
}

}  // namespace
}  // namespace mosavel
