/*
 * Tests the bilateral smoothing stage: building the kernel (a disc of offsets, spatial weights and
 * a range lookup table), one bilateralPass, and smoothImage, which chains passes. referencePass
 * restates the pass plainly. For each kernel offset in order, it skips neighbours that are off the
 * grid or not strictly inside the cutoff, looks up a range weight from the squared colour
 * distance, and sums in double before a single rounding to float. The real pass must match it bit
 * for bit, compared with memcmp. The later tests therefore pin each arithmetic choice with
 * hand-picked values: widening before subtracting, forming the weight as a double product, and a
 * strict cutoff.
 */
#include "color/smoothing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "core/portable_math.hpp"

namespace mosavel {
namespace {

// The pass written out plainly, one neighbour at a time with a bounds test on each.
std::vector<float> referencePass(const std::vector<float>& data, int width, int height,
                                 const BilateralKernel& kernel) {
  std::vector<float> out(data.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float* centre = &data[(static_cast<std::size_t>(y) * width + x) * 3];
      // Three weighted channel sums, plus the total weight in sums[3]. With the default kernel the
      // centre offset adds weight 1 (spatial 1 times rangeLut[0] 1), so for finite pixels the
      // divisor is not zero.
      double sums[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < kernel.dx.size(); ++k) {
        const int nx = x + kernel.dx[k];
        const int ny = y + kernel.dy[k];
        // Off-grid neighbours are dropped, not clamped or mirrored, so border pixels average over
        // a smaller part of the disc.
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
        const float* q = &data[(static_cast<std::size_t>(ny) * width + nx) * 3];
        // Each channel is widened to double before subtracting; a float subtraction can land in a
        // different table bin, as WidensBeforeSubtractingAndMultiplying shows.
        const double dl = double(q[0]) - double(centre[0]);
        const double da = double(q[1]) - double(centre[1]);
        const double db = double(q[2]) - double(centre[2]);
        const double d2 = dl * dl + da * da + db * db;
        // The negated less-than drops a NaN distance as well, and it also drops a distance exactly
        // equal to cutoff2.
        if (!(d2 < kernel.cutoff2)) continue;
        // The bin is d2 × lutScale truncated and clamped to the last entry; a d2 one step below
        // cutoff2 gives 1023.
        const std::size_t index =
            std::min(static_cast<std::size_t>(d2 * kernel.lutScale), kernel.rangeLut.size() - 1);
        // Both factors are floats, but their product is formed in double and not rounded.
        const double weight = double(kernel.spatial[k]) * double(kernel.rangeLut[index]);
        for (int c = 0; c < 3; ++c) sums[c] += weight * double(q[c]);
        sums[3] += weight;
      }
      float* target = &out[(static_cast<std::size_t>(y) * width + x) * 3];
      // One division per channel in double, then a single rounding to float.
      for (int c = 0; c < 3; ++c) target[c] = static_cast<float>(sums[c] / sums[3]);
    }
  }
  return out;
}

// A bitwise comparison: unlike ==, it tells 0 from -0 and compares NaNs by their bits.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(BilateralKernel, DiscOffsetsWeightsAndTable) {
  // The grid width enters only the flat offsets, so a large width keeps them distinct and easy to
  // check.
  const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, 930);
  // 49 offsets: every (dx, dy) with dx² + dy² ≤ 16. The table below counts them as 1 + 4 + 4 + 4 +
  // 8 + 4 + 4 + 8 + 8 + 4.
  ASSERT_EQ(kernel.dx.size(), 49u);
  EXPECT_EQ(kernel.radius, 4);
  // The centre is entry 24, the middle of 49, because the offsets are symmetric.
  EXPECT_EQ(kernel.dx[24], 0);
  EXPECT_EQ(kernel.dy[24], 0);
  // Kernel order: dy outer, dx inner, both rising.
  EXPECT_EQ(kernel.dy[0], -4);
  EXPECT_EQ(kernel.dx[0], 0);
  EXPECT_EQ(kernel.dy[1], -3);
  EXPECT_EQ(kernel.dx[1], -2);
  // Squared length -> (offsets, stored spatial weight).
  const std::map<int, std::pair<int, double>> expected = {
      {0, {1, 1}},        {1, {4, 0.94596}},  {2, {4, 0.89484}}, {4, {4, 0.80074}},
      {5, {8, 0.75747}},  {8, {4, 0.64118}},  {9, {4, 0.60653}}, {10, {8, 0.57375}},
      {13, {8, 0.48567}}, {16, {4, 0.41111}},
  };
  std::map<int, int> seen;
  for (std::size_t k = 0; k < kernel.dx.size(); ++k) {
    const int d2 = kernel.dx[k] * kernel.dx[k] + kernel.dy[k] * kernel.dy[k];
    ASSERT_TRUE(expected.count(d2)) << d2;
    ++seen[d2];
    EXPECT_NEAR(kernel.spatial[k], expected.at(d2).second, 1e-5) << d2;
    // Each weight is pmath::exp(-d2 / 18) rounded to float, so d2 = 1 gives about 0.94596 and d2 =
    // 16 about 0.41111.
    EXPECT_EQ(kernel.spatial[k], static_cast<float>(pmath::exp(-d2 / 18.0)));
    // Offsets step through the interleaved float buffer as (dy × width + dx) × 3, so dy = -4, dx =
    // 0 at width 930 gives -11160.
    EXPECT_EQ(kernel.offset[k], (kernel.dy[k] * 930 + kernel.dx[k]) * 3);
  }
  for (const auto& [d2, entry] : expected) EXPECT_EQ(seen[d2], entry.first) << d2;

  // (3 × 0.05)², formed in double, is not 0.0225.
  EXPECT_EQ(kernel.cutoff2, 0.022500000000000006);
  EXPECT_NE(kernel.cutoff2, 0.0225);
  // The 1024 entries cover squared distances from 0 up to cutoff2.
  EXPECT_EQ(kernel.lutScale, 1024 / 0.022500000000000006);
  ASSERT_EQ(kernel.rangeLut.size(), 1024u);
  EXPECT_EQ(kernel.rangeLut[0], 1.0f);
  // Entry 512 samples t = cutoff2 / 2 ≈ 0.01125, and exp(-0.01125 / 0.005) = exp(-2.25) ≈ 0.1054.
  EXPECT_NEAR(kernel.rangeLut[512], 0.1054, 1e-4);
  EXPECT_NEAR(kernel.rangeLut[1023], 0.011158, 1e-6);
  // 2σ² is (2 × 0.05) × 0.05 = 0.005000000000000001, and the table divides by it.
  for (int k : {1, 100, 511, 700, 1023}) {
    // Each entry samples the low end of its bin, t = k / 1024 × cutoff2.
    const double t = (k / 1024.0) * 0.022500000000000006;
    EXPECT_EQ(kernel.rangeLut[k], static_cast<float>(pmath::exp(-t / 0.005000000000000001))) << k;
  }
}

