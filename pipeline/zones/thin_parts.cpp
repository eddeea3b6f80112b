// Thin-part analysis: opening of every label by a disc, chamfer depths of the rest, and the
// classification of the non-opened parts that zone clean-up removes or repairs.
#include "zones/thin_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/errors.hpp"
#include "core/grid.hpp"
#include "core/numbers.hpp"
#include "core/run_scan.hpp"
#include "core/scratch_buffer.hpp"
#include "zones/distance_fields.hpp"

namespace mosavel {

namespace {

using Index = std::size_t;

// Costs are at most 7, so the live buckets e .. e + 7 of a bucket queue never share a slot
// of a ring of 8: memory stays independent of the cap.
constexpr int kRing = 8;
using BucketRing = std::array<std::vector<std::int32_t>, kRing>;

constexpr std::int32_t kUnset = INT32_MAX;

std::array<int, 8> stepOffsets(int width) {
  std::array<int, 8> offsets{};
  for (std::size_t s = 0; s < chamferSteps.size(); ++s) {
    offsets[s] = chamferSteps[s].dx + chamferSteps[s].dy * width;
  }
  return offsets;
}

template <bool kCareful>
inline bool stepInGrid(int x, int y, const ChamferStep& step, int width, int height) {
  if constexpr (!kCareful) {
    return true;
  } else {
    const int qx = x + step.dx;
    const int qy = y + step.dy;
    return qx >= 0 && qx < width && qy >= 0 && qy < height;
  }
}

inline bool isInterior(int x, int y, int width, int height) {
  return x > 0 && y > 0 && x < width - 1 && y < height - 1;
}

// The cheapest step from p into an opened pixel of its label, or `none`. Orthogonal steps
// come first and cost the least, so the first one found ends the search.
int entryDepth(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened, int x,
               int y, int width, int height, const std::array<int, 8>& offsets, int none) {
  const int p = y * width + x;
  const std::int32_t label = labels[static_cast<Index>(p)];
  int best = none;
  for (std::size_t s = 0; s < chamferSteps.size(); ++s) {
    const ChamferStep& step = chamferSteps[s];
    if (!stepInGrid<true>(x, y, step, width, height)) continue;
    const Index q = static_cast<Index>(p + offsets[s]);
    if (opened[q] == 0 || labels[q] != label) continue;
    if (!diagonalStepAllowed(labels, width, p, step.dx, step.dy)) continue;
    if (step.cost < best) best = step.cost;
    if (best == 5) break;
  }
  return best;
}

// entryDepth for a pixel with all eight neighbours inside the grid, the steps unrolled: an
// orthogonal step into an opened pixel of the label costs 5, else an allowed diagonal one 7.
inline int interiorEntryDepth(const std::int32_t* labels, const std::uint8_t* opened, Index p,
                              Index w, int none) {
  const std::int32_t label = labels[p];
  auto entry = [&](Index q) { return opened[q] != 0 && labels[q] == label; };
  if (entry(p - 1) || entry(p + 1) || entry(p - w) || entry(p + w)) return std::min(5, none);
  const std::int32_t left = labels[p - 1];
  const std::int32_t right = labels[p + 1];
  const std::int32_t up = labels[p - w];
  const std::int32_t down = labels[p + w];
  const bool diagonal = (entry(p - w - 1) && diagonalOpen(label, left, up)) ||
                        (entry(p - w + 1) && diagonalOpen(label, right, up)) ||
                        (entry(p + w - 1) && diagonalOpen(label, left, down)) ||
                        (entry(p + w + 1) && diagonalOpen(label, right, down));
  return diagonal ? std::min(7, none) : none;
}

template <bool kCareful>
void relaxDepth(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
                std::vector<std::int32_t>& depth, int t, int x, int y, int width, int height,
                const std::array<int, 8>& offsets, int e, int cap, BucketRing& buckets,
                std::size_t& pending) {
  const std::int32_t label = labels[static_cast<Index>(t)];
  for (std::size_t s = 0; s < chamferSteps.size(); ++s) {
    const ChamferStep& step = chamferSteps[s];
    if (!stepInGrid<kCareful>(x, y, step, width, height)) continue;
    const Index q = static_cast<Index>(t + offsets[s]);
    if (opened[q] != 0 || labels[q] != label) continue;
    if (!diagonalStepAllowed(labels, width, t, step.dx, step.dy)) continue;
    const int next = e + step.cost;
    if (next <= cap && next < depth[q]) {
      depth[q] = next;
      buckets[static_cast<Index>(next % kRing)].push_back(static_cast<std::int32_t>(q));
      ++pending;
    }
  }
}

template <bool kCareful>
void relaxGrowth(std::span<const std::int32_t> labels, int t, int x, int y, int width, int height,
                 const std::array<int, 8>& offsets, int e, int cap, GrowScratch& scratch,
                 std::size_t& pending) {
  const std::int32_t label = labels[static_cast<Index>(t)];
  for (std::size_t s = 0; s < chamferSteps.size(); ++s) {
    const ChamferStep& step = chamferSteps[s];
    if (!stepInGrid<kCareful>(x, y, step, width, height)) continue;
    const int next = e + step.cost;
    if (next > cap) continue;
    const Index g = static_cast<Index>(t + offsets[s]);
    if (labels[g] != label || next >= scratch.distance[g]) continue;
    if (!diagonalStepAllowed(labels, width, t, step.dx, step.dy)) continue;
    if (scratch.distance[g] == kUnset) scratch.reached.push_back(static_cast<std::int32_t>(g));
    scratch.distance[g] = next;
    scratch.buckets[static_cast<Index>(next % kRing)].push_back(static_cast<std::int32_t>(g));
    ++pending;
  }
}

// The conversion stays defined for absurd widths; real tolerances are a few dozen units.
int toIntUnits(double units) {
  if (!(units > 0)) return 0;
  if (units > 1e9) return 1000000000;
  return static_cast<int>(units);
}

}  // namespace

double openingRadius(double minWidthPx) {
  const double k = std::floor(minWidthPx + 1e-9);
  const double m = 2 * std::floor((k - 1) / 2) + 1;
  return jsMax(1, m) / 2;
}

double sliverTolerancePx(double minWidthPx) {
  return 0.75 * openingRadius(minWidthPx) + 1;
}

int chamferTolerance(double minWidthPx) {
  return toIntUnits(std::floor(5 * sliverTolerancePx(minWidthPx) + 1e-9));
}

namespace {

// Whole radii stay below 250, so the half-widths fit a fixed table: no allocation per opening.
constexpr int maxWholeRadius = 249;
using DiscHalfWidths = std::array<int, maxWholeRadius + 1>;

// The largest whole half-width h with h² + dy² ≤ r² for each row offset dy of the disc (entries
// beyond `wholeRadius` unused).
DiscHalfWidths discHalfWidths(double area, int wholeRadius) {
  DiscHalfWidths half{};
  for (int dy = 0; dy <= wholeRadius; ++dy) {
    int h = wholeRadius;
    while (static_cast<double>(h) * h + static_cast<double>(dy) * dy > area) --h;
    half[static_cast<Index>(dy)] = h;
  }
  return half;
}

// The largest whole offset inside the disc, or -1 when the run lengths cannot hold it.
int wholeDiscRadius(double area) {
  if (!(area >= 0) || area >= 250.0 * 250.0) return -1;
  int radius = static_cast<int>(std::sqrt(area));
  while (static_cast<double>(radius + 1) * (radius + 1) <= area) ++radius;
  while (radius > 0 && static_cast<double>(radius) * radius > area) --radius;
  return radius;
}

void checkLabelMap(std::span<const std::int32_t> labels, int width, int height) {
  if (!gridSizeMatches(labels.size(), width, height)) {
    throwRangeError("The label map does not match the image size.");
  }
}

}  // namespace

std::vector<std::uint8_t> openRegionsByDistance(std::span<const std::int32_t> labels, int width,
                                                int height, double radius) {
  const double area = radius * radius;
  const std::vector<double> inner = squaredInnerDistance(labels, width, height);
  const Index n = inner.size();
  std::vector<std::uint8_t> opened(n, 0);
  std::vector<std::uint8_t> core(n, 0);
  bool anyCore = false;
  for (Index i = 0; i < n; ++i) {
    if (inner[i] > area) {
      core[i] = 1;
      anyCore = true;
    }
  }
  // Without a core the distance is +infinity everywhere and nothing is opened.
  if (!anyCore) return opened;
  const std::vector<double> toCore = squaredDistanceTransform(core, width, height);
  for (Index i = 0; i < n; ++i) opened[i] = toCore[i] <= area ? 1 : 0;
  return opened;
}

namespace {

// The opening works a row at a time, each step a row function of its own
// (see color/color_science.cpp): small loops over plain pointers also vectorise in both builds.

using CountTable = std::array<std::uint8_t, 256>;

// Writes table[min(x - first + offset, last - x + offset, cap)] at first <= x <= last, a side
// without an end counting as cap. The table turns constant at cap, so only the ramps at the
// ends take lookups and the middle of a long stretch is one fill.
inline void fillRamps(std::uint8_t* out, Index first, Index last, Index offset, bool leftEnd,
                      bool rightEnd, Index cap, const CountTable& table) {
  std::fill(out + first, out + last + 1, table[cap]);
  if (leftEnd) {
    for (Index k = 0; k <= last - first && k + offset < cap; ++k) {
      out[first + k] = table[k + offset];
    }
  }
  if (rightEnd) {
    for (Index k = 0; k <= last - first && k + offset < cap; ++k) {
      const Index x = last - k;
      const Index fromLeft = leftEnd ? x - first + offset : cap;
      out[x] = table[std::min(k + offset, fromLeft)];
    }
  }
}

// Each run [x0, x1] of one label as its half-runs min(x - x0, x1 - x), capped, looked up.
[[gnu::noinline]] void halfRunRow(const std::int32_t* row, Index w, Index cap,
                                  const CountTable& table, std::uint8_t* out) {
  for (Index x0 = 0; x0 < w;) {
    const Index end = endOfRun(row, x0 + 1, w, row[x0]);
    fillRamps(out, x0, end - 1, 0, true, true, cap, table);
    x0 = end;
  }
}

// Each stretch between core pixels as its distance to the nearest one, capped, looked up; a
// row end is no core.
[[gnu::noinline]] void gapRow(const std::uint8_t* core, Index w, Index cap, const CountTable& table,
                              std::uint8_t* out) {
  for (Index x0 = 0; x0 < w;) {
    const std::uint8_t isCore = core[x0];
    const Index end = endOfRun(core, x0, w, isCore);
    if (isCore != 0) {
      std::fill(out + x0, out + end, table[0]);
    } else {
      fillRamps(out, x0, end - 1, 1, x0 > 0, end < w, cap, table);
    }
    x0 = end;
  }
}

// 1 where the label equals the one of the row above.
[[gnu::noinline]] void sameAsAboveRow(const std::int32_t* row, const std::int32_t* above, Index w,
                                      std::uint8_t* out) {
  for (Index x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(row[x] == above[x]);
}

// The run of one label through the previous row, one longer where it continues, capped.
// In place (`run` the previous row's runs) or into another row: two functions, since a
// possible overlap of distinct pointers keeps a loop from vectorising.
[[gnu::noinline]] void continueRunRow(std::uint8_t* run, const std::uint8_t* continues, Index w,
                                      std::uint8_t cap) {
  for (Index x = 0; x < w; ++x) {
    const std::uint8_t longer = std::min(static_cast<std::uint8_t>(run[x] + 1), cap);
    run[x] = continues[x] != 0 ? longer : 0;
  }
}

[[gnu::noinline]] void extendRunRow(std::uint8_t* run, const std::uint8_t* previous,
                                    const std::uint8_t* continues, Index w, std::uint8_t cap) {
  for (Index x = 0; x < w; ++x) {
    const std::uint8_t longer = std::min(static_cast<std::uint8_t>(previous[x] + 1), cap);
    run[x] = continues[x] != 0 ? longer : 0;
  }
}

// One step of a vertical sweep: a pixel's row count carried into the next row falls by one,
// and the pixel's own count may take over.
[[gnu::noinline]] void sweepRow(std::uint8_t* running, const std::uint8_t* counts, Index w) {
  for (Index x = 0; x < w; ++x) {
    const std::uint8_t carried = static_cast<std::uint8_t>(running[x] - (running[x] != 0));
    running[x] = std::max(carried, counts[x]);
  }
}

// The core of a row from its vertical runs and from the spoiling counts of both sweeps
// (the downward one is read from `core` itself).
[[gnu::noinline]] void coreRow(std::uint8_t* core, const std::uint8_t* up, const std::uint8_t* down,
                               const std::uint8_t* spoilt, Index w, std::uint8_t wholeRadius) {
  for (Index x = 0; x < w; ++x) {
    core[x] = static_cast<std::uint8_t>((std::min(up[x], down[x]) >= wholeRadius) &
                                        ((core[x] | spoilt[x]) == 0));
  }
}

// Marks the rows some pixel's count reaches: the downward sweep sets the row, the upward
// one adds to it.
[[gnu::noinline]] void setMarkRow(std::uint8_t* out, const std::uint8_t* running, Index w) {
  for (Index x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(running[x] != 0);
}

[[gnu::noinline]] void addMarkRow(std::uint8_t* out, const std::uint8_t* running, Index w) {
  for (Index x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(out[x] | (running[x] != 0));
}

// The opening's three stages, each passes of row functions over rows of `w` pixels. First,
// from the map: each pixel's block count and upward run.
void blockCountsAndRuns(const std::int32_t* l, Index w, Index rows, std::uint8_t cap,
                        const CountTable& blockRows, std::uint8_t* blockCounts, std::uint8_t* upRun,
                        std::uint8_t* continuesAbove) {
  std::fill(upRun, upRun + w, std::uint8_t{0});
  for (Index y = 0; y < rows; ++y) {
    halfRunRow(l + y * w, w, cap, blockRows, blockCounts + y * w);
    if (y == 0) continue;
    sameAsAboveRow(l + y * w, l + (y - 1) * w, w, continuesAbove);
    extendRunRow(upRun + y * w, upRun + (y - 1) * w, continuesAbove, w, cap);
  }
}

// Then the core, from the block counts swept downwards (kept in the core's own buffer, which
// each row's core replaces once the upward sweep has read it) and upwards, and from the
// vertical runs both ways. False when there is no core pixel.
bool findCore(const std::uint8_t* blockCounts, const std::uint8_t* upRun, Index w, Index rows,
              std::uint8_t cap, int wholeRadius, std::uint8_t* downRun, std::uint8_t* running,
              std::uint8_t* core) {
  std::uint8_t* const blockedFromAbove = core;
  std::fill(running, running + w, std::uint8_t{0});
  for (Index y = 0; y < rows; ++y) {
    sweepRow(running, blockCounts + y * w, w);
    std::copy(running, running + w, blockedFromAbove + y * w);
  }
  const Index r = static_cast<Index>(wholeRadius);
  std::fill(running, running + w, std::uint8_t{0});
  for (Index y = rows; y-- > 0;) {
    // A pixel continues the label of the one above it exactly when its upward run is not 0.
    if (y + 1 < rows) continueRunRow(downRun, upRun + (y + 1) * w, w, cap);
    sweepRow(running, blockCounts + y * w, w);
    std::uint8_t* c = core + y * w;
    if (y < r || y + r >= rows) {
      std::fill(c, c + w, std::uint8_t{0});
      continue;
    }
    coreRow(c, upRun + y * w, downRun, running, w, static_cast<std::uint8_t>(wholeRadius));
  }
  const Index n = rows * w;
  return std::find(core, core + n, std::uint8_t{1}) != core + n;
}

// Last, each pixel's open count from its distance to the core along its row, swept downwards
// and upwards into the opened mask.
void openFromCore(const std::uint8_t* core, Index w, Index rows, std::uint8_t cap,
                  const CountTable& openRows, std::uint8_t* openCounts, std::uint8_t* running,
                  std::uint8_t* out) {
  for (Index y = 0; y < rows; ++y) gapRow(core + y * w, w, cap, openRows, openCounts + y * w);
  std::fill(running, running + w, std::uint8_t{0});
  for (Index y = 0; y < rows; ++y) {
    sweepRow(running, openCounts + y * w, w);
    setMarkRow(out + y * w, running, w);
  }
  std::fill(running, running + w, std::uint8_t{0});
  for (Index y = rows; y-- > 0;) {
    sweepRow(running, openCounts + y * w, w);
    addMarkRow(out + y * w, running, w);
  }
}

}  // namespace

// A pixel is a core pixel when every whole offset of the disc lands on its label inside the
// grid: its vertical run reaches R = floor(r) both ways, and in each row dy of the disc the
// horizontal run through the column reaches the disc's half-width h(dy) both ways. A pixel is
// opened when, in some row dy, a core pixel lies within h(dy) along that row.
// h falls as |dy| grows, so both tests become counts of rows: a pixel whose horizontal
// half-run is v spoils the core of the rows nearer than block(v) = #{dy : h(dy) > v}, and a
// pixel v along its row from a core pixel opens the rows nearer than open(v) =
// #{dy : h(dy) >= v}. A running count that falls by one a row and takes each pixel's own
// count as it passes, once downwards and once upwards, is nonzero exactly on the rows some
// pixel reaches: four passes over the grid instead of one per row of the disc. Run lengths and
// gaps are capped at R + 1, beyond every h, so all counts fit bytes.
void openRegions(std::span<const std::int32_t> labels, int width, int height, double radius,
                 ThinScratch& scratch, std::vector<std::uint8_t>& opened) {
  checkLabelMap(labels, width, height);
  const double area = radius * radius;
  const int wholeRadius = wholeDiscRadius(area);
  if (wholeRadius < 0) {
    opened = openRegionsByDistance(labels, width, height, radius);
    return;
  }
  const Index n = labels.size();
  const Index w = static_cast<Index>(width);
  const Index rows = static_cast<Index>(height);
  // Every entry is written by the last two sweeps, or cleared when there is no core.
  opened.resize(n);
  if (n == 0) return;
  const DiscHalfWidths half = discHalfWidths(area, wholeRadius);
  const std::uint8_t cap = static_cast<std::uint8_t>(wholeRadius + 1);
  CountTable blockRows{};
  CountTable openRows{};
  for (int v = 0; v <= cap; ++v) {
    for (int dy = 0; dy <= wholeRadius; ++dy) {
      blockRows[static_cast<Index>(v)] += half[static_cast<Index>(dy)] > v;
      openRows[static_cast<Index>(v)] += half[static_cast<Index>(dy)] >= v;
    }
  }

  scratch.downRun.assign(w, 0);
  scratch.oneRow.assign(w, 0);
  // The block counts are no longer needed once the core is found, so the open counts take
  // their buffer; the one-row buffer holds a row's flags of continuing the row above, then
  // the sweeps' running counts.
  std::uint8_t* const blockCounts = scratchOf(scratch.rowCounts, n);
  std::uint8_t* const openCounts = blockCounts;
  std::uint8_t* const upRun = scratchOf(scratch.upRun, n);
  std::uint8_t* const core = scratchOf(scratch.core, n);
  std::uint8_t* const continuesAbove = scratch.oneRow.data();
  std::uint8_t* const running = scratch.oneRow.data();
  blockCountsAndRuns(labels.data(), w, rows, cap, blockRows, blockCounts, upRun, continuesAbove);
  if (!findCore(blockCounts, upRun, w, rows, cap, wholeRadius, scratch.downRun.data(), running,
                core)) {
    std::fill(opened.begin(), opened.end(), std::uint8_t{0});
    return;
  }
  openFromCore(core, w, rows, cap, openRows, openCounts, running, opened.data());
}

std::vector<std::uint8_t> openRegions(std::span<const std::int32_t> labels, int width, int height,
                                      double radius) {
  ThinScratch scratch;
  std::vector<std::uint8_t> opened;
  openRegions(labels, width, height, radius, scratch, opened);
  return opened;
}

void chamferDepth(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
                  int width, int height, int cap, ThinScratch& scratch,
                  std::vector<std::int32_t>& depth) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  // Every entry is written by the raster pass below.
  depth.resize(n);
  if (n == 0) return;
  const std::array<int, 8> offsets = stepOffsets(width);
  const int unreached = cap + 1;
  BucketRing& buckets = scratch.buckets;
  for (auto& bucket : buckets) bucket.clear();
  std::size_t pending = 0;

  // Opened pixels come in long runs, each one fill.
  const Index w = static_cast<Index>(width);
  for (int y = 0; y < height; ++y) {
    const Index row = static_cast<Index>(y) * w;
    const std::uint8_t* rowOpened = opened.data() + row;
    for (Index x0 = 0; x0 < w;) {
      if (rowOpened[x0] != 0) {
        const Index end = endOfRun(rowOpened, x0 + 1, w, rowOpened[x0]);
        std::fill(depth.begin() + static_cast<std::ptrdiff_t>(row + x0),
                  depth.begin() + static_cast<std::ptrdiff_t>(row + end), 0);
        x0 = end;
        continue;
      }
      const int x = static_cast<int>(x0);
      const int d = isInterior(x, y, width, height)
                        ? interiorEntryDepth(labels.data(), opened.data(), row + x0, w, unreached)
                        : entryDepth(labels, opened, x, y, width, height, offsets, unreached);
      depth[row + x0] = d;
      if (d <= cap) {
        buckets[static_cast<Index>(d % kRing)].push_back(static_cast<std::int32_t>(row + x0));
        ++pending;
      }
      ++x0;
    }
  }

  for (int e = 1; e <= cap && pending > 0; ++e) {
    std::vector<std::int32_t>& bucket = buckets[static_cast<Index>(e % kRing)];
    // Steps cost 5 or 7, so nothing is appended to this bucket while it is read.
    for (const std::int32_t t : bucket) {
      if (depth[static_cast<Index>(t)] != e) continue;
      const int x = t % width;
      const int y = t / width;
      if (isInterior(x, y, width, height)) {
        relaxDepth<false>(labels, opened, depth, t, x, y, width, height, offsets, e, cap, buckets,
                          pending);
      } else {
        relaxDepth<true>(labels, opened, depth, t, x, y, width, height, offsets, e, cap, buckets,
                         pending);
      }
    }
    pending -= bucket.size();
    bucket.clear();
  }
  for (auto& bucket : buckets) bucket.clear();
}

std::vector<std::int32_t> chamferDepth(std::span<const std::int32_t> labels,
                                       std::span<const std::uint8_t> opened, int width, int height,
                                       int cap) {
  ThinScratch scratch;
  std::vector<std::int32_t> depth;
  chamferDepth(labels, opened, width, height, cap, scratch, depth);
  return depth;
}

void growWithinRegion(std::span<const std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> seeds, int cap, std::span<std::uint8_t> mark,
                      GrowScratch& scratch) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  if (scratch.distance.size() != n) scratch.distance.assign(n, kUnset);
  scratch.reached.clear();
  for (auto& bucket : scratch.buckets) bucket.clear();
  if (cap < 0) return;
  const std::array<int, 8> offsets = stepOffsets(width);
  std::size_t pending = 0;
  for (const std::int32_t seed : seeds) {
    std::int32_t& distance = scratch.distance[static_cast<Index>(seed)];
    if (distance == 0) continue;
    if (distance == kUnset) scratch.reached.push_back(seed);
    distance = 0;
    scratch.buckets[0].push_back(seed);
    ++pending;
  }
  for (int e = 0; e <= cap && pending > 0; ++e) {
    std::vector<std::int32_t>& bucket = scratch.buckets[static_cast<Index>(e % kRing)];
    for (const std::int32_t t : bucket) {
      if (scratch.distance[static_cast<Index>(t)] != e) continue;
      mark[static_cast<Index>(t)] = 1;
      const int x = t % width;
      const int y = t / width;
      if (isInterior(x, y, width, height)) {
        relaxGrowth<false>(labels, t, x, y, width, height, offsets, e, cap, scratch, pending);
      } else {
        relaxGrowth<true>(labels, t, x, y, width, height, offsets, e, cap, scratch, pending);
      }
    }
    pending -= bucket.size();
    bucket.clear();
  }
  for (auto& bucket : scratch.buckets) bucket.clear();
  // Only the pixels reached are reset, so the next growth starts from a clean array.
  for (const std::int32_t p : scratch.reached) scratch.distance[static_cast<Index>(p)] = kUnset;
  scratch.reached.clear();
}

void growWithinRegion(std::span<const std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> seeds, int cap, std::span<std::uint8_t> mark) {
  GrowScratch scratch;
  growWithinRegion(labels, width, height, seeds, cap, mark, scratch);
}

namespace {

// The candidates' pixels grouped by part, each group in raster order, by one counting pass:
// part t's pixels are grouped[offsets[t]] up to offsets[t + 1].
void groupCandidatePixels(std::span<const std::int32_t> partIds,
                          std::span<const std::int32_t> nonOpenedPixels,
                          std::span<const std::uint8_t> candidates,
                          std::vector<std::int32_t>& offsets, std::vector<std::int32_t>& grouped) {
  const Index partCount = candidates.size();
  offsets.assign(partCount + 1, 0);
  for (const std::int32_t p : nonOpenedPixels) {
    const Index part = static_cast<Index>(partIds[static_cast<Index>(p)]);
    if (candidates[part] != 0) ++offsets[part + 1];
  }
  for (Index t = 0; t < partCount; ++t) offsets[t + 1] += offsets[t];
  grouped.resize(static_cast<Index>(offsets[partCount]));
  for (const std::int32_t p : nonOpenedPixels) {
    const Index part = static_cast<Index>(partIds[static_cast<Index>(p)]);
    if (candidates[part] != 0) grouped[static_cast<Index>(offsets[part]++)] = p;
  }
  // The fill moved every offset to the start of the next group.
  for (Index t = partCount; t > 0; --t) offsets[t] = offsets[t - 1];
  offsets[0] = 0;
}

// The stamps a part of a neck test marks its pixels with.
struct NeckMarks {
  // Its seeds (the opened pixels it touches).
  std::uint32_t seed;
  // The window within 2 of it, and the floods through the window and among the seeds.
  std::uint32_t window;
  std::uint32_t windowFlood;
  std::uint32_t seedFlood;
};

// Stamps are never cleared: part t of this call stamps seeds with base + t + 1 and its
// floods with base + 3t + 1 .. 3, above every stamp of earlier parts and calls. Only when
// the values would run out are the arrays zeroed and the bases reset. Returns this call's
// bases (seed, flood).
std::pair<std::uint32_t, std::uint32_t> reserveNeckStamps(ThinScratch& scratch, Index partCount,
                                                          Index n) {
  const std::uint64_t seedEnd = std::uint64_t{scratch.seedStampBase} + partCount + 1;
  const std::uint64_t floodEnd =
      std::uint64_t{scratch.floodStampBase} + 3 * std::uint64_t{partCount} + 3;
  if (seedEnd > UINT32_MAX || floodEnd > UINT32_MAX) {
    std::fill(scratch.seedStamp.begin(), scratch.seedStamp.end(), 0u);
    std::fill(scratch.floodStamp.begin(), scratch.floodStamp.end(), 0u);
    scratch.seedStampBase = 0;
    scratch.floodStampBase = 0;
  }
  if (scratch.seedStamp.size() < n) scratch.seedStamp.resize(n, 0);
  if (scratch.floodStamp.size() < n) scratch.floodStamp.resize(n, 0);
  const std::pair<std::uint32_t, std::uint32_t> bases{scratch.seedStampBase,
                                                      scratch.floodStampBase};
  scratch.seedStampBase += static_cast<std::uint32_t>(partCount);
  scratch.floodStampBase += 3 * static_cast<std::uint32_t>(partCount);
  return bases;
}

// What the neck test of one part reads.
struct NeckGrid {
  std::span<const std::int32_t> labels;
  std::span<const std::uint8_t> opened;
  int width;
  int height;

