/*
 * Checks the pmath functions exp, log, cbrt, pow and atan2 in three ways. Tables of special and
 * boundary inputs must match bit for bit, including JavaScript's rules for pow and atan2. Exact
 * cubes must give exact cube roots. Random inputs are measured in ulps against long double
 * references.
 */
#include "core/portable_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace mosavel {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 0x1.921fb54442d18p+1;

// Same value and, for zeros, same sign; any NaN matches any NaN.
::testing::AssertionResult sameValue(double got, double expected) {
  // Compares bits, so −0 and +0 differ.
  if (std::isnan(expected)
          ? std::isnan(got)
          : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  // hexfloat prints both values exactly.
  return ::testing::AssertionFailure() << std::hexfloat << got << " instead of " << expected;
}

TEST(PortableMath, SpecialValuesOfOneArgument) {
  struct Case {
    const char* name;
    double (*f)(double);
    double x;
    double expected;
  };
  // exp(−745.1) is the smallest subnormal 2^-1074, while exp(−746) underflows to 0. cbrt(2^-1074)
  // is exactly 2^-358 because −1074 = 3 × −358, and likewise −1071 = 3 × −357.
  const Case cases[] = {
      {"exp", pmath::exp, nan, nan},
      {"exp", pmath::exp, inf, inf},
      {"exp", pmath::exp, -inf, 0},
      {"exp", pmath::exp, 0, 1},
      {"exp", pmath::exp, -0.0, 1},
      {"exp", pmath::exp, 1, 0x1.5bf0a8b145769p+1},
      {"exp", pmath::exp, 710, inf},
      {"exp", pmath::exp, 709.78, 0x1.fe9ce5c4c52b4p+1023},
      {"exp", pmath::exp, -745.1, 0x1p-1074},
      {"exp", pmath::exp, -746, 0},
      {"exp", pmath::exp, -0x1p-1074, 1},
      {"log", pmath::log, nan, nan},
      {"log", pmath::log, -1, nan},
      {"log", pmath::log, -inf, nan},
      {"log", pmath::log, 0, -inf},
      {"log", pmath::log, -0.0, -inf},
      {"log", pmath::log, inf, inf},
      {"log", pmath::log, 1, 0},
      {"log", pmath::log, 2, 0x1.62e42fefa39efp-1},
      {"log", pmath::log, 0x1p-1074, -0x1.74385446d71c3p+9},
      {"cbrt", pmath::cbrt, nan, nan},
      {"cbrt", pmath::cbrt, 0, 0},
      {"cbrt", pmath::cbrt, -0.0, -0.0},
      {"cbrt", pmath::cbrt, inf, inf},
      {"cbrt", pmath::cbrt, -inf, -inf},
      {"cbrt", pmath::cbrt, 27, 3},
      {"cbrt", pmath::cbrt, -8, -2},
      {"cbrt", pmath::cbrt, 0x1p-1074, 0x1p-358},
      {"cbrt", pmath::cbrt, -0x1p-1071, -0x1p-357},
      {"cbrt", pmath::cbrt, 0x1.fffffffffffffp+1023, 0x1.428a2f98d728bp+341},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameValue(c.f(c.x), c.expected)) << c.name << "(" << std::hexfloat << c.x << ")";
  }
}

TEST(PortableMath, PowHasJavaScriptsSpecialValues) {
  struct Case {
    double x;
    double y;
    double expected;
  };
  // Unlike C's pow, 1 raised to NaN or ±∞ is NaN, while NaN raised to ±0 is 1. A negative base
  // needs an integer exponent, and an odd one keeps the sign, so (−0)^−3 is −∞. 1e300 is even, so
  // (−1)^1e300 is 1, and 2^1024 overflows.
  const Case cases[] = {
      {nan, 0, 1},           {nan, -0.0, 1},      {2, nan, nan},    {1, nan, nan},
      {nan, 1, nan},         {1, inf, nan},       {-1, -inf, nan},  {0.5, inf, 0},
      {2, inf, inf},         {0.5, -inf, inf},    {-2, -inf, 0},    {inf, 0.5, inf},
      {inf, -1, 0},          {-inf, 3, -inf},     {-inf, 2, inf},   {-inf, -3, -0.0},
      {-inf, -2, 0},         {-inf, 0.5, inf},    {0, 2.4, 0},      {0, -2, inf},
      {-0.0, 3, -0.0},       {-0.0, 2, 0},        {-0.0, -3, -inf}, {-0.0, -2.5, inf},
      {-2, 0.5, nan},        {-0.5, 2.4, nan},    {-2, 3, -8},      {-2, 2, 4},
      {-1, 1e300, 1},        {2, 10, 1024},       {1, 1e300, 1},    {1, 2.4, 1},
      {10, 400, inf},        {10, -400, 0},       {-10, 401, -inf}, {2, 0.5, 0x1.6a09e667f3bcdp+0},
      {2, -1074, 0x1p-1074}, {2, 1023, 0x1p1023}, {2, 1024, inf},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameValue(pmath::pow(c.x, c.y), c.expected))
        << "pow(" << std::hexfloat << c.x << ", " << c.y << ")";
  }
}

