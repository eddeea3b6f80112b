#include "driver/driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "driver/detail_levels.hpp"

namespace mosavel {
namespace {

std::string errorOf(const StartRequest& request, std::vector<std::string>* stages = nullptr) {
  auto record = [&](PipelineStage stage) {
    if (stages) stages->emplace_back(stageName(stage));
  };
  try {
    runPipeline(request, StageReporter::to(record));
  } catch (const PipelineError& error) {
    return error.message();
  }
  return "";
}

TEST(DetailLevels, LookUpByExactNumber) {
  EXPECT_EQ(getDetailLevel(4).minWidthMm, 2.8);
  EXPECT_EQ(getDetailLevel(1).preferredFontPt, 10);
  struct Case {
    double level;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {6, "", "Unknown detail level: 6"},
      {2.5, "", "Unknown detail level: 2.5"},
      {0, "", "Unknown detail level: 0"},
      {NAN, "", "Unknown detail level: NaN"},
      {NAN, "3", "Unknown detail level: 3"},
  };
  for (const Case& c : cases) {
    try {
      getDetailLevel(c.level, c.text);
      ADD_FAILURE() << c.message;
    } catch (const PipelineError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::range);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST(MakePixelGrid, RejectsSizesAndBuffersThePageNeverSends) {
  std::vector<std::uint8_t> pixels(4 * 6, 0);
  struct Case {
    double width;
    double height;
    std::size_t bytes;
    const char* message;
  };
  const Case cases[] = {
      {-1, 2, 24, gridSizeMessage},
      {2.5, 2, 24, gridSizeMessage},
      {NAN, 2, 24, gridSizeMessage},
      {INFINITY, 2, 24, gridSizeMessage},
      {3, 2, 23, pixelBufferMessage},
      {65536, 65536, 24, gridTooLargeMessage},
      {9007199254740991.0, 1, 24, gridTooLargeMessage},
  };
  for (const Case& c : cases) {
    StartRequest request;
    request.width = c.width;
    request.height = c.height;
    request.pixels = std::span<const std::uint8_t>(pixels).first(c.bytes);
    request.maxColors = 2;
    request.detail = {4, {}};
    try {
      makePixelGrid(request);
      ADD_FAILURE() << c.width << " x " << c.height;
    } catch (const PipelineError& error) {
      EXPECT_EQ(error.message(), c.message) << c.width << " x " << c.height;
    }
  }
  StartRequest longer;
  longer.width = 2;
  longer.height = 2;
  longer.pixels = pixels;
  PixelGrid grid = makePixelGrid(longer);
  EXPECT_EQ(grid.data.size(), 16u);
}

}  // namespace
}  // namespace mosavel

namespace mosavel {
namespace {

TEST(RunPipeline, AnUnknownDetailLevelFailsAfterTheColourStages) {
  std::vector<std::uint8_t> pixels(4 * 4 * 3, 128);
  StartRequest request;
  request.width = 4;
  request.height = 3;
  request.pixels = pixels;
  request.maxColors = 2;
  request.detail = {6, {}};
  std::vector<std::string> stages;
  EXPECT_EQ(errorOf(request, &stages), "Unknown detail level: 6");
  EXPECT_EQ(stages, (std::vector<std::string>{"smooth", "palette"}));
}

}  // namespace
}  // namespace mosavel
