/*
 * Checks the zone distance fields against brute-force references that scan every pixel pair, on
 * random label maps and random windows cut from them. The fields covered are the squared distance
 * to seeds, the squared distance to another label or the outside, and the rounded distance to the
 * boundary, along with the one-dimensional lower envelope in its double and whole-number forms.
 * randomRasters builds one shared pool of trial rasters, and each test draws its own from a fixed
 * seed so that failures repeat.
 */
#include "zones/distance_fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/raster_fixtures.hpp"
#include "zones/regions.hpp"
#include "zones/zone_test_support.hpp"

namespace mosavel {
namespace {

using testing::rangeErrorOf;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The ints are widened to double before multiplying, so the square is exact and cannot overflow
// int for any grid these tests build.
double squared(int dx, int dy) {
  return double(dx) * dx + double(dy) * dy;
}

// Brute force over every pixel and every seed. Only the value 1 counts as a seed, so a mask
// without 1s leaves every entry at infinity.
std::vector<double> referenceSeedDistance(const std::vector<std::uint8_t>& seeds, int width,
                                          int height) {
  std::vector<double> out(seeds.size(), infinity);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int sy = 0; sy < height; ++sy) {
        for (int sx = 0; sx < width; ++sx) {
          if (seeds[std::size_t(sy) * width + sx] != 1) continue;
          double& best = out[std::size_t(y) * width + x];
          best = std::min(best, squared(x - sx, y - sy));
        }
      }
    }
  }
  return out;
}

// Another label, or one step outside the image in the pixel's own row or column.
std::vector<double> referenceInnerDistance(const std::vector<std::int32_t>& labels, int width,
                                           int height) {
  std::vector<double> out(labels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::int32_t label = labels[std::size_t(y) * width + x];
      // The frame lies one step beyond each edge. With width 5, x = 2 is 3 steps from either side
      // column, which gives 9, and in a 3-row map y = 1 is 2 steps from the top or bottom, which
      // gives 4. That 4 is the middle row of the 5 × 3 case below.
      double best = std::min(
          {squared(x + 1, 0), squared(width - x, 0), squared(0, y + 1), squared(0, height - y)});
      for (int oy = 0; oy < height; ++oy) {
        for (int ox = 0; ox < width; ++ox) {
          if (labels[std::size_t(oy) * width + ox] != label) {
            best = std::min(best, squared(x - ox, y - oy));
          }
        }
      }
      out[std::size_t(y) * width + x] = best;
    }
  }
  return out;
}

// labels and seeds are both row-major with width × height entries, and a cropped pair keeps that
// size.
struct RandomRaster {
  int width, height;
  std::vector<std::int32_t> labels;
  std::vector<std::uint8_t> seeds;
};

// Whole random maps and random windows of them: the fields know nothing but the window.
std::vector<RandomRaster> randomRasters(std::uint32_t seed, int trials) {
  std::mt19937 random(seed);
  std::vector<RandomRaster> out;
  for (int trial = 0; trial < trials; ++trial) {
    // Sizes from 1 to 17, so one-pixel rows and columns come up.
    const int width = 1 + static_cast<int>(random() % 17);
    const int height = 1 + static_cast<int>(random() % 17);
    const testing::ValueMap map = testing::randomMap(random, width, height, 2 + trial % 3);
    const RegionLabels regions = labelRegions(map.values, width, height);
    // Seeds are the 1s; 2 and 255 must not count. A few trials have a single seed or none.
    std::vector<std::uint8_t> seeds(map.values.size());
    // Every fifth trial has density 0 and so no 1s. Otherwise a pixel is a seed with probability
    // density/16, for example 2/16 in trial 1, and the rest are split among 0, 2 and 255.
    const int density = trial % 5 == 0 ? 0 : 1 + trial % 7;
    for (auto& s : seeds) {
      const std::uint32_t roll = random() % 16;
      s = roll < std::uint32_t(density) ? 1 : (roll % 3 == 0 ? 2 : (roll % 3 == 1 ? 255 : 0));
    }
    // Trials 3, 14, 25 and so on keep exactly one seed, which overrides the density. Trial 25 has
    // density 0 and still gets its single seed.
    if (trial % 11 == 3) {
      std::fill(seeds.begin(), seeds.end(), 0);
      seeds[random() % seeds.size()] = 1;
    }
    out.push_back({width, height, regions.labels, seeds});
    // x0 is in [0, width) and cw is in [1, width − x0], so the window always fits. Labels and
    // seeds are cut at the same place, which keeps them aligned. The cropped ids are left as they
    // are and need not start at 0.
    const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
    const int cw = 1 + static_cast<int>(random() % (width - x0));
    const int ch = 1 + static_cast<int>(random() % (height - y0));
    out.push_back({cw, ch, testing::crop(regions.labels, width, x0, y0, cw, ch),
                   testing::crop(seeds, width, x0, y0, cw, ch)});
  }
  return out;
}

