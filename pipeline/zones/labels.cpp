// Label placement: the best pixel of every region at the preferred size first, then, for the
// regions left over, every size with nudged positions and extra local-maximum candidates.
#include "zones/labels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/run_scan.hpp"

namespace mosavel {
namespace {

// The box of the label centred at (cx, cy); see boxFitsInRegion.
bool boxFitsAt(const std::int32_t* labels, int width, int height, std::int32_t region, double cx,
               double cy, double halfWidth, double halfHeight) {
  // Decided in double: the extents may be NaN, infinite or far outside the int range.
  double x0 = std::floor(cx - halfWidth);
  double x1 = std::ceil(cx + halfWidth) - 1;
  double y0 = std::floor(cy - halfHeight);
  double y1 = std::ceil(cy + halfHeight) - 1;
  if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) return false;
  // An inverted or NaN range scans no pixel, so nothing contradicts the fit.
  if (!(y0 <= y1) || !(x0 <= x1)) return true;
  // Both ranges now lie inside the grid.
  int left = static_cast<int>(x0);
  int right = static_cast<int>(x1);
  int top = static_cast<int>(y0);
  int bottom = static_cast<int>(y1);
  for (int y = top; y <= bottom; ++y) {
    const std::int32_t* row = labels + static_cast<std::int64_t>(y) * width;
    for (int x = left; x <= right; ++x) {
      if (row[x] != region) return false;
    }
  }
  return true;
}

struct Grid {
  const std::int32_t* labels;
  const float* distance;
  int width;
  int height;
};

// The boxes of one listed region at every step.
struct RegionBoxes {
  const double* halfWidth;
  const double* halfHeight;
  const double* minDistance;
};

bool fitsAt(const Grid& grid, std::int32_t region, std::int64_t pixel, int x, int y,
            const RegionBoxes& boxes, std::size_t step) {
  // The distance test is cheap and never rejects a box that fits; it saves box scans.
  return grid.labels[pixel] == region &&
         static_cast<double>(grid.distance[pixel]) >= boxes.minDistance[step] &&
         boxFitsAt(grid.labels, grid.width, grid.height, region, x + 0.5, y + 0.5,
                   boxes.halfWidth[step], boxes.halfHeight[step]);
}

std::optional<LabelPlacement> tryRegion(const Grid& grid, std::int32_t region,
                                        const RegionBoxes& boxes, std::span<const double> steps,
                                        std::size_t stepCount,
                                        std::span<const std::int64_t> candidates,
                                        std::span<const NudgeOffset> nudges) {
  for (std::size_t step = 0; step < stepCount; ++step) {
    for (std::int64_t pixel : candidates) {
      int x = static_cast<int>(pixel % grid.width);
      int y = static_cast<int>(pixel / grid.width);
      if (fitsAt(grid, region, pixel, x, y, boxes, step)) {
        return LabelPlacement{static_cast<std::int32_t>(pixel), steps[step]};
      }
    }
    for (std::int64_t pixel : candidates) {
      int cx = static_cast<int>(pixel % grid.width);
      int cy = static_cast<int>(pixel / grid.width);
      for (const NudgeOffset& nudge : nudges) {
        // In 64 bits: a large nudge square must not overflow.
        std::int64_t x = std::int64_t{cx} + nudge.dx;
        std::int64_t y = std::int64_t{cy} + nudge.dy;
        if (x < 0 || y < 0 || x >= grid.width || y >= grid.height) continue;
        std::int64_t at = y * grid.width + x;
        if (fitsAt(grid, region, at, static_cast<int>(x), static_cast<int>(y), boxes, step)) {
          return LabelPlacement{static_cast<std::int32_t>(at), steps[step]};
        }
      }
    }
  }
  return std::nullopt;
}

struct ExtraCandidate {
  std::int32_t region;
  float distance;
  std::int64_t pixel;
};

// Whether no 8-neighbour of (x, y) in the same region lies strictly higher.
bool isLocalMaximum(const Grid& grid, std::int32_t region, int x, int y, float value) {
  for (int dy = -1; dy <= 1; ++dy) {
    int ny = y + dy;
    if (ny < 0 || ny >= grid.height) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      int nx = x + dx;
      if ((dx == 0 && dy == 0) || nx < 0 || nx >= grid.width) continue;
      std::int64_t q = static_cast<std::int64_t>(ny) * grid.width + nx;
      if (grid.labels[q] == region && grid.distance[q] > value) return false;
    }
  }
  return true;
}

}  // namespace

