// Final colours: per-colour means of the unsmoothed image, merging of near-identical means
// (closest pair first, following the moving means), legend order and numbering.
#include "zones/final_colors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/errors.hpp"
#include "core/portable_math.hpp"

namespace mosavel {
namespace {

// Colour maps hold bytes, so 256 slots cover every index the map can carry.
constexpr std::size_t byteValues = 256;
constexpr double neutralChroma = 0.03;
constexpr double sectorDegrees = 30;

// Ascending with NaN after every number, so that sorting sees a strict weak order even for
// keys the pipeline never produces.
bool lessNumber(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

struct OrderKey {
  int group;      // 0 neutral, 1 chromatic
  double sector;  // 0 to 11
  double negativeLightness;
  int position;
};

OrderKey orderKeyOf(const Lab& color, int position) {
  const auto [lightness, a, b] = color;
  double chroma = std::sqrt(a * a + b * b);
  if (chroma < neutralChroma) return {0, 0, -lightness, position};
  double hue = std::fmod(pmath::atan2(b, a) * 180 / std::numbers::pi + 360, 360);
  return {1, std::floor(hue / sectorDegrees), -lightness, position};
}

bool keyLess(const OrderKey& x, const OrderKey& y) {
  if (x.group != y.group) return x.group < y.group;
  if (lessNumber(x.sector, y.sector)) return true;
  if (lessNumber(y.sector, x.sector)) return false;
  if (lessNumber(x.negativeLightness, y.negativeLightness)) return true;
  if (lessNumber(y.negativeLightness, x.negativeLightness)) return false;
  return x.position < y.position;
}

// Pixels [begin, end) added to their index's sums. A run of one index is summed in registers:
// the same additions in the same order, without a round trip through memory for every pixel;
// a run cut at the end of a chunk goes on from the stored sums, again the same additions.
// Called a chunk at a time, as a row function (see color/color_science.cpp).
constexpr std::size_t sumChunk = 1 << 14;

[[gnu::noinline]] void addToSums(const std::uint8_t* indices, const float* lab, std::size_t begin,
                                 std::size_t end, double* sums, std::int64_t* counts) {
  for (std::size_t i = begin; i < end;) {
    const std::uint8_t index = indices[i];
    double* sum = &sums[3 * std::size_t{index}];
    double lightness = sum[0];
    double a = sum[1];
    double b = sum[2];
    const std::size_t start = i;
    do {
      lightness += static_cast<double>(lab[3 * i]);
      a += static_cast<double>(lab[3 * i + 1]);
      b += static_cast<double>(lab[3 * i + 2]);
      ++i;
    } while (i < end && indices[i] == index);
    sum[0] = lightness;
    sum[1] = a;
    sum[2] = b;
    counts[index] += static_cast<std::int64_t>(i - start);
  }
}

}  // namespace

Lab clusterMean(const ColorCluster& cluster) {
  double count = static_cast<double>(cluster.count);
  return clipToGamut({cluster.sum[0] / count, cluster.sum[1] / count, cluster.sum[2] / count});
}

double oklabDistance(const Lab& a, const Lab& b) {
  double dl = a[0] - b[0];
  double da = a[1] - b[1];
  double db = a[2] - b[2];
  return std::sqrt(dl * dl + da * da + db * db);
}

std::vector<int> orderColors(std::span<const Lab> colors) {
  std::vector<OrderKey> keys;
  keys.reserve(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) {
    keys.push_back(orderKeyOf(colors[i], static_cast<int>(i)));
  }
  std::sort(keys.begin(), keys.end(), keyLess);
  std::vector<int> order;
  order.reserve(keys.size());
  for (const OrderKey& key : keys) order.push_back(key.position);
  return order;
}

namespace {

// Merges the two clusters with the closest means while they lie closer than `threshold`, the
// first such pair in order on a tie; the merged cluster keeps the first one's place. Returns
// the clusters' means.
std::vector<Lab> mergeClosestClusters(std::vector<ColorCluster>& clusters, double threshold) {
  // Only the merged cluster's mean changes in an iteration; the others are kept.
  std::vector<Lab> means;
  means.reserve(clusters.size());
  for (const ColorCluster& cluster : clusters) means.push_back(clusterMean(cluster));
  for (;;) {
    double best = threshold;
    std::size_t bestI = 0;
    std::size_t bestJ = 0;
    bool found = false;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      for (std::size_t j = i + 1; j < clusters.size(); ++j) {
        double distance = oklabDistance(means[i], means[j]);
        if (distance < best) {
          best = distance;
          bestI = i;
          bestJ = j;
          found = true;
        }
      }
    }
    if (!found) break;
    ColorCluster& into = clusters[bestI];
    const ColorCluster& from = clusters[bestJ];
    into.members.insert(into.members.end(), from.members.begin(), from.members.end());
    std::sort(into.members.begin(), into.members.end());
    for (std::size_t c = 0; c < 3; ++c) into.sum[c] += from.sum[c];
    into.count += from.count;
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bestJ));
    means.erase(means.begin() + static_cast<std::ptrdiff_t>(bestJ));
    means[bestI] = clusterMean(clusters[bestI]);
  }
  return means;
}

}  // namespace

