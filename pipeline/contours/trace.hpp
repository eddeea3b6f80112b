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
struct BoundaryGraph {
  int width = 0;
  int height = 0;
  int regionCount = 0;
  int chainCount = 0;
  std::vector<std::uint32_t> pointOffsets;
  std::vector<double> points;
  std::vector<std::int32_t> chainLeft;
  std::vector<std::int32_t> chainRight;
  std::vector<std::uint8_t> chainClosed;
  std::vector<std::uint32_t> regionRingOffsets;
  std::vector<std::uint32_t> ringUseOffsets;
  std::vector<std::uint32_t> ringUses;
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

inline ContourSetView viewOf(const BoundaryGraph& graph) {
  return ContourSetView{graph.width,          graph.height,
                        graph.regionCount,    graph.chainCount,
                        graph.pointOffsets,   graph.points,
                        graph.chainLeft,      graph.chainRight,
                        graph.chainClosed,    graph.regionRingOffsets,
                        graph.ringUseOffsets, graph.ringUses};
}

inline std::span<const double> chainPoints(const BoundaryGraph& graph, int chain) {
  std::size_t begin =
      2 * static_cast<std::size_t>(graph.pointOffsets[static_cast<std::size_t>(chain)]);
  std::size_t end =
      2 * static_cast<std::size_t>(graph.pointOffsets[static_cast<std::size_t>(chain) + 1]);
  return std::span<const double>(graph.points).subspan(begin, end - begin);
}

}  // namespace mosavel