LabelSize measureLabel(std::string_view text, double pt, double pxPerMm,
                       const DigitMetrics& metrics) {
  double advances = 0;
  for (char c : text) {
    // Through unsigned char: a plain char may be signed, and bytes above 127 must fail too.
    int digit = static_cast<int>(static_cast<unsigned char>(c)) - '0';
    if (digit < 0 || digit > 9) {
      throwRangeError("Labels are made of digits only: \"" + std::string(text) + "\".");
    }
    advances += metrics.digitAdvances[static_cast<std::size_t>(digit)];
  }
  double fontPx = mmToPx(ptToMm(pt), pxPerMm);
  double unitsPerEm = metrics.unitsPerEm;
  return {(advances / unitsPerEm) * fontPx, (metrics.digitHeight / unitsPerEm) * fontPx};
}

std::vector<double> fontSteps(double preferredPt, double minPt, double stepPt) {
  std::vector<double> steps;
  for (double i = 0;; ++i) {
    double pt = preferredPt - i * stepPt;
    if (!(pt >= minPt - labelEpsilon)) break;
    steps.push_back(jsRound(pt * 1000) / 1000);
    // A step that is not positive would never reach the minimum.
    if (!(stepPt > 0)) break;
  }
  if (steps.empty()) steps.push_back(preferredPt);
  return steps;
}

void appendLabelBoxes(std::string_view text, std::span<const double> steps, double clearancePx,
                      double pxPerMm, const DigitMetrics& metrics, LabelBoxes& boxes) {
  for (double pt : steps) {
    LabelSize size = measureLabel(text, pt, pxPerMm, metrics);
    double halfWidth = size.width / 2 + clearancePx;
    double halfHeight = size.height / 2 + clearancePx;
    boxes.halfWidth.push_back(halfWidth);
    boxes.halfHeight.push_back(halfHeight);
    boxes.minDistance.push_back(jsMin(halfWidth, halfHeight) - 0.5 - labelEpsilon);
  }
}

LabelBoxes labelBoxes(std::string_view text, std::span<const double> steps, double clearancePx,
                      double pxPerMm, const DigitMetrics& metrics) {
  LabelBoxes boxes;
  appendLabelBoxes(text, steps, clearancePx, pxPerMm, metrics, boxes);
  return boxes;
}

bool boxFitsInRegion(std::span<const std::int32_t> labels, int width, int height,
                     std::int32_t region, std::int64_t pixel, double halfWidth, double halfHeight) {
  // Column and row as JavaScript's % and Math.floor give them (the remainder takes the pixel's
  // sign), also for a pixel off the grid.
  double column = std::fmod(static_cast<double>(pixel), static_cast<double>(width));
  double row = std::floor(static_cast<double>(pixel) / static_cast<double>(width));
  return boxFitsAt(labels.data(), width, height, region, column + 0.5, row + 0.5, halfWidth,
                   halfHeight);
}

std::vector<NudgeOffset> nudgeOffsets(int r) {
  std::vector<NudgeOffset> offsets;
  if (r <= 0) return offsets;
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      if (dx != 0 || dy != 0) offsets.push_back({dx, dy});
    }
  }
  std::sort(offsets.begin(), offsets.end(), [](const NudgeOffset& a, const NudgeOffset& b) {
    std::int64_t da = std::int64_t{a.dx} * a.dx + std::int64_t{a.dy} * a.dy;
    std::int64_t db = std::int64_t{b.dx} * b.dx + std::int64_t{b.dy} * b.dy;
    return std::tie(da, a.dy, a.dx) < std::tie(db, b.dy, b.dx);
  });
  return offsets;
}

namespace {

// The grid the placement reads. Short inputs read as JavaScript reads past an array's end:
// undefined, which matches no region and compares as NaN; the padded copies hold that.
struct PaddedGrid {
  std::vector<std::int32_t> paddedLabels;
  std::vector<float> paddedDistance;
  Grid grid;
};

void padShortInputs(std::span<const std::int32_t> labels, std::span<const float> distance,
                    int width, int height, std::size_t pixels, PaddedGrid& padded) {
  if (labels.size() < pixels) {
    padded.paddedLabels.assign(labels.begin(), labels.end());
    padded.paddedLabels.resize(pixels, -1);
    labels = padded.paddedLabels;
  }
  if (distance.size() < pixels) {
    padded.paddedDistance.assign(distance.begin(), distance.end());
    padded.paddedDistance.resize(pixels, std::numeric_limits<float>::quiet_NaN());
    distance = padded.paddedDistance;
  }
  padded.grid = Grid{labels.data(), distance.data(), width, height};
}

// Each region's best pixel: the first pixel in raster order with the region's largest
// distance, -1 for ids below `tableSize` without one.
std::vector<std::int64_t> bestPixels(const Grid& grid, std::size_t pixels, std::size_t tableSize) {
  std::vector<float> bestDistance(tableSize, -1.0f);
  std::vector<std::int64_t> bestPixel(tableSize, -1);
  // Local pointers keep the loop free of reloads; a negative label wraps above the bound.
  const std::int32_t* pixelLabels = grid.labels;
  const float* pixelDistance = grid.distance;
  float* best = bestDistance.data();
  std::int64_t* where = bestPixel.data();
  const std::uint64_t slots = tableSize;
  // Run by run of one label (the same comparisons in the same order), the best so far held
  // in registers instead of reloaded from the table at every pixel.
  for (std::size_t start = 0; start < pixels;) {
    const std::size_t stop = endOfRun(pixelLabels, start + 1, pixels, pixelLabels[start]);
    const std::uint64_t v = static_cast<std::uint32_t>(pixelLabels[start]);
    if (v < slots) {
      float runBest = best[v];
      std::int64_t runWhere = where[v];
      for (std::size_t p = start; p < stop; ++p) {
        if (pixelDistance[p] > runBest) {
          runBest = pixelDistance[p];
          runWhere = static_cast<std::int64_t>(p);
        }
      }
      best[v] = runBest;
      where[v] = runWhere;
    }
    start = stop;
  }
  return bestPixel;
}

// The ids the tables cover, and each one's best pixel.
struct RegionTables {
  std::int64_t bound = 0;
  std::vector<std::int64_t> bestPixel;

