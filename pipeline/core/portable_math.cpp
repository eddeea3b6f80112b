// Placeholder: forwards to the C library until the portable implementations land.
#include "core/portable_math.hpp"

#include <cmath>

namespace mosavel::pmath {

double exp(double x) { return std::exp(x); }
double log(double x) { return std::log(x); }
double pow(double x, double y) { return std::pow(x, y); }
double cbrt(double x) { return std::cbrt(x); }
double atan2(double y, double x) { return std::atan2(y, x); }

}  // namespace mosavel::pmath