TEST(PortableMath, Atan2HasJavaScriptsSignedZerosAndInfinities) {
  struct Case {
    double y;
    double x;
    double expected;
  };
  // Signed zeros choose the side. y = −0 with x below zero, or x = −0, gives −π. A ratio below the
  // double range gives 0 and one above it gives π/2. y = 2^-1074 with x = 1 returns y itself.
  const Case cases[] = {
      {0, 0, 0},
      {-0.0, 0, -0.0},
      {0, -0.0, pi},
      {-0.0, -0.0, -pi},
      {0, -1, pi},
      {-0.0, -1, -pi},
      {0, 1, 0},
      {-0.0, 1, -0.0},
      {1, 0, pi / 2},
      {1, -0.0, pi / 2},
      {-1, 0, -pi / 2},
      {1, inf, 0},
      {-1, inf, -0.0},
      {1, -inf, pi},
      {-1, -inf, -pi},
      {inf, 1, pi / 2},
      {-inf, -1, -pi / 2},
      {inf, inf, pi / 4},
      {inf, -inf, 0x1.2d97c7f3321d2p+1},
      {-inf, inf, -pi / 4},
      {-inf, -inf, -0x1.2d97c7f3321d2p+1},
      {nan, 1, nan},
      {1, nan, nan},
      {1, 1, pi / 4},
      {-1, -1, -0x1.2d97c7f3321d2p+1},
      {0x1p-1074, 1, 0x1p-1074},
      {1, 0x1p-1074, pi / 2},
      {0x1p-1074, -1, pi},
      {1e300, 1e-300, pi / 2},
      {1e-300, 1e300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameValue(pmath::atan2(c.y, c.x), c.expected))
        << "atan2(" << std::hexfloat << c.y << ", " << c.x << ")";
  }
}

TEST(PortableMath, CbrtOfEveryCubeIsExact) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // n ≤ 200000 keeps n³ ≤ 8e15, below 2^53, and the shift keeps the cube's exponent within about
    // ±900. So root³ is an exact double, and cbrt must return root exactly.
    double n = static_cast<double>(random() % 200000 + 1);
    int shift = static_cast<int>(random() % 600) - 300;
    double root = std::ldexp(n, shift);
    ASSERT_EQ(pmath::cbrt(root * root * root), root) << root;
    ASSERT_EQ(pmath::cbrt(-(root * root * root)), -root) << root;
  }
}

// The error of `got` in units in the last place of the double nearest to `exact`.
long double ulpError(double got, long double exact) {
  // An exact zero allows only a zero result; anything else counts as infinitely wrong.
  if (exact == 0) return got == 0 ? 0 : std::numeric_limits<long double>::infinity();
  int exponent = 0;
  std::frexp(exact, &exponent);
  // frexp gives exact = m · 2^e with m in [0.5, 1), so the double ulp is 2^(e − 53), floored at
  // 2^-1074 for subnormals. For exact = 1, e = 1 and the ulp is 2^-52.
  long double ulp = std::ldexp(1.0L, std::max(exponent - 53, -1074));
  return std::fabs(static_cast<long double>(got) - exact) / ulp;
}

// Random inputs from a fixed seed, measured against the 64-bit-mantissa long double functions.
struct Domain {
  const char* name;
  // Returns (x, y); one-argument functions ignore y.
  std::function<std::pair<double, double>(std::mt19937_64&)> draw;
  std::function<double(double, double)> f;
  std::function<long double(long double, long double)> reference;
};

double anyBits(std::mt19937_64& random) {
  // Covers every 64-bit pattern, so NaNs, infinities, negatives and subnormals all appear.
  return std::bit_cast<double>(random());
}
double uniform(std::mt19937_64& random, double lo, double hi) {
  return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(random);
}