  bool openedOf(Index q, std::int32_t label) const { return opened[q] != 0 && labels[q] == label; }
};

// The opened pixels of the label that the part's pixels touch, stamped and listed once each.
void gatherSeeds(const NeckGrid& grid, std::span<const std::int32_t> part, std::int32_t label,
                 std::uint32_t seedMark, std::vector<std::uint32_t>& seedStamp,
                 std::vector<std::int32_t>& seeds) {
  seeds.clear();
  for (const int p : part) {
    const std::array<int, 4> around = fourNeighbors(p, grid.width, grid.height);
    for (const int q : around) {
      if (q < 0) continue;
      const Index qi = static_cast<Index>(q);
      if (!grid.openedOf(qi, label) || seedStamp[qi] == seedMark) continue;
      seedStamp[qi] = seedMark;
      seeds.push_back(q);
    }
  }
}

// The seed test: whether the seeds are joined among themselves, 8-connected, a diagonal step
// not squeezing between two pixels that are not opened pixels of the label.
bool seedsJoined(const NeckGrid& grid, std::int32_t label, std::span<const std::int32_t> seeds,
                 const NeckMarks& marks, ThinScratch& scratch) {
  std::vector<std::uint32_t>& seedStamp = scratch.seedStamp;
  std::vector<std::uint32_t>& floodStamp = scratch.floodStamp;
  std::vector<std::int32_t>& stack = scratch.stack;
  const int width = grid.width;
  const int height = grid.height;
  std::size_t joined = 1;
  floodStamp[static_cast<Index>(seeds.front())] = marks.seedFlood;
  stack.assign(1, seeds.front());
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    const int x = s % width;
    const int y = s / width;
    for (const ChamferStep& step : chamferSteps) {
      const int qx = x + step.dx;
      const int qy = y + step.dy;
      if (qx < 0 || qx >= width || qy < 0 || qy >= height) continue;
      const Index q = static_cast<Index>(qy * width + qx);
      if (seedStamp[q] != marks.seed || floodStamp[q] == marks.seedFlood) continue;
      if (step.dx != 0 && step.dy != 0 && !grid.openedOf(static_cast<Index>(s + step.dx), label) &&
          !grid.openedOf(static_cast<Index>(s + step.dy * width), label)) {
        continue;
      }
      floodStamp[q] = marks.seedFlood;
      stack.push_back(static_cast<std::int32_t>(q));
      ++joined;
    }
  }
  return joined == seeds.size();
}

// The window test: whether the seeds are joined through opened pixels of the label within 2
// of the part, 4-connected.
bool seedsJoinedNearPart(const NeckGrid& grid, std::int32_t label,
                         std::span<const std::int32_t> part, std::span<const std::int32_t> seeds,
                         const NeckMarks& marks, ThinScratch& scratch) {
  std::vector<std::uint32_t>& seedStamp = scratch.seedStamp;
  std::vector<std::uint32_t>& floodStamp = scratch.floodStamp;
  std::vector<std::int32_t>& stack = scratch.stack;
  const int width = grid.width;
  const int height = grid.height;
  for (const int p : part) {
    const int x = p % width;
    const int y = p / width;
    const int xa = std::max(0, x - 2);
    const int xb = std::min(width - 1, x + 2);
    const int ya = std::max(0, y - 2);
    const int yb = std::min(height - 1, y + 2);
    for (int wy = ya; wy <= yb; ++wy) {
      for (int wx = xa; wx <= xb; ++wx) {
        floodStamp[static_cast<Index>(wy * width + wx)] = marks.window;
      }
    }
  }
  std::size_t joined = 1;
  floodStamp[static_cast<Index>(seeds.front())] = marks.windowFlood;
  stack.assign(1, seeds.front());
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    const std::array<int, 4> around = fourNeighbors(s, width, height);
    for (const int q : around) {
      if (q < 0) continue;
      const Index qi = static_cast<Index>(q);
      if (floodStamp[qi] != marks.window || !grid.openedOf(qi, label)) continue;
      floodStamp[qi] = marks.windowFlood;
      stack.push_back(q);
      if (seedStamp[qi] == marks.seed) ++joined;
    }
  }
  return joined == seeds.size();
}

}  // namespace

