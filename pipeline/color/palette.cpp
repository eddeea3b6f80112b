// The palette from the colour histogram: bins keyed by the top bits of the 8-bit samples, their
// mean smoothed colours, and a weighted k-means over the bins that never touches pixels.
#include "color/palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/portable_math.hpp"

namespace mosavel {
namespace {

// Starts every entry of the nearest-distance table in seedCenters, so the first distance measured
// always replaces it.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Adds `count` pixels to the bins; a row function (see color/color_science.cpp).
[[gnu::noinline]] void addToBins(const std::uint8_t* samples, const float* lab, std::size_t count,
                                 int bits, std::uint32_t* counts, double* sums) {
  // With the default 5 bits the shift is 3, so a sample of 200 falls in bin 25 of that channel.
  const int shift = 8 - bits;
  for (std::size_t i = 0; i < count; ++i) {
    // Packs the three channel bins as red, green, blue from high bits to low. With 5 bits, samples
    // (200, 100, 50) give (25 << 10) | (12 << 5) | 6 = 25990, and every key stays below 2^(3 ×
    // bits).
    const std::size_t key = (std::size_t{samples[4 * i]} >> shift) << (2 * bits) |
                            (std::size_t{samples[4 * i + 1]} >> shift) << bits |
                            std::size_t{samples[4 * i + 2]} >> shift;
    ++counts[key];
    double* sum = sums + 3 * key;
    // The sums take the smoothed OKLab values at the same pixel, so a bin's mean is the average
    // smoothed colour of its pixels rather than the colour its key names.
    sum[0] += lab[3 * i];
    sum[1] += lab[3 * i + 1];
    sum[2] += lab[3 * i + 2];
  }
}

}  // namespace

ColorHistogram buildColorHistogram(const PixelGrid& grid, const OklabImage& image, int bits) {
  // Both buffers are walked with the same pixel offsets, so their sizes must agree before any
  // indexing.
  if (grid.width != image.width || grid.height != image.height) {
    throwRangeError(histogramSizeMessage);
  }
  // Counts and sums are dense over every possible key: 32768 entries with 5 bits.
  const std::size_t keyCount = std::size_t{1} << (3 * bits);
  std::vector<std::uint32_t> counts(keyCount, 0);
  std::vector<double> sums(keyCount * 3, 0.0);
  // Negative sizes clamp to zero and give an empty histogram.
  const std::size_t width = static_cast<std::size_t>(std::max(grid.width, 0));
  const std::size_t height = static_cast<std::size_t>(std::max(grid.height, 0));
  if (width > 0 && height > 0) {
    // Raster order, row by row, the first row apart (see color/color_science.cpp).
    addToBins(grid.data.data(), image.data.data(), width, bits, counts.data(), sums.data());
    for (std::size_t y = 1; y < height; ++y) {
      addToBins(grid.data.data() + 4 * y * width, image.data.data() + 3 * y * width, width, bits,
                counts.data(), sums.data());
    }
  }
  ColorHistogram histogram;
  // Walking keys upwards and skipping empty ones keeps the bins in ascending key order, with means
  // as flat triples in the same order as counts.
  for (std::size_t key = 0; key < keyCount; ++key) {
    const std::uint32_t count = counts[key];
    if (count == 0) continue;
    histogram.counts.push_back(count);
    for (int channel = 0; channel < 3; ++channel) {
      histogram.means.push_back(sums[3 * key + channel] / count);
    }
  }
  histogram.size = static_cast<int>(histogram.counts.size());
  return histogram;
}

std::vector<double> histogramWeights(std::span<const std::uint32_t> counts, double alpha) {
  std::vector<double> weights(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double count = counts[i];
    // The square root gives the same value as the power for alpha 0.5. A bin of 400 pixels then
    // weighs 20 against 1 for a single pixel, which damps large flat areas.
    weights[i] = alpha == 0.5 ? std::sqrt(count) : pmath::pow(count, alpha);
  }
  return weights;
}

std::vector<double> seedCenters(std::span<const double> means, std::span<const double> weights,
                                int k, SeededRandom& random) {
  const std::size_t binCount = weights.size();
  // Clamps k to the number of bins: asking for 8 centres from 5 bins seeds at most 5.
  const std::size_t wanted = std::min(static_cast<std::size_t>(std::max(k, 0)), binCount);
  std::vector<double> centers;
  if (wanted == 0) return centers;
  centers.reserve(wanted * 3);
  // The first centre is fixed, not drawn: the heaviest bin, with ties going to the lowest index
  // because the test is strict.
  std::size_t heaviest = 0;
  for (std::size_t i = 1; i < binCount; ++i) {
    if (weights[i] > weights[heaviest]) heaviest = i;
  }
  centers.insert(centers.end(), means.begin() + 3 * heaviest, means.begin() + 3 * heaviest + 3);
  // Holds each bin's squared distance to its closest chosen centre. Each round compares only
  // against the newest centre, so a round costs one pass over the bins.
  std::vector<double> nearest(binCount, infinity);
  while (centers.size() < wanted * 3) {
    const double* last = &centers[centers.size() - 3];
    double total = 0;
    for (std::size_t i = 0; i < binCount; ++i) {
      const double d2 = squaredDistance3(&means[3 * i], last);
      if (d2 < nearest[i]) nearest[i] = d2;
      // The total of weight × squared distance, against which the next bin is drawn in proportion
      // to its share.
      total += weights[i] * nearest[i];
    }
    // Every bin sits on a chosen centre.
    if (!(total > 0)) break;
    double target = random() * total;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < binCount; ++i) {
      const double share = weights[i] * nearest[i];
      // Bins with no share, such as bins already chosen, are passed over. With shares 2, 0, 3 and
      // a draw of 0.5, the target is 2.5: it falls to 0.5 after bin 0, then to -2.5 at bin 2,
      // which is chosen.
      if (!(share > 0)) continue;
      chosen = i;
      target -= share;
      if (target < 0) break;
    }
    centers.insert(centers.end(), means.begin() + 3 * chosen, means.begin() + 3 * chosen + 3);
  }
  return centers;
}

