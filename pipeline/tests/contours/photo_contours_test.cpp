/*
 * Runs the whole contour pipeline on photo grids, coarse or fine, with default or rougher
 * simplification settings. Each region map is traced and validated. It is then simplified, and the
 * final set must pass the validator, keep the traced ring uses and chain sides, show no
 * brute-force conflict and keep every node's chain order. It must also cover each region with an
 * IoU of at least 0.98, and the guard statistics must fit the settings used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "contours/contour_driver.hpp"
#include "contours/guard.hpp"
#include "photo_grid.hpp"
#include "support/contour_validator.hpp"
#include "support/region_maps.hpp"

namespace mosavel {
namespace {

using testing::ContourStage;
using ::testing::IsEmpty;
using testing::RegionMap;

struct PhotoCase {
  const char* photo;
  bool coarse;
  // Tolerances and shifts above the defaults, so that the guard has conflicts to resolve.
  bool roughLevels;
};

// gtest finds this PrintTo by argument-dependent lookup, so failure messages name the photo and
// its settings instead of raw bytes.
void PrintTo(const PhotoCase& c, std::ostream* out) {
  *out << c.photo << (c.coarse ? " coarse" : " fine") << (c.roughLevels ? " rough levels" : "");
}

class PhotoContours : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoContours, FinalSetKeepsEveryPromise) {
  const PhotoCase& c = GetParam();
  const tools::RgbaImage image = tools::photoGrid(c.photo);
  const RegionMap map = c.coarse ? testing::coarsePhotoMap(image) : testing::finePhotoMap(image);
  // The traced graph must pass first, so that any later failure belongs to simplification.
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  ASSERT_THAT(testing::validateContours(viewOf(graph), map.labels, map.width, map.height,
                                        ContourStage::traced),
              IsEmpty());

  SimplifyOptions options;
  if (c.roughLevels) {
    // Larger tolerances and a larger Chaikin shift move chains further, which gives the guard
    // conflicts to resolve.
    options.tolerancesPx = {1.5, 0.7};
    options.chaikinMaxShiftPx = 0.5;
  }
  ContourStats stats;
  const ContourSet set = simplifyContours(graph, options, &stats);
  // The guard must resolve every conflict it meets, even with the rough settings.
  EXPECT_EQ(stats.guardUnresolvedExits, 0);
  ASSERT_THAT(testing::validateContours(viewOf(set), map.labels, map.width, map.height,
                                        ContourStage::simplified),
              IsEmpty());
  // Simplification may move points but must not change which chains form each ring or which
  // regions lie on each side of a chain.
  EXPECT_EQ(set.ringUses, graph.ringUses);
  EXPECT_EQ(set.chainLeft, graph.chainLeft);
  EXPECT_EQ(set.chainRight, graph.chainRight);
  EXPECT_THAT(testing::bruteForceConflicts(viewOf(set)), IsEmpty());

  const std::vector<std::vector<double>> polylines = testing::chainPolylines(viewOf(set));
  std::vector<std::uint8_t> marks(polylines.size(), 0);
  // Every level is set to 0 with threshold 1, so each node's chain order is compared.
  EXPECT_EQ(
      checkNodeOrder(graph, polylines, std::vector<std::uint8_t>(polylines.size(), 0), 1, marks),
      0);
  // Pixel area per region, passed to regionIoU with one shared scanline buffer sized to the map
  // height.
  const std::vector<double> area = countLabels(map.labels, set.regionCount);
  ScanlineBuffer buffer = createScanlineBuffer(map.height);
  int below = 0;
  for (int r = 0; r < set.regionCount; ++r) {
    below +=
        regionIoU(viewOf(set), map.labels, r, area[static_cast<std::size_t>(r)], buffer) < 0.98;
  }
  EXPECT_EQ(below, 0);
  // More guard passes than runs shows that the rough settings made the guard iterate.
  if (c.roughLevels) {
    EXPECT_GT(stats.guardPasses, stats.guardRuns);
  } else {
    // Most chains stay at the coarsest level: the fidelity check raises only some.
    EXPECT_GT(stats.chainsPerLevel[0], 2 * stats.chainsPerLevel[1]);
  }
  RecordProperty("regions", set.regionCount);
  RecordProperty("chains", set.chainCount);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoContours,
    ::testing::Values(PhotoCase{"coffee", false, false}, PhotoCase{"coffee", true, false},
                      PhotoCase{"astronaut", false, false}, PhotoCase{"chelsea", true, false},
                      PhotoCase{"astronaut", false, true}, PhotoCase{"chelsea", false, true}),
    [](const auto& info) {
      // Builds names such as "chelseaFineRoughLevels"; the six cases give six distinct names.
      return std::string(info.param.photo) + (info.param.coarse ? "Coarse" : "Fine") +
             (info.param.roughLevels ? "RoughLevels" : "");
    });

}  // namespace
}  // namespace mosavel