void markNecks(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, std::span<const std::int32_t> partIds,
               std::span<const std::int32_t> nonOpenedPixels,
               std::span<const std::uint8_t> candidates, std::span<std::uint8_t> bridge,
               ThinScratch& scratch) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  const Index partCount = candidates.size();
  std::vector<std::int32_t>& offsets = scratch.neckOffsets;
  std::vector<std::int32_t>& grouped = scratch.neckPixels;
  groupCandidatePixels(partIds, nonOpenedPixels, candidates, offsets, grouped);
  const auto [seedBase, floodBase] = reserveNeckStamps(scratch, partCount, n);
  const NeckGrid grid{labels, opened, width, height};

  for (Index t = 0; t < partCount; ++t) {
    if (candidates[t] == 0) continue;
    const std::span<const std::int32_t> part(grouped.data() + offsets[t],
                                             static_cast<Index>(offsets[t + 1] - offsets[t]));
    if (part.empty()) continue;
    const std::uint32_t window = floodBase + 3 * static_cast<std::uint32_t>(t) + 1;
    const NeckMarks marks{seedBase + static_cast<std::uint32_t>(t) + 1, window, window + 1,
                          window + 2};
    const std::int32_t label = labels[static_cast<Index>(part.front())];
    gatherSeeds(grid, part, label, marks.seed, scratch.seedStamp, scratch.seeds);
    if (scratch.seeds.size() < 2) continue;
    if (seedsJoined(grid, label, scratch.seeds, marks, scratch)) continue;
    if (!seedsJoinedNearPart(grid, label, part, scratch.seeds, marks, scratch)) bridge[t] = 1;
  }
}

