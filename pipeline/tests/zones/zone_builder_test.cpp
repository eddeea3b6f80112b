/*
 * Tests buildZones and its steps. A colour-index map, an OKLab palette and the OKLab image go in;
 * zones, their areas and colours, a palette and number placements come out. A Scene builds
 * consistent inputs from palette indices. stateOf builds a ZoneState straight from a map, so that
 * mergeProblemZones and rebuildFromLabels can run alone with hand-made findings and hints.
 * expectFinishedZones checks the invariants a finished build must keep: exact region labelling,
 * area totals, per-zone colours, area and width limits, and placements inside their own zones.
 */
#include "zones/zone_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "zones/raster_fixtures.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel {
namespace {

using testing::asciiMap;
using testing::ValueMap;

// A colour map with its palette and an unsmoothed image whose pixels carry exactly their
// palette colour.
struct Scene {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colorMap;
  std::vector<double> paletteLab;
  OklabImage originalLab;

  ZoneInput input() const {
    // The input holds the address of originalLab, so the Scene must stay alive while the input is
    // used.
    return ZoneInput{width, height, colorMap, paletteLab, &originalLab, defaultChromaWeight};
  }
};

Scene sceneOf(const ValueMap& map, const std::vector<Rgb8>& palette) {
  // The colour map is the value map's indices as they are; the image and palette are filled in
  // below.
  Scene scene{map.width, map.height, map.values, {}, {}};
  std::vector<std::uint8_t> rgba;
  for (std::uint8_t index : map.values) {
    const Rgb8& rgb = palette[index];
    // Each pixel takes its palette colour at full alpha, so the image matches the palette exactly
    // and no colour noise reaches the zoning.
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                             static_cast<std::uint8_t>(rgb[2]), 255});
  }
  scene.originalLab = imageToOklab({map.width, map.height, rgba});
  for (const Rgb8& rgb : palette) {
    Lab lab = srgb8ToOklab(rgb[0], rgb[1], rgb[2]);
    // The palette is flattened into one array with each colour's components in order.
    scene.paletteLab.insert(scene.paletteLab.end(), lab.begin(), lab.end());
  }
  return scene;
}

ValueMap uniformMap(int width, int height, std::uint8_t value = 0) {
  return ValueMap{width, height, std::vector<std::uint8_t>(std::size_t(width) * height, value)};
}

// Detail level 4 at 5 pixels a millimetre.
ZoneParams detailFourParams() {
  ZoneParams params;
  // Areas below 250 pixels and widths below 14 pixels count as problems; labels prefer 8 pt at 5
  // pixels a millimetre.
  params.minAreaPx = 250;
  params.minWidthPx = 14;
  params.label.preferredPt = 8;
  params.label.pxPerMm = 5;
  return params;
}

const std::vector<Rgb8> twoColours = {{230, 40, 30}, {20, 60, 200}};

std::vector<std::string> stagesOf(const Scene& scene, ZoneParams params, ZoneBuild* out = nullptr) {
  std::vector<std::string> stages;
  auto record = [&](PipelineStage stage) { stages.emplace_back(stageName(stage)); };
  // Each stage reported during the build adds its name, in order.
  params.onStage = StageReporter::to(record);
  ZoneBuild build = buildZones(scene.input(), params);
  // The build is moved out only when the caller asks for it.
  if (out) *out = std::move(build);
  return stages;
}

TEST(BuildZones, OneColourGivesOneZoneLabelledOnlyWhenItsNumberFits) {
  const std::vector<std::string> expectedStages = {"zones", "simplify", "labels"};
  // A width of 0 is included, so the result must not depend on the width check.
  for (double minWidthPx : {14.0, 0.0}) {
    ZoneParams params = detailFourParams();
    params.minWidthPx = minWidthPx;
    ZoneBuild large;
    EXPECT_EQ(stagesOf(sceneOf(uniformMap(60, 40), twoColours), params, &large), expectedStages);
    EXPECT_EQ(large.regions.count, 1);
    EXPECT_EQ(large.zoneAreas, std::vector<std::int32_t>{2400});
    ASSERT_TRUE(large.placements.contains(0));
    EXPECT_EQ(large.placements.find(0)->fontPt, 8);
    // Only the colour actually used stays in the palette, though the scene offers two.
    EXPECT_EQ(large.palette.colors.size(), 1u);

    // "1" at 7 pt with its clearance needs a box of 15 × 15 pixels.
    ZoneBuild small;
    EXPECT_EQ(stagesOf(sceneOf(uniformMap(12, 9), twoColours), params, &small), expectedStages);
    EXPECT_EQ(small.regions.count, 1);
    EXPECT_FALSE(small.placements.contains(0));
  }
}

