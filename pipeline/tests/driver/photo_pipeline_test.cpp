// The whole pipeline on page-sized photographs: the zone and contour invariants the page
// relies on, at every detail level and at few, default and many colours.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "contours/contour_driver.hpp"
#include "contours/guard.hpp"
#include "contours/trace.hpp"
#include "driver/detail_levels.hpp"
#include "driver/driver.hpp"
#include "photo_grid.hpp"
#include "support/contour_validator.hpp"
#include "zones/regions.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel {
namespace {

// Decodes each named photo once and keeps it in a function-static map shared by every
// parameterized case; the returned reference stays valid because inserting into a std::map never
// moves existing elements.
const tools::RgbaImage& photo(const std::string& name) {
  static std::map<std::string, tools::RgbaImage> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, tools::photoGrid(name)).first;
  return it->second;
}

using PhotoCase = std::tuple<std::string, int, int>;  // photo, detail level, colours

// Each case runs one photo at one detail level and one colour count.
class PhotoPipeline : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoPipeline, ZonesAndContoursKeepTheirInvariants) {
  const auto& [name, detail, colors] = GetParam();
  const tools::RgbaImage& image = photo(name);
  const int width = image.width;
  const int height = image.height;
  StartRequest request;
  request.width = width;
  request.height = height;
  request.pixels = image.rgba;
  request.maxColors = colors;
  // The detail is given as a bare number with no text.
  request.detail = {static_cast<double>(detail), {}};
  std::vector<std::string> stages;
  auto record = [&](PipelineStage stage) { stages.emplace_back(stageName(stage)); };
  PuzzleBuild build = runPipeline(request, StageReporter::to(record));
  EXPECT_EQ(stages, (std::vector<std::string>{"smooth", "palette", "zones", "simplify", "labels",
                                              "contours"}));

  const Puzzle& puzzle = build.puzzle;
  const DetailLevel& level = getDetailLevel(detail);
  // The level's millimetre limits converted to pixels are the thresholds for zone area and part
  // width below.
  const double minWidthPx = mmToPx(level.minWidthMm);
  const double minAreaPx = mm2ToPx2(level.minAreaMm2);
  ASSERT_EQ(puzzle.regions.size(), std::size_t(width) * height);
  // At least two zones are expected.
  ASSERT_GE(puzzle.zones.size(), 2u);
  // The palette may hold fewer colours than asked for, never more.
  EXPECT_LE(puzzle.colors.size(), std::size_t(colors));

  // Zones: ids in raster order of first pixel, one colour each, areas summing to the grid,
  // none too small or thin, every one labelled, adjacent zones of different colours.
  RegionLabels relabelled = labelRegions(puzzle.colorIndices, width, height);
  // Labelling the colour map afresh must reproduce the region map exactly, so the stored ids match
  // that labelling.
  EXPECT_EQ(relabelled.labels, puzzle.regions);
  std::int64_t total = 0;
  for (std::size_t id = 0; id < puzzle.zones.size(); ++id) {
    const Zone& zone = puzzle.zones[id];
    EXPECT_EQ(zone.id, static_cast<std::int32_t>(id));
    total += zone.area;
    EXPECT_GE(zone.area, minAreaPx) << "zone " << id;
    ASSERT_TRUE(zone.label.has_value()) << "zone " << id;
    EXPECT_EQ(zone.label->text, std::to_string(zone.color + 1));
    // Subtracting 0.5 turns a centre into its pixel; (12.5, 7.5) reads column 12 of row 7.
    std::size_t pixel = static_cast<std::size_t>(zone.label->y - 0.5) * width +
                        static_cast<std::size_t>(zone.label->x - 0.5);
    EXPECT_EQ(puzzle.regions[pixel], zone.id);
    // The label's pixel must belong to the zone and carry the zone's colour.
    EXPECT_EQ(puzzle.colorIndices[pixel], zone.color);
  }
  EXPECT_EQ(total, std::int64_t(width) * height);
  for (std::size_t i = 0; i < puzzle.colors.size(); ++i) {
    // Colour numbers run 1, 2, 3 in palette order, matching the label texts.
    EXPECT_EQ(puzzle.colors[i].number, static_cast<int>(i) + 1);
  }
  PartAnalysis analysis = analyzeSlivers(puzzle.regions, width, height, minWidthPx);
  for (std::size_t part = 0; part < analysis.partKind.size(); ++part) {
    // Every part analyzeSlivers finds at the level's minimum width must be of kind partFine.
    EXPECT_EQ(analysis.partKind[part], partFine) << "part " << part;
  }

  // Contours: a valid simplified set, no two chains conflicting, every node in its lattice
  // order, every zone's outline faithful to its pixels.
  const ContourSet& contours = build.contours;
  ContourSetView view = viewOf(contours);
  // An empty fault list means valid; the simplified stage skips the raw-chain rules that apply
  // only to traced chains.
  EXPECT_EQ(testing::validateContours(view, puzzle.regions, width, height,
                                      testing::ContourStage::simplified),
            std::vector<std::string>{});
  EXPECT_TRUE(testing::bruteForceConflicts(view).empty());
  BoundaryGraph graph = traceBoundaries(puzzle.regions, width, height);
  std::vector<std::vector<double>> polylines = testing::chainPolylines(view);
  // Zeroed per-chain buffers for checkNodeOrder, which must count 0.
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(contours.chainCount), 0);
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(contours.chainCount), 0);
  EXPECT_EQ(checkNodeOrder(graph, polylines, levels, 1, marks), 0);
  // One scanline buffer sized to the grid height is reused for every zone.
  ScanlineBuffer buffer = createScanlineBuffer(height);
  for (const Zone& zone : puzzle.zones) {
    EXPECT_GE(regionIoU(view, puzzle.regions, zone.id, zone.area, buffer), 0.98)
        << "zone " << zone.id;
  }
}

std::string caseName(const ::testing::TestParamInfo<PhotoCase>& info) {
  const auto& [name, detail, colors] = info.param;
  // Case names such as coffee_detail4_colors12.
  return name + "_detail" + std::to_string(detail) + "_colors" + std::to_string(colors);
}

// 1 photo x 5 levels x 3 colour counts = 15 cases.
INSTANTIATE_TEST_SUITE_P(Coffee, PhotoPipeline,
                         ::testing::Combine(::testing::Values("coffee"),
                                            ::testing::Values(1, 2, 3, 4, 5),
                                            ::testing::Values(2, 12, 30)),
                         caseName);
// 2 photos x 3 levels x 2 colour counts = 12 cases.
INSTANTIATE_TEST_SUITE_P(OtherPhotos, PhotoPipeline,
                         ::testing::Combine(::testing::Values("astronaut", "chelsea"),
                                            ::testing::Values(1, 4, 5), ::testing::Values(12, 30)),
                         caseName);

}  // namespace
}  // namespace mosavel