// Random images of many shapes and three kinds of content, against the reference: the
// interior path (shared pair weights, vectors) must give the bordered path's bits.
TEST(BilateralPass, MatchesTheReferenceBitForBit) {
  // Fixed seed, so every run uses the same images.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> unit(0, 1);
  // Sizes straddle 9, the span of the radius-4 disc. Some images have no pixel whose whole disc
  // fits and others have a few, while 1 × 1 and thin strips test borders alone.
  const std::pair<int, int> sizes[] = {{1, 1},   {1, 2},   {2, 1},  {3, 3},  {8, 8},
                                       {8, 20},  {20, 8},  {9, 9},  {9, 10}, {10, 9},
                                       {13, 17}, {32, 24}, {41, 12}};
  for (const auto& [width, height] : sizes) {
    // Offsets depend on the width, so each size needs its own kernel.
    const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, width);
    for (int content = 0; content < 3; ++content) {
      std::vector<float> image(static_cast<std::size_t>(width) * height * 3);
      const float base[3] = {unit(random), unit(random) - 0.5f, unit(random) - 0.5f};
      for (std::size_t i = 0; i < image.size(); ++i) {
        switch (content) {
          case 0:  // close colours: almost every neighbour inside the cutoff
            image[i] = base[i % 3] + (unit(random) - 0.5f) * 0.12f;
            break;
          case 1:  // spread colours: many neighbours beyond it
            image[i] = unit(random) - 0.3f;
            break;
          default:  // a few flat colours: exact zeros and exact ties
            // Only the values 0, 0.04 and 0.08, giving exactly equal pixels and differences.
            image[i] = static_cast<float>(static_cast<int>(unit(random) * 3)) * 0.04f;
        }
      }
      EXPECT_TRUE(sameBits(bilateralPass(image, width, height, kernel),
                           referencePass(image, width, height, kernel)))
          << width << " x " << height << " content " << content;
    }
  }
}

