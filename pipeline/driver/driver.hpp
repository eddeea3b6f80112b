// The stage driver: one synchronous run from a start request to the puzzle and its
// contour set. The worker's bridge and the command-line tools both call runPipeline.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "color/color_science.hpp"
#include "color/quantize.hpp"
#include "contours/contour_driver.hpp"
#include "contours/contour_set.hpp"
#include "driver/detail_levels.hpp"
#include "driver/puzzle.hpp"
#include "driver/stages.hpp"
#include "zones/sliver_removal.hpp"
#include "zones/zone_builder.hpp"

namespace mosavel {

struct ColorOptions {
  StageReporter onStage;
  int majorityPasses = 1;
};

struct ColorAnalysis {
  double maxColors = 0;
  OklabImage originalLab;  // unsmoothed, for the printed colours
  QuantizedImage quantized;
};

// Overrides passed through to zone building and contour tracing; the worker gives none.
struct PuzzleOptions {
  StageReporter onStage;
  std::optional<SliverOptions> sliverOptions;
  std::optional<int> fallbackResliverRounds;
  SimplifyOptions contourOptions;
};

struct PuzzleBuild {
  Puzzle puzzle;
  ContourSet contours;
};

// The detail level as the start message carried it: its number, and its text when the page
// sent something other than a number (the error message names it as sent). That text may be
// empty ("" and [] read as ""), which is not the same as no text at all.
struct DetailArgument {
  double value = 0;
  std::optional<std::string> text;
};

ColorAnalysis analyzeColors(const PixelGrid& grid, double maxColors, const ColorOptions& options);

// The zone builder's input and parameters for a detail level, as buildPuzzle passes them;
// the input views the analysis and `paletteLab`, which zoneInputOf fills.
ZoneInput zoneInputOf(const ColorAnalysis& analysis, std::vector<double>& paletteLab);
ZoneParams zoneParamsOf(const DetailLevel& level, double pxPerMm, const PuzzleOptions& options);

PuzzleBuild buildPuzzle(const ColorAnalysis& analysis, const DetailArgument& detail, double pxPerMm,
                        const PuzzleOptions& options);

// The fields of a start message. Sizes are numbers as received; the pixel buffer may be
// longer than the grid needs but never shorter.
struct StartRequest {
  double width = 0;
  double height = 0;
  std::span<const std::uint8_t> pixels;
  double maxColors = 0;
  DetailArgument detail;
  double pxPerMm = 5;
};

inline constexpr const char* gridSizeMessage =
    "The grid width and height must be whole numbers of pixels, 0 or more.";
inline constexpr const char* gridTooLargeMessage = "The grid has too many pixels to process.";
inline constexpr const char* pixelBufferMessage =
    "The pixel buffer must hold 4 bytes for every pixel of the grid.";

// Checks what the page guarantees but the pipeline cannot trust: sizes and buffer length.
PixelGrid makePixelGrid(const StartRequest& request);

PuzzleBuild runPipeline(const StartRequest& request, StageReporter onStage);

}  // namespace mosavel
