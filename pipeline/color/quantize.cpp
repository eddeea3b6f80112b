// Nearest-centre quantisation, the 3 × 3 majority filter and palette compaction, each a linear
// pass over flat arrays.
#include "color/quantize.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/errors.hpp"

namespace mosavel {

namespace {

// Two pixels a vector (SSE2 natively, SIMD128 in WebAssembly); each lane runs the scalar
// operations of one pixel, a compare-and-select in place of the branch.
using Vector = double __attribute__((vector_size(16)));

// A centre's three values and its index, each in both lanes.
struct CenterVectors {
  Vector l;
  Vector a;
  Vector b;
  Vector index;
};

inline Vector splat(double value) {
  return Vector{value, value};
}

// The nearest centre of one pixel: scanning from index 0, a centre is taken only when strictly
// closer than the best so far, so ties go to the lower index.
inline std::uint8_t nearestCenter(const float* pixel, const double* centers, std::size_t count) {
  const double lab[3] = {pixel[0], pixel[1], pixel[2]};
  double best = std::numeric_limits<double>::infinity();
  std::size_t bestIndex = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const double d2 = squaredDistance3(lab, centers + 3 * c);
    if (d2 < best) {
      best = d2;
      bestIndex = c;
    }
  }
  return static_cast<std::uint8_t>(bestIndex);
}

// The nearest centres of `count` pixels from `lab` on; a row function
// (see color/color_science.cpp).
[[gnu::noinline]] void quantizeRow(const float* lab, std::size_t count,
                                   std::span<const CenterVectors> splats,
                                   std::span<const double> centers, std::uint8_t* out) {
  const Vector infinity = splat(std::numeric_limits<double>::infinity());
  std::size_t i = 0;
  // Four pixels an iteration: two independent chains of minima.
  for (; i + 4 <= count; i += 4) {
    const float* pixel = lab + 3 * i;
    const Vector l0 = {pixel[0], pixel[3]};
    const Vector a0 = {pixel[1], pixel[4]};
    const Vector b0 = {pixel[2], pixel[5]};
    const Vector l1 = {pixel[6], pixel[9]};
    const Vector a1 = {pixel[7], pixel[10]};
    const Vector b1 = {pixel[8], pixel[11]};
    Vector best0 = infinity;
    Vector best1 = infinity;
    Vector index0{};
    Vector index1{};
    for (const CenterVectors& c : splats) {
      const Vector dl0 = l0 - c.l;
      const Vector da0 = a0 - c.a;
      const Vector db0 = b0 - c.b;
      const Vector dl1 = l1 - c.l;
      const Vector da1 = a1 - c.a;
      const Vector db1 = b1 - c.b;
      const Vector d0 = dl0 * dl0 + da0 * da0 + db0 * db0;
      const Vector d1 = dl1 * dl1 + da1 * da1 + db1 * db1;
      index0 = d0 < best0 ? c.index : index0;
      index1 = d1 < best1 ? c.index : index1;
      best0 = d0 < best0 ? d0 : best0;
      best1 = d1 < best1 ? d1 : best1;
    }
    out[i] = static_cast<std::uint8_t>(index0[0]);
    out[i + 1] = static_cast<std::uint8_t>(index0[1]);
    out[i + 2] = static_cast<std::uint8_t>(index1[0]);
    out[i + 3] = static_cast<std::uint8_t>(index1[1]);
  }
  for (; i < count; ++i) out[i] = nearestCenter(lab + 3 * i, centers.data(), splats.size());
}

}  // namespace

std::vector<std::uint8_t> quantizeToPalette(const OklabImage& image,
                                            std::span<const double> centers) {
  const std::size_t centerCount = centers.size() / 3;
  if (centerCount < 1 || centerCount > 256) throwRangeError(paletteSizeMessage);
  const std::size_t width = static_cast<std::size_t>(std::max(image.width, 0));
  const std::size_t height = static_cast<std::size_t>(std::max(image.height, 0));
  std::vector<std::uint8_t> indices(width * height);
  std::vector<CenterVectors> splats(centerCount);
  for (std::size_t c = 0; c < centerCount; ++c) {
    splats[c] = {splat(centers[3 * c]), splat(centers[3 * c + 1]), splat(centers[3 * c + 2]),
                 splat(static_cast<double>(c))};
  }
  if (indices.empty()) return indices;
  // The first row apart (see color/color_science.cpp).
  const float* lab = image.data.data();
  quantizeRow(lab, width, splats, centers, indices.data());
  for (std::size_t y = 1; y < height; ++y) {
    quantizeRow(lab + 3 * y * width, width, splats, centers, indices.data() + y * width);
  }
  return indices;
}

namespace {

// The majority of a window of `count` values that holds `own`: own when its count is the
// highest (alone or shared), else the smallest of the values with the highest count.
// `tally` is all zeros on entry and on return.
inline std::uint8_t majorityOf(const std::uint8_t* window, int count, std::uint8_t own,
                               std::array<std::uint8_t, 256>& tally) {
  int ownCount = 0;
  for (int i = 0; i < count; ++i) ownCount += window[i] == own;
  // More than half the window: nothing can match it.
  if (2 * ownCount > count) return own;
  int highest = 0;
  for (int i = 0; i < count; ++i) {
    const int seen = ++tally[window[i]];
    if (seen > highest) highest = seen;
  }
  std::uint8_t result = own;
  if (ownCount != highest) {
    int smallest = 256;
    for (int i = 0; i < count; ++i) {
      if (tally[window[i]] == highest && window[i] < smallest) smallest = window[i];
    }
    result = static_cast<std::uint8_t>(smallest);
  }
  for (int i = 0; i < count; ++i) tally[window[i]] = 0;
  return result;
}

}  // namespace

