/*
 * Tests the driver entry points: detail level lookup, pixel grid construction from a request, and
 * runPipeline from end to end. errorOf runs the whole pipeline and returns the PipelineError
 * message, or an empty string on success, and can record the announced stage names. The tests pin
 * the exact error texts and show that colour and detail errors surface only after the smooth and
 * palette stages. A successful run must announce six stages in order, build one zone per region
 * with a label on a pixel centre inside it, give identical JSON for identical requests, and finish
 * for any pixel density. twoHalves and requestOf build the small two-colour requests most tests
 * share.
 */
#include "driver/driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "driver/detail_levels.hpp"
#include "result_json.hpp"
#include "support/pipeline_errors.hpp"

namespace mosavel {
namespace {

// stages may be null when only the message matters; an empty return means runPipeline finished
// without throwing.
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
  // Levels are looked up by exact number; level 4 and level 1 are known entries.
  EXPECT_EQ(getDetailLevel(4).minWidthMm, 2.8);
  EXPECT_EQ(getDetailLevel(1).preferredFontPt, 10);
  // No text formats the number; a text, even an empty one, is quoted as it is.
  struct Case {
    double level;
    std::optional<std::string_view> text;
    const char* message;
  };
  const Case cases[] = {
      {6, std::nullopt, "Unknown detail level: 6"},
      {2.5, std::nullopt, "Unknown detail level: 2.5"},
      {0, std::nullopt, "Unknown detail level: 0"},
      {NAN, std::nullopt, "Unknown detail level: NaN"},
      {NAN, "3", "Unknown detail level: 3"},
      {NAN, "", "Unknown detail level: "},
      {NAN, "NaN", "Unknown detail level: NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::rangeErrorOf([&] { getDetailLevel(c.level, c.text); }), c.message);
  }
}

TEST(MakePixelGrid, RejectsSizesAndBuffersThePageNeverSends) {
  // 24 bytes is four bytes for each of 6 pixels, exactly enough for the 3 x 2 case.
  std::vector<std::uint8_t> pixels(4 * 6, 0);
  struct Case {
    double width;
    double height;
    std::size_t bytes;
    const char* message;
  };
  // Negative, fractional, NaN and infinite sizes are rejected as sizes. 3 x 2 with 23 bytes is one
  // byte short of 24. The last two have a valid 24-byte buffer for the rule being tested, yet the
  // grid-too-large message wins: 65536 x 65536 is 2^32 pixels, and 2^53 - 1 is the largest exact
  // double integer.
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
    // first(c.bytes) hands over only a prefix of the buffer, so the buffer length follows the
    // case.
    request.pixels = std::span<const std::uint8_t>(pixels).first(c.bytes);
    request.maxColors = 2;
    request.detail = {4, {}};
    try {
      makePixelGrid(request);
      // Reached only when makePixelGrid accepted the case.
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
  // A buffer longer than width * height * 4 is accepted; the grid keeps just the 16 bytes a 2 x 2
  // grid needs.
  EXPECT_EQ(grid.data.size(), 16u);
}

TEST(RunPipeline, AnUnknownDetailLevelFailsAfterTheColourStages) {
  // 48 bytes, exactly a 4 x 3 RGBA grid, all channels 128.
  std::vector<std::uint8_t> pixels(4 * 4 * 3, 128);
  StartRequest request;
  request.width = 4;
  request.height = 3;
  request.pixels = pixels;
  request.maxColors = 2;
  request.detail = {6, {}};
  std::vector<std::string> stages;
  EXPECT_EQ(errorOf(request, &stages), "Unknown detail level: 6");
  // Only smooth and palette were announced, so the unknown level is reported after the colour work
  // and before zones.
  EXPECT_EQ(stages, (std::vector<std::string>{"smooth", "palette"}));
}

// The page's "" and [] both arrive as empty text, which the message quotes as nothing.
TEST(RunPipeline, AnEmptyDetailTextIsQuotedAsNothing) {
  std::vector<std::uint8_t> pixels(4 * 4 * 3, 128);
  StartRequest request;
  request.width = 4;
  request.height = 3;
  request.pixels = pixels;
  request.maxColors = 2;
  request.detail = {NAN, std::string()};
  EXPECT_EQ(errorOf(request), "Unknown detail level: ");
  request.detail = {NAN, std::nullopt};
  // Without text the same NaN level is formatted as "NaN", so the empty text above was quoted
  // rather than dropped.
  EXPECT_EQ(errorOf(request), "Unknown detail level: NaN");
}

// Two flat halves of clearly different colours, large enough to hold their numbers.
std::vector<std::uint8_t> twoHalves(int width, int height) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool left = x < width / 2;
      // Left half (220, 60, 40), right half (30, 90, 40), both opaque.
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(left ? 220 : 30),
                                   static_cast<std::uint8_t>(left ? 60 : 90), 40, 255});
    }
  }
  return pixels;
}