TEST(BilateralPass, KernelsOutsideTheFastPathGiveTheSameBits) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0, 1);
  const int width = 23;
  const int height = 19;
  std::vector<float> image(static_cast<std::size_t>(width) * height * 3);
  // Values in [0, 0.2), so many neighbours fall inside the cutoff.
  for (float& value : image) value = unit(random) * 0.2f;
  // Asymmetric spatial weights, a tiny table and a different radius.
  BilateralKernel lopsided = buildBilateralKernel(defaultBilateral, width);
  lopsided.spatial[3] = 0.5f;
  BilateralKernel small = buildBilateralKernel({2, 1.5, 0.08, 1, 16}, width);
  for (const BilateralKernel* kernel : {&lopsided, &small}) {
    EXPECT_TRUE(sameBits(bilateralPass(image, width, height, *kernel),
                         referencePass(image, width, height, *kernel)));
  }
  // A value that is not finite takes the bordered path everywhere.
  image[3 * (9 * width + 11)] = std::numeric_limits<float>::infinity();
  const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, width);
  EXPECT_TRUE(sameBits(bilateralPass(image, width, height, kernel),
                       referencePass(image, width, height, kernel)));
}

// Two pixels side by side: each is (its own value + w × the other's) / (1 + w), with the
// neighbour first for the right pixel (kernel order), w = spatial(1) × rangeLut[index].
std::vector<float> twoPixelOutput(const float (&p0)[3], const float (&p1)[3], double weight) {
  // The self weight is 1.0 because the centre's spatial weight and rangeLut[0] are both 1. The
  // order of terms in each sum follows the kernel, and that order fixes the rounding.
  std::vector<float> out(6);
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<float>((1.0 * p0[c] + weight * p1[c]) / (1.0 + weight));
    out[3 + c] = static_cast<float>((weight * p0[c] + 1.0 * p1[c]) / (weight + 1.0));
  }
  return out;
}

TEST(BilateralPass, WidensBeforeSubtractingAndMultiplying) {
  const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, 2);
  // Entry 25 is dx = +1, dy = 0, the right neighbour at d2 = 1. It is held as a double, so
  // products with it are formed in double.
  const double spatial = kernel.spatial[25];
  {
    // Subtracting in double gives index 499; subtracting in float would give 498.
    const float p0[3] = {0x1.b906c4p-1f, -0x1.00afcp-7f, 0x1.74e1p-8f};
    const float p1[3] = {0x1.9d9836p-1f, 0x1.db8f7ap-5f, -0x1.c73d6p-5f};
    double d2 = 0;
    double d2Float = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = double(p1[c]) - double(p0[c]);
      const double dFloat = p1[c] - p0[c];
      d2 += d * d;
      d2Float += dFloat * dFloat;
    }
    // These two asserts prove the chosen pixels straddle a bin boundary, so the output can match
    // only one of the two weights below.
    ASSERT_EQ(static_cast<int>(d2 * kernel.lutScale), 499);
    ASSERT_EQ(static_cast<int>(d2Float * kernel.lutScale), 498);
    const std::vector<float> image = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]};
    const std::vector<float> out = bilateralPass(image, 2, 1, kernel);
    // The pass agrees with the double subtraction and not the float one.
    EXPECT_TRUE(sameBits(out, twoPixelOutput(p0, p1, spatial * kernel.rangeLut[499])));
    EXPECT_FALSE(sameBits(out, twoPixelOutput(p0, p1, spatial * kernel.rangeLut[498])));
  }
  {
    // The weight is the exact double product; rounded to float it changes the output.
    const float p0[3] = {0x1.0a7d04p-1f, -0x1.2734c4p-2f, 0x1.06fd8p-8f};
    const float p1[3] = {0x1.148c46p-1f, -0x1.af1dcep-3f, 0x1.2413ecp-4f};
    const double weight = spatial * kernel.rangeLut[499];
    // Here both factors are float, so the product is rounded to float before use.
    const double floatWeight = kernel.spatial[25] * kernel.rangeLut[499];
    const std::vector<float> image = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]};
    const std::vector<float> out = bilateralPass(image, 2, 1, kernel);
    EXPECT_TRUE(sameBits(out, twoPixelOutput(p0, p1, weight)));
    EXPECT_FALSE(sameBits(out, twoPixelOutput(p0, p1, floatWeight)));
  }
}