TEST(SquaredDistanceTransform, IsTheExactSquaredDistanceToTheNearestSeed) {
  for (const RandomRaster& r : randomRasters(4242, 250)) {
    ASSERT_EQ(squaredDistanceTransform(r.seeds, r.width, r.height),
              referenceSeedDistance(r.seeds, r.width, r.height))
        << r.width << " x " << r.height;
  }
}

TEST(SquaredDistanceTransform, IsInfiniteWithoutSeedsAndReachesSeedlessColumns) {
  // The mask value 2 counts as no seed, just as 0 does.
  EXPECT_EQ(squaredDistanceTransform(std::vector<std::uint8_t>(6, 0), 3, 2),
            std::vector<double>(6, infinity));
  EXPECT_EQ(squaredDistanceTransform(std::vector<std::uint8_t>(6, 2), 2, 3),
            std::vector<double>(6, infinity));
  // A zero width with no data gives an empty field and no size error.
  EXPECT_TRUE(squaredDistanceTransform({}, 0, 3).empty());
  // One seed: dx² + dy² everywhere, with columns and rows that hold no seed.
  std::vector<std::uint8_t> one(5 * 4, 0);
  // The seed is at x = 1, y = 2. Column 0 and rows 0, 1 and 3 hold no seed and must still be
  // reached.
  one[2 * 5 + 1] = 1;
  const std::vector<double> field = squaredDistanceTransform(one, 5, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(field[std::size_t(y) * 5 + x], squared(x - 1, y - 2));
  }
}

TEST(SquaredInnerDistance, IsTheExactSquaredDistanceToAnotherLabelOrTheOutside) {
  for (const RandomRaster& r : randomRasters(777, 250)) {
    ASSERT_EQ(squaredInnerDistance(r.labels, r.width, r.height),
              referenceInnerDistance(r.labels, r.width, r.height))
        << r.width << " x " << r.height;
  }
}

TEST(SquaredInnerDistance, CountsTheOutsideAsAnotherLabel) {
  EXPECT_EQ(squaredInnerDistance(std::vector<std::int32_t>(15, 3), 5, 3),
            (std::vector<double>{1, 1, 1, 1, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1}));
  // In a one-pixel-wide column, every pixel is one step from the outside on its left and right, so
  // each value is 1.
  EXPECT_EQ(squaredInnerDistance(std::vector<std::int32_t>(9, 0), 1, 9), std::vector<double>(9, 1));
  EXPECT_EQ(squaredInnerDistance(std::vector<std::int32_t>(9, 0), 9, 1), std::vector<double>(9, 1));
  // A wide run: the row pass alone finds the centre 3 steps from either end.
  EXPECT_EQ(squaredInnerDistance(std::vector<std::int32_t>(7 * 7, 0), 7, 7)[3 * 7 + 3], 16);
  EXPECT_TRUE(squaredInnerDistance({}, 4, 0).empty());
}