StartRequest requestOf(std::span<const std::uint8_t> pixels, int width, int height) {
  StartRequest request;
  request.width = width;
  request.height = height;
  request.pixels = pixels;
  // Shared defaults: 12 colours and detail level 4; pxPerMm is left as StartRequest sets it.
  request.maxColors = 12;
  request.detail = {4, {}};
  return request;
}

TEST(RunPipeline, AnnouncesTheSixStagesAndBuildsOneZonePerRegion) {
  std::vector<std::uint8_t> pixels = twoHalves(80, 50);
  std::vector<std::string> stages;
  auto record = [&](PipelineStage stage) { stages.emplace_back(stageName(stage)); };
  PuzzleBuild build = runPipeline(requestOf(pixels, 80, 50), StageReporter::to(record));
  EXPECT_EQ(stages, (std::vector<std::string>{"smooth", "palette", "zones", "simplify", "labels",
                                              "contours"}));
  const Puzzle& puzzle = build.puzzle;
  EXPECT_EQ(puzzle.width, 80);
  EXPECT_EQ(puzzle.height, 50);
  // requestOf sets no density, and the puzzle reports 5 pixels a millimetre.
  EXPECT_EQ(puzzle.pxPerMm, 5);
  EXPECT_EQ(puzzle.detail, 4);
  EXPECT_EQ(puzzle.maxColors, 12);
  ASSERT_EQ(puzzle.zones.size(), 2u);
  ASSERT_EQ(puzzle.colors.size(), 2u);
  for (std::size_t id = 0; id < puzzle.zones.size(); ++id) {
    const Zone& zone = puzzle.zones[id];
    EXPECT_EQ(zone.id, static_cast<std::int32_t>(id));
    // 80 x 50 split at x = 40 gives two zones of 40 * 50 = 2000 pixels each.
    EXPECT_EQ(zone.area, 40 * 50);
    ASSERT_TRUE(zone.label.has_value());
    // The label sits on a pixel centre of its own zone.
    EXPECT_EQ(zone.label->x - std::floor(zone.label->x), 0.5);
    EXPECT_EQ(zone.label->y - std::floor(zone.label->y), 0.5);
    // Truncating the centre gives its pixel; a label at (12.5, 7.5) reads pixel 7 * 80 + 12 = 572.
    std::size_t pixel =
        static_cast<std::size_t>(zone.label->y) * 80 + static_cast<std::size_t>(zone.label->x);
    EXPECT_EQ(puzzle.regions[pixel], zone.id);
    // Label text is the zone's colour index plus one.
    EXPECT_EQ(zone.label->text, std::to_string(zone.color + 1));
  }
  EXPECT_EQ(build.contours.regionCount, 2);
}

