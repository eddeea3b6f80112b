// Conversions between 8-bit sRGB and OKLab, the sRGB gamut test and clipping, the
// chroma-weighted OKLab image that colour analysis works on, and the unit conversions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mosavel {

using Lab = std::array<double, 3>;
using Rgb8 = std::array<int, 3>;

// The a and b axes count double against lightness in every distance of the pipeline.
inline constexpr double defaultChromaWeight = 2.0;

// Row-major 8-bit RGBA samples; alpha is never read.
struct PixelGrid {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> data;
};

// Three 32-bit floats a pixel: L, w × a, w × b.
struct OklabImage {
  int width = 0;
  int height = 0;
  std::vector<float> data;
};

double srgbToLinear(double v);
double linearToSrgb(double v);
std::array<double, 256> buildSrgbToLinearTable();
// Built once, on first use, and never changed.
const std::array<double, 256>& srgbToLinearTable();

Lab linearRgbToOklab(double r, double g, double b);
std::array<double, 3> oklabToLinearRgb(const Lab& lab);
Lab srgb8ToOklab(int r, int g, int b);
bool isInGamut(const std::array<double, 3>& linear);
Lab clipToGamut(const Lab& lab);
int linearToSrgb8(double v);
Rgb8 oklabToSrgb8(const Lab& lab);
std::string rgbToHex(const Rgb8& rgb);

OklabImage imageToOklab(const PixelGrid& grid, double chromaWeight = defaultChromaWeight);
Lab unweightChroma(const Lab& weighted, double chromaWeight = defaultChromaWeight);

inline double mmToPx(double mm, double pxPerMm = 5.0) { return mm * pxPerMm; }
inline double mm2ToPx2(double mm2, double pxPerMm = 5.0) { return (mm2 * pxPerMm) * pxPerMm; }
inline double ptToMm(double pt) { return (pt / 72.0) * 25.4; }

}  // namespace mosavel