TEST(DistanceToBoundary, IsTheSingleRoundedDistanceToTheNearestBorderOrFramePixel) {
  for (const RandomRaster& r : randomRasters(31337, 250)) {
    ASSERT_EQ(distanceToBoundary(r.labels, r.width, r.height),
              testing::bruteDistanceToBoundary(r.labels, r.width, r.height))
        << r.width << " x " << r.height;
  }
  // Unlike the inner distance, frame pixels themselves are at 0, so the value is the ring index
  // min(x, y, 6 − x, 6 − y). For example, (1, 3) gives min(1, 3, 5, 3) = 1.
  const std::vector<float> rings = distanceToBoundary(std::vector<std::int32_t>(49, 1), 7, 7);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int ring = std::min({x, y, 6 - x, 6 - y});
      EXPECT_EQ(rings[std::size_t(y) * 7 + x], float(ring));
    }
  }
  // A lone pixel of another label: its border ring is 0, the diagonal next to it √2.
  std::vector<std::int32_t> dot(9 * 9, 0);
  dot[4 * 9 + 4] = 1;
  const std::vector<float> field = distanceToBoundary(dot, 9, 9);
  // Only pixels 4-adjacent to the other label form the border. (2, 3) is √2 from the border pixel
  // (3, 4). (2, 2) reaches the frame at 2 before it reaches the border pixels at √5.
  EXPECT_EQ(field[3 * 9 + 4], 0.0f);
  EXPECT_EQ(field[2 * 9 + 4], 1.0f);
  EXPECT_EQ(field[2 * 9 + 2], 2.0f);
  EXPECT_EQ(field[3 * 9 + 2], static_cast<float>(std::sqrt(2.0)));
  EXPECT_TRUE(distanceToBoundary({}, 0, 0).empty());
}

// The zone driver hands a field on between two labellings of one partition (regions and the
// zones that are those regions): the field depends on the partition, not on the ids.
TEST(DistanceToBoundary, DependsOnlyOnThePartition) {
  // One scratch for grids of changing sizes, as the driver reuses it.
  BoundaryDistanceScratch scratch;
  std::vector<float> renamedField;
  for (const RandomRaster& r : randomRasters(55, 80)) {
    std::vector<std::int32_t> renamed = r.labels;
    // The map id → 1000 − 7·id is one-to-one, so the partition stays the same while every id
    // changes.
    for (std::int32_t& id : renamed) id = 1000 - 7 * id;
    // This overload writes into renamedField and reuses scratch across grids of different sizes.
    // It must still match the fresh single-call result.
    distanceToBoundary(renamed, r.width, r.height, scratch, renamedField);
    ASSERT_EQ(renamedField, distanceToBoundary(r.labels, r.width, r.height))
        << r.width << " x " << r.height;
  }
}

TEST(DistanceTransform1d, TakesTheLowerEnvelopeIncludingFarOffSamples) {
  std::mt19937 random(5);
  EnvelopeScratch scratch(40);
  for (int trial = 0; trial < 500; ++trial) {
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t roll = random() % 10;
      // About one sample in ten is 1e20, far above every parabola that matters, so that sample
      // must never win.
      scratch.f[std::size_t(i)] = roll == 0 ? 1e20 : double(random() % 200);
    }
    // This forces at least one small sample, even when n is 1 and the only roll gave 1e20.
    scratch.f[random() % std::uint32_t(n)] = double(random() % 50);
    std::vector<double> expected(std::size_t(n), infinity);
    // The expected value is min over p of (q − p)² + f[p], taken over all pairs.
    for (int q = 0; q < n; ++q) {
      for (int p = 0; p < n; ++p) {
        expected[std::size_t(q)] =
            std::min(expected[std::size_t(q)], squared(q - p, 0) + scratch.f[std::size_t(p)]);
      }
    }
    distanceTransform1d(scratch, n);
    ASSERT_EQ(std::vector<double>(scratch.d.begin(), scratch.d.begin() + n), expected);
  }
}