TEST(RunPipeline, TheSameRequestGivesTheSameResult) {
  std::vector<std::uint8_t> pixels(4 * 64 * 48);
  std::uint32_t state = 9;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // A linear congruential step; state >> 30 adds noise of 0 to 3 to each byte.
    state = state * 1664525u + 1013904223u;
    // Blocks of 16 pixels with a little noise.
    std::size_t pixel = i / 4;
    // Block column is x / 16 (0 to 3 across 64) and block row is y / 16 (0 to 2 down 48), giving
    // 12 blocks.
    int block = static_cast<int>((pixel % 64) / 16 + 4 * ((pixel / 64) / 16));
    pixels[i] = static_cast<std::uint8_t>((block * 53 + static_cast<int>(i % 4) * 71) % 256 +
                                          static_cast<int>(state >> 30));
  }
  StartRequest request = requestOf(pixels, 64, 48);
  // Comparing the serialized JSON catches a difference anywhere in the build, not only in the
  // fields checked elsewhere.
  std::string first = tools::resultJson(runPipeline(request, {}));
  std::string second = tools::resultJson(runPipeline(request, {}));
  EXPECT_EQ(first, second);
}

TEST(RunPipeline, ColourAndSizeErrorsComeAfterTheColourStages) {
  std::vector<std::uint8_t> pixels = twoHalves(8, 6);
  struct Case {
    double width;
    double maxColors;
    const char* message;
  };
  const Case cases[] = {
      {8, 0, "maxColors must be an integer from 1 to 255."},
      {8, 256, "maxColors must be an integer from 1 to 255."},
      {8, 2.5, "maxColors must be an integer from 1 to 255."},
      {8, NAN, "maxColors must be an integer from 1 to 255."},
      {0, 12, "The palette must have from 1 to 256 entries."},
  };
  for (const Case& c : cases) {
    StartRequest request = requestOf(pixels, 8, 6);
    // The buffer stays 8 x 6; only the width under test changes, and width 8 matches it.
    request.width = c.width;
    request.maxColors = c.maxColors;
    std::vector<std::string> stages;
    EXPECT_EQ(errorOf(request, &stages), c.message);
    EXPECT_EQ(stages, (std::vector<std::string>{"smooth", "palette"})) << c.message;
  }
}

// The page always sends 5 pixels a millimetre, but the density is passed on unchecked: any
// number must end in a whole result, one zone per region id.
TEST(RunPipeline, EndsInAResultForAnyDensity) {
  std::vector<std::uint8_t> pixels = twoHalves(40, 30);
  // Infinite, huge, tiny, zero, negative and NaN densities are all run through.
  for (const double pxPerMm : {double(INFINITY), 1e300, 1e-300, 0.0, -5.0, double(NAN)}) {
    SCOPED_TRACE(pxPerMm);
    StartRequest request = requestOf(pixels, 40, 30);
    request.pxPerMm = pxPerMm;
    const PuzzleBuild build = runPipeline(request, {});
    const Puzzle& puzzle = build.puzzle;
    // NaN never equals itself, so a NaN density is matched with isnan on both sides.
    EXPECT_TRUE(puzzle.pxPerMm == pxPerMm || (std::isnan(pxPerMm) && std::isnan(puzzle.pxPerMm)));
    ASSERT_EQ(puzzle.regions.size(), 40u * 30u);
    // Areas counted from the region map must equal each zone's stored area, so every id in the map
    // must index a zone.
    std::vector<std::int32_t> areas(puzzle.zones.size(), 0);
    for (const std::int32_t id : puzzle.regions) {
      ASSERT_GE(id, 0);
      ASSERT_LT(static_cast<std::size_t>(id), puzzle.zones.size());
      ++areas[static_cast<std::size_t>(id)];
    }
    for (std::size_t id = 0; id < puzzle.zones.size(); ++id) {
      EXPECT_EQ(puzzle.zones[id].id, static_cast<std::int32_t>(id));
      EXPECT_EQ(puzzle.zones[id].area, areas[id]);
    }
    // The contour set must carry one region per zone.
    EXPECT_EQ(build.contours.regionCount, static_cast<int>(puzzle.zones.size()));
  }
}

}  // namespace
}  // namespace mosavel
