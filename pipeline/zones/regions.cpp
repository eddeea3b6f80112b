// Connected one-value regions of a raster and the per-region quantities read back from them:
// the base of every zone-building step, on the whole grid or on a cropped window of it.
#include "zones/regions.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>

#include "core/errors.hpp"
#include "core/grid.hpp"
#include "core/run_scan.hpp"

namespace mosavel {

namespace {

// The runs of every row into scratch.start (each run's first column) and scratch.rowFirst.
template <typename Value>
void findRuns(const Value* map, std::size_t w, std::size_t h, RegionScratch& scratch) {
  std::vector<std::int32_t>& start = scratch.start;
  std::vector<std::int32_t>& rowFirst = scratch.rowFirst;
  start.clear();
  rowFirst.resize(h + 1);
  for (std::size_t y = 0; y < h; ++y) {
    const Value* row = map + y * w;
    rowFirst[y] = static_cast<std::int32_t>(start.size());
    for (std::size_t x = 0; x < w; x = endOfRun(row, x + 1, w, row[x])) {
      start.push_back(static_cast<std::int32_t>(x));
    }
  }
  rowFirst[h] = static_cast<std::int32_t>(start.size());
}

// The runs once found. Run r of row y covers [start[r], runEnd(r, y)): the next run's start
// when that run starts in the same row, else the row's end. Row y's runs are rowFirst[y] up to
// rowFirst[y + 1]. Passed by value, so that the loops keep it in registers.
struct RunRows {
  const std::int32_t* start;
  const std::int32_t* rowFirst;
  std::int32_t width;

