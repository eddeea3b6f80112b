// The cube root runs three times a pixel in the OKLab conversion: it must keep up with the
// C library's, which it replaces for the sake of identical bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/portable_math.hpp"

namespace mosavel::bench {
namespace {

// LMS sums of the conversion lie in [0, 1]; a fixed linear congruential draw keeps runs alike.
std::vector<double> lmsLikeValues() {
  std::vector<double> values(1 << 16);
  std::uint64_t state = 12345;
  for (double& value : values) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    value = static_cast<double>(state >> 11) * 0x1p-53;
  }
  return values;
}

template <double (*Root)(double)>
void cubeRoots(benchmark::State& state) {
  std::vector<double> values = lmsLikeValues();
  for (auto _ : state) {
    double sum = 0;
    for (double value : values) sum += Root(value);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

double portableCbrt(double x) {
  return pmath::cbrt(x);
}
double libraryCbrt(double x) {
  return std::cbrt(x);
}

BENCHMARK(cubeRoots<portableCbrt>)->Name("BM_PortableCbrt");
BENCHMARK(cubeRoots<libraryCbrt>)->Name("BM_StdCbrt");

}  // namespace
}  // namespace mosavel::bench
