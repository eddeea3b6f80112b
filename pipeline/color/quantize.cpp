// Nearest-centre quantisation, the 3 × 3 majority filter and palette compaction, each a linear
// pass over flat arrays.
#include "color/quantize.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "core/errors.hpp"

namespace mosavel {

std::vector<std::uint8_t> quantizeToPalette(const OklabImage& image,
                                            std::span<const double> centers) {
  const std::size_t centerCount = centers.size() / 3;
  if (centerCount < 1 || centerCount > 256) throwRangeError(paletteSizeMessage);
  const std::size_t pixelCount =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::vector<std::uint8_t> indices(pixelCount);
  const float* lab = image.data.data();
  for (std::size_t i = 0; i < pixelCount; ++i) {
    const double l = lab[3 * i];
    const double a = lab[3 * i + 1];
    const double b = lab[3 * i + 2];
    double best = std::numeric_limits<double>::infinity();
    std::size_t bestIndex = 0;
    for (std::size_t c = 0; c < centerCount; ++c) {
      const double dl = l - centers[3 * c];
      const double da = a - centers[3 * c + 1];
      const double db = b - centers[3 * c + 2];
      const double d2 = dl * dl + da * da + db * db;
      if (d2 < best) {
        best = d2;
        bestIndex = c;
      }
    }
    indices[i] = static_cast<std::uint8_t>(bestIndex);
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

std::vector<std::uint8_t> majorityFilter(std::span<const std::uint8_t> indices, int width,
                                         int height) {
  std::vector<std::uint8_t> out(indices.size());
  std::array<std::uint8_t, 256> tally{};
  std::uint8_t window[9];
  const std::size_t stride = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const int top = y > 0 ? y - 1 : 0;
    const int bottom = y + 1 < height ? y + 1 : y;
    const std::uint8_t* row = indices.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* target = out.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const bool interior = y > 0 && y + 1 < height && x > 0 && x + 1 < width;
      int count = 0;
      if (interior) {
        // The whole 3 × 3 block by fixed offsets.
        const std::uint8_t* above = row - stride + x;
        const std::uint8_t* here = row + x;
        const std::uint8_t* below = row + stride + x;
        for (int dx = -1; dx <= 1; ++dx) {
          window[count] = above[dx];
          window[count + 3] = here[dx];
          window[count + 6] = below[dx];
          ++count;
        }
        count = 9;
      } else {
        const int left = x > 0 ? x - 1 : 0;
        const int right = x + 1 < width ? x + 1 : x;
        for (int wy = top; wy <= bottom; ++wy) {
          const std::uint8_t* windowRow = indices.data() + static_cast<std::size_t>(wy) * stride;
          for (int wx = left; wx <= right; ++wx) window[count++] = windowRow[wx];
        }
      }
      target[x] = majorityOf(window, count, row[x], tally);
    }
  }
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
