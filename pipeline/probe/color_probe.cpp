// Probe cases for smoothing, palette extraction and quantisation on small generated images.
#include "probe/color_probe.hpp"

#include <vector>

#include "color/palette.hpp"
#include "color/quantize.hpp"
#include "color/smoothing.hpp"
#include "driver/driver.hpp"

namespace mosavel::probe {

namespace {

// An RGBA grid of patches of a few base colours with noise of the given amplitude, so that
// histograms range from a handful of bins to hundreds.
std::vector<std::uint8_t> patchSamples(Random& random, int width, int height, int amplitude) {
  // Four random base colours; the pixels cycle through them by patch.
  int bases[4][3];
  for (auto& base : bases) {
    for (int& channel : base) channel = static_cast<int>(random.below(256));
  }
  // patch is at least 1, so x / patch never divides by 0.
  const int patch = 1 + static_cast<int>(random.below(8));
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Patches cycle through the four bases along diagonals. With patch 2, pixel (3, 4) is in
      // patch column 1 and patch row 2, so it takes base 3.
      const int* base = bases[(x / patch + y / patch) % 4];
      for (int c = 0; c < 3; ++c) {
        int value = base[c];
        if (amplitude > 0) value += static_cast<int>(random.below(2 * amplitude + 1)) - amplitude;
        // Noise can push a channel past 0 or 255, so the value is clamped before it is narrowed to
        // a byte.
        samples.push_back(static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value));
      }
      // Alpha is random and independent of the patch.
      samples.push_back(static_cast<std::uint8_t>(random.below(256)));
    }
  }
  return samples;
}

// Inclusive at both ends: sizeBetween(r, 1, 30) passes 30 to below and adds 1.
int sizeBetween(Random& random, int low, int high) {
  return low + static_cast<int>(random.below(static_cast<std::uint32_t>(high - low + 1)));
}

// Feeds the size, the centres and every colour's OKLab, RGB and hex forms, so a change in any of
// them changes the digest.
void digestPalette(const Palette& palette, Digest& digest) {
  digest.integer(palette.size);
  digest.values(palette.centers);
  for (const PaletteColor& color : palette.colors) {
    digest.values(std::span<const double>(color.oklab));
    digest.values(std::span<const int>(color.rgb));
    digest.text(color.hex);
  }
}

}  // namespace

// Each round digests the smoothing of the same image twice, once with the default parameters and
// once with the small ones.
void probeSmoothing(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  const BilateralParams small{2, 1.5, 0.08, 1, 64};
  for (int round = 0; round < 24; ++round) {
    const int width = sizeBetween(random, 1, 30);
    const int height = sizeBetween(random, 1, 30);
    const std::vector<std::uint8_t> samples =
        patchSamples(random, width, height, static_cast<int>(random.below(40)));
    const OklabImage lab = imageToOklab(PixelGrid{width, height, samples});
    digest.values(smoothImage(lab).data);
    digest.values(smoothImage(lab, small).data);
  }
}

void probePalette(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int round = 0; round < 16; ++round) {
    const int width = sizeBetween(random, 1, 40);
    const int height = sizeBetween(random, 1, 40);
    const std::vector<std::uint8_t> samples =
        patchSamples(random, width, height, static_cast<int>(random.below(60)));
    const PixelGrid grid{width, height, samples};
    const OklabImage smoothed = smoothImage(imageToOklab(grid));
    // A whole number from 1 to 16, held as a double.
    const double maxColors = sizeBetween(random, 1, 16);
    const PaletteExtraction extraction = extractPalette(grid, smoothed, maxColors);
    digest.integer(extraction.clustered);
    digest.values(extraction.histogram.counts);
    digest.values(extraction.histogram.means);
    digestPalette(extraction.palette, digest);
  }
}

void probeQuantize(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int round = 0; round < 12; ++round) {
    const int width = sizeBetween(random, 1, 40);
    const int height = sizeBetween(random, 1, 40);
    const std::vector<std::uint8_t> samples =
        patchSamples(random, width, height, static_cast<int>(random.below(60)));
    const PixelGrid grid{width, height, samples};
    // Drawn one by one: the order of evaluation of call arguments differs between compilers.
    const double maxColors = sizeBetween(random, 1, 16);
    const int majorityPasses = static_cast<int>(random.below(3));
    const ColorAnalysis analysis =
        analyzeColors(grid, maxColors, {StageReporter(), majorityPasses});
    const QuantizedImage& quantized = analysis.quantized;
    digest.values(quantized.indices);
    digest.values(quantized.counts);
    digestPalette(quantized.palette, digest);
    // The filter alone on a random map of up to 256 values.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(width) * height);
    // values runs from 1 to 256, so the drawn indices stay byte-sized.
    const std::uint32_t values = 1 + random.below(256);
    for (std::uint8_t& index : map) index = static_cast<std::uint8_t>(random.below(values));
    digest.values(majorityFilter(map, width, height));
  }
}

}  // namespace mosavel::probe