  bool holds(std::int32_t id) const { return id >= 0 && id < bound; }
  std::size_t size() const { return static_cast<std::size_t>(bound); }
};

// The candidates both passes try first: the hinted pixel when it lies in the region, then the
// best pixel.
void baseCandidates(const Grid& grid, std::int64_t pixelCount, const RegionTables& tables,
                    const LabelHints* hints, std::int32_t id,
                    std::vector<std::int64_t>& candidates) {
  candidates.clear();
  if (!tables.holds(id)) return;
  std::int64_t hint = -1;
  if (hints != nullptr) {
    const std::int32_t* hinted = hints->find(id);
    if (hinted != nullptr && *hinted >= 0 && *hinted < pixelCount && grid.labels[*hinted] == id) {
      hint = *hinted;
      candidates.push_back(hint);
    }
  }
  std::int64_t best = tables.bestPixel[static_cast<std::size_t>(id)];
  if (best >= 0 && best != hint) candidates.push_back(best);
}

// Per id, whether its region failed the first pass, and the distance a pixel needs to hold
// its smallest size.
struct FailedRegions {
  std::vector<std::uint8_t> failing;
  std::vector<double> threshold;
};

// The local maxima of the failed regions that could hold the smallest size, apart from the
// best pixels: by region, then largest distance first, then raster order.
std::vector<ExtraCandidate> localMaxima(const Grid& grid, std::size_t pixels,
                                        const RegionTables& tables, const FailedRegions& failed) {
  std::vector<ExtraCandidate> taken;
  const std::int32_t* pixelLabels = grid.labels;
  const float* pixelDistance = grid.distance;
  const std::uint8_t* failing = failed.failing.data();
  const std::uint64_t slots = tables.size();
  const std::size_t width = static_cast<std::size_t>(grid.width);
  // Runs of a region that placed its label are skipped whole.
  for (std::size_t start = 0; start < pixels;) {
    const std::size_t stop = endOfRun(pixelLabels, start + 1, pixels, pixelLabels[start]);
    const std::uint64_t v = static_cast<std::uint32_t>(pixelLabels[start]);
    if (v < slots && failing[v]) {
      const auto region = static_cast<std::int32_t>(v);
      const double regionThreshold = failed.threshold[v];
      const std::int64_t regionBest = tables.bestPixel[v];
      for (std::size_t pixel = start; pixel < stop; ++pixel) {
        const std::int64_t p = static_cast<std::int64_t>(pixel);
        const float value = pixelDistance[pixel];
        if (!(static_cast<double>(value) >= regionThreshold) || p == regionBest) continue;
        const int x = static_cast<int>(pixel % width);
        const int y = static_cast<int>(pixel / width);
        if (isLocalMaximum(grid, region, x, y, value)) taken.push_back({region, value, p});
      }
    }
    start = stop;
  }
  // Distances here are never NaN, so the key orders every pair.
  std::sort(taken.begin(), taken.end(), [](const ExtraCandidate& a, const ExtraCandidate& b) {
    if (a.region != b.region) return a.region < b.region;
    if (a.distance != b.distance) return a.distance > b.distance;
    return a.pixel < b.pixel;
  });
  return taken;
}

// Each region's extra candidates: extras[begin[id]] up to end[id].
struct Extras {
  std::vector<std::int64_t> pixels;
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;
};

// Up to `limit` local maxima a region, in their order, each at least the region's threshold
// (and 1) away from its best pixel and from the extras taken before it.
Extras spacedExtras(std::span<const ExtraCandidate> taken, const RegionTables& tables,
                    const FailedRegions& failed, int limit, int width) {
  Extras extras;
  extras.begin.assign(tables.size(), 0);
  extras.end.assign(tables.size(), 0);
  std::vector<std::int64_t> accepted;
  for (std::size_t start = 0; start < taken.size();) {
    std::int32_t region = taken[start].region;
    std::size_t slot = static_cast<std::size_t>(region);
    double spacing = jsMax(1, failed.threshold[slot]);
    accepted.clear();
    if (tables.bestPixel[slot] >= 0) accepted.push_back(tables.bestPixel[slot]);
    extras.begin[slot] = extras.pixels.size();
    int count = 0;
    std::size_t end = start;
    for (; end < taken.size() && taken[end].region == region; ++end) {
      if (count >= limit) continue;
      std::int64_t p = taken[end].pixel;
      double px = static_cast<double>(p % width);
      double py = static_cast<double>(p / width);
      bool spaced = true;
      for (std::int64_t a : accepted) {
        double dx = px - static_cast<double>(a % width);
        double dy = py - static_cast<double>(a / width);
        if (!(std::sqrt(dx * dx + dy * dy) >= spacing)) {
          spaced = false;
          break;
        }
      }
      if (!spaced) continue;
      extras.pixels.push_back(p);
      accepted.push_back(p);
      ++count;
    }
    extras.end[slot] = extras.pixels.size();
    start = end;
  }
  return extras;
}

}  // namespace