TEST(BuildZones, RejectsAColourMapThatDoesNotFit) {
  Scene scene = sceneOf(uniformMap(4, 4), twoColours);
  // The map is one pixel short of 4 × 4.
  scene.colorMap.pop_back();
  try {
    buildZones(scene.input(), detailFourParams());
    ADD_FAILURE();
  } catch (const PipelineError& error) {
    EXPECT_EQ(error.message(), "The value map does not match the image size.");
  }
  scene = sceneOf(uniformMap(4, 4), twoColours);
  // Index 2 points past the two-colour palette.
  scene.colorMap[3] = 2;
  EXPECT_THROW(buildZones(scene.input(), detailFourParams()), PipelineError);
  scene = sceneOf(uniformMap(4, 4), twoColours);
  // 12 values are 2 × 2 pixels of three components, against a 4 × 4 colour map.
  scene.originalLab.data.resize(12);
  scene.originalLab.width = 2;
  scene.originalLab.height = 2;
  try {
    buildZones(scene.input(), detailFourParams());
    ADD_FAILURE();
  } catch (const PipelineError& error) {
    EXPECT_EQ(error.message(), "The color map and the OKLab image must have the same size.");
  }
}

// A state over the regions of `map`, with the given zone colours as palette.
ZoneState stateOf(const ValueMap& map, const Scene& scene) {
  RegionLabels regions = labelRegions(map.values, map.width, map.height);
  RegionGraph graph = buildRegionGraph(regions, map.values, scene.paletteLab);
  // The hints start empty.
  return ZoneState{std::move(regions), map.values, scene.paletteLab, std::move(graph), {}};
}

// Eight zones in a row, ids 0 to 7, alternating colours; zone 3 is the problem zone.
const ValueMap rowOfZones = asciiMap({"01010101"});

TEST(MergeProblemZones, TakesTheNeighbourWithMostContactsEachCountedOnItsOwn) {
  Scene scene = sceneOf(rowOfZones, twoColours);
  ZoneParams params = detailFourParams();
  ZoneStats stats;
  ZoneScratch scratch;
  ZoneContext context{scene.width, scene.height, scene.originalLab, 2, params, stats, scratch, {}};
  struct Case {
    std::vector<ZoneContact> contacts;
    bool joinTwoAndSevenFirst;
    std::int32_t expectedTarget;
  };
  // Contacts pair a neighbouring zone with a count. Without the per-zone rule, zones 2 and 7
  // joined would total 6 and beat zone 4's 5.
  const Case cases[] = {
      {{{4, 5}, {2, 3}, {7, 3}}, false, 4},
      // Zones 2 and 7 in one region do not add their counts.
      {{{4, 5}, {2, 3}, {7, 3}}, true, 4},
      // Equal counts: the smaller region id.
      {{{6, 3}, {2, 3}}, false, 2},
      {{{2, 3}, {6, 3}}, false, 2},
  };
  for (const Case& c : cases) {
    ZoneState state = stateOf(rowOfZones, scene);
    if (c.joinTwoAndSevenFirst) state.graph.merge(7, 2);
    ZoneFindings findings;
    findings.zones = {3};
    findings.thin = true;
    // One contact list per region; only the problem zone's list is filled.
    findings.contacts.resize(8);
    findings.contacts[3] = c.contacts;
    EXPECT_GT(mergeProblemZones(state, findings, context), 0);
    EXPECT_EQ(state.graph.find(3), state.graph.find(c.expectedTarget));
  }
}

TEST(MergeProblemZones, TheSmallerOfTheTwoIsAbsorbed) {
  const std::vector<Rgb8> palette = {{230, 40, 30}, {20, 60, 200}};
  ZoneParams params = detailFourParams();
  struct Case {
    ValueMap map;
    std::int32_t survivor;
  };
  // Zone 0 is the problem zone and zone 1 its only neighbour.
  const Case cases[] = {
      {asciiMap({"0011"}), 1},   // equal areas: the problem zone goes into its target
      {asciiMap({"00011"}), 0},  // the larger problem zone absorbs its target
      {asciiMap({"00111"}), 1},
  };
  for (const Case& c : cases) {
    Scene scene = sceneOf(c.map, palette);
    ZoneStats stats;
    ZoneScratch scratch;
    // The context has no use in the test but is required by the call.
    ZoneContext context{scene.width, scene.height, scene.originalLab, 2,
                        params,      stats,        scratch,           {}};
    ZoneState state = stateOf(c.map, scene);
    ZoneFindings findings;
    findings.zones = {0};
    findings.contacts.resize(2);
    EXPECT_EQ(mergeProblemZones(state, findings, context), 1);
    // find returns the surviving id, so the id shows which of the two absorbed the other: by area
    // 2 : 2 the target wins, 3 : 2 zone 0 wins, 2 : 3 zone 1 wins.
    EXPECT_EQ(state.graph.find(0), c.survivor);
    EXPECT_EQ(state.graph.find(1), c.survivor);
  }
}

