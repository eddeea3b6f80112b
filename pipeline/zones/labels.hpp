// Label placement: for each region, the pixel on whose centre its colour number is printed
// and the font size, so that the number's box plus a clearance covers its own region only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "color/color_science.hpp"
#include "core/ordered_map.hpp"

namespace mosavel {

// Digit metrics of one face of the label font, in font units.
struct DigitMetrics {
  std::string_view family;
  std::string_view style;
  int unitsPerEm = 0;
  int ascender = 0;
  int descender = 0;
  int capHeight = 0;
  std::array<int, 10> digitAdvances{};
  int digitYMin = 0;
  int digitYMax = 0;
  int digitHeight = 0;
};

// The regular face of the font the page prints the numbers in; the page carries a copy.
inline constexpr DigitMetrics regularDigitMetrics{
    "Atkinson Hyperlegible",
    "Regular",
    1000,
    950,
    -290,
    668,
    {648, 402, 549, 574, 614, 583, 598, 510, 615, 598},
    -12,
    680,
    692};

inline constexpr double labelEpsilon = 1e-9;

struct LabelOptions {
  DigitMetrics metrics = regularDigitMetrics;
  // Required; without it no size is valid and nothing is placed.
  double preferredPt = NAN;
  double minPt = 7;
  double stepPt = 0.5;
  double clearanceMm = 0.6;
  double pxPerMm = 5;
  int extraCandidates = 8;
  int nudgePx = 3;
};

// In grid pixels.
struct LabelSize {
  double width = 0;
  double height = 0;
};

// One entry a font step, in step order, in grid pixels.
struct LabelBoxes {
  std::vector<double> halfWidth;
  std::vector<double> halfHeight;
  std::vector<double> minDistance;
};

struct LabelPlacement {
  std::int32_t pixel = 0;  // row × width + column of the centre pixel
  double fontPt = 0;
  bool operator==(const LabelPlacement&) const = default;
};

struct NudgeOffset {
  int dx = 0;
  int dy = 0;
  bool operator==(const NudgeOffset&) const = default;
};

// Region id -> suggested centre pixel; insertion-ordered like every id map of the pipeline.
using LabelHints = IdOrderedMap<std::int32_t>;
// Region id -> placement: pass-1 placements in list order, then pass-2 ones.
using LabelPlacements = IdOrderedMap<LabelPlacement>;

// Throws the range error "Labels are made of digits only: ..." for any other character.
LabelSize measureLabel(std::string_view text, double pt, double pxPerMm = 5,
                       const DigitMetrics& metrics = regularDigitMetrics);

// Sizes in points, largest first, rounded to thousandths.
std::vector<double> fontSteps(double preferredPt, double minPt = 7, double stepPt = 0.5);

LabelBoxes labelBoxes(std::string_view text, std::span<const double> steps, double clearancePx,
                      double pxPerMm, const DigitMetrics& metrics);
// Appends the boxes of `text` at every step to `boxes`.
void appendLabelBoxes(std::string_view text, std::span<const double> steps, double clearancePx,
                      double pxPerMm, const DigitMetrics& metrics, LabelBoxes& boxes);

// Whether the box centred on `pixel` lies inside the image and covers `region` only. A box
// with a NaN or inverted extent covers no pixel and fits.
bool boxFitsInRegion(std::span<const std::int32_t> labels, int width, int height,
                     std::int32_t region, std::int64_t pixel, double halfWidth, double halfHeight);

// Offsets of the square of half side r without (0, 0), nearest first, then by dy, then dx.
std::vector<NudgeOffset> nudgeOffsets(int r);

// placeLabels with every listed region's boxes already measured: steps.size() entries per
// listed region, in list order. `labels` and `distance` hold width × height entries (a
// shorter array reads as no region and NaN distance beyond its end). Negative ids are
// never placed.
LabelPlacements placeLabelsWithBoxes(std::span<const std::int32_t> labels, int width, int height,
                                     std::span<const float> distance,
                                     std::span<const std::int32_t> regionIds,
                                     std::span<const double> steps, const LabelBoxes& boxes,
                                     const LabelOptions& options, const LabelHints* hints);

// `textOf(id)` gives the digits printed in region id (anything convertible to
// std::string_view); it is called once per listed region.
template <typename TextOf>
LabelPlacements placeLabels(std::span<const std::int32_t> labels, int width, int height,
                            std::span<const float> distance,
                            std::span<const std::int32_t> regionIds, TextOf&& textOf,
                            const LabelOptions& options, const LabelHints* hints = nullptr) {
  std::vector<double> steps = fontSteps(options.preferredPt, options.minPt, options.stepPt);
  double clearancePx = mmToPx(options.clearanceMm, options.pxPerMm);
  LabelBoxes boxes;
  std::size_t entries = regionIds.size() * steps.size();
  boxes.halfWidth.reserve(entries);
  boxes.halfHeight.reserve(entries);
  boxes.minDistance.reserve(entries);
  for (std::int32_t id : regionIds) {
    appendLabelBoxes(textOf(id), steps, clearancePx, options.pxPerMm, options.metrics, boxes);
  }
  return placeLabelsWithBoxes(labels, width, height, distance, regionIds, steps, boxes, options,
                              hints);
}

}  // namespace mosavel