void markNecks(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, std::span<const std::int32_t> partIds,
               std::span<const std::int32_t> nonOpenedPixels,
               std::span<const std::uint8_t> candidates, std::span<std::uint8_t> bridge) {
  ThinScratch scratch;
  markNecks(labels, opened, width, height, partIds, nonOpenedPixels, candidates, bridge, scratch);
}

namespace {

// The parts: the regions of label × 2 + opened flag. Unsigned arithmetic keeps the words
// distinct for every non-negative label; the labelling reads them as signed integers, which
// the aliasing rules allow.
void labelParts(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
                int width, int height, ThinScratch& scratch, RegionLabels& parts) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  std::uint32_t* word = scratchOf(scratch.combined, n);
  const std::int32_t* label = labels.data();
  const std::uint8_t* flag = opened.data();
  for (Index i = 0; i < n; ++i) {
    word[i] = static_cast<std::uint32_t>(label[i]) * 2u + (flag[i] != 0 ? 1u : 0u);
  }
  labelRegions(std::span<const std::int32_t>(reinterpret_cast<const std::int32_t*>(word), n), width,
               height, scratch.regions, parts);
}

// What one raster scan learns of every part: its label and opened flag, and for a non-opened
// part its pixels (in scratch.nonOpened), greatest depth, whether it touches its label's
// opened area, the box of its pixels that do, and whether it touches two opened parts.
void scanParts(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, ThinScratch& scratch, PartAnalysis& out) {
  const Index partCount = static_cast<Index>(out.parts.count);
  const std::vector<std::int32_t>& partIds = out.parts.labels;
  const std::vector<std::int32_t>& depth = out.depthUnits;
  out.partLabel.assign(partCount, 0);
  out.partOpened.assign(partCount, 0);
  out.partKind.assign(partCount, partFine);
  out.partAttached.assign(partCount, 0);
  std::vector<std::int32_t>& greatest = scratch.greatest;
  std::vector<std::int32_t>& firstTouched = scratch.firstTouched;
  std::vector<std::uint8_t>& bridge = scratch.bridge;
  std::vector<PixelBox>& contactBox = scratch.contactBox;
  std::vector<std::int32_t>& nonOpened = scratch.nonOpened;
  greatest.assign(partCount, 0);
  firstTouched.assign(partCount, -1);
  bridge.assign(partCount, 0);
  contactBox.assign(partCount, PixelBox{0, 0, -1, -1});
  // Its capacity stays with the scratch, so only a first analysis grows it.
  nonOpened.clear();

  // Run by run of one part along each row: a run shares its part's label and flag, so an
  // opened run is one update, and inside a run only the vertical neighbours and the run's own
  // ends can touch an opened pixel (the others are of the run).
  const Index w = static_cast<Index>(width);
  for (int y = 0; y < height; ++y) {
    const Index row = static_cast<Index>(y) * w;
    const std::int32_t* ids = partIds.data() + row;
    for (Index x0 = 0; x0 < w;) {
      const Index part = static_cast<Index>(ids[x0]);
      const Index end = endOfRun(ids, x0 + 1, w, ids[x0]);
      const std::int32_t label = labels[row + x0];
      out.partLabel[part] = label;
      if (opened[row + x0] != 0) {
        out.partOpened[part] = 1;
        x0 = end;
        continue;
      }
      for (Index xi = x0; xi < end; ++xi) {
        const Index p = row + xi;
        const int x = static_cast<int>(xi);
        nonOpened.push_back(static_cast<std::int32_t>(p));
        if (depth[p] > greatest[part]) greatest[part] = depth[p];
        bool contact = false;
        auto touch = [&](Index q) {
          if (opened[q] == 0 || labels[q] != label) return;
          contact = true;
          const std::int32_t touched = partIds[q];
          if (firstTouched[part] < 0) {
            firstTouched[part] = touched;
          } else if (touched != firstTouched[part]) {
            bridge[part] = 1;
          }
        };
        if (xi == x0 && x > 0) touch(p - 1);
        if (xi + 1 == end && x < width - 1) touch(p + 1);
        if (y > 0) touch(p - w);
        if (y < height - 1) touch(p + w);
        if (!contact) continue;
        PixelBox& box = contactBox[part];
        if (out.partAttached[part] == 0) {
          out.partAttached[part] = 1;
          box = PixelBox{x, y, x, y};
        } else {
          box.x0 = std::min(box.x0, x);
          box.x1 = std::max(box.x1, x);
          box.y0 = std::min(box.y0, y);
          box.y1 = std::max(box.y1, y);
        }
      }
      x0 = end;
    }
  }
}