TEST(BilateralPass, TheCutoffIsStrict) {
  const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, 2);
  // Beside black, these squared distances are exactly cutoff2 and the double just below it.
  const std::vector<float> atCutoff = {0, 0, 0, 0x1.333332p-3f, 0x1.b27246p-15f, 0x1.0bbb3p-26f};
  const std::vector<float> below = {0, 0, 0, 0x1.333332p-3f, 0x1.b27246p-15f, 0x1.0ac5f6p-26f};
  auto d2Of = [](const std::vector<float>& image) {
    return double(image[3]) * image[3] + double(image[4]) * image[4] + double(image[5]) * image[5];
  };
  // The chosen floats make the double d2 land exactly on cutoff2, and the second image one ulp
  // below it.
  ASSERT_EQ(d2Of(atCutoff), kernel.cutoff2);
  ASSERT_EQ(d2Of(below), std::nextafter(kernel.cutoff2, 0.0));
  // At the cutoff the neighbour is excluded, so each pixel averages only itself and comes back
  // unchanged.
  EXPECT_TRUE(sameBits(bilateralPass(atCutoff, 2, 1, kernel), atCutoff));
  // The last table entry, about 0.0112.
  const int index = static_cast<int>(d2Of(below) * kernel.lutScale);
  EXPECT_EQ(index, 1023);
  EXPECT_NEAR(kernel.rangeLut[index], 0.0112, 1e-4);
  const float p0[3] = {below[0], below[1], below[2]};
  const float p1[3] = {below[3], below[4], below[5]};
  // Just under the cutoff the neighbour counts, with the last and smallest weight in the table.
  EXPECT_TRUE(
      sameBits(bilateralPass(below, 2, 1, kernel),
               twoPixelOutput(p0, p1, double(kernel.spatial[25]) * kernel.rangeLut[index])));
}

TEST(SmoothImage, FlatAreasAndHardEdgesComeBackUnchanged) {
  const int width = 16;
  const int height = 12;
  // One colour everywhere.
  OklabImage flat{width, height, {}};
  for (int i = 0; i < width * height; ++i) flat.data.insert(flat.data.end(), {0.6f, 0.1f, -0.2f});
  // Every difference is zero, so every neighbour gets rangeLut[0], and the weighted mean of equal
  // values must round back to the same floats.
  EXPECT_EQ(smoothImage(flat).data, flat.data);
  // Black beside white: L differs by 1, far beyond the cutoff, right up to the edge.
  OklabImage split{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The squared L difference across the edge is about 1, far above cutoff2 ≈ 0.0225. No
      // neighbour across the edge counts, so each side averages only equal colours.
      const float l = x < 7 ? 0.0f : 0.99999999f;
      split.data.insert(split.data.end(), {l, 0.0f, 0.0f});
    }
  }
  EXPECT_EQ(smoothImage(split).data, split.data);
  // A single pixel.
  OklabImage one{1, 1, {0.3f, -0.1f, 0.05f}};
  // A single pixel has only itself in its window.
  EXPECT_EQ(smoothImage(one).data, one.data);
}

TEST(SmoothImage, PassesChainAndZeroPassesCopy) {
  std::mt19937 random(3);
  // Values within [0, 0.1), so the passes really change the image.
  std::uniform_real_distribution<float> unit(0, 0.1f);
  OklabImage image{12, 11, {}};
  for (int i = 0; i < 12 * 11 * 3; ++i) image.data.push_back(unit(random));
  const BilateralKernel kernel = buildBilateralKernel(defaultBilateral, 12);
  const std::vector<float> once = bilateralPass(image.data, 12, 11, kernel);
  // With default parameters, smoothImage equals two chained passes, as the next two checks show.
  const OklabImage twice = smoothImage(image);
  EXPECT_EQ(twice.width, 12);
  EXPECT_EQ(twice.height, 11);
  EXPECT_TRUE(sameBits(twice.data, bilateralPass(once, 12, 11, kernel)));
  // The second pass changes the result, so the two-pass match is not a fixed point that any number
  // of passes would reach.
  EXPECT_FALSE(sameBits(twice.data, once));

  BilateralParams none = defaultBilateral;
  none.passes = 0;
  const OklabImage copy = smoothImage(image, none);
  EXPECT_EQ(copy.data, image.data);
  // With zero passes the data is equal but sits in a new buffer.
  EXPECT_NE(copy.data.data(), image.data.data());
}

}  // namespace
}  // namespace mosavel