LabelPlacements placeLabelsWithBoxes(std::span<const std::int32_t> labels, int width, int height,
                                     std::span<const float> distance,
                                     std::span<const std::int32_t> regionIds,
                                     std::span<const double> steps, const LabelBoxes& boxes,
                                     const LabelOptions& options, const LabelHints* hints) {
  LabelPlacements result;
  std::int64_t pixelCount = width > 0 && height > 0 ? static_cast<std::int64_t>(width) * height : 0;
  std::size_t pixels = static_cast<std::size_t>(pixelCount);
  PaddedGrid padded;
  padShortInputs(labels, distance, width, height, pixels, padded);
  const Grid& grid = padded.grid;

  RegionTables tables;
  for (std::int32_t id : regionIds) tables.bound = std::max(tables.bound, std::int64_t{id} + 1);
  tables.bestPixel = bestPixels(grid, pixels, tables.size());

  std::size_t stepCount = steps.size();
  auto boxesAt = [&](std::size_t position) {
    std::size_t offset = position * stepCount;
    return RegionBoxes{boxes.halfWidth.data() + offset, boxes.halfHeight.data() + offset,
                       boxes.minDistance.data() + offset};
  };
  std::vector<std::int64_t> candidates;

  // Pass 1: the candidates at the preferred size only.
  std::vector<std::size_t> failed;
  for (std::size_t position = 0; position < regionIds.size(); ++position) {
    std::int32_t id = regionIds[position];
    baseCandidates(grid, pixelCount, tables, hints, id, candidates);
    std::optional<LabelPlacement> placement = tryRegion(
        grid, id, boxesAt(position), steps, std::min<std::size_t>(stepCount, 1), candidates, {});
    if (placement) {
      result.set(id, *placement);
    } else {
      failed.push_back(position);
    }
  }
  if (failed.empty()) return result;

  // Extra candidates for the failed regions: the local maxima that could hold the smallest
  // size, spaced out.
  FailedRegions thresholds{std::vector<std::uint8_t>(tables.size(), 0),
                           std::vector<double>(tables.size(), 0)};
  for (std::size_t position : failed) {
    std::int32_t id = regionIds[position];
    if (!tables.holds(id) || stepCount == 0) continue;
    thresholds.failing[static_cast<std::size_t>(id)] = 1;
    thresholds.threshold[static_cast<std::size_t>(id)] =
        boxesAt(position).minDistance[stepCount - 1];
  }
  const Extras extras = spacedExtras(localMaxima(grid, pixels, tables, thresholds), tables,
                                     thresholds, options.extraCandidates, width);

  // Pass 2: every size, with nudges, the base candidates before the extras.
  std::vector<NudgeOffset> nudges = nudgeOffsets(options.nudgePx);
  for (std::size_t position : failed) {
    std::int32_t id = regionIds[position];
    baseCandidates(grid, pixelCount, tables, hints, id, candidates);
    if (tables.holds(id)) {
      std::size_t slot = static_cast<std::size_t>(id);
      candidates.insert(candidates.end(),
                        extras.pixels.begin() + static_cast<std::ptrdiff_t>(extras.begin[slot]),
                        extras.pixels.begin() + static_cast<std::ptrdiff_t>(extras.end[slot]));
    }
    std::optional<LabelPlacement> placement =
        tryRegion(grid, id, boxesAt(position), steps, stepCount, candidates, nudges);
    if (placement) result.set(id, *placement);
  }
  return result;
}

}  // namespace mosavel
