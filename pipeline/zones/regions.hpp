// Connected one-value regions of a raster and the per-region quantities read back from them:
// the base of every zone-building step, on the whole grid or on a cropped window of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mosavel {

// Maximal 4-connected sets of one value, numbered from 0 in the raster order of each
// region's first pixel.
struct RegionLabels {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> labels;
  std::int32_t count = 0;
};

// Fails with "The value map does not match the image size." when values.size() differs from
// width × height (a negative size never matches).
RegionLabels labelRegions(std::span<const std::uint8_t> values, int width, int height);
RegionLabels labelRegions(std::span<const std::int32_t> values, int width, int height);

// Working buffers of the labelling (runs, their labels, the fill stack), reused by a caller
// that labels many maps.
struct RegionScratch {
  struct RunEntry {
    std::int32_t run;
    std::int32_t y;
  };
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> rowFirst;
  std::vector<std::int32_t> aboveFirst;
  std::vector<std::int32_t> belowFirst;
  std::vector<std::int32_t> runLabel;
  std::vector<RunEntry> stack;
};

// The same into `out`, whose label buffer is reused like the scratch's.
void labelRegions(std::span<const std::uint8_t> values, int width, int height,
                  RegionScratch& scratch, RegionLabels& out);
void labelRegions(std::span<const std::int32_t> values, int width, int height,
                  RegionScratch& scratch, RegionLabels& out);

// Pixels of each region, `count` entries.
std::vector<std::int32_t> regionAreas(const RegionLabels& regions);

// The value of each region's last pixel in raster order, `count` entries; callers pass the
// map the labels were made from (or a function of it), so every pixel of a region agrees.
std::vector<std::int32_t> regionValues(const RegionLabels& regions,
                                       std::span<const std::uint8_t> values);
std::vector<std::int32_t> regionValues(const RegionLabels& regions,
                                       std::span<const std::int32_t> values);

// 1 on every pixel with an orthogonal neighbour of another label inside the image, and, with
// the frame flag, on the first and last row and column; 0 elsewhere.
std::vector<std::uint8_t> boundaryMask(std::span<const std::int32_t> labels, int width, int height,
                                       bool withFrame);
// The same into `mask`, whose buffer is reused.
void boundaryMask(std::span<const std::int32_t> labels, int width, int height, bool withFrame,
                  std::vector<std::uint8_t>& mask);

}  // namespace mosavel