  std::int32_t runEnd(std::int32_t r, std::size_t y) const {
    return r + 1 < rowFirst[y + 1] ? start[std::size_t(r) + 1] : width;
  }
};

// For each run, the run of the row above and of the row below that holds its first column:
// one walk along each pair of rows that never steps back.
void linkRows(RunRows runs, std::size_t h, RegionScratch& scratch) {
  const std::size_t runCount = static_cast<std::size_t>(runs.rowFirst[h]);
  scratch.aboveFirst.resize(runCount);
  scratch.belowFirst.resize(runCount);
  auto link = [&](std::size_t from, std::size_t to, std::vector<std::int32_t>& first) {
    std::int32_t t = runs.rowFirst[to];
    for (std::int32_t r = runs.rowFirst[from]; r < runs.rowFirst[from + 1]; ++r) {
      while (runs.runEnd(t, to) <= runs.start[std::size_t(r)]) ++t;
      first[std::size_t(r)] = t;
    }
  };
  for (std::size_t y = 0; y + 1 < h; ++y) {
    link(y, y + 1, scratch.belowFirst);
    link(y + 1, y, scratch.aboveFirst);
  }
}

// Labels every run with its region id and returns the number of regions. A run is labelled
// when it is pushed, so it enters the stack at most once.
template <typename Value>
std::int32_t floodRuns(const Value* map, std::size_t w, std::size_t h, RunRows runs,
                       RegionScratch& scratch) {
  const std::int32_t* start = runs.start;
  const std::int32_t* rowFirst = runs.rowFirst;
  const std::int32_t* aboveFirst = scratch.aboveFirst.data();
  const std::int32_t* belowFirst = scratch.belowFirst.data();
  scratch.runLabel.assign(static_cast<std::size_t>(rowFirst[h]), -1);
  std::int32_t* runLabel = scratch.runLabel.data();
  std::vector<RegionScratch::RunEntry>& stack = scratch.stack;
  stack.clear();
  // Pushes the unlabelled runs of `value` in row y, from run `first` on, that start before x1.
  auto pushOverlapping = [&](std::size_t y, std::int32_t first, std::int32_t x1, Value value,
                             std::int32_t id) {
    const Value* row = map + y * w;
    const std::int32_t end = rowFirst[y + 1];
    for (std::int32_t r = first; r < end && start[std::size_t(r)] < x1; ++r) {
      if (runLabel[std::size_t(r)] < 0 && row[start[std::size_t(r)]] == value) {
        runLabel[std::size_t(r)] = id;
        stack.push_back({r, static_cast<std::int32_t>(y)});
      }
    }
  };

  std::int32_t count = 0;
  for (std::size_t y0 = 0; y0 < h; ++y0) {
    for (std::int32_t r0 = rowFirst[y0]; r0 < rowFirst[y0 + 1]; ++r0) {
      if (runLabel[std::size_t(r0)] >= 0) continue;
      const Value value = map[y0 * w + std::size_t(start[std::size_t(r0)])];
      const std::int32_t id = count++;
      runLabel[std::size_t(r0)] = id;
      stack.push_back({r0, static_cast<std::int32_t>(y0)});
      while (!stack.empty()) {
        const RegionScratch::RunEntry entry = stack.back();
        stack.pop_back();
        const std::size_t y = static_cast<std::size_t>(entry.y);
        const std::size_t r = static_cast<std::size_t>(entry.run);
        const std::int32_t x1 = runs.runEnd(entry.run, y);
        if (y > 0) pushOverlapping(y - 1, aboveFirst[r], x1, value, id);
        if (y + 1 < h) pushOverlapping(y + 1, belowFirst[r], x1, value, id);
      }
    }
  }
  return count;
}

void writeRuns(RunRows runs, std::span<const std::int32_t> runLabel, std::size_t w, std::size_t h,
               std::int32_t* labels) {
  for (std::size_t y = 0; y < h; ++y) {
    std::int32_t* row = labels + y * w;
    for (std::int32_t r = runs.rowFirst[y]; r < runs.rowFirst[y + 1]; ++r) {
      std::fill(row + runs.start[std::size_t(r)], row + runs.runEnd(r, y),
                runLabel[std::size_t(r)]);
    }
  }
}

// Fills each region run by run (maximal horizontal runs of one value) from an explicit
// stack: no recursion, since one region may cover the whole grid. Runs are taken in raster
// order, so the first run of a region holds its first pixel and ids follow the raster order
// of first pixels. Each run knows the first run of the row above and of the row below that
// overlaps it (the one holding its first pixel's column), found by one merge of the two rows'
// runs, so the whole labelling touches pixels only to find the runs and to write them out.
template <typename Value>
void labelRegionsOf(std::span<const Value> values, int width, int height, RegionScratch& scratch,
                    RegionLabels& out) {
  if (!gridSizeMatches(values.size(), width, height)) {
    throwRangeError("The value map does not match the image size.");
  }
  const std::size_t pixels = values.size();
  assert(pixels < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  out.width = width;
  out.height = height;
  out.count = 0;
  // Every entry is written by the runs at the end, so a reused buffer needs no clearing.
  out.labels.resize(pixels);
  if (pixels == 0) return;

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  findRuns(values.data(), w, h, scratch);
  const RunRows runs{scratch.start.data(), scratch.rowFirst.data(), width};
  linkRows(runs, h, scratch);
  out.count = floodRuns(values.data(), w, h, runs, scratch);
  writeRuns(runs, scratch.runLabel, w, h, out.labels.data());
}

template <typename Value>
std::vector<std::int32_t> regionValuesOf(const RegionLabels& regions,
                                         std::span<const Value> values) {
  assert(values.size() == regions.labels.size());
  std::vector<std::int32_t> out(static_cast<std::size_t>(regions.count), 0);
  for (std::size_t i = 0; i < regions.labels.size(); ++i) {
    const std::int32_t label = regions.labels[i];
    assert(label >= 0 && label < regions.count);
    out[static_cast<std::size_t>(label)] = static_cast<std::int32_t>(values[i]);
  }
  return out;
}

}  // namespace

RegionLabels labelRegions(std::span<const std::uint8_t> values, int width, int height) {
  RegionScratch scratch;
  RegionLabels out;
  labelRegionsOf(values, width, height, scratch, out);
  return out;
}

RegionLabels labelRegions(std::span<const std::int32_t> values, int width, int height) {
  RegionScratch scratch;
  RegionLabels out;
  labelRegionsOf(values, width, height, scratch, out);
  return out;
}

void labelRegions(std::span<const std::uint8_t> values, int width, int height,
                  RegionScratch& scratch, RegionLabels& out) {
  labelRegionsOf(values, width, height, scratch, out);
}

void labelRegions(std::span<const std::int32_t> values, int width, int height,
                  RegionScratch& scratch, RegionLabels& out) {
  labelRegionsOf(values, width, height, scratch, out);
}

std::vector<std::int32_t> regionAreas(const RegionLabels& regions) {
  std::vector<std::int32_t> areas(static_cast<std::size_t>(regions.count), 0);
  // Counting runs keeps consecutive pixels of one region off a single counter's store chain.
  const std::vector<std::int32_t>& labels = regions.labels;
  std::size_t i = 0;
  while (i < labels.size()) {
    const std::int32_t label = labels[i];
    const std::size_t j = endOfRun(labels.data(), i + 1, labels.size(), label);
    assert(label >= 0 && label < regions.count);
    areas[static_cast<std::size_t>(label)] += static_cast<std::int32_t>(j - i);
    i = j;
  }
  return areas;
}

std::vector<std::int32_t> regionValues(const RegionLabels& regions,
                                       std::span<const std::uint8_t> values) {
  return regionValuesOf(regions, values);
}

std::vector<std::int32_t> regionValues(const RegionLabels& regions,
                                       std::span<const std::int32_t> values) {
  return regionValuesOf(regions, values);
}

namespace {

// Columns 1 to w − 2 of a row with rows above and below; a row function
// (see color/color_science.cpp).
[[gnu::noinline]] void interiorBoundaryRow(const std::int32_t* row, std::size_t w,
                                           std::uint8_t* out) {
  const std::int32_t* above = row - w;
  const std::int32_t* below = row + w;
  for (std::size_t x = 1; x + 1 < w; ++x) {
    const std::int32_t label = row[x];
    out[x] = static_cast<std::uint8_t>(row[x - 1] != label || row[x + 1] != label ||
                                       above[x] != label || below[x] != label);
  }
}

}  // namespace

std::vector<std::uint8_t> boundaryMask(std::span<const std::int32_t> labels, int width, int height,
                                       bool withFrame) {
  std::vector<std::uint8_t> mask;
  boundaryMask(labels, width, height, withFrame, mask);
  return mask;
}

void boundaryMask(std::span<const std::int32_t> labels, int width, int height, bool withFrame,
                  std::vector<std::uint8_t>& mask) {
  assert(gridSizeMatches(labels.size(), width, height));
  // Every entry is written below, so a reused buffer needs no clearing.
  mask.resize(labels.size());
  if (labels.empty()) return;
  const std::int32_t* l = labels.data();
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);

  // Pixels at the image edge test each neighbour against the edge on its own, so a first or
  // last column never reads into the neighbouring row.
  auto edgePixelMask = [&](std::size_t x, std::size_t y) -> std::uint8_t {
    const bool onFrame = x == 0 || x == w - 1 || y == 0 || y == h - 1;
    if (withFrame && onFrame) return 1;
    const std::size_t i = y * w + x;
    const std::int32_t label = l[i];
    if (x > 0 && l[i - 1] != label) return 1;
    if (x < w - 1 && l[i + 1] != label) return 1;
    if (y > 0 && l[i - w] != label) return 1;
    if (y < h - 1 && l[i + w] != label) return 1;
    return 0;
  };

  for (std::size_t y = 0; y < h; ++y) {
    if (y == 0 || y == h - 1 || w <= 2) {
      for (std::size_t x = 0; x < w; ++x) mask[y * w + x] = edgePixelMask(x, y);
      continue;
    }
    mask[y * w] = edgePixelMask(0, y);
    interiorBoundaryRow(l + y * w, w, mask.data() + y * w);
    mask[y * w + w - 1] = edgePixelMask(w - 1, y);
  }
}

}  // namespace mosavel
