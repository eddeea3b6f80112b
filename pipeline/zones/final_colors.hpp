// The final colours of a puzzle: merged, ordered for the legend and numbered from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color/color_science.hpp"

namespace mosavel {

struct FinalColor {
  int number = 0;
  Lab oklab{};
  Rgb8 rgb{};
  std::string hex;
  std::int32_t pixels = 0;
};

}  // namespace mosavel
