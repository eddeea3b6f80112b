/*
 * Runs the pipeline in one call: makePixelGrid checks the request, analyzeColors turns the grid
 * into Oklab and quantizes a smoothed copy, and buildPuzzle builds zones and contours for a detail
 * level. The stage reporter is called with smooth and palette before the colour work, and with
 * contours before tracing. It is also handed to zone building through the zone parameters. The
 * puzzle takes the zone builder's buffers by move, after contour tracing has read them.
 */
#include "driver/driver.hpp"

#include <limits>

#include <string>
#include <utility>

#include "color/palette.hpp"
#include "color/smoothing.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "driver/detail_levels.hpp"
#include "zones/zone_builder.hpp"

namespace mosavel {

ColorAnalysis analyzeColors(const PixelGrid& grid, double maxColors, const ColorOptions& options) {
  options.onStage(PipelineStage::smooth);
  ColorAnalysis analysis;
  analysis.maxColors = maxColors;
  analysis.originalLab = imageToOklab(grid, defaultChromaWeight);
  // The smoothed image is used only for the palette and quantization; originalLab stays unsmoothed
  // in the analysis.
  const OklabImage smoothed = smoothImage(analysis.originalLab, defaultBilateral);
  options.onStage(PipelineStage::palette);
  // Bins from the grid's own samples, bin means and clustering from the smoothed image.
  Palette palette = extractPalette(grid, smoothed, maxColors).palette;
  analysis.quantized = quantizeImage(smoothed, std::move(palette), options.majorityPasses);
  return analysis;
}

ZoneInput zoneInputOf(const ColorAnalysis& analysis, std::vector<double>& paletteLab) {
  const QuantizedImage& quantized = analysis.quantized;
  // Flattens the palette three components per colour, so colour i takes entries 3i to 3i+2.
  paletteLab.clear();
  paletteLab.reserve(quantized.palette.colors.size() * 3);
  for (const PaletteColor& color : quantized.palette.colors) {
    paletteLab.insert(paletteLab.end(), color.oklab.begin(), color.oklab.end());
  }
  return ZoneInput{quantized.width, quantized.height,      quantized.indices,
                   paletteLab,      &analysis.originalLab, defaultChromaWeight};
}

ZoneParams zoneParamsOf(const DetailLevel& level, double pxPerMm, const PuzzleOptions& options) {
  ZoneParams params;
  // Thresholds are converted from millimetres at the caller's resolution.
  params.minAreaPx = mm2ToPx2(level.minAreaMm2, pxPerMm);
  params.minWidthPx = mmToPx(level.minWidthMm, pxPerMm);
  params.label.pxPerMm = pxPerMm;
  params.label.preferredPt = level.preferredFontPt;
  params.sliverOptions = options.sliverOptions;
  // Only a given override replaces the ZoneParams default.
  if (options.fallbackResliverRounds)
    params.fallbackResliverRounds = *options.fallbackResliverRounds;
  params.onStage = options.onStage;
  return params;
}

PuzzleBuild buildPuzzle(const ColorAnalysis& analysis, const DetailArgument& detail, double pxPerMm,
                        const PuzzleOptions& options) {
  const DetailLevel& level = getDetailLevel(detail.value, detail.text);
  const QuantizedImage& quantized = analysis.quantized;
  const int width = quantized.width;

  // Declared here because the zone input refers to it throughout buildZones.
  std::vector<double> paletteLab;
  const ZoneInput input = zoneInputOf(analysis, paletteLab);
  ZoneBuild zones = buildZones(input, zoneParamsOf(level, pxPerMm, options));

  PuzzleBuild build;
  Puzzle& puzzle = build.puzzle;
  puzzle.zones.reserve(static_cast<std::size_t>(zones.regions.count));
  // One zone per region id, with colour and area read at that id.
  for (std::int32_t id = 0; id < zones.regions.count; ++id) {
    Zone zone{id, zones.zoneColors[static_cast<std::size_t>(id)],
              zones.zoneAreas[static_cast<std::size_t>(id)], std::nullopt};
    if (const LabelPlacement* placement = zones.placements.find(id)) {
      // Labels sit at the centre of their pixel: pixel 23 at width 10 gives x 3.5, y 2.5; the text
      // is the 1-based colour number, so colour 0 reads "1".
      zone.label = ZoneLabel{static_cast<double>(placement->pixel % width) + 0.5,
                             static_cast<double>(placement->pixel / width) + 0.5, placement->fontPt,
                             std::to_string(zone.color + 1)};
    }
    puzzle.zones.push_back(std::move(zone));
  }

  options.onStage(PipelineStage::contours);
  // Reads the region labels before they are moved into the puzzle below; moving them first would
  // trace an emptied vector.
  build.contours =
      traceContours(zones.regions.labels, width, quantized.height, options.contourOptions).contours;

  puzzle.width = width;
  puzzle.height = quantized.height;
  puzzle.pxPerMm = pxPerMm;
  puzzle.detail = detail.value;
  puzzle.maxColors = analysis.maxColors;
  puzzle.regions = std::move(zones.regions.labels);
  puzzle.colorIndices = std::move(zones.colorIndices);
  puzzle.colors = std::move(zones.palette.colors);
  return build;
}

PixelGrid makePixelGrid(const StartRequest& request) {
  // Rejects fractions, NaN, infinities and negative sizes.
  if (!isSafeInteger(request.width) || !isSafeInteger(request.height) || request.width < 0 ||
      request.height < 0) {
    throwRangeError(gridSizeMessage);
  }
  // Pixel indices are 32-bit signed integers throughout the pipeline.
  constexpr double maxPixels = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // A width of 50000 and a height of 50000 give 2.5e9 pixels, above 2147483647, and are refused.
  if (request.width > maxPixels || request.height > maxPixels ||
      request.width * request.height > maxPixels) {
    throwRangeError(gridTooLargeMessage);
  }
  // Four bytes per pixel in 64 bits; a longer buffer is cut to exactly this length.
  std::uint64_t bytesNeeded =
      4 * static_cast<std::uint64_t>(request.width) * static_cast<std::uint64_t>(request.height);
  if (request.pixels.size() < bytesNeeded) throwRangeError(pixelBufferMessage);
  return PixelGrid{static_cast<int>(request.width), static_cast<int>(request.height),
                   request.pixels.first(static_cast<std::size_t>(bytesNeeded))};
}

PuzzleBuild runPipeline(const StartRequest& request, StageReporter onStage) {
  PixelGrid grid = makePixelGrid(request);
  ColorAnalysis analysis = analyzeColors(grid, request.maxColors, ColorOptions{onStage, 1});
  // Defaults: no sliver or resliver overrides, and default contour options.
  PuzzleOptions options;
  options.onStage = onStage;
  return buildPuzzle(analysis, request.detail, request.pxPerMm, options);
}

}  // namespace mosavel
