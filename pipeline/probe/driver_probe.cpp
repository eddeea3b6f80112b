// Probe case for the whole stage driver: photo-like random images (soft blobs of a few
// colours with noise) through every stage, at a random detail level and colour count.
#include "probe/driver_probe.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/driver.hpp"

namespace mosavel::probe {

// Builds one random photo-like image, runs it through runPipeline with default options and hashes
// the puzzle and the contour set. Every value comes from one Random in a fixed order of draws, so
// adding or moving a draw changes every later value and every digest.
void probeWholePipeline(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  // Each side is 60 to 199 pixels, as below(140) gives 0 to 139.
  const int width = 60 + static_cast<int>(random.below(140));
  const int height = 60 + static_cast<int>(random.below(140));
  struct Blob {
    double x, y, radius;
    int r, g, b;
  };
  std::vector<Blob> blobs;
  const int blobCount = 3 + static_cast<int>(random.below(12));
  for (int i = 0; i < blobCount; ++i) {
    Blob blob{};
    blob.x = random.unit() * width;
    blob.y = random.unit() * height;
    // Radius from 8 up to just under 68 pixels; there are 3 to 14 blobs.
    blob.radius = 8 + random.unit() * 60;
    blob.r = static_cast<int>(random.below(256));
    blob.g = static_cast<int>(random.below(256));
    blob.b = static_cast<int>(random.below(256));
    blobs.push_back(blob);
  }
  std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int r = 128, g = 128, b = 128;
      // Later blobs paint over earlier ones, so where blobs overlap the last one drawn wins; a
      // pixel outside every blob keeps mid-grey 128.
      for (const Blob& blob : blobs) {
        double dx = x - blob.x, dy = y - blob.y;
        if (dx * dx + dy * dy <= blob.radius * blob.radius) {
          r = blob.r;
          g = blob.g;
          b = blob.b;
        }
      }
      // One offset from -12 to 12 for all three channels, drawn per pixel in row order; clamping
      // keeps 250 + 12 at 255.
      int noise = static_cast<int>(random.below(25)) - 12;
      std::size_t i = 4 * (static_cast<std::size_t>(y) * width + x);
      pixels[i] = static_cast<std::uint8_t>(std::clamp(r + noise, 0, 255));
      pixels[i + 1] = static_cast<std::uint8_t>(std::clamp(g + noise, 0, 255));
      pixels[i + 2] = static_cast<std::uint8_t>(std::clamp(b + noise, 0, 255));
      pixels[i + 3] = 255;
    }
  }
  StartRequest request;
  request.width = width;
  request.height = height;
  request.pixels = pixels;
  // From 2 to 30 colours and a detail level of 1 to 5.
  request.maxColors = 2 + random.below(29);
  request.detail = {static_cast<double>(1 + random.below(5)), {}};
  PuzzleBuild build = runPipeline(request, {});

  const Puzzle& puzzle = build.puzzle;
  // Zones hash their label fields only when a label is present.
  digest.values(puzzle.regions);
  digest.values(puzzle.colorIndices);
  for (const Zone& zone : puzzle.zones) {
    digest.integer(zone.color);
    digest.integer(zone.area);
    if (zone.label) {
      digest.number(zone.label->x);
      digest.number(zone.label->y);
      digest.number(zone.label->fontPt);
      digest.text(zone.label->text);
    }
  }
  for (const FinalColor& color : puzzle.colors) {
    digest.values(std::span<const double>(color.oklab));
    digest.values(std::span<const int>(color.rgb));
    digest.text(color.hex);
    digest.integer(color.pixels);
  }
  const ContourSet& contours = build.contours;
  digest.values(contours.pointOffsets);
  digest.values(contours.points);
  digest.values(contours.chainLeft);
  digest.values(contours.chainRight);
  digest.values(contours.chainClosed);
  digest.values(contours.regionRingOffsets);
  digest.values(contours.ringUseOffsets);
  digest.values(contours.ringUses);
}

}  // namespace mosavel::probe