TEST(PortableMath, AgreesWithLongDoubleToHalfAnUlpOnRandomInputs) {
  // Wraps one-argument functions into the two-argument shape Domain expects.
  auto one = [](double (*f)(double)) { return [f](double x, double) { return f(x); }; };
  auto oneRef = [](long double (*f)(long double)) {
    return [f](long double x, long double) { return f(x); };
  };
  auto pow = [](double x, double y) { return pmath::pow(x, y); };
  auto atan2 = [](double y, double x) { return pmath::atan2(y, x); };
  auto powRef = [](long double x, long double y) { return std::pow(x, y); };
  auto atan2Ref = [](long double y, long double x) { return std::atan2(y, x); };
  // Typed pointers pick the long double overloads.
  long double (*expl)(long double) = std::exp;
  long double (*logl)(long double) = std::log;
  long double (*cbrtl)(long double) = std::cbrt;
  const Domain domains[] = {
      {"exp on [-40, 1]",
       [](auto& r) {
         return std::pair{uniform(r, -40, 1), 0.0};
       },
       one(pmath::exp), oneRef(expl)},
      {"exp on [-745, 709.7]",
       [](auto& r) {
         return std::pair{uniform(r, -745, 709.7), 0.0};
       },
       one(pmath::exp), oneRef(expl)},
      {"log of any positive double",
       [](auto& r) {
         return std::pair{std::fabs(anyBits(r)), 0.0};
       },
       one(pmath::log), oneRef(logl)},
      {"log on [0.5, 2]",
       [](auto& r) {
         return std::pair{uniform(r, 0.5, 2), 0.0};
       },
       one(pmath::log), oneRef(logl)},
      {"pow on [0, 1.1] to 2.4",
       [](auto& r) {
         return std::pair{uniform(r, 0, 1.1), 2.4};
       },
       pow, powRef},
      {"pow on [0, 1.1] to 1/2.4",
       [](auto& r) {
         return std::pair{uniform(r, 0, 1.1), 1 / 2.4};
       },
       pow, powRef},
      {"pow on [0, 10] to [-30, 30]",
       [](auto& r) {
         return std::pair{uniform(r, 0, 10), uniform(r, -30, 30)};
       },
       pow, powRef},
      {"cbrt of any double",
       [](auto& r) {
         return std::pair{anyBits(r), 0.0};
       },
       one(pmath::cbrt), oneRef(cbrtl)},
      {"cbrt on [-8, 8]",
       [](auto& r) {
         return std::pair{uniform(r, -8, 8), 0.0};
       },
       one(pmath::cbrt), oneRef(cbrtl)},
      {"cbrt of subnormals",
       [](auto& r) {
         // Shifting right by 12 clears the exponent field and leaves a random mantissa and sign,
         // giving subnormals or zero.
         return std::pair{std::bit_cast<double>(r() >> 12 | (r() & 1) << 63), 0.0};
       },
       one(pmath::cbrt), oneRef(cbrtl)},
      {"atan2 on [-1, 1]^2",
       [](auto& r) {
         return std::pair{uniform(r, -1, 1), uniform(r, -1, 1)};
       },
       atan2, atan2Ref},
      {"atan2 over 80 binades",
       [](auto& r) {
         // Each argument gets an exponent shift from −40 to 39.
         double y = std::ldexp(uniform(r, -1, 1), static_cast<int>(r() % 80) - 40);
         double x = std::ldexp(uniform(r, -1, 1), static_cast<int>(r() % 80) - 40);
         return std::pair{y, x};
       },
       atan2, atan2Ref},
      {"atan2 of any doubles",
       [](auto& r) {
         return std::pair{anyBits(r), anyBits(r)};
       },
       atan2, atan2Ref},
  };
  for (const Domain& domain : domains) {
    // Reseeding per domain gives each domain the same draws whatever the order.
    std::mt19937_64 random(20240611);
    long double worst = 0;
    double worstX = 0;
    double worstY = 0;
    for (int i = 0; i < 200000; ++i) {
      auto [x, y] = domain.draw(random);
      long double exact = domain.reference(x, y);
      // Skips NaN references and results beyond the double range, where no finite ulp exists to
      // measure against.
      if (std::isnan(exact) || std::fabs(exact) > std::numeric_limits<double>::max()) continue;
      long double error = ulpError(domain.f(x, y), exact);
      // Keeps the worst input so a failure can report it.
      if (error > worst) {
        worst = error;
        worstX = x;
        worstY = y;
      }
    }
    // Half an ulp for the final rounding; the rest covers the reference's own 2^-64.
    EXPECT_LT(worst, 0.5005L) << domain.name << " at " << std::hexfloat << worstX << ", " << worstY;
  }
}

}  // namespace
}  // namespace mosavel