// The neck test for the attached parts that are shallow enough and touch one opened part only:
// it flags in scratch.bridge those whose touched opened pixels are not joined near them.
void testNecks(std::span<const std::int32_t> labels, std::span<const std::uint8_t> opened,
               int width, int height, int tolerance, ThinScratch& scratch, PartAnalysis& out) {
  const Index partCount = out.partKind.size();
  std::vector<std::uint8_t>& candidates = scratch.candidates;
  candidates.assign(partCount, 0);
  bool anyCandidate = false;
  for (Index t = 0; t < partCount; ++t) {
    if (out.partOpened[t] == 0 && out.partAttached[t] != 0 && scratch.greatest[t] <= tolerance &&
        scratch.bridge[t] == 0) {
      candidates[t] = 1;
      anyCandidate = true;
    }
  }
  if (anyCandidate) {
    markNecks(labels, opened, width, height, out.parts.labels, scratch.nonOpened, candidates,
              scratch.bridge, scratch);
  }
}

// Every non-opened part's kind: unattached, too deep, a bridge or neck, a spike (reaching
// further from its contact than the contact is wide), or fine.
void classifyParts(int tolerance, const ThinScratch& scratch, PartAnalysis& out) {
  const std::vector<std::int32_t>& greatest = scratch.greatest;
  for (Index t = 0; t < out.partKind.size(); ++t) {
    if (out.partOpened[t] != 0) continue;
    if (out.partAttached[t] == 0) {
      out.partKind[t] = partUnattached;
    } else if (greatest[t] > tolerance) {
      out.partKind[t] = partTooDeep;
    } else if (scratch.bridge[t] != 0) {
      out.partKind[t] = partBridge;
    } else {
      const PixelBox& box = scratch.contactBox[t];
      const double dx = static_cast<double>(box.x1 - box.x0);
      const double dy = static_cast<double>(box.y1 - box.y0);
      const double contactDiagonal = std::sqrt(dx * dx + dy * dy) + 1;
      const double depthPx = static_cast<double>(greatest[t]) / 5;
      if (greatest[t] > 10 && depthPx > contactDiagonal + 0.5 + 1e-9) {
        out.partKind[t] = partSpike;
      }
    }
  }
}

}  // namespace

