#include "color/color_science.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "core/portable_math.hpp"

namespace mosavel {

double srgbToLinear(double v) {
  if (v <= 0.04045) return v / 12.92;
  return pmath::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double v) {
  if (v <= 0.0031308) return 12.92 * v;
  return 1.055 * pmath::pow(v, 1.0 / 2.4) - 0.055;
}

std::array<double, 256> buildSrgbToLinearTable() {
  std::array<double, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = srgbToLinear(i / 255.0);
  return table;
}

const std::array<double, 256>& srgbToLinearTable() {
  static const std::array<double, 256> table = buildSrgbToLinearTable();
  return table;
}

Lab linearRgbToOklab(double r, double g, double b) {
  double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  double lRoot = pmath::cbrt(l);
  double mRoot = pmath::cbrt(m);
  double sRoot = pmath::cbrt(s);
  return {0.2104542553 * lRoot + 0.7936177850 * mRoot - 0.0040720468 * sRoot,
          1.9779984951 * lRoot - 2.4285922050 * mRoot + 0.4505937099 * sRoot,
          0.0259040371 * lRoot + 0.7827717662 * mRoot - 0.8086757660 * sRoot};
}

std::array<double, 3> oklabToLinearRgb(const Lab& lab) {
  const auto [lightness, a, b] = lab;
  double lRoot = lightness + 0.3963377774 * a + 0.2158037573 * b;
  double mRoot = lightness - 0.1055613458 * a - 0.0638541728 * b;
  double sRoot = lightness - 0.0894841775 * a - 1.2914855480 * b;
  double l = lRoot * lRoot * lRoot;
  double m = mRoot * mRoot * mRoot;
  double s = sRoot * sRoot * sRoot;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Lab srgb8ToOklab(int r, int g, int b) {
  const auto& table = srgbToLinearTable();
  return linearRgbToOklab(table[static_cast<std::size_t>(r)], table[static_cast<std::size_t>(g)],
                          table[static_cast<std::size_t>(b)]);
}

bool isInGamut(const std::array<double, 3>& linear) {
  for (double c : linear) {
    // Written so that NaN fails.
    if (!(c >= -1e-7 && c <= 1.0000001)) return false;
  }
  return true;
}

Lab clipToGamut(const Lab& lab) {
  const auto [lightness, a, b] = lab;
  if (lightness <= 0) return {0, 0, 0};
  if (lightness >= 1) return {1, 0, 0};
  if (isInGamut(oklabToLinearRgb(lab))) return lab;
  double lo = 0;
  double hi = 1;
  for (int i = 0; i < 30; ++i) {
    double mid = (lo + hi) / 2;
    if (isInGamut(oklabToLinearRgb({lightness, a * mid, b * mid}))) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {lightness, a * lo, b * lo};
}

int linearToSrgb8(double v) {
  // The pipeline never produces NaN here; map it to 0 rather than convert it.
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return static_cast<int>(jsRound(linearToSrgb(v) * 255));
}

Rgb8 oklabToSrgb8(const Lab& lab) {
  std::array<double, 3> linear = oklabToLinearRgb(clipToGamut(lab));
  return {linearToSrgb8(linear[0]), linearToSrgb8(linear[1]), linearToSrgb8(linear[2])};
}

std::string rgbToHex(const Rgb8& rgb) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex = "#";
  for (int channel : rgb) {
    hex += digits[(channel >> 4) & 15];
    hex += digits[channel & 15];
  }
  return hex;
}

namespace {

// Row functions: the pipeline's hot loops sit in functions that are called once a row (or a
// chunk, or a chain) and kept out of line. A WebAssembly engine swaps in a function's optimised
// code only between its calls, so one call over the whole grid would run unoptimised to its
// end. The WebAssembly optimiser inlines a function called from one place whatever its
// attributes, so the caller of a row function makes its first call apart.

// Converts `count` pixels; a row function.
[[gnu::noinline]] void convertPixels(const std::uint8_t* samples, std::size_t count,
                                     double chromaWeight, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    Lab lab = srgb8ToOklab(samples[4 * i], samples[4 * i + 1], samples[4 * i + 2]);
    out[3 * i] = static_cast<float>(lab[0]);
    out[3 * i + 1] = static_cast<float>(lab[1] * chromaWeight);
    out[3 * i + 2] = static_cast<float>(lab[2] * chromaWeight);
  }
}

}  // namespace

OklabImage imageToOklab(const PixelGrid& grid, double chromaWeight) {
  OklabImage image{grid.width, grid.height, {}};
  std::size_t width = static_cast<std::size_t>(grid.width);
  std::size_t height = static_cast<std::size_t>(grid.height);
  image.data.resize(width * height * 3);
  if (width == 0 || height == 0) return image;
  // Two call sites keep the row function out of line.
  convertPixels(grid.data.data(), width, chromaWeight, image.data.data());
  for (std::size_t y = 1; y < height; ++y) {
    convertPixels(grid.data.data() + 4 * y * width, width, chromaWeight,
                  image.data.data() + 3 * y * width);
  }
  return image;
}

Lab unweightChroma(const Lab& weighted, double chromaWeight) {
  return {weighted[0], weighted[1] / chromaWeight, weighted[2] / chromaWeight};
}

}  // namespace mosavel