namespace {

// One pass of the filter, a row at a time into `out`, with scratch reused across rows.
class MajorityRows {
 public:
  MajorityRows(std::span<const std::uint8_t> indices, int width, int height, std::uint8_t* out)
      : indices_(indices.data()),
        width_(width),
        height_(height),
        stride_(static_cast<std::size_t>(width)),
        out_(out),
        agreeing_(stride_) {}

  // A row function (see color/color_science.cpp).
  [[gnu::noinline]] void filterRow(int y) {
    const std::uint8_t* row = indices_ + static_cast<std::size_t>(y) * stride_;
    std::uint8_t* target = out_ + static_cast<std::size_t>(y) * stride_;
    if (y == 0 || y + 1 == height_ || width_ < 3) {
      for (int x = 0; x < width_; ++x) target[x] = clipped(x, y);
      return;
    }
    // Interior pixels: first how many of the 8 neighbours share the pixel's index, for the
    // whole row at once; 4 or more make a majority of 5 in 9 that nothing can match.
    const std::uint8_t* above = row - stride_;
    const std::uint8_t* below = row + stride_;
    std::uint8_t* agreeing = agreeing_.data();
    for (int x = 1; x + 1 < width_; ++x) {
      const std::uint8_t own = row[x];
      agreeing[x] = static_cast<std::uint8_t>(
          (above[x - 1] == own) + (above[x] == own) + (above[x + 1] == own) + (row[x - 1] == own) +
          (row[x + 1] == own) + (below[x - 1] == own) + (below[x] == own) + (below[x + 1] == own));
    }
    target[0] = clipped(0, y);
    for (int x = 1; x + 1 < width_; ++x) {
      if (agreeing[x] >= 4) {
        target[x] = row[x];
        continue;
      }
      const std::uint8_t window[9] = {above[x - 1], above[x],     above[x + 1], row[x - 1],  row[x],
                                      row[x + 1],   below[x - 1], below[x],     below[x + 1]};
      target[x] = majorityOf(window, 9, row[x], tally_);
    }
    target[width_ - 1] = clipped(width_ - 1, y);
  }

 private:
  // The window clipped to the image, gathered one pixel at a time.
  std::uint8_t clipped(int x, int y) {
    std::uint8_t window[9];
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      const int wy = y + dy;
      if (wy < 0 || wy >= height_) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int wx = x + dx;
        if (wx < 0 || wx >= width_) continue;
        window[count++] = indices_[static_cast<std::size_t>(wy) * stride_ + wx];
      }
    }
    return majorityOf(window, count, indices_[static_cast<std::size_t>(y) * stride_ + x], tally_);
  }

  const std::uint8_t* indices_;
  int width_;
  int height_;
  std::size_t stride_;
  std::uint8_t* out_;
  std::vector<std::uint8_t> agreeing_;
  std::array<std::uint8_t, 256> tally_{};
};

}  // namespace

std::vector<std::uint8_t> majorityFilter(std::span<const std::uint8_t> indices, int width,
                                         int height) {
  std::vector<std::uint8_t> out(indices.size());
  if (width <= 0 || height <= 0) return out;
  MajorityRows rows(indices, width, height, out.data());
  // The first row apart (see color/color_science.cpp).
  rows.filterRow(0);
  for (int y = 1; y < height; ++y) rows.filterRow(y);
  return out;
}

CompactedPalette compactPalette(std::span<std::uint8_t> indices, Palette palette) {
  std::array<std::uint32_t, 256> counts{};
  for (std::uint8_t index : indices) ++counts[index];
  const std::size_t size =
      std::min({static_cast<std::size_t>(std::max(palette.size, 0)), palette.colors.size(),
                palette.centers.size() / 3, counts.size()});
  std::array<std::uint8_t, 256> renumbered{};
  std::size_t kept = 0;
  for (std::size_t index = 0; index < size; ++index) {
    if (counts[index] > 0) renumbered[index] = static_cast<std::uint8_t>(kept++);
  }
  CompactedPalette result;
  if (kept == size) {
    result.counts.assign(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(size));
    result.palette = std::move(palette);
    result.unchanged = true;
    return result;
  }
  for (std::uint8_t& index : indices) index = renumbered[index];
  result.palette.size = static_cast<int>(kept);
  for (std::size_t index = 0; index < size; ++index) {
    if (counts[index] == 0) continue;
    result.palette.centers.insert(
        result.palette.centers.end(),
        palette.centers.begin() + static_cast<std::ptrdiff_t>(3 * index),
        palette.centers.begin() + static_cast<std::ptrdiff_t>(3 * index + 3));
    result.palette.colors.push_back(std::move(palette.colors[index]));
    result.counts.push_back(counts[index]);
  }
  return result;
}

QuantizedImage quantizeImage(const OklabImage& smoothed, Palette palette, int majorityPasses) {
  QuantizedImage quantized;
  quantized.width = smoothed.width;
  quantized.height = smoothed.height;
  quantized.indices = quantizeToPalette(smoothed, palette.centers);
  for (int pass = 0; pass < majorityPasses; ++pass) {
    quantized.indices = majorityFilter(quantized.indices, smoothed.width, smoothed.height);
  }
  CompactedPalette compacted = compactPalette(quantized.indices, std::move(palette));
  quantized.palette = std::move(compacted.palette);
  quantized.counts = std::move(compacted.counts);
  return quantized;
}

}  // namespace mosavel
