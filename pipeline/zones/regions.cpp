// Connected one-value regions of a raster and the per-region quantities read back from them:
// the base of every zone-building step, on the whole grid or on a cropped window of it.
#include "zones/regions.hpp"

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

// The stack holds the column beside the index so that no pixel costs a division.
struct StackEntry {
  std::int32_t index;
  std::int32_t x;
};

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
  out.labels.assign(pixels, -1);
  if (pixels == 0) return out;

  // A pixel is labelled when pushed, so it enters the stack at most once: one region may
  // cover the whole grid without any recursion.
  std::vector<StackEntry> stack(pixels);
  std::int32_t* labels = out.labels.data();
  const Value* map = values.data();
  const std::int32_t w = width;
  const std::int32_t n = static_cast<std::int32_t>(pixels);
  std::int32_t count = 0;
  for (std::int32_t y = 0, start = 0; y < height; ++y) {
    for (std::int32_t x0 = 0; x0 < w; ++x0, ++start) {
      if (labels[start] >= 0) continue;
      const Value value = map[start];
      const std::int32_t id = count++;
      labels[start] = id;
      std::size_t top = 0;
      stack[top++] = {start, x0};
      while (top > 0) {
        const StackEntry entry = stack[--top];
        const std::int32_t p = entry.index;
        const std::int32_t x = entry.x;
        if (x > 0 && labels[p - 1] < 0 && map[p - 1] == value) {
          labels[p - 1] = id;
          stack[top++] = {p - 1, x - 1};
        }
        if (x < w - 1 && labels[p + 1] < 0 && map[p + 1] == value) {
          labels[p + 1] = id;
          stack[top++] = {p + 1, x + 1};
        }
        if (p >= w && labels[p - w] < 0 && map[p - w] == value) {
          labels[p - w] = id;
          stack[top++] = {p - w, x};
        }
        if (p < n - w && labels[p + w] < 0 && map[p + w] == value) {
          labels[p + w] = id;
          stack[top++] = {p + w, x};
        }
      }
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
  for (std::int32_t label : regions.labels) {
    assert(label >= 0 && label < regions.count);
    ++areas[static_cast<std::size_t>(label)];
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