// The whole-number envelope against the double one wherever the guard admits it: squared
// counts as the boundary distance makes them, arbitrary whole numbers, and samples near the
// guard's limit.
TEST(WholeTransform1d, GivesTheDoubleTransformsBitsWhereverTheGuardAdmitsIt) {
  std::mt19937_64 random(97);
  struct Case {
    int maxLength;
    std::int64_t maxSample;
    bool squares;
  };
  const Case cases[] = {{64, 40, true},
                        {64, 5000, false},
                        {930, 620, true},
                        {1000, 250'000'000, false},
                        {2, 1'000'000, false}};
  for (const Case& c : cases) {
    EnvelopeScratch envelope(static_cast<std::size_t>(c.maxLength));
    WholeEnvelopeScratch whole(static_cast<std::size_t>(c.maxLength));
    for (int trial = 0; trial < 60; ++trial) {
      const int n = 1 + static_cast<int>(random() % std::uint64_t(c.maxLength));
      std::int64_t largest = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t roll = random();
        std::int64_t sample = 0;
        // A sample of 0 marks a seed. The others lie in [0, maxSample] and are squared when
        // squares is set, for example up to 40² = 1600 in the first case.
        if (roll % 7 != 0) {  // every seventh sample a seed
          sample = std::int64_t(roll >> 8) % (c.maxSample + 1);
          if (c.squares) sample *= sample;
        }
        whole.f[std::size_t(i)] = sample;
        envelope.f[std::size_t(i)] = double(sample);
        largest = std::max(largest, sample);
      }
      // Every case is sized so the guard admits it. Otherwise the bit comparison below would test
      // nothing.
      ASSERT_TRUE(wholeTransformMatches(largest, n)) << "case " << c.maxLength;
      distanceTransform1d(envelope, n);
      wholeTransform1d(whole, n);
      for (int q = 0; q < n; ++q) {
        // The whole-number result, converted to double, must equal the double result exactly, not
        // just closely.
        ASSERT_EQ(envelope.d[std::size_t(q)], double(whole.d[std::size_t(q)]))
            << "case " << c.maxLength << " trial " << trial << " sample " << q;
      }
    }
  }
  // The guard also depends on length alone: with every sample 0, a length of 8192 is still
  // refused.
  EXPECT_FALSE(wholeTransformMatches(std::int64_t{1} << 40, 930));
  EXPECT_FALSE(wholeTransformMatches(0, 1 << 13));
}

// The envelope step exactly as written: pop while s <= z[k], advance while z[k + 1] < q.
std::vector<double> writtenEnvelope(const std::vector<double>& f) {
  // v holds the positions of the parabolas on the envelope, and z holds the points where adjacent
  // ones take over. Callers pass at least one sample.
  const int n = static_cast<int>(f.size());
  std::vector<double> d(f.size()), z(f.size() + 1);
  std::vector<int> v(f.size());
  int k = 0;
  v[0] = 0;
  z[0] = -infinity;
  z[1] = infinity;
  for (int q = 1; q < n; ++q) {
    // s is where the parabola of q crosses that of v[k]. With all samples 0, v[k] = 0 and q = 1
    // give s = 1/2.
    double s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    // If the crossing is at or before z[k], the parabola at v[k] is hidden and is popped. Because
    // the test is <=, equal crossings also pop.
    while (s <= z[k]) {
      --k;
      s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = infinity;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = (double(q) - v[k]) * (double(q) - v[k]) + f[v[k]];
  }
  return d;
}

// On samples that are not whole numbers rounding decides ties, so only the written order of
// operations gives these bits.
TEST(DistanceTransform1d, GivesTheBitsOfTheWrittenStepsOnArbitrarySamples) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  EnvelopeScratch scratch(64);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = 1 + static_cast<int>(random() % 64);
    std::vector<double> f(static_cast<std::size_t>(n));
    // The three scales spread samples from thousandths to millions. The offsets of 0.1 or 1/3 keep
    // the values off whole numbers, and a quarter of the samples are 1e20.
    const double scale = trial % 3 == 0 ? 1e-3 : trial % 3 == 1 ? 10.0 : 1e6;
    for (double& value : f) {
      value = random() % 4 == 0 ? 1e20 : unit(random) * scale + (random() % 2 ? 0.1 : 1.0 / 3);
    }
    std::copy(f.begin(), f.end(), scratch.f.begin());
    distanceTransform1d(scratch, n);
    ASSERT_EQ(std::vector<double>(scratch.d.begin(), scratch.d.begin() + n), writtenEnvelope(f))
        << "trial " << trial;
  }
}

TEST(DistanceFields, RejectInputsOfAnotherSize) {
  EXPECT_EQ(rangeErrorOf([] { squaredDistanceTransform(std::vector<std::uint8_t>(5), 2, 3); }),
            "The seed mask does not match the image size.");
  // Here −2 × −2 is 4, the mask's length, yet it is rejected all the same, so the check is not on
  // the product alone.
  EXPECT_EQ(rangeErrorOf([] { squaredDistanceTransform(std::vector<std::uint8_t>(4), -2, -2); }),
            "The seed mask does not match the image size.");
  EXPECT_EQ(rangeErrorOf([] { squaredInnerDistance(std::vector<std::int32_t>(7), 2, 3); }),
            "The label map does not match the image size.");
}

}  // namespace
}  // namespace mosavel
