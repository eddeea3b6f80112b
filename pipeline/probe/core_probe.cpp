// Probe cases for the shared number helpers and the colour science.
#include "probe/core_probe.hpp"

#include <cstring>

#include "color/color_science.hpp"
#include "core/numbers.hpp"
#include "core/portable_math.hpp"

namespace mosavel::probe {

namespace {

// Doubles spread over many magnitudes and signs, with a few exact halves.
double wideDouble(Random& random) {
  // Case 0 gives -4 to 4 and case 1 gives halves from -500 to 499.5. The other two cases, half the
  // draws, give raw 64-bit patterns, which can be NaN, infinities or subnormals.
  switch (random.below(4)) {
    case 0:
      return (random.unit() - 0.5) * 8;
    case 1:
      return static_cast<double>(random.below(2000)) / 2 - 500;
    default: {
      std::uint64_t bits = random.next();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

}  // namespace

void probePortableMath(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 2000; ++i) {
    double x = wideDouble(random);
    double y = wideDouble(random);
    double unit = random.unit();
    digest.number(pmath::cbrt(x));
    // log gets unit + 1e-3, so its argument is not 0 even when unit is 0.
    digest.number(pmath::exp(-unit * 10));
    digest.number(pmath::log(unit + 1e-3));
    digest.number(pmath::pow(unit, 2.4));
    digest.number(pmath::pow(unit, 1 / 2.4));
    digest.number(pmath::atan2(y, x));
  }
}

void probeNumbers(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 2000; ++i) {
    double x = wideDouble(random);
    // jsRound and formatJsNumber also see the raw bit patterns, non-finite values included.
    digest.number(jsRound(x));
    digest.text(formatJsNumber(x));
  }
}

void probeColorScience(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 2000; ++i) {
    int r = static_cast<int>(random.below(256));
    int g = static_cast<int>(random.below(256));
    int b = static_cast<int>(random.below(256));
    Lab lab = srgb8ToOklab(r, g, b);
    digest.values(std::span<const double>(lab));
    // wild can lie outside the gamut, so clipping and the conversion to 8-bit sRGB both get
    // out-of-range input.
    Lab wild{random.unit() * 1.2 - 0.1, random.unit() - 0.5, random.unit() - 0.5};
    Lab clipped = clipToGamut(wild);
    digest.values(std::span<const double>(clipped));
    Rgb8 rgb = oklabToSrgb8(wild);
    digest.values(std::span<const int>(rgb));
  }
}

}  // namespace mosavel::probe
