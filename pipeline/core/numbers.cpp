/*
 * Turns a double into the text JavaScript prints for it. formatJsNumber answers NaN, zeros,
 * infinities and integers below 2^53 at once; any other magnitude goes to shortestDecimal, which
 * finds the fewest significant digits whose correctly rounded %e text reads back through strtod,
 * and may take a neighbouring decimal one digit shorter. The digits and point position are then
 * laid out in plain, fractional or exponent form.
 */
#include "core/numbers.hpp"

#include <cstdio>
#include <cstdlib>

namespace mosavel {
namespace {

// Decimal digits d1..dk of a positive number and its exponent n, read as 0.d1..dk × 10^n.
struct Decimal {
  std::string digits;
  // Example: 123.45 has digits "12345" and pointPosition 3.
  int pointPosition = 0;
};

bool readsBackAs(const char* text, double value) { return std::strtod(text, nullptr) == value; }

// The correctly rounded decimal of `precision` significant digits, as "d.ddde±x".
void scientific(double value, int precision, char* out, std::size_t size) {
  std::snprintf(out, size, "%.*e", precision - 1, value);
}

Decimal parseScientific(const char* text) {
  Decimal decimal;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') decimal.digits.push_back(*p);
  }
  // Example: "1.2300e+02" gives digits "12300", trimmed below to "123", and pointPosition 2 + 1 =
  // 3.
  decimal.pointPosition = std::atoi(p + 1) + 1;
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  return decimal;
}

// When the rounding interval is lopsided (at a power of two), a neighbour of the correctly
// rounded decimal may read back where the decimal itself does not.
bool neighbourReadsBack(double value, int precision, Decimal& out) {
  char text[64];
  scientific(value, precision, text, sizeof text);
  Decimal rounded = parseScientific(text);
  // Trailing zeros were trimmed, so padding restores exactly `precision` digits; mantissa ×
  // 10^exponent is then the rounded decimal, e.g. "1.5e-07" at precision 2 gives 15 and −8.
  rounded.digits.resize(static_cast<std::size_t>(precision), '0');
  long long mantissa = std::atoll(rounded.digits.c_str());
  int exponent = rounded.pointPosition - precision;
  for (long long step : {-1LL, 1LL}) {
    long long candidate = mantissa + step;
    if (candidate <= 0) continue;
    std::snprintf(text, sizeof text, "%llde%d", candidate, exponent);
    if (!readsBackAs(text, value)) continue;
    out.digits = std::to_string(candidate);
    out.pointPosition = exponent + static_cast<int>(out.digits.size());
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return true;
  }
  return false;
}

Decimal shortestDecimal(double value) {
  char text[64];
  int exponentBits = 0;
  double fraction = std::frexp(value, &exponentBits);
  // frexp's fraction is exactly 0.5 only for powers of two.
  bool powerOfTwo = fraction == 0.5;
  int found = 17;
  if (powerOfTwo) {
    // Round-tripping is not monotonic in the precision here; scan upwards.
    for (int p = 1; p <= 17; ++p) {
      scientific(value, p, text, sizeof text);
      if (readsBackAs(text, value)) {
        found = p;
        break;
      }
    }
  } else {
    // Binary search for the smallest precision in 1..17 that reads back; low ends at 17 when none
    // smaller does.
    int low = 1, high = 17;
    while (low < high) {
      int middle = (low + high) / 2;
      scientific(value, middle, text, sizeof text);
      if (readsBackAs(text, value)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    found = low;
  }
  Decimal neighbour;
  // The correctly rounded decimal one digit shorter failed, but one of its neighbours may still
  // read back and is then preferred.
  if (found > 1 && neighbourReadsBack(value, found - 1, neighbour)) return neighbour;
  scientific(value, found, text, sizeof text);
  return parseScientific(text);
}

}  // namespace

std::string formatJsNumber(double x) {
  if (std::isnan(x)) return "NaN";
  if (x == 0.0) return "0";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  std::string text = x < 0 ? "-" : "";
  double magnitude = std::fabs(x);
  // Integers below 2^53 print exactly through an unsigned integer conversion.
  if (magnitude < 9007199254740992.0 && std::floor(magnitude) == magnitude) {
    return text + std::to_string(static_cast<std::uint64_t>(magnitude));
  }
  Decimal decimal = shortestDecimal(magnitude);
  const std::string& d = decimal.digits;
  int k = static_cast<int>(d.size());
  int n = decimal.pointPosition;
  // Layout by point position n and digit count k: "25" with n 1 gives "2.5", "1" with n −2 gives
  // "0.001", and "15" with n −6 falls to exponent form, "1.5e-7", as does any n above 21.
  if (k <= n && n <= 21) {
    text += d;
    text.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    text += d.substr(0, static_cast<std::size_t>(n));
    text += '.';
    text += d.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-n), '0');
    text += d;
  } else {
    text += d[0];
    if (k > 1) {
      text += '.';
      text += d.substr(1);
    }
    int e = n - 1;
    text += e >= 0 ? "e+" : "e-";
    text += std::to_string(e >= 0 ? e : -e);
  }
  return text;
}

}  // namespace mosavel
