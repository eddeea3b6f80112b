// Edge-preserving smoothing of the chroma-weighted OKLab image: a bilateral filter whose
// neighbours count less with distance and colour difference, and not at all from a cutoff on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/color_science.hpp"

namespace mosavel {

struct BilateralParams {
  int radius = 4;
  double sigmaSpatial = 3;
  double sigmaRange = 0.05;
  int passes = 2;
  int lutSize = 1024;
};

inline constexpr BilateralParams defaultBilateral{4, 3, 0.05, 2, 1024};

// The disc's offsets in kernel order (dy outer, dx inner, both from -radius to +radius).
struct BilateralKernel {
  int radius = 0;
  std::vector<std::int32_t> dx;
  std::vector<std::int32_t> dy;
  std::vector<std::int32_t> offset;  // (dy * width + dx) * 3, elements of the image's data
  std::vector<float> spatial;
  std::vector<float> rangeLut;  // colour weight by squared colour distance
  double lutScale = 0;          // lutSize / cutoff2
  double cutoff2 = 0;           // squared colour distance from which a neighbour is ignored
};

BilateralKernel buildBilateralKernel(const BilateralParams& params, int width);

// One pass over `data` (3 floats a pixel, row-major) into a new array of the same size.
std::vector<float> bilateralPass(std::span<const float> data, int width, int height,
                                 const BilateralKernel& kernel);

OklabImage smoothImage(const OklabImage& image, const BilateralParams& params = defaultBilateral);

}  // namespace mosavel
