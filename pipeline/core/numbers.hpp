// JavaScript's number semantics, reproduced bit for bit: rounding with halves towards
// +infinity, integer tests, NaN-propagating min/max and number-to-text.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace mosavel {

// Math.round: nearest integer, halves towards +infinity (-2.5 gives -2); keeps -0.
inline double jsRound(double x) {
  double r = std::floor(x);
  if (x - r >= 0.5) r += 1.0;
  if (r == 0.0 && std::signbit(x)) return -0.0;
  return r;
}

// Number.isInteger.
inline bool isInteger(double x) { return std::isfinite(x) && std::floor(x) == x; }

// Number.isSafeInteger.
inline bool isSafeInteger(double x) {
  return isInteger(x) && std::fabs(x) <= 9007199254740991.0;
}

// Math.max and Math.min of two numbers: NaN wins, and +0 is larger than -0.
inline double jsMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

inline double jsMin(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

// Number.prototype.toString(): the shortest decimal that reads back as the same number,
// laid out as JavaScript does ("2.5", "1e+21", "1.5e-7", "NaN", "-Infinity").
std::string formatJsNumber(double x);

}  // namespace mosavel
