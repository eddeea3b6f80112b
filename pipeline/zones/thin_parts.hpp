// Thin-part analysis: every label is opened by a disc derived from the minimum width, and the
// pixels the disc cannot reach are split into parts and classed as fine or as a problem.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zones/regions.hpp"

namespace mosavel {

// The radius of the opening disc: half the largest odd width not above minWidthPx.
double openingRadius(double minWidthPx);
// How far, in pixels, a part may reach out of its label's opened area.
double sliverTolerancePx(double minWidthPx);
// The same tolerance in chamfer units (5 an orthogonal step, 7 a diagonal one).
int chamferTolerance(double minWidthPx);

// Inclusive on every edge, in grid coordinates, not clipped to the grid.
struct PixelBox {
  int x0;
  int y0;
  int x1;
  int y1;
};

struct ChamferStep {
  int dx;
  int dy;
  int cost;
};

// Neighbours in the order they are tried: the four orthogonal steps, then the diagonals.
inline constexpr std::array<ChamferStep, 8> chamferSteps = {{
    {-1, 0, 5},
    {1, 0, 5},
    {0, -1, 5},
    {0, 1, 5},
    {-1, -1, 7},
    {1, -1, 7},
    {-1, 1, 7},
    {1, 1, 7},
}};

struct ThinScratch;

// 1 where a disc of radius r inside the pixel's label and the grid covers the pixel. Fails
// with "The label map does not match the image size."
std::vector<std::uint8_t> openRegions(std::span<const std::int32_t> labels, int width, int height,
                                      double radius);
void openRegions(std::span<const std::int32_t> labels, int width, int height, double radius,
                 ThinScratch& scratch, std::vector<std::uint8_t>& opened);
// The same mask from the two distance fields: the core (squared inner distance above r²)
// dilated by r. openRegions gets it from run lengths, which is several times faster.
std::vector<std::uint8_t> openRegionsByDistance(std::span<const std::int32_t> labels, int width,
                                                int height, double radius);

// A diagonal step may not squeeze between two pixels of other labels: one of the two pixels
// beside it (the one along the row and the one across) must be of the label it starts from.
inline bool diagonalOpen(std::int32_t label, std::int32_t alongRow, std::int32_t across) {
  return alongRow == label || across == label;
}

// Whether the step from `pixel` by (dx, dy) is allowed; the target must lie in the grid.
inline bool diagonalStepAllowed(std::span<const std::int32_t> labels, int width, int pixel, int dx,
                                int dy) {
  if (dx == 0 || dy == 0) return true;
  return diagonalOpen(labels[static_cast<std::size_t>(pixel)],
                      labels[static_cast<std::size_t>(pixel + dx)],
                      labels[static_cast<std::size_t>(pixel + dy * width)]);
}

// Chamfer distance of every non-opened pixel to its label's opened area through non-opened
// pixels of the label; cap + 1 beyond cap or when unreachable, 0 on opened pixels.
std::vector<std::int32_t> chamferDepth(std::span<const std::int32_t> labels,
                                       std::span<const std::uint8_t> opened, int width, int height,
                                       int cap);
void chamferDepth(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
                  int width, int height, int cap, ThinScratch& scratch,
                  std::vector<std::int32_t>& depth);

// Distances of one growth, kept flat and reset after use so that a growth costs in
// proportion to the pixels it reaches; reusable across calls on grids of one size.
struct GrowScratch {
  std::vector<std::int32_t> distance;
  std::vector<std::int32_t> reached;
  std::array<std::vector<std::int32_t>, 8> buckets;
};

// Sets mark to 1 on every pixel within cap chamfer units of a seed along paths inside the
// seed's label.
void growWithinRegion(std::span<const std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> seeds, int cap, std::span<std::uint8_t> mark,
                      GrowScratch& scratch);
void growWithinRegion(std::span<const std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> seeds, int cap, std::span<std::uint8_t> mark);

// Sets the bridge flag of every candidate part whose touched opened pixels are not joined to
// each other near the part.
void markNecks(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, std::span<const std::int32_t> partIds,
               std::span<const std::int32_t> nonOpenedPixels,
               std::span<const std::uint8_t> candidates, std::span<std::uint8_t> bridge);
void markNecks(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, std::span<const std::int32_t> partIds,
               std::span<const std::int32_t> nonOpenedPixels,
               std::span<const std::uint8_t> candidates, std::span<std::uint8_t> bridge,
               ThinScratch& scratch);

enum PartKind : std::uint8_t {
  partFine = 0,
  partUnattached = 1,
  partTooDeep = 2,
  partBridge = 3,
  partSpike = 4,
};

struct PartAnalysis {
  std::vector<std::uint8_t> opened;
  std::vector<std::int32_t> depthUnits;
  int toleranceUnits = 0;
  RegionLabels parts;
  std::vector<std::int32_t> partLabel;
  std::vector<std::uint8_t> partOpened;
  std::vector<std::uint8_t> partKind;
  std::vector<std::uint8_t> partAttached;
};

PartAnalysis analyzeParts(std::span<const std::int32_t> labels, int width, int height,
                          double minWidthPx, std::vector<std::uint8_t> opened);
// The same into `out`, whose `opened` already holds the mask.
void analyzeParts(std::span<const std::int32_t> labels, int width, int height, double minWidthPx,
                  ThinScratch& scratch, PartAnalysis& out);

PartAnalysis analyzeSlivers(std::span<const std::int32_t> labels, int width, int height,
                            double minWidthPx);
// The same analysis into `out`, whose buffers are reused, with the call's scratch.
void analyzeSlivers(std::span<const std::int32_t> labels, int width, int height, double minWidthPx,
                    ThinScratch& scratch, PartAnalysis& out);

// The working buffers of the analysis, grown as needed and reused by every analysis of a
// call, so that the many crop analyses of the settling allocate nothing once warmed up.
struct ThinScratch {
  // Opening: each pixel's count of rows (those its half-run blocks, then those it opens),
  // the upward runs, one row of downward runs, one row of flags or running counts, the core.
  std::vector<std::uint8_t> rowCounts;
  std::vector<std::uint8_t> upRun;
  std::vector<std::uint8_t> downRun;
  std::vector<std::uint8_t> oneRow;
  std::vector<std::uint8_t> core;
  // Depths and parts.
  std::array<std::vector<std::int32_t>, 8> buckets;
  RegionScratch regions;
  // Label × 2 + opened flag.
  std::vector<std::uint32_t> combined;
  std::vector<std::int32_t> nonOpened;
  std::vector<std::int32_t> greatest;
  std::vector<std::int32_t> firstTouched;
  std::vector<std::uint8_t> bridge;
  std::vector<std::uint8_t> candidates;
  std::vector<PixelBox> contactBox;
  // Necks: the stamps are never cleared; each part of each call takes fresh values.
  std::vector<std::uint32_t> seedStamp;
  std::vector<std::uint32_t> floodStamp;
  std::uint32_t seedStampBase = 0;
  std::uint32_t floodStampBase = 0;
  std::vector<std::int32_t> neckOffsets;
  std::vector<std::int32_t> neckPixels;
  std::vector<std::int32_t> seeds;
  std::vector<std::int32_t> stack;
};

inline bool isProblemPart(const PartAnalysis& analysis, int part) {
  return analysis.partKind[static_cast<std::size_t>(part)] != partFine;
}

int countProblemPixels(const PartAnalysis& analysis, int width,
                       std::optional<PixelBox> box = std::nullopt);

}  // namespace mosavel
