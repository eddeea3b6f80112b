/*
 * Pins the colour conversions to exact or near-exact values: the sRGB transfer table and its
 * segment thresholds, OKLab to and from 8-bit sRGB, the inclusive gamut test and clipping,
 * rounding to bytes and hex text, chroma weighting and unit conversions. Most checks use exact
 * equality, so any change in the order of the arithmetic can break them.
 */
#include "color/color_science.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mosavel {
namespace {

TEST(SrgbTransfer, TableEndsAndSegments) {
  const auto& table = srgbToLinearTable();
  EXPECT_EQ(table[0], 0.0);
  EXPECT_EQ(table[255], 1.0);
  // 10 / 255 is below 0.04045 and takes the linear segment; 11 / 255 the power segment.
  EXPECT_EQ(table[10], (10 / 255.0) / 12.92);
  // 11 / 255 is about 0.0431, so its value differs from the linear formula yet is greater than 99%
  // of it.
  EXPECT_GT(table[11], (11 / 255.0) / 12.92 * 0.99);
  EXPECT_NE(table[11], (11 / 255.0) / 12.92);
  // Both thresholds belong to the linear segment.
  EXPECT_EQ(srgbToLinear(0.04045), 0.04045 / 12.92);
  EXPECT_EQ(linearToSrgb(0.0031308), 12.92 * 0.0031308);
}

TEST(Oklab, KnownColoursAndTheirWayBack) {
  Lab black = srgb8ToOklab(0, 0, 0);
  EXPECT_EQ(black, (Lab{0, 0, 0}));
  Lab white = srgb8ToOklab(255, 255, 255);
  // White's lightness comes out within 1e-7 of 0.99999999, not exactly 1.
  EXPECT_NEAR(white[0], 0.99999999, 1e-7);
  EXPECT_NEAR(white[1], 0, 1e-7);
  EXPECT_NEAR(white[2], 0, 1e-7);
  Lab red = srgb8ToOklab(255, 0, 0);
  EXPECT_NEAR(red[0], 0.62796, 1e-5);
  EXPECT_NEAR(red[1], 0.22486, 1e-5);
  EXPECT_NEAR(red[2], 0.12585, 1e-5);
  EXPECT_EQ(oklabToSrgb8(black), (Rgb8{0, 0, 0}));
  EXPECT_EQ(oklabToSrgb8(white), (Rgb8{255, 255, 255}));
  EXPECT_EQ(oklabToSrgb8(red), (Rgb8{255, 0, 0}));
}

TEST(Oklab, EveryGreyAndPrimaryRampRoundTrips) {
  for (int v = 0; v < 256; ++v) {
    // All 256 greys, the red ramp and a green-to-blue ramp must come back byte for byte: 768
    // checks.
    EXPECT_EQ(oklabToSrgb8(srgb8ToOklab(v, v, v)), (Rgb8{v, v, v})) << v;
    EXPECT_EQ(oklabToSrgb8(srgb8ToOklab(v, 0, 0)), (Rgb8{v, 0, 0})) << v;
    EXPECT_EQ(oklabToSrgb8(srgb8ToOklab(0, v, 255 - v)), (Rgb8{0, v, 255 - v})) << v;
  }
}

TEST(Gamut, BoundsAreInclusiveAndNaNFails) {
  // The gamut bounds allow 1e-7 beyond 0 and 1: -1e-7 and 1.0000001 pass, -1.1e-7 and 1.00000011
  // fail, and NaN fails.
  EXPECT_TRUE(isInGamut({-1e-7, 1.0000001, 0.5}));
  EXPECT_FALSE(isInGamut({-1.1e-7, 0.5, 0.5}));
  EXPECT_FALSE(isInGamut({0.5, 1.00000011, 0.5}));
  EXPECT_FALSE(isInGamut({0.5, NAN, 0.5}));
}

TEST(Gamut, ClippingKeepsLightnessAndHue) {
  // Lightness 0 or below clips to black and 1.2 clips to white, with the chroma dropped.
  EXPECT_EQ(clipToGamut({0, 0.3, 0.3}), (Lab{0, 0, 0}));
  EXPECT_EQ(clipToGamut({-0.5, 0.3, 0.3}), (Lab{0, 0, 0}));
  EXPECT_EQ(clipToGamut({1.2, 0.1, 0}), (Lab{1, 0, 0}));
  Lab inside{0.5, 0.01, -0.02};
  EXPECT_EQ(clipToGamut(inside), inside);
  Lab clipped = clipToGamut({0.5, 0.4, 0});
  EXPECT_EQ(clipped[0], 0.5);
  EXPECT_EQ(clipped[2], 0);
  EXPECT_NEAR(clipped[1], 0.2027, 1e-4);
  // The factor is a multiple of 2^-30.
  double factor = clipped[1] / 0.4;
  EXPECT_EQ(std::ldexp(factor, 30), std::floor(std::ldexp(factor, 30)));
  // Encoding the out-of-gamut colour gives 181, 0, 94.
  EXPECT_EQ(oklabToSrgb8({0.5, 0.4, 0}), (Rgb8{181, 0, 94}));
}

TEST(Encoding, ClampsAndRoundsHalvesUp) {
  EXPECT_EQ(linearToSrgb8(-0.2), 0);
  EXPECT_EQ(linearToSrgb8(1.3), 255);
  EXPECT_EQ(linearToSrgb8(0.5), 188);
  EXPECT_EQ(rgbToHex({255, 0, 10}), "#ff000a");
  EXPECT_EQ(rgbToHex({0, 15, 255}), "#000fff");
}

TEST(ImageToOklab, IgnoresAlphaAndWeightsChroma) {
  std::vector<std::uint8_t> opaque = {255, 0, 0, 255, 10, 200, 30, 255};
  std::vector<std::uint8_t> clear = {255, 0, 0, 0, 10, 200, 30, 17};
  OklabImage a = imageToOklab({2, 1, opaque});
  OklabImage b = imageToOklab({2, 1, clear});
  EXPECT_EQ(a.width, 2);
  EXPECT_EQ(a.height, 1);
  EXPECT_EQ(a.data, b.data);
  Lab red = srgb8ToOklab(255, 0, 0);
  EXPECT_EQ(a.data[0], static_cast<float>(red[0]));
  EXPECT_EQ(a.data[1], static_cast<float>(red[1] * 2));
  EXPECT_EQ(a.data[2], static_cast<float>(red[2] * 2));
  EXPECT_EQ(unweightChroma({0.5, 0.2, -0.4}), (Lab{0.5, 0.1, -0.2}));
}

TEST(Units, ConvertWithoutRounding) {
  // mmToPx(2.8) = 14 means a default of 5 px per mm, and mm2ToPx2(10) = 250 is 10 × 5².
  EXPECT_EQ(mmToPx(2.8), 14);
  EXPECT_EQ(mmToPx(2.8, 10), 28);
  EXPECT_EQ(mm2ToPx2(10), 250);
  EXPECT_EQ(ptToMm(72), 25.4);
  EXPECT_NEAR(ptToMm(10), 3.5278, 1e-4);
}

}  // namespace
}  // namespace mosavel
