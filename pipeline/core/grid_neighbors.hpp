// The 4-neighbours of a pixel in a row-major grid, the ones outside the grid as -1.
#pragma once

#include <array>

namespace mosavel {

// Left, right, up, down of pixel `p`.
inline std::array<int, 4> fourNeighbors(int p, int width, int height) {
  const int x = p % width;
  const int y = p / width;
  return {x > 0 ? p - 1 : -1, x < width - 1 ? p + 1 : -1, y > 0 ? p - width : -1,
          y < height - 1 ? p + width : -1};
}

}  // namespace mosavel
