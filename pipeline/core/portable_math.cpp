// exp, log, pow, cbrt and atan2 from + - * / and exact bit operations only. Intermediate
// values are carried as double-doubles (an unevaluated sum of two doubles), so that the one
// final rounding decides the result: the native and WebAssembly builds give the same bits,
// within a hair of the correctly rounded value.
#include "core/portable_math.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mosavel::pmath {
namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t mantissaMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t signMask = std::uint64_t{1} << 63;

// The unevaluated sum hi + lo, normalised so that hi is the nearest double to the sum.
struct Dd {
  double hi;
  double lo;
};

// Exact: s + err == a + b.
inline Dd twoSum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact when |a| >= |b| or a is zero.
inline Dd fastTwoSum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}

// Halves of 26 bits each, so that products of halves are exact. 2^27 + 1.
inline void split(double a, double& hi, double& lo) {
  double c = 134217729.0 * a;
  hi = c - (c - a);
  lo = a - hi;
}

// Exact product without fused multiply-add (Dekker), for |a|, |b| well below 2^996.
inline Dd twoProd(double a, double b) {
  double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline Dd add(Dd a, Dd b) {
  Dd s = twoSum(a.hi, b.hi);
  Dd t = twoSum(a.lo, b.lo);
  s = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(s.hi, s.lo + t.lo);
}

inline Dd add(Dd a, double b) {
  Dd s = twoSum(a.hi, b);
  return fastTwoSum(s.hi, s.lo + a.lo);
}

inline Dd mul(Dd a, Dd b) {
  Dd p = twoProd(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Dd mul(Dd a, double b) {
  Dd p = twoProd(a.hi, b);
  return fastTwoSum(p.hi, p.lo + a.lo * b);
}

inline Dd div(Dd a, Dd b) {
  double q1 = a.hi / b.hi;
  Dd r = add(a, mul(b, -q1));
  double q2 = r.hi / b.hi;
  r = add(r, mul(b, -q2));
  double q3 = r.hi / b.hi;
  return add(fastTwoSum(q1, q2), q3);
}

inline Dd negate(Dd a) {
  return {-a.hi, -a.lo};
}

// memcpy rather than std::bit_cast, which the WebAssembly toolchain's library lacks.
inline std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}
inline double fromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^k for k in [-1022, 1023].
inline double powerOfTwo(int k) {
  return fromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The binary exponent e of a finite non-zero x, with |x| in [2^e, 2^(e+1)).
inline int exponentOf(double x) {
  int field = static_cast<int>((bitsOf(x) >> 52) & 0x7ff);
  if (field != 0) return field - 1023;
  return static_cast<int>((bitsOf(x * 0x1p54) >> 52) & 0x7ff) - 1023 - 54;
}

constexpr Dd ln2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double invLn2 = 0x1.71547652b82fep+0;
constexpr Dd pi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Dd halfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr Dd quarterPi = {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55};
constexpr Dd threeQuarterPi = {0x1.2d97c7f3321d2p+1, 0x1.a79394c9e8a0ap-54};
constexpr double sqrt2 = 0x1.6a09e667f3bcdp+0;

// exp(x) for |x.hi| <= 746, as a mantissa near 1 (double-double) times 2^k.
Dd expReduced(Dd x, int& k) {
  double kd = std::floor(x.hi * invLn2 + 0.5);
  k = static_cast<int>(kd);
  // r = x - k ln2; k ln2.hi is exact, the rest is far below the last bit of r.
  Dd p = twoProd(kd, ln2.hi);
  Dd r = twoSum(x.hi, -p.hi);
  r = fastTwoSum(r.hi, r.lo + ((x.lo - p.lo) - kd * ln2.lo));
  // exp(r) = exp(r / 256)^256: the series then converges to 2^-104 in eight terms.
  r.hi *= 0x1p-8;
  r.lo *= 0x1p-8;
  // Terms from r^5 on lie below 2^-50 and take plain doubles.
  double tail = 1.0 / 120 + r.hi * (1.0 / 720 + r.hi * (1.0 / 5040 + r.hi * (1.0 / 40320)));
  Dd e = mul(Dd{tail, 0}, r);
  e = mul(add(e, Dd{0x1.5555555555555p-5, 0x1.5555555555555p-59}), r);  // 1/24
  e = mul(add(e, Dd{0x1.5555555555555p-3, 0x1.5555555555555p-57}), r);  // 1/6
  e = mul(add(e, 0.5), r);
  e = mul(add(e, 1.0), r);
  // e holds exp(r) - 1; squaring as (1 + e)^2 - 1 = e (2 + e) keeps its relative precision.
  for (int i = 0; i < 8; ++i) e = mul(e, add(e, 2.0));
  return add(e, 1.0);
}

// exp of a double-double argument, rounded once.
double expOf(Dd x) {
  if (x.hi > 710) return infinity;
  if (x.hi < -746) return 0;
  int k = 0;
  Dd m = expReduced(x, k);
  if (k > 1023) return (m.hi * powerOfTwo(k - 1023)) * 0x1p1023;
  if (k > -1022) return m.hi * powerOfTwo(k);
  if (k < -1100) return 0;
  // Subnormal: rounding m.hi first and then to the coarser grid could round twice, so
  // round the whole sum to a whole number of 2^-1074 (ties to even) once, in exact steps.
  double scale = powerOfTwo(k + 1074);
  double whole = m.hi * scale;
  double below = m.lo * scale;
  double units = std::floor(whole);
  double fraction = whole - units;
  bool up = fraction > 0.5 ||
            (fraction == 0.5 && (below > 0 || (below == 0 && std::fmod(units, 2.0) != 0)));
  return (up ? units + 1 : units) * 0x1p-1074;
}

// 1 / (2i + 1) for i = 0 .. 9.
constexpr Dd oddReciprocals[10] = {
    {1.0, 0.0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {0x1.745d1745d1746p-4, -0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {0x1.1111111111111p-4, 0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {0x1.af286bca1af28p-5, 0x1.af286bca1af28p-59},
};

// log(x) for finite x > 0, as a double-double.
Dd logOf(double x) {
  int e = exponentOf(x);
  std::uint64_t bits = bitsOf(e < -1022 ? x * 0x1p54 : x);
  double m = fromBits((bits & mantissaMask) | (std::uint64_t{1023} << 52));
  // m in [sqrt(1/2), sqrt(2)] keeps s below 0.1716 and e ln2 from cancelling log(m).
  if (m > sqrt2) {
    m *= 0.5;
    ++e;
  }
  // log(m) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1); m - 1 is exact.
  Dd s = div(Dd{m - 1.0, 0}, twoSum(m, 1.0));
  Dd z = mul(s, s);
  // From s^21 on the terms lie below 2^-51 relative and take plain doubles.
  double tail = 0;
  for (int i = 20; i >= 10; --i) tail = tail * z.hi + 1.0 / (2 * i + 1);
  Dd a = {tail, 0};
  for (int i = 9; i >= 0; --i) a = add(mul(a, z), oddReciprocals[i]);
  Dd logM = mul(s, a);
  logM.hi *= 2;
  logM.lo *= 2;
  double ed = e;
  Dd p = twoProd(ed, ln2.hi);
  Dd eLn2 = fastTwoSum(p.hi, p.lo + ed * ln2.lo);
  return add(eLn2, logM);
}

bool isOddInteger(double y) {
  double a = std::fabs(y);
  // Every double from 2^53 on is even.
  if (!(a < 0x1p53) || std::floor(a) != a) return false;
  double half = a * 0.5;
  return std::floor(half) != half;
}

// atan(j / 8) for j = 0 .. 8.
constexpr Dd atanEighths[9] = {
    {0.0, 0.0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// atan(t) for a double-double t in [0, 1].
Dd atanUnit(Dd t) {
  int j = static_cast<int>(t.hi * 8 + 0.5);
  double c = j * 0.125;
  // atan(t) = atan(c) + atan(u), u = (t - c) / (1 + t c), |u| <= 1/16.
  Dd u = div(add(t, -c), add(mul(t, c), 1.0));
  // atan(u) = u - u^3/3 + u^5/5 - ...; the cubic term in double-double keeps its error
  // below 2^-70, the later ones (below 2^-18 of u) take plain doubles.
  Dd z = mul(u, u);
  Dd cube = mul(z, u);
  Dd cubic = mul(cube, negate(oddReciprocals[1]));
  double w = z.hi;
  double rest =
      cube.hi * w *
      (1.0 / 5 + w * (-1.0 / 7 +
                      w * (1.0 / 9 + w * (-1.0 / 11 + w * (1.0 / 13 + w * (-1.0 / 15 + w / 17))))));
  return add(add(add(atanEighths[j], u), cubic), rest);
}

}  // namespace

double exp(double x) {
  if (std::isnan(x)) return quietNaN;
  return expOf(Dd{x, 0});
}

double log(double x) {
  if (std::isnan(x) || x < 0) return quietNaN;
  if (x == 0) return -infinity;
  if (x == infinity) return infinity;
  return logOf(x).hi;
}

// JavaScript's Math.pow, special values included (1 to the power ±infinity is NaN).
double pow(double x, double y) {
  if (std::isnan(y)) return quietNaN;
  if (y == 0) return 1;
  if (std::isnan(x)) return quietNaN;
  double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1) return quietNaN;
    return (ax > 1) == (y > 0) ? infinity : 0.0;
  }
  if (x < 0 && !std::isinf(x) && std::floor(y) != y) return quietNaN;
  bool negative = std::signbit(x) && isOddInteger(y);
  double magnitude;
  if (ax == 0) {
    magnitude = y > 0 ? 0.0 : infinity;
  } else if (std::isinf(ax)) {
    magnitude = y > 0 ? infinity : 0.0;
  } else if (ax == 1) {
    magnitude = 1;
  } else {
    Dd logX = logOf(ax);
    double estimate = y * logX.hi;
    if (estimate > 1e4) {
      magnitude = infinity;
    } else if (estimate < -1e4) {
      magnitude = 0;
    } else {
      magnitude = expOf(mul(logX, y));
    }
  }
  return negative ? -magnitude : magnitude;
}

double cbrt(double x) {
  std::uint64_t bits = bitsOf(x);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0x7ff) return std::isnan(x) ? quietNaN : x;
  if (x == 0) return x;
  const std::uint64_t sign = bits & signMask;
  int e = field - 1023;
  if (field == 0) {
    bits = bitsOf(x * 0x1p54);
    e = static_cast<int>((bits >> 52) & 0x7ff) - 1023 - 54;
  }
  // |x| = m 2^e, m in [1, 2); e = 3q + r with r in {0, 1, 2}; cbrt(|x|) = cbrt(m 2^r) 2^q.
  const int q = (e + 1080) / 3 - 360;
  const int r = e - 3 * q;
  const double m = fromBits((bits & mantissaMask) | (std::uint64_t{1023} << 52));
  const double u = fromBits((bits & mantissaMask) | (static_cast<std::uint64_t>(1023 + r) << 52));
  // cbrt(m) to 2^-16 on [1, 2], times cbrt(2^r); in Estrin's form, for a short dependency chain.
  static constexpr double rootOfPowerOfTwo[3] = {1.0, 0x1.428a2f98d728bp+0, 0x1.965fea53d6e3cp+0};
  const double m2 = m * m;
  double y = (0x1.04bc2bde4942cp-1 + 0x1.6c697f83451d3p-1 * m) +
             m2 * ((-0x1.2d024eeecb7ddp-2 + 0x1.544aaec5e4349p-4 * m) + m2 * -0x1.4b077fcd0852ep-7);
  y *= rootOfPowerOfTwo[r];
  // Rounded to 17 bits (a multiple of 2^-16), y^3 is exact, and so is u - y^3: both are
  // multiples of 2^-52 below 2^-11.
  y = (y + 0x1.8p36) - 0x1.8p36;
  const double cube = y * y * y;
  const double rho = (u - cube) / cube;
  // cbrt(u) = y (1 + rho)^(1/3); |rho| < 2^-13, so the binomial series to rho^4 leaves 2^-74.
  const double rho2 = rho * rho;
  const double series =
      rho * ((1.0 / 3 + rho * (-1.0 / 9)) + rho2 * (5.0 / 81 + rho * (-10.0 / 243)));
  const double root = (y + y * series) * powerOfTwo(q);
  return fromBits(bitsOf(root) | sign);
}

// JavaScript's Math.atan2, signed zeros and infinities included.
double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return quietNaN;
  bool xNegative = std::signbit(x);
  double ay = std::fabs(y);
  double ax = std::fabs(x);
  Dd angle;  // in [0, pi], for the upper half-plane
  if (ay == 0) {
    angle = xNegative ? pi : Dd{0, 0};
  } else if (ax == 0) {
    angle = halfPi;
  } else if (std::isinf(ay)) {
    angle = std::isinf(ax) ? (xNegative ? threeQuarterPi : quarterPi) : halfPi;
  } else if (std::isinf(ax)) {
    angle = xNegative ? pi : Dd{0, 0};
  } else {
    bool steep = ay > ax;
    double a = steep ? ax : ay;
    double b = steep ? ay : ax;
    int eb = exponentOf(b);
    Dd t;
    if (eb - exponentOf(a) > 60) {
      // atan(t) = t (1 - t^2/3 + ...) rounds as t itself.
      t = {a / b, 0};
      angle = t;
    } else {
      // Scaled to b in [1, 2): both products are exact and the quotient's residue is exact.
      int shift = -eb;
      if (shift > 1023) {
        a *= 0x1p1023;
        b *= 0x1p1023;
        shift -= 1023;
      } else if (shift < -1022) {
        a *= 0x1p-1022;
        b *= 0x1p-1022;
        shift += 1022;
      }
      a *= powerOfTwo(shift);
      b *= powerOfTwo(shift);
      double q1 = a / b;
      Dd p = twoProd(q1, b);
      double q2 = ((a - p.hi) - p.lo) / b;
      angle = atanUnit(fastTwoSum(q1, q2));
    }
    if (steep) angle = add(halfPi, negate(angle));
    if (xNegative) angle = add(pi, negate(angle));
  }
  double result = angle.hi;
  return std::signbit(y) ? -result : result;
}

}  // namespace mosavel::pmath