// The analysis of `out.opened`, which the caller has filled, into the rest of `out`.
void analyzeParts(std::span<const std::int32_t> labels, int width, int height, double minWidthPx,
                  ThinScratch& scratch, PartAnalysis& out) {
  const int tolerance = chamferTolerance(minWidthPx);
  out.toleranceUnits = tolerance;
  chamferDepth(labels, out.opened, width, height, tolerance, scratch, out.depthUnits);
  labelParts(labels, out.opened, width, height, scratch, out.parts);
  scanParts(labels, out.opened, width, height, scratch, out);
  testNecks(labels, out.opened, width, height, tolerance, scratch, out);
  classifyParts(tolerance, scratch, out);
}

PartAnalysis analyzeParts(std::span<const std::int32_t> labels, int width, int height,
                          double minWidthPx, std::vector<std::uint8_t> opened) {
  PartAnalysis analysis;
  analysis.opened = std::move(opened);
  ThinScratch scratch;
  analyzeParts(labels, width, height, minWidthPx, scratch, analysis);
  return analysis;
}

void analyzeSlivers(std::span<const std::int32_t> labels, int width, int height, double minWidthPx,
                    ThinScratch& scratch, PartAnalysis& out) {
  openRegions(labels, width, height, openingRadius(minWidthPx), scratch, out.opened);
  analyzeParts(labels, width, height, minWidthPx, scratch, out);
}

