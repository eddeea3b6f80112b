// Row-major grids: whether a flat array fits one, and a pixel's 4-neighbours in it.
#pragma once

#include <array>
#include <cstddef>

namespace mosavel {

// True when an array of `length` entries holds exactly one per pixel of a width × height grid.
inline bool gridSizeMatches(std::size_t length, int width, int height) {
  if (width < 0 || height < 0) return false;
  return length == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Left, right, up, down of pixel `p`; -1 for those outside the grid.
inline std::array<int, 4> fourNeighbors(int p, int width, int height) {
  const int x = p % width;
  const int y = p / width;
  return {x > 0 ? p - 1 : -1, x < width - 1 ? p + 1 : -1, y > 0 ? p - width : -1,
          y < height - 1 ? p + width : -1};
}

}  // namespace mosavel
