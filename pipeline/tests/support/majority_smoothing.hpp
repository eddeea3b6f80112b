// Rounds of 3 × 3 majority over an id map, for the fixtures that want blob-like regions from
// noise. Integers only, so the probe's native and WebAssembly builds smooth alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosavel::testing {

// Each round gives every pixel the id most frequent in its 3 × 3 window, clipped to the grid:
// it keeps its own id unless another has strictly more votes, and among those ties go to the
// smallest. Ids must lie in [0, valueCount).
inline void smoothByMajority(std::vector<std::int32_t>& v, int w, int h, int valueCount,
                             int rounds) {
  std::vector<std::int32_t> next(v.size());
  std::vector<int> votes(static_cast<std::size_t>(valueCount));
  for (int round = 0; round < rounds; ++round) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::fill(votes.begin(), votes.end(), 0);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            ++votes[static_cast<std::size_t>(v[static_cast<std::size_t>(ny) * w + nx])];
          }
        }
        std::int32_t best = v[static_cast<std::size_t>(y) * w + x];
        for (int value = 0; value < valueCount; ++value) {
          if (votes[static_cast<std::size_t>(value)] > votes[static_cast<std::size_t>(best)])
            best = value;
        }
        next[static_cast<std::size_t>(y) * w + x] = best;
      }
    }
    v.swap(next);
  }
}

}  // namespace mosavel::testing
