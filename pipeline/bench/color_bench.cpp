#include <benchmark/benchmark.h>

#include "bench_fixtures.hpp"
#include "color/color_science.hpp"
#include "color/smoothing.hpp"

namespace mosavel::bench {
namespace {

void BM_ImageToOklab(benchmark::State& state) {
  PixelGrid grid = photoPixelGrid("coffee");
  for (auto _ : state) benchmark::DoNotOptimize(imageToOklab(grid));
}
BENCHMARK(BM_ImageToOklab)->Unit(benchmark::kMillisecond);

void BM_SmoothImage(benchmark::State& state) {
  OklabImage lab = imageToOklab(photoPixelGrid("coffee"));
  for (auto _ : state) benchmark::DoNotOptimize(smoothImage(lab));
}
BENCHMARK(BM_SmoothImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