PartAnalysis analyzeSlivers(std::span<const std::int32_t> labels, int width, int height,
                            double minWidthPx) {
  PartAnalysis analysis;
  ThinScratch scratch;
  analyzeSlivers(labels, width, height, minWidthPx, scratch, analysis);
  return analysis;
}

int countProblemPixels(const PartAnalysis& analysis, int width, std::optional<PixelBox> box) {
  const std::vector<std::int32_t>& partIds = analysis.parts.labels;
  if (width <= 0) return 0;
  const int height = static_cast<int>(partIds.size() / static_cast<Index>(width));
  int x0 = 0;
  int y0 = 0;
  int x1 = width - 1;
  int y1 = height - 1;
  // Only the box's part inside the grid can hold pixels; the box itself is not clipped.
  if (box) {
    x0 = std::max(x0, box->x0);
    y0 = std::max(y0, box->y0);
    x1 = std::min(x1, box->x1);
    y1 = std::min(y1, box->y1);
  }
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    const Index row = static_cast<Index>(y) * static_cast<Index>(width);
    for (int x = x0; x <= x1; ++x) {
      if (analysis.partKind[static_cast<Index>(partIds[row + static_cast<Index>(x)])] != 0) ++count;
    }
  }
  return count;
}

}  // namespace mosavel
