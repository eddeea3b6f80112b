// Connected one-value regions of a raster and the per-region quantities read back from them:
// the base of every zone-building step, on the whole grid or on a cropped window of it.
#include "zones/regions.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>

#include "core/errors.hpp"

namespace mosavel {

namespace {

bool sizeMatches(std::size_t length, int width, int height) {
  if (width < 0 || height < 0) return false;
  return length == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The maximal horizontal runs of one value, row by row: run r covers [start[r], end) of its
// row, where end is the next run's start or the row's width.
struct RowRuns {
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> rowFirst;  // height + 1 entries

  std::int32_t endOf(std::int32_t run, std::int32_t y, std::int32_t width) const {
    return run + 1 < rowFirst[std::size_t(y) + 1] ? start[std::size_t(run) + 1] : width;
  }
};

template <typename Value>
RowRuns rowRunsOf(const Value* map, std::int32_t width, std::int32_t height) {
  RowRuns runs;
  runs.start.reserve(std::size_t(width) * std::size_t(height) / 4 + std::size_t(height));
  runs.rowFirst.resize(std::size_t(height) + 1);
  for (std::int32_t y = 0; y < height; ++y) {
    runs.rowFirst[std::size_t(y)] = static_cast<std::int32_t>(runs.start.size());
    const Value* row = map + std::size_t(y) * std::size_t(width);
    runs.start.push_back(0);
    for (std::int32_t x = 1; x < width; ++x) {
      if (row[x] != row[x - 1]) runs.start.push_back(x);
    }
  }
  runs.rowFirst[std::size_t(height)] = static_cast<std::int32_t>(runs.start.size());
  return runs;
}

struct RunEntry {
  std::int32_t run;
  std::int32_t y;
};

// Fills each region run by run from an explicit stack (no recursion: one region may cover
// the whole grid). Runs are taken in raster order, so the first run of a region holds its
// first pixel and ids follow the raster order of first pixels. A run is labelled when it is
// pushed, so it enters the stack at most once; the runs of a neighbouring row that overlap
// a run are found by binary search, which keeps the fill linear in the pixels.
template <typename Value>
RegionLabels labelRegionsOf(std::span<const Value> values, int width, int height) {
  if (!sizeMatches(values.size(), width, height)) {
    throwRangeError("The value map does not match the image size.");
  }
  const std::size_t pixels = values.size();
  assert(pixels <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  RegionLabels out;
  out.width = width;
  out.height = height;
  if (pixels == 0) return out;

  const Value* map = values.data();
  const std::int32_t w = width;
  const std::int32_t h = height;
  const RowRuns runs = rowRunsOf(map, w, h);
  const std::int32_t* start = runs.start.data();
  std::vector<std::int32_t> runLabel(runs.start.size(), -1);
  std::vector<RunEntry> stack;

  // Pushes the unlabelled runs of `value` in row y that overlap [x0, x1).
  auto pushOverlapping = [&](std::int32_t y, std::int32_t x0, std::int32_t x1, Value value,
                             std::int32_t id) {
    const Value* row = map + std::size_t(y) * std::size_t(w);
    const std::int32_t first = runs.rowFirst[std::size_t(y)];
    const std::int32_t end = runs.rowFirst[std::size_t(y) + 1];
    // The row's first run starts at 0 <= x0, so the search never steps before it.
    std::int32_t r =
        static_cast<std::int32_t>(std::upper_bound(start + first, start + end, x0) - start) - 1;
    for (; r < end && start[r] < x1; ++r) {
      if (runLabel[std::size_t(r)] < 0 && row[start[r]] == value) {
        runLabel[std::size_t(r)] = id;
        stack.push_back({r, y});
      }
    }
  };

  std::int32_t count = 0;
  for (std::int32_t y0 = 0; y0 < h; ++y0) {
    const Value* row0 = map + std::size_t(y0) * std::size_t(w);
    for (std::int32_t r0 = runs.rowFirst[std::size_t(y0)]; r0 < runs.rowFirst[std::size_t(y0) + 1];
         ++r0) {
      if (runLabel[std::size_t(r0)] >= 0) continue;
      const Value value = row0[start[r0]];
      const std::int32_t id = count++;
      runLabel[std::size_t(r0)] = id;
      stack.push_back({r0, y0});
      while (!stack.empty()) {
        const RunEntry entry = stack.back();
        stack.pop_back();
        const std::int32_t x0 = start[entry.run];
        const std::int32_t x1 = runs.endOf(entry.run, entry.y, w);
        if (entry.y > 0) pushOverlapping(entry.y - 1, x0, x1, value, id);
        if (entry.y < h - 1) pushOverlapping(entry.y + 1, x0, x1, value, id);
      }
    }
  }

  out.labels.resize(pixels);
  for (std::int32_t y = 0; y < h; ++y) {
    std::int32_t* row = out.labels.data() + std::size_t(y) * std::size_t(w);
    for (std::int32_t r = runs.rowFirst[std::size_t(y)]; r < runs.rowFirst[std::size_t(y) + 1];
         ++r) {
      std::fill(row + start[r], row + runs.endOf(r, y, w), runLabel[std::size_t(r)]);
    }
  }
  out.count = count;
  return out;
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
  return labelRegionsOf(values, width, height);
}

RegionLabels labelRegions(std::span<const std::int32_t> values, int width, int height) {
  return labelRegionsOf(values, width, height);
}

std::vector<std::int32_t> regionAreas(const RegionLabels& regions) {
  std::vector<std::int32_t> areas(static_cast<std::size_t>(regions.count), 0);
  // Counting runs keeps consecutive pixels of one region off a single counter's store chain.
  const std::vector<std::int32_t>& labels = regions.labels;
  std::size_t i = 0;
  while (i < labels.size()) {
    const std::int32_t label = labels[i];
    std::size_t j = i + 1;
    while (j < labels.size() && labels[j] == label) ++j;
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

std::vector<std::uint8_t> boundaryMask(std::span<const std::int32_t> labels, int width, int height,
                                       bool withFrame) {
  assert(sizeMatches(labels.size(), width, height));
  std::vector<std::uint8_t> mask(labels.size(), 0);
  if (labels.empty()) return mask;
  const std::int32_t* l = labels.data();
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);

  // Frame pixels test each neighbour against the image edge on its own, so a first or last
  // column never reads into the neighbouring row.
  auto careful = [&](std::size_t x, std::size_t y) -> std::uint8_t {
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
      for (std::size_t x = 0; x < w; ++x) mask[y * w + x] = careful(x, y);
      continue;
    }
    mask[y * w] = careful(0, y);
    const std::int32_t* row = l + y * w;
    const std::int32_t* above = row - w;
    const std::int32_t* below = row + w;
    std::uint8_t* out = mask.data() + y * w;
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const std::int32_t label = row[x];
      out[x] = static_cast<std::uint8_t>(row[x - 1] != label || row[x + 1] != label ||
                                         above[x] != label || below[x] != label);
    }
    mask[y * w + w - 1] = careful(w - 1, y);
  }
  return mask;
}

}  // namespace mosavel
