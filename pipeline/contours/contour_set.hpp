// The traced outlines: shared chains of points and, per region, rings of directed chain uses.
// ContourSet owns its arrays; ContourSetView reads the same layout from arrays owned elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mosavel {

struct ContourSet {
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
};

// A contour set whose arrays live elsewhere: the working sets of the fidelity check share the
// traced graph's topology and hold only their own points.
struct ContourSetView {
  int width = 0;
  int height = 0;
  int regionCount = 0;
  int chainCount = 0;
  std::span<const std::uint32_t> pointOffsets;
  std::span<const double> points;
  std::span<const std::int32_t> chainLeft;
  std::span<const std::int32_t> chainRight;
  std::span<const std::uint8_t> chainClosed;
  std::span<const std::uint32_t> regionRingOffsets;
  std::span<const std::uint32_t> ringUseOffsets;
  std::span<const std::uint32_t> ringUses;
};

inline ContourSetView viewOf(const ContourSet& set) {
  return ContourSetView{.width = set.width,
                        .height = set.height,
                        .regionCount = set.regionCount,
                        .chainCount = set.chainCount,
                        .pointOffsets = set.pointOffsets,
                        .points = set.points,
                        .chainLeft = set.chainLeft,
                        .chainRight = set.chainRight,
                        .chainClosed = set.chainClosed,
                        .regionRingOffsets = set.regionRingOffsets,
                        .ringUseOffsets = set.ringUseOffsets,
                        .ringUses = set.ringUses};
}

// The points of chain `chain` (x, y alternating) as a view into `points`.
inline std::span<const double> chainPoints(const ContourSetView& set, int chain) {
  std::size_t begin =
      2 * static_cast<std::size_t>(set.pointOffsets[static_cast<std::size_t>(chain)]);
  std::size_t end =
      2 * static_cast<std::size_t>(set.pointOffsets[static_cast<std::size_t>(chain) + 1]);
  return set.points.subspan(begin, end - begin);
}

inline std::span<const double> chainPoints(const ContourSet& set, int chain) {
  return chainPoints(viewOf(set), chain);
}

}  // namespace mosavel