FinalColors mergeSimilarColors(std::span<const std::uint8_t> colorMap, int paletteSize,
                               const OklabImage& originalLab, double chromaWeight,
                               double threshold) {
  std::int64_t pixelCount =
      static_cast<std::int64_t>(originalLab.width) * static_cast<std::int64_t>(originalLab.height);
  if (pixelCount != static_cast<std::int64_t>(colorMap.size()) ||
      originalLab.data.size() != 3 * colorMap.size()) {
    throwRangeError("The color map and the OKLab image must have the same size.");
  }

  // One linear pass; each index's sums grow in raster order, which fixes their last bits.
  std::array<double, 3 * byteValues> sums{};
  std::array<std::int64_t, byteValues> counts{};
  const float* lab = originalLab.data.data();
  const std::uint8_t* indices = colorMap.data();
  const std::size_t pixels = colorMap.size();
  for (std::size_t begin = 0; begin < pixels; begin += sumChunk) {
    addToSums(indices, lab, begin, std::min(pixels, begin + sumChunk), sums.data(), counts.data());
  }

  std::size_t paletteEntries = static_cast<std::size_t>(std::max(paletteSize, 0));
  std::vector<ColorCluster> clusters;
  for (std::size_t index = 0; index < std::min(paletteEntries, byteValues); ++index) {
    if (counts[index] <= 0) continue;
    const double* sum = &sums[3 * index];
    // Unweighted once, on the sums, before any merging.
    clusters.push_back({{static_cast<int>(index)},
                        {sum[0], sum[1] / chromaWeight, sum[2] / chromaWeight},
                        counts[index]});
  }

  const std::vector<Lab> means = mergeClosestClusters(clusters, threshold);
  std::vector<int> order = orderColors(means);
  FinalColors result;
  result.finalIndexOf.assign(paletteEntries, -1);
  result.colors.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::size_t position = static_cast<std::size_t>(order[k]);
    const ColorCluster& cluster = clusters[position];
    for (int member : cluster.members) {
      result.finalIndexOf[static_cast<std::size_t>(member)] = static_cast<std::int32_t>(k);
    }
    FinalColor color;
    color.number = static_cast<int>(k) + 1;
    color.oklab = means[position];
    color.rgb = oklabToSrgb8(color.oklab);
    color.hex = rgbToHex(color.rgb);
    color.pixels = static_cast<std::int32_t>(cluster.count);
    result.colors.push_back(std::move(color));
  }
  return result;
}

std::vector<std::uint8_t> remapIndices(std::span<const std::uint8_t> indices,
                                       std::span<const std::int32_t> table) {
  std::vector<std::uint8_t> out(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    std::size_t index = indices[i];
    // Stored modulo 256, as a byte array stores an integer.
    out[i] = index < table.size() ? static_cast<std::uint8_t>(table[index]) : 0;
  }
  return out;
}

std::vector<double> paletteLabOf(const FinalColors& finalColors) {
  std::vector<double> out;
  out.reserve(3 * finalColors.colors.size());
  for (const FinalColor& color : finalColors.colors) {
    out.insert(out.end(), color.oklab.begin(), color.oklab.end());
  }
  return out;
}

}  // namespace mosavel
