// Elementary functions built from the four operations and the square root only, so that
// the native and WebAssembly builds (whose C libraries differ in the last bit) agree exactly.
#pragma once

namespace mosavel::pmath {

double exp(double x);
double log(double x);
double pow(double x, double y);
double cbrt(double x);
double atan2(double y, double x);

}  // namespace mosavel::pmath
