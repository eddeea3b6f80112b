// Boundary tracing: every border between regions (and the image outside) on the lattice of
// pixel corners, cut into shared chains at junctions, plus each region's rings of chain uses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "contours/contour_set.hpp"

namespace mosavel {

// The raw contour set with the node table the crossing guard needs. Points are integer corner
// coordinates; `labels` is the traced map itself, which must outlive the graph.
struct BoundaryGraph : ContourSet {
  std::span<const std::int32_t> labels;
  int nodeCount = 0;
  // Entry 4n + d: the use leaving node n in direction d (north, east, south, west), or -1.
  std::vector<std::int32_t> nodeUses;
};

// Bit 1 << d of a corner's mask is set when the edge leaving it in direction d (0 north,
// 1 east, 2 south, 3 west) separates two different ids; outside the grid counts as -1.
std::vector<std::uint8_t> cornerEdgeMask(std::span<const std::int32_t> labels, int width,
                                         int height);

BoundaryGraph traceBoundaries(std::span<const std::int32_t> labels, int width, int height);

}  // namespace mosavel
