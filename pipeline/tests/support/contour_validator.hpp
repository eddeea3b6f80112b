// Checks of a contour set's invariants against its region map, and a brute-force reference for
// the crossing guard, for the contour tests and for the stages built on contour sets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "contours/contour_set.hpp"

namespace mosavel::testing {

enum class ContourStage {
  // Straight from tracing: exact staircases that must reproduce the map edge for edge.
  traced,
  // Simplified: only the topology, the closure of chains and rings, the chain ends on nodes
  // and the ring order still hold.
  simplified,
};

// Every fault found (at most `maxFaults`), each as one readable line; empty when valid.
std::vector<std::string> validateContours(const ContourSetView& set,
                                          std::span<const std::int32_t> labels, int width,
                                          int height, ContourStage stage, int maxFaults = 20);

struct SegmentPair {
  int first;  // segment numbers, chain after chain as in SegmentHash, first < second
  int second;
  bool operator==(const SegmentPair&) const = default;
};

// A rectangle of the grid in pixels; only segments whose boxes reach into it are compared.
struct CropWindow {
  double x0, y0, x1, y1;
};

// Every conflicting pair of segments of the polylines, by the guard's own pair rule, comparing
// all pairs (pairs whose x extents lie more than the touching tolerance apart are skipped: they
// share no point and cannot touch). Sorted by (first, second).
std::vector<SegmentPair> bruteForceConflicts(std::span<const std::vector<double>> polylines,
                                             std::span<const std::uint8_t> closed,
                                             const CropWindow* window = nullptr);

// The same for the chains of a contour set.
std::vector<SegmentPair> bruteForceConflicts(const ContourSetView& set,
                                             const CropWindow* window = nullptr);

// The polylines of a set's chains, copied out.
std::vector<std::vector<double>> chainPolylines(const ContourSetView& set);

}  // namespace mosavel::testing