TEST(RebuildFromLabels, TheFirstHintToLandInARegionWins) {
  Scene scene = sceneOf(asciiMap({"0011", "0011"}), twoColours);
  ZoneParams params = detailFourParams();
  params.minAreaPx = 0;
  ZoneStats stats;
  ZoneScratch scratch;
  ZoneContext context{scene.width, scene.height, scene.originalLab, 2, params, stats, scratch, {}};
  ZoneState state = stateOf(asciiMap({"0011", "0011"}), scene);
  // Inserted out of key order: 5 first, then 3; both pixels end in the left region.
  state.hints.set(5, 4);
  state.hints.set(3, 1);
  state.hints.set(9, 3);
  // Labels 0 and 1 are the left and right halves of the 4 × 2 map.
  std::vector<std::int32_t> labels = {0, 0, 1, 1, 0, 0, 1, 1};
  std::vector<std::int32_t> colorOfLabel = {0, 1};
  rebuildFromLabels(state, colorOfLabel, labels, scene.paletteLab, context);
  std::vector<LabelHints::Entry> hints = state.hints.entries();
  // By the result, the values 4, 1 and 3 fall on pixels of labels 0, 0 and 1. The entries are
  // rekeyed to regions 0 and 1. Of the two in region 0, the one set first (value 4) is kept.
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].key, 0);
  EXPECT_EQ(hints[0].value, 4);
  EXPECT_EQ(hints[1].key, 1);
  EXPECT_EQ(hints[1].value, 3);
}

// Invariants of every finished zone build with two or more zones.
void expectFinishedZones(const ZoneBuild& build, const ZoneParams& params, int width, int height) {
  const RegionLabels& regions = build.regions;
  ASSERT_EQ(regions.labels.size(), std::size_t(width) * height);
  // Zone ids in raster order of first pixel, each zone 4-connected of one colour.
  EXPECT_EQ(labelRegions(build.colorIndices, width, height).labels, regions.labels);
  std::int64_t total = 0;
  for (std::int32_t area : build.zoneAreas) total += area;
  EXPECT_EQ(total, std::int64_t(width) * height);
  EXPECT_EQ(build.zoneColors, regionValues(regions, build.colorIndices));
  // A single zone keeps no area, width or placement rule; the 12 × 9 build has one zone and no
  // placement.
  if (regions.count < 2) return;
  EXPECT_EQ(build.placements.size(), std::size_t(regions.count));
  for (std::int32_t area : build.zoneAreas) EXPECT_GE(area, params.minAreaPx);
  // Every part, opened or not, must come back fine: no spike, bridge, too-deep or unattached part
  // survives.
  if (params.minWidthPx > 0) {
    PartAnalysis analysis = analyzeSlivers(regions.labels, width, height, params.minWidthPx);
    for (std::size_t part = 0; part < analysis.partKind.size(); ++part) {
      EXPECT_EQ(analysis.partKind[part], partFine) << "part " << part;
    }
  }
  build.placements.forEach([&](std::int32_t zone, const LabelPlacement& placement) {
    EXPECT_EQ(regions.labels[static_cast<std::size_t>(placement.pixel)], zone);
  });
}

TEST(BuildZones, StripesAndCheckerboardsFinerThanTheMinimumWidthEnd) {
  const int width = 160, height = 120;
  struct Case {
    const char* name;
    int period;
    bool checkerboard;
  };
  const Case cases[] = {
      {"one-pixel stripes", 1, false},         {"ten-pixel stripes", 10, false},
      {"twelve-pixel checkerboard", 12, true}, {"three-pixel stripes", 3, false},
      {"one-pixel checkerboard", 1, true},     {"five-pixel checkerboard", 5, true}};
  for (const Case& c : cases) {
    ValueMap map = uniformMap(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Stripes alternate every `period` columns; checkerboards alternate on the sum of the
        // column and row cells.
        int cell = c.checkerboard ? (x / c.period + y / c.period) : x / c.period;
        map.values[std::size_t(y) * width + x] = static_cast<std::uint8_t>(cell % 2);
      }
    }
    Scene scene = sceneOf(map, twoColours);
    ZoneParams params = detailFourParams();
    ZoneBuild build = buildZones(scene.input(), params);
    SCOPED_TRACE(c.name);
    expectFinishedZones(build, params, width, height);
    // The 19200 pixels would allow 76 zones of 250 pixels by area alone; the test demands no more
    // than 40.
    EXPECT_LE(build.regions.count, 40);
  }
}

}  // namespace
}  // namespace mosavel
