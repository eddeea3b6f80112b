#include "driver/driver.hpp"

#include <limits>

#include "color/palette.hpp"
#include "color/smoothing.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "driver/detail_levels.hpp"

namespace mosavel {

ColorAnalysis analyzeColors(const PixelGrid& grid, double maxColors, const ColorOptions& options) {
  options.onStage(PipelineStage::smooth);
  ColorAnalysis analysis;
  analysis.maxColors = maxColors;
  analysis.originalLab = imageToOklab(grid, defaultChromaWeight);
  const OklabImage smoothed = smoothImage(analysis.originalLab, defaultBilateral);
  options.onStage(PipelineStage::palette);
  // Bins from the grid's own samples, bin means and clustering from the smoothed image.
  Palette palette = extractPalette(grid, smoothed, maxColors).palette;
  analysis.quantized = quantizeImage(smoothed, std::move(palette), options.majorityPasses);
  return analysis;
}

PuzzleBuild buildPuzzle(const ColorAnalysis& analysis, const DetailArgument& detail,
                        double pxPerMm, const PuzzleOptions& options) {
  (void)analysis;
  (void)pxPerMm;
  (void)options;
  getDetailLevel(detail.value, detail.text);
  throwPlainError("The pipeline is incomplete: zone building and contour tracing are not built yet.");
}

PixelGrid makePixelGrid(const StartRequest& request) {
  if (!isSafeInteger(request.width) || !isSafeInteger(request.height) || request.width < 0 ||
      request.height < 0) {
    throwRangeError(gridSizeMessage);
  }
  // Pixel indices are 32-bit signed integers throughout the pipeline.
  constexpr double maxPixels = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (request.width > maxPixels || request.height > maxPixels ||
      request.width * request.height > maxPixels) {
    throwRangeError(gridTooLargeMessage);
  }
  std::uint64_t bytesNeeded = 4 * static_cast<std::uint64_t>(request.width) *
                              static_cast<std::uint64_t>(request.height);
  if (request.pixels.size() < bytesNeeded) throwRangeError(pixelBufferMessage);
  return PixelGrid{static_cast<int>(request.width), static_cast<int>(request.height),
                   request.pixels.first(static_cast<std::size_t>(bytesNeeded))};
}

PuzzleBuild runPipeline(const StartRequest& request, StageReporter onStage) {
  PixelGrid grid = makePixelGrid(request);
  ColorAnalysis analysis = analyzeColors(grid, request.maxColors, ColorOptions{onStage, 1});
  return buildPuzzle(analysis, request.detail, request.pxPerMm, PuzzleOptions{onStage});
}

}  // namespace mosavel