void assignToCenters(std::span<const double> means, std::span<const double> centers,
                     std::span<std::int32_t> nearest, std::span<double> distances) {
  const std::size_t binCount = nearest.size();
  const std::size_t centerCount = centers.size() / 3;
  // With no centres, nearest and distances are left as they were.
  if (centerCount == 0) return;
  for (std::size_t i = 0; i < binCount; ++i) {
    const double* bin = &means[3 * i];
    std::int32_t best = 0;
    // Centre 0 is the starting best, and only strictly closer centres replace it.
    double bestDistance = squaredDistance3(bin, &centers[0]);
    for (std::size_t c = 1; c < centerCount; ++c) {
      const double d2 = squaredDistance3(bin, &centers[3 * c]);
      if (d2 < bestDistance) {
        bestDistance = d2;
        best = static_cast<std::int32_t>(c);
      }
    }
    nearest[i] = best;
    distances[i] = bestDistance;
  }
}

std::vector<double> refineCenters(std::span<const double> means, std::span<const double> weights,
                                  std::span<const double> initial, const LloydLimits& limits) {
  std::vector<double> centers(initial.begin(), initial.end());
  const std::size_t binCount = weights.size();
  const std::size_t centerCount = centers.size() / 3;
  if (centerCount == 0) return centers;
  // Shifts are compared as squares, so no square root is taken; a tolerance of 1e-5 becomes 1e-10.
  const double tolerance2 = limits.tolerance * limits.tolerance;
  std::vector<std::int32_t> nearest(binCount);
  std::vector<double> distances(binCount);
  std::vector<double> sums(centerCount * 3);
  std::vector<double> weightSums(centerCount);
  // Stops two empty clusters in the same iteration from taking the same bin.
  std::vector<std::uint8_t> marked(binCount);
  for (int iteration = 0; iteration < limits.maxIterations; ++iteration) {
    // Assignment uses the centres as the previous iteration left them, including any that were
    // reseeded.
    assignToCenters(means, centers, nearest, distances);
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(weightSums.begin(), weightSums.end(), 0.0);
    for (std::size_t i = 0; i < binCount; ++i) {
      const std::size_t c = static_cast<std::size_t>(nearest[i]);
      const double weight = weights[i];
      sums[3 * c] += weight * means[3 * i];
      sums[3 * c + 1] += weight * means[3 * i + 1];
      sums[3 * c + 2] += weight * means[3 * i + 2];
      weightSums[c] += weight;
    }
    double largestShift = 0;
    bool reseeded = false;
    std::fill(marked.begin(), marked.end(), 0);
    for (std::size_t c = 0; c < centerCount; ++c) {
      double* center = &centers[3 * c];
      if (weightSums[c] > 0) {
        const double mean[3] = {sums[3 * c] / weightSums[c], sums[3 * c + 1] / weightSums[c],
                                sums[3 * c + 2] / weightSums[c]};
        // The shift is measured before the centre moves to its weighted mean.
        const double shift = squaredDistance3(mean, center);
        if (shift > largestShift) largestShift = shift;
        std::copy(mean, mean + 3, center);
        continue;
      }
      // An empty cluster takes the unmarked bin that its centre serves worst.
      std::size_t worst = binCount;
      double worstCost = 0;
      for (std::size_t i = 0; i < binCount; ++i) {
        if (marked[i]) continue;
        const double cost = weights[i] * distances[i];
        if (cost > worstCost) {
          worstCost = cost;
          worst = i;
        }
      }
      // No unmarked bin has a positive cost, as when every bin sits on a centre, so the empty
      // centre keeps its place.
      if (worst == binCount) continue;
      marked[worst] = 1;
      center[0] = means[3 * worst];
      center[1] = means[3 * worst + 1];
      center[2] = means[3 * worst + 2];
      reseeded = true;
    }
    // A reseed always forces another iteration. The returned centres are those after the last
    // update; the bins are not assigned to them again.
    if (!reseeded && largestShift <= tolerance2) break;
  }
  return centers;
}

