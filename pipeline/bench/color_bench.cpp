// The colour stages on a page-sized photograph (930 × 1240), each on its real input, and the
// whole colour analysis from the pixel grid to the quantised map.
#include <benchmark/benchmark.h>

#include "bench_fixtures.hpp"
#include "color/color_science.hpp"
#include "color/palette.hpp"
#include "color/quantize.hpp"
#include "color/smoothing.hpp"
#include "driver/driver.hpp"

namespace mosavel::bench {
namespace {

// Built on first use and shared by the palette and quantisation benchmarks, so their timings leave
// out conversion and smoothing.
const OklabImage& smoothedCoffee() {
  static const OklabImage smoothed = smoothImage(imageToOklab(photoPixelGrid("coffee")));
  return smoothed;
}

void BM_ImageToOklab(benchmark::State& state) {
  PixelGrid grid = photoPixelGrid("coffee");
  // DoNotOptimize keeps the returned image from being discarded, so the conversion cannot be
  // optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(imageToOklab(grid));
}
BENCHMARK(BM_ImageToOklab)->Unit(benchmark::kMillisecond);

void BM_SmoothImage(benchmark::State& state) {
  // Each stage benchmark prepares the previous stage's output outside the loop, so only its own
  // stage is timed.
  const OklabImage lab = imageToOklab(photoPixelGrid("coffee"));
  for (auto _ : state) benchmark::DoNotOptimize(smoothImage(lab));
}
BENCHMARK(BM_SmoothImage)->Unit(benchmark::kMillisecond);

void BM_ExtractPalette(benchmark::State& state) {
  const PixelGrid grid = photoPixelGrid("coffee");
  const OklabImage& smoothed = smoothedCoffee();
  for (auto _ : state) benchmark::DoNotOptimize(extractPalette(grid, smoothed, 12));
}
BENCHMARK(BM_ExtractPalette)->Unit(benchmark::kMillisecond);

void BM_QuantizeImage(benchmark::State& state) {
  const OklabImage& smoothed = smoothedCoffee();
  // The palette is extracted once here, and the loop times only quantising against it.
  const Palette palette = extractPalette(photoPixelGrid("coffee"), smoothed, 12).palette;
  for (auto _ : state) benchmark::DoNotOptimize(quantizeImage(smoothed, palette));
}
BENCHMARK(BM_QuantizeImage)->Unit(benchmark::kMillisecond);

void BM_AnalyzeColors(benchmark::State& state) {
  const PixelGrid grid = photoPixelGrid("coffee");
  // Times the whole analysis from raw pixels, with the same 12 colours as the stage benchmarks
  // above.
  for (auto _ : state) benchmark::DoNotOptimize(analyzeColors(grid, 12, {}));
}
BENCHMARK(BM_AnalyzeColors)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mosavel::bench
