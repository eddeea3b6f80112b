// Palette extraction: a coarse colour histogram of the smoothed image, clustered by a weighted
// k-means over its bins (seeded k-means++, then Lloyd iterations) when it has more bins than
// the palette may hold. Deterministic: one fixed-seed generator a call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "color/color_science.hpp"

namespace mosavel {

// The non-empty bins in ascending key order: pixel counts and mean weighted OKLab colours.
struct ColorHistogram {
  int size = 0;
  std::vector<std::uint32_t> counts;
  std::vector<double> means;  // 3 a bin
};

struct PaletteColor {
  Lab oklab{};  // true OKLab (a and b unweighted), not clipped to the gamut
  Rgb8 rgb{};   // of the gamut-clipped colour
  std::string hex;
};

struct Palette {
  int size = 0;
  std::vector<double> centers;  // weighted OKLab, 3 a colour: what quantisation measures against
  std::vector<PaletteColor> colors;
};

struct LloydLimits {
  int maxIterations = 50;
  double tolerance = 1e-5;
};

struct PaletteSettings {
  int bits = 5;
  double chromaWeight = defaultChromaWeight;
  double alpha = 0.5;
  std::uint32_t seed = 42;
  LloydLimits lloyd;
};

// The palette, and beside it what produced it (nothing downstream reads these).
struct PaletteExtraction {
  Palette palette;
  ColorHistogram histogram;
  bool clustered = false;
};

// Mulberry32: unsigned 32-bit arithmetic, so every build draws the same numbers.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed) : state_(seed) {}
  // The next number in [0, 1).
  double operator()() {
    state_ += 0x6D2B79F5u;
    std::uint32_t z = (state_ ^ (state_ >> 15)) * (state_ | 1u);
    z = (z + (z ^ (z >> 7)) * (z | 61u)) ^ z;
    return static_cast<double>(z ^ (z >> 14)) / 4294967296.0;
  }

 private:
  std::uint32_t state_;
};

// (L difference)² + (a difference)² + (b difference)², in that order.
inline double squaredDistance3(const double* p, const double* q) {
  const double dl = p[0] - q[0];
  const double da = p[1] - q[1];
  const double db = p[2] - q[2];
  return dl * dl + da * da + db * db;
}

inline SeededRandom makeRandom(std::uint32_t seed) {
  return SeededRandom(seed);
}

inline constexpr const char* maxColorsMessage = "maxColors must be an integer from 1 to 255.";
inline constexpr const char* histogramSizeMessage =
    "The grid and the OKLab image must have the same size.";

ColorHistogram buildColorHistogram(const PixelGrid& grid, const OklabImage& image, int bits = 5);

std::vector<double> histogramWeights(std::span<const std::uint32_t> counts, double alpha = 0.5);

// Up to k initial centres (flat triples), fewer when every bin sits on a chosen centre.
std::vector<double> seedCenters(std::span<const double> means, std::span<const double> weights,
                                int k, SeededRandom& random);

// The nearest centre of each bin (ties to the lower index) and its squared distance.
void assignToCenters(std::span<const double> means, std::span<const double> centers,
                     std::span<std::int32_t> nearest, std::span<double> distances);

std::vector<double> refineCenters(std::span<const double> means, std::span<const double> weights,
                                  std::span<const double> initial, const LloydLimits& limits = {});

Palette buildPalette(std::span<const double> centers, double chromaWeight = defaultChromaWeight);

PaletteExtraction extractPalette(const PixelGrid& grid, const OklabImage& smoothed,
                                 double maxColors, const PaletteSettings& settings = {});

}  // namespace mosavel
