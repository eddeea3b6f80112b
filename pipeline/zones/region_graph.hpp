// The region adjacency graph that every merge of zone building acts on, and the merging of
// regions below the minimum area: merges move counts between regions instead of pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zones/merge_heap.hpp"
#include "zones/neighbor_table.hpp"
#include "zones/regions.hpp"

namespace mosavel {

// Per region (one entry per id of the labelling it was built from): area, palette colour,
// perimeter in unit pixel edges (shared edges plus frame edges), the edges shared with each
// neighbour, and a union-find forest of absorptions. Callers read the fields; only the
// graph's operations change them. Entries of absorbed regions in `area`, `perimeter` and
// `color` keep their last values and mean nothing.
class RegionGraph {
 public:
  RegionGraph(const RegionLabels& regions, std::span<const std::int32_t> regionColors,
              std::span<const double> palette);

  std::int32_t capacity = 0;
  std::vector<std::int32_t> area;
  std::vector<std::int32_t> color;
  std::vector<std::int32_t> perimeter;
  std::vector<NeighborTable> neighbors;
  std::vector<std::uint8_t> alive;
  std::vector<std::int32_t> version;
  std::vector<std::int32_t> parent;
  // Entry i × paletteSize + j: the OKLab distance between palette entries i and j.
  std::vector<double> deltaE;
  std::int32_t paletteSize = 0;

  // Adds n shared edges between a and b (construction only).
  void addBorder(std::int32_t a, std::int32_t b, std::int32_t n);
  // The alive region that holds id i; points the whole path at it.
  std::int32_t find(std::int32_t i);
  double colorDistance(std::int32_t a, std::int32_t b) const;
  // The neighbour r should merge into (lowest score, ties to the smaller id), or -1.
  std::int32_t bestTarget(std::int32_t r, double beta, double deltaEScale) const;
  // Absorbs r into t, and breadth-first every region of t's colour connected to r through
  // regions of t's colour; returns the absorbed regions in absorption order (r first, then
  // each layer in ascending id order). Fails with "merge() needs two distinct alive
  // regions." and changes nothing when r = t or either is not alive.
  std::vector<std::int32_t> merge(std::int32_t r, std::int32_t t);
  // Moves region e into t (inside merge only).
  void absorb(std::int32_t e, std::int32_t t);
  std::vector<std::int32_t> aliveIds() const;
  // Per pixel of a map of this graph's ids, the alive region that holds it.
  std::vector<std::int32_t> resolve(std::span<const std::int32_t> labels);
  // The same into `out`, whose buffer is reused.
  void resolve(std::span<const std::int32_t> labels, std::vector<std::int32_t>& out);
  // Per pixel of a map of alive ids, that region's colour.
  std::vector<std::uint8_t> colorMap(std::span<const std::int32_t> regionMap) const;
  void colorMap(std::span<const std::int32_t> regionMap, std::vector<std::uint8_t>& out) const;

 private:
  // Merge scratch owned by the graph, so that a merge costs time in proportion to the
  // regions it touches, not to the number of regions: a region is seen in the current
  // merge when its stamp equals mergeStamp_.
  std::vector<std::uint32_t> seenStamp_;
  std::uint32_t mergeStamp_ = 0;
  std::vector<std::int32_t> layer_;
  std::vector<std::int32_t> nextLayer_;
};

// The graph of `regions` with each region's colour taken from the colour map.
RegionGraph buildRegionGraph(const RegionLabels& regions, std::span<const std::uint8_t> colorMap,
                             std::span<const double> palette);

// Merges every region below minAreaPx pixels into its best neighbour, smallest first (ties
// to the smaller id), until none is left or the small ones have no neighbour.
void mergeSmallRegions(RegionGraph& graph, double minAreaPx, double beta, double deltaEScale);

}  // namespace mosavel