Palette buildPalette(std::span<const double> centers, double chromaWeight) {
  Palette palette;
  palette.centers.assign(centers.begin(), centers.end());
  palette.size = static_cast<int>(centers.size() / 3);
  palette.colors.reserve(static_cast<std::size_t>(palette.size));
  for (int c = 0; c < palette.size; ++c) {
    const std::size_t at = 3 * static_cast<std::size_t>(c);
    PaletteColor color;
    // Dividing a and b by the chroma weight undoes the weighting: a weighted a of 0.2 with weight
    // 2 becomes 0.1. The centres themselves stay weighted for quantisation.
    color.oklab = unweightChroma({centers[at], centers[at + 1], centers[at + 2]}, chromaWeight);
    color.rgb = oklabToSrgb8(color.oklab);
    color.hex = rgbToHex(color.rgb);
    palette.colors.push_back(std::move(color));
  }
  return palette;
}

PaletteExtraction extractPalette(const PixelGrid& grid, const OklabImage& smoothed,
                                 double maxColors, const PaletteSettings& settings) {
  // A palette index must fit in one byte, hence the upper bound of 255.
  if (!isInteger(maxColors) || maxColors < 1 || maxColors > 255) {
    throwRangeError(maxColorsMessage);
  }
  const int k = static_cast<int>(maxColors);
  PaletteExtraction extraction;
  extraction.histogram = buildColorHistogram(grid, smoothed, settings.bits);
  const ColorHistogram& histogram = extraction.histogram;
  // With no more bins than colours allowed, each bin mean becomes a colour directly: no random
  // draws are made and clustered stays false.
  if (histogram.size <= k) {
    extraction.palette = buildPalette(histogram.means, settings.chromaWeight);
    return extraction;
  }
  const std::vector<double> weights = histogramWeights(histogram.counts, settings.alpha);
  // A fresh generator from the configured seed on every call, so the same input always yields the
  // same palette.
  SeededRandom random = makeRandom(settings.seed);
  const std::vector<double> initial = seedCenters(histogram.means, weights, k, random);
  const std::vector<double> centers =
      refineCenters(histogram.means, weights, initial, settings.lloyd);
  extraction.clustered = true;
  extraction.palette = buildPalette(centers, settings.chromaWeight);
  return extraction;
}

}  // namespace mosavel
