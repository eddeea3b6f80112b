// The contour driver: traces the final region map, simplifies the chains level by level under
// the crossing guard, and moves chains finer until every zone's shape covers its own pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "contours/contour_set.hpp"
#include "contours/trace.hpp"

namespace mosavel {

inline constexpr std::array<double, 2> defaultTolerancesPx = {0.7, 0.35};

struct SimplifyOptions {
  // Douglas-Peucker tolerance of each level, coarsest first; the level after the last is raw.
  std::vector<double> tolerancesPx{defaultTolerancesPx.begin(), defaultTolerancesPx.end()};
  int chaikinIterations = 2;
  double chaikinMaxShiftPx = 0.25;
  double hashCellPx = 8;
  double minIoU = 0.98;
};

// What one run did, for tests and benchmarks; the result never depends on it.
struct ContourStats {
  int guardRuns = 0;
  int guardPasses = 0;
  // Guard exits with conflicts that no chain could resolve (all marked chains already raw).
  int guardUnresolvedExits = 0;
  int unresolvedConflicts = 0;
  int fidelityPasses = 0;
  int iouRecomputations = 0;
  std::vector<int> chainsPerLevel;
};

struct ContourResult {
  ContourSet contours;
};

// The points of a working set; its topology arrays stay the graph's own.
struct ContourPointBuffers {
  std::vector<std::uint32_t> pointOffsets;
  std::vector<double> points;
};

// A working set over the graph's topology with the given polylines, written into `buffers`.
ContourSetView buildContourSet(const BoundaryGraph& graph,
                               std::span<const std::vector<double>> polylines,
                               ContourPointBuffers& buffers);

// A final set that owns copies of all its arrays.
ContourSet buildContourSet(const BoundaryGraph& graph,
                           std::span<const std::vector<double>> polylines);

ContourSet simplifyContours(const BoundaryGraph& graph, const SimplifyOptions& options = {},
                            ContourStats* stats = nullptr);

// Pixel count of every id below regionCount.
std::vector<double> countLabels(std::span<const std::int32_t> labels, int regionCount);

struct ScanlineBuffer {
  std::vector<std::int32_t> rowStart;
  std::vector<std::int32_t> rows;
  std::vector<double> xs;
  std::vector<double> sorted;
  std::size_t capacity = 0;
};

ScanlineBuffer createScanlineBuffer(int height);
void growScanlineBuffer(ScanlineBuffer& buffer, std::size_t needed);

struct RegionCrossings {
  int firstRow = 0;
  int lastRow = -1;
};

// Records the crossings of region r's ring segments with the pixel-centre lines of the rows
// and groups them, sorted, by row into buffer.sorted / buffer.rowStart. Used by scanRegion.
RegionCrossings sortRegionCrossings(const ContourSetView& set, int region, ScanlineBuffer& buffer);

// Calls onSpan(row, firstColumn, lastColumn) for every run of pixels whose centres lie inside
// region r's rings by the even-odd rule.
template <typename OnSpan>
void scanRegion(const ContourSetView& set, int region, OnSpan&& onSpan, ScanlineBuffer& buffer) {
  const RegionCrossings crossings = sortRegionCrossings(set, region, buffer);
  const double lastColumn = set.width - 1;
  for (int row = crossings.firstRow; row <= crossings.lastRow; ++row) {
    const std::int32_t begin = buffer.rowStart[static_cast<std::size_t>(row)];
    const std::int32_t end = buffer.rowStart[static_cast<std::size_t>(row) + 1];
    for (std::int32_t i = begin; i + 1 < end; i += 2) {
      const double from =
          std::max(0.0, std::floor(buffer.sorted[static_cast<std::size_t>(i)] - 0.5) + 1);
      const double to =
          std::min(lastColumn, std::floor(buffer.sorted[static_cast<std::size_t>(i) + 1] - 0.5));
      if (from <= to) onSpan(row, static_cast<int>(from), static_cast<int>(to));
    }
  }
}

template <typename OnSpan>
void scanRegion(const ContourSetView& set, int region, OnSpan&& onSpan) {
  ScanlineBuffer buffer = createScanlineBuffer(set.height);
  scanRegion(set, region, onSpan, buffer);
}

// Intersection over union of region r's rasterised rings with its pixels; NaN for area 0.
double regionIoU(const ContourSetView& set, std::span<const std::int32_t> labels, int region,
                 double area, ScanlineBuffer& buffer);

ContourResult traceContours(std::span<const std::int32_t> labels, int width, int height,
                            const SimplifyOptions& options = {}, ContourStats* stats = nullptr);

}  // namespace mosavel
