/*
 * Tests analyzeColors, the colour half of the pipeline, which turns a pixel grid into Oklab,
 * smooths it, extracts a palette and quantizes to it. While it works, it reports the smooth and
 * palette stages. The analyze helper records each reported stage name and turns a thrown
 * PipelineError into its message, so one call yields both the stage sequence and the error. The
 * first test repeats the steps by hand with imageToOklab, smoothImage, extractPalette and
 * quantizeImage and expects identical output, and it checks that the majority pass count reaches
 * quantization. The second shows that a bad maxColors or an empty grid fails only after both
 * stages were announced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "color/palette.hpp"
#include "color/smoothing.hpp"
#include "core/errors.hpp"
#include "driver/driver.hpp"

namespace mosavel {
namespace {

struct Outcome {
  std::vector<std::string> stages;
  std::string error;
  ColorAnalysis analysis;
};

// majorityPasses defaults to 1, the count the hand-made quantizeImage call below uses. When
// nothing throws, error stays empty.
Outcome analyze(const PixelGrid& grid, double maxColors, int majorityPasses = 1) {
  Outcome outcome;
  auto record = [&](PipelineStage stage) { outcome.stages.emplace_back(stageName(stage)); };
  try {
    outcome.analysis = analyzeColors(grid, maxColors, {StageReporter::to(record), majorityPasses});
  } catch (const PipelineError& error) {
    outcome.error = error.message();
  }
  return outcome;
}

std::vector<std::uint8_t> noisySamples(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Four quadrants of different colours with a little noise.
      const int quadrant = (x * 2 / width) + 2 * (y * 2 / height);
      const int base[4][3] = {{200, 40, 30}, {30, 160, 60}, {20, 40, 180}, {230, 220, 200}};
      for (int c = 0; c < 3; ++c) {
        // The noise adds 0 to 11, so the largest channel is 230 + 11 = 241 and never wraps.
        samples.push_back(static_cast<std::uint8_t>(base[quadrant][c] + random() % 12));
      }
      // Fully opaque alpha; each pixel takes four bytes.
      samples.push_back(255);
    }
  }
  return samples;
}

TEST(AnalyzeColors, SmoothsExtractsAndQuantizes) {
  const int width = 24;
  const int height = 20;
  const std::vector<std::uint8_t> samples = noisySamples(width, height, 1);
  const PixelGrid grid{width, height, samples};
  const Outcome outcome = analyze(grid, 4);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.stages, (std::vector<std::string>{"smooth", "palette"}));
  const ColorAnalysis& analysis = outcome.analysis;
  EXPECT_EQ(analysis.maxColors, 4);
  EXPECT_EQ(analysis.originalLab.data, imageToOklab(grid).data);
  // The same steps by hand.
  const OklabImage smoothed = smoothImage(analysis.originalLab);
  const Palette palette = extractPalette(grid, smoothed, 4).palette;
  const QuantizedImage expected = quantizeImage(smoothed, palette, 1);
  const QuantizedImage& quantized = analysis.quantized;
  EXPECT_EQ(quantized.width, width);
  EXPECT_EQ(quantized.height, height);
  EXPECT_EQ(quantized.indices, expected.indices);
  EXPECT_EQ(quantized.palette.centers, expected.palette.centers);
  EXPECT_EQ(quantized.counts, expected.counts);
  EXPECT_EQ(quantized.palette.size, 4);
  // Majority passes are passed through.
  EXPECT_EQ(analyze(grid, 4, 0).analysis.quantized.indices,
            quantizeImage(smoothed, palette, 0).indices);
}

TEST(AnalyzeColors, FailuresComeAfterBothStages) {
  const std::vector<std::uint8_t> samples = noisySamples(6, 5, 2);
  const PixelGrid grid{6, 5, samples};
  // 0 and 256 fall outside 1 to 255 and 2.5 is not whole; all three give one message, and the
  // stage list shows it is raised only after smooth and palette were reported.
  for (double maxColors : {0.0, 256.0, 2.5}) {
    const Outcome outcome = analyze(grid, maxColors);
    EXPECT_EQ(outcome.error, "maxColors must be an integer from 1 to 255.") << maxColors;
    EXPECT_EQ(outcome.stages, (std::vector<std::string>{"smooth", "palette"}));
  }
  // A zero-width grid has no pixels; it fails on the palette size rather than on maxColors, and
  // also only after both stages.
  const Outcome empty = analyze(PixelGrid{0, 5, {}}, 12);
  EXPECT_EQ(empty.error, "The palette must have from 1 to 256 entries.");
  EXPECT_EQ(empty.stages, (std::vector<std::string>{"smooth", "palette"}));
}

}  // namespace
}  // namespace mosavel
