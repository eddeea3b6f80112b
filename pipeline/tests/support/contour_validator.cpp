// Contour set invariants checked from first principles (own corner masks, own edge walk), and
// the all-pairs conflict reference for the grid hash of the crossing guard.
#include "support/contour_validator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "contours/guard.hpp"

namespace mosavel::testing {

namespace {

// For a unit step in direction d from corner (x, y) (0 up, 1 right, 2 down, 3 left, y growing
// downward), these offsets give the pixel on the left and on the right of that edge. Stepping
// right from (x, y), for example, has pixel (x, y - 1) on its left and (x, y) on its right.
constexpr std::array<int, 4> leftDx = {-1, 0, 0, -1};
constexpr std::array<int, 4> leftDy = {-1, -1, 0, 0};
constexpr std::array<int, 4> rightDx = {0, 0, -1, -1};
constexpr std::array<int, 4> rightDy = {-1, 0, 0, -1};

// Gathers fault lines up to a limit and silently drops any beyond it; take moves the lines out.
class Faults {
 public:
  explicit Faults(int limit) : limit_(limit) {}
  template <typename... Parts>
  void add(const Parts&... parts) {
    if (static_cast<int>(lines_.size()) >= limit_) return;
    std::ostringstream line;
    (line << ... << parts);
    lines_.push_back(line.str());
  }
  bool any() const { return !lines_.empty(); }
  std::vector<std::string> take() { return std::move(lines_); }

 private:
  int limit_;
  std::vector<std::string> lines_;
};

// Read-only view of the region map; at returns -1 outside the grid, so the border acts as a region
// -1 in every boundary test.
struct Map {
  std::span<const std::int32_t> labels;
  int width;
  int height;
  std::int32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return labels[static_cast<std::size_t>(y) * width + x];
  }
  // Counts how many of the four unit edges meeting at corner (x, y) separate different labels: 0
  // inside a region, 2 where a straight or bent boundary passes, 3 or 4 where three or four
  // regions (counting -1 outside) meet.
  int boundaryEdgesAt(int x, int y) const {
    std::int32_t tl = at(x - 1, y - 1), tr = at(x, y - 1), bl = at(x - 1, y), br = at(x, y);
    return int(tl != tr) + int(tr != br) + int(bl != br) + int(tl != bl);
  }
  // A node is a whole-number corner in [0, width] x [0, height] where three or more boundary edges
  // meet.
  bool isNode(double x, double y) const {
    if (x != std::floor(x) || y != std::floor(y) || x < 0 || y < 0 || x > width || y > height) {
      return false;
    }
    return boundaryEdgesAt(static_cast<int>(x), static_cast<int>(y)) >= 3;
  }
};

struct Point {
  double x, y;
  bool operator==(const Point&) const = default;
};

Point pointOf(const ContourSetView& set, int chain, std::size_t i) {
  std::span<const double> p = chainPoints(set, chain);
  // Points are stored as interleaved x, y pairs.
  return Point{p[2 * i], p[2 * i + 1]};
}

std::size_t pointCount(const ContourSetView& set, int chain) {
  return set.pointOffsets[static_cast<std::size_t>(chain) + 1] -
         set.pointOffsets[static_cast<std::size_t>(chain)];
}

// A use is 2 * chain plus a direction bit: 0 walks the chain forward with chainLeft on its left, 1
// walks it backward so chainRight is on its left. Use 7 is chain 3 reversed.
std::int32_t leftOfUse(const ContourSetView& set, std::uint32_t use) {
  return (use & 1) ? set.chainRight[use >> 1] : set.chainLeft[use >> 1];
}

Point useStart(const ContourSetView& set, std::uint32_t use) {
  int chain = static_cast<int>(use >> 1);
  return (use & 1) ? pointOf(set, chain, pointCount(set, chain) - 1) : pointOf(set, chain, 0);
}

Point useEnd(const ContourSetView& set, std::uint32_t use) {
  int chain = static_cast<int>(use >> 1);
  return (use & 1) ? pointOf(set, chain, 0) : pointOf(set, chain, pointCount(set, chain) - 1);
}

// Checks lengths and offsets before anything indexes the arrays; it returns false early exactly
// where a bad length would make the following reads go out of range.
bool checkShape(const ContourSetView& set, int width, int height,
                std::span<const std::int32_t> labels, Faults& faults) {
  if (set.width != width || set.height != height) faults.add("grid size differs from the map");
  std::int32_t largest = -1;
  // Starting from -1 makes an empty map expect regionCount 0.
  for (std::int32_t id : labels) largest = std::max(largest, id);
  if (set.regionCount != largest + 1)
    faults.add("regionCount ", set.regionCount, " != ", largest + 1);
  const std::size_t chains = static_cast<std::size_t>(set.chainCount);
  if (set.pointOffsets.size() != chains + 1 || set.pointOffsets[0] != 0) {
    faults.add("pointOffsets has the wrong length or does not start at 0");
    return false;
  }
  for (std::size_t c = 0; c < chains; ++c) {
    // Each chain needs at least two points, one segment.
    if (set.pointOffsets[c + 1] < set.pointOffsets[c] + 2)
      faults.add("chain ", c, " has under 2 points");
  }
  // Interleaved x, y pairs give twice as many numbers as points.
  if (set.points.size() != 2 * std::size_t{set.pointOffsets[chains]}) faults.add("points length");
  if (set.chainLeft.size() != chains || set.chainRight.size() != chains ||
      set.chainClosed.size() != chains) {
    faults.add("chain side or closed arrays have the wrong length");
  }
  const std::size_t regions = static_cast<std::size_t>(set.regionCount);
  if (set.regionRingOffsets.size() != regions + 1 || set.regionRingOffsets[0] != 0) {
    faults.add("regionRingOffsets has the wrong length or does not start at 0");
    return false;
  }
  for (std::size_t r = 0; r < regions; ++r) {
    if (set.regionRingOffsets[r + 1] < set.regionRingOffsets[r])
      faults.add("regionRingOffsets falls");
  }
  const std::size_t rings = set.regionRingOffsets[regions];
  if (set.ringUseOffsets.size() != rings + 1 || set.ringUseOffsets[0] != 0) {
    faults.add("ringUseOffsets has the wrong length or does not start at 0");
    return false;
  }
  for (std::size_t k = 0; k < rings; ++k) {
    // Each ring must hold at least one use.
    if (set.ringUseOffsets[k + 1] <= set.ringUseOffsets[k]) faults.add("ring ", k, " is empty");
  }
  if (set.ringUses.size() != set.ringUseOffsets[rings]) faults.add("ringUses length");
  // The call is counted as failed only if a fault was recorded.
  return !faults.any();
}

// Checks sides and endpoints of every chain. At the traced stage it also walks each chain edge by
// edge and counts how often every unit edge is covered: horizontal holds (height + 1) * width
// east-going edges and vertical holds height * (width + 1) south-going edges.
void checkChains(const ContourSetView& set, const Map& map, ContourStage stage, Faults& faults) {
  const int width = map.width;
  const int height = map.height;
  std::vector<int> horizontal(static_cast<std::size_t>(height + 1) * width, 0);
  std::vector<int> vertical(static_cast<std::size_t>(height) * (width + 1), 0);
  for (int c = 0; c < set.chainCount; ++c) {
    const std::int32_t left = set.chainLeft[static_cast<std::size_t>(c)];
    const std::int32_t right = set.chainRight[static_cast<std::size_t>(c)];
    const bool closed = set.chainClosed[static_cast<std::size_t>(c)] != 0;
    // A chain must separate two different regions, and -1 is the outside.
    if (left == right) faults.add("chain ", c, " has region ", left, " on both sides");
    if (left < -1 || left >= set.regionCount || right < -1 || right >= set.regionCount) {
      faults.add("chain ", c, " has a side outside the region ids");
    }
    const std::size_t n = pointCount(set, c);
    const Point first = pointOf(set, c, 0);
    const Point last = pointOf(set, c, n - 1);
    if (closed) {
      if (!(first == last)) faults.add("closed chain ", c, " does not end at its first point");
    } else if (!map.isNode(first.x, first.y) || !map.isNode(last.x, last.y)) {
      faults.add("open chain ", c, " does not end on nodes: (", first.x, ", ", first.y, ") to (",
                 last.x, ", ", last.y, ")");
    }
    // Other stages stop here; the stricter raw-chain rules below apply only to traced chains.
    if (stage != ContourStage::traced) continue;

    // Raw chains: integer corners, unit steps along one axis, a stored point only at turns.
    int previousDirection = -1;
    int firstDirection = -1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const Point a = pointOf(set, c, i);
      const Point b = pointOf(set, c, i + 1);
      if (a.x != std::floor(a.x) || a.y != std::floor(a.y) || a.x < 0 || a.y < 0 || a.x > width ||
          a.y > height) {
        faults.add("chain ", c, " point ", i, " is not a corner of the grid");
        return;
      }
      // Exactly one coordinate may change, so each step is axis-aligned and non-empty.
      if ((a.x != b.x) == (a.y != b.y)) {
        faults.add("chain ", c, " points ", i, " and ", i + 1, " differ in both or no coordinates");
        return;
      }
      // 0 up (y falls), 1 right, 2 down, 3 left.
      const int direction = b.y < a.y ? 0 : b.x > a.x ? 1 : b.y > a.y ? 2 : 3;
      if (i == 0) firstDirection = direction;
      // Two segments in a row with one direction mean a stored point where the chain runs
      // straight.
      if (direction == previousDirection)
        faults.add("chain ", c, " stores a straight corner at ", i);
      previousDirection = direction;
      int x = static_cast<int>(a.x), y = static_cast<int>(a.y);
      const int steps = static_cast<int>(std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
      for (int s = 0; s < steps; ++s) {
        // An open chain may start on a node, so its very first corner is exempt; a closed chain,
        // and every later corner, must not pass through one.
        if ((s > 0 || i > 0 || closed) && map.boundaryEdgesAt(x, y) >= 3) {
          faults.add("chain ", c, " passes through node (", x, ", ", y, ")");
        }
        // The offset tables give the pixels beside the current unit edge; they must be the chain's
        // left and right regions.
        if (map.at(x + leftDx[direction], y + leftDy[direction]) != left ||
            map.at(x + rightDx[direction], y + rightDy[direction]) != right) {
          faults.add("chain ", c, " edge at (", x, ", ", y, ") has the wrong regions beside it");
        }
        // Each unit edge is counted under its west or north end: stepping left from x covers the
        // east-going edge that starts at x - 1, and stepping up from y covers the south-going edge
        // starting at y - 1.
        switch (direction) {
          case 0:
            ++vertical[static_cast<std::size_t>(y - 1) * (width + 1) + x];
            --y;
            break;
          case 1:
            ++horizontal[static_cast<std::size_t>(y) * width + x];
            ++x;
            break;
          case 2:
            ++vertical[static_cast<std::size_t>(y) * (width + 1) + x];
            ++y;
            break;
          default:
            ++horizontal[static_cast<std::size_t>(y) * width + x - 1];
            --x;
            break;
        }
      }
    }
    // For a closed chain, equal first and last directions mean its start point lies on a straight
    // piece.
    if (closed && n > 2 && firstDirection == previousDirection) {
      faults.add("closed chain ", c, " starts at a straight corner");
    }
  }
  if (stage != ContourStage::traced) return;
  // Every edge between different labels, with the border reading -1, must be covered by exactly
  // one chain and every other edge by none.
  for (int y = 0; y <= height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int expected = map.at(x, y - 1) != map.at(x, y) ? 1 : 0;
      const int count = horizontal[static_cast<std::size_t>(y) * width + x];
      if (count != expected) faults.add("edge (", x, ", ", y, ")-east lies on ", count, " chains");
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x <= width; ++x) {
      const int expected = map.at(x - 1, y) != map.at(x, y) ? 1 : 0;
      const int count = vertical[static_cast<std::size_t>(y) * (width + 1) + x];
      if (count != expected) faults.add("edge (", x, ", ", y, ")-south lies on ", count, " chains");
    }
  }
}

// Checks that each region's rings hold only uses with that region on the left, linked end to
// start, each use in at most one ring. At the traced stage it also checks that the summed shoelace
// area equals the region's pixel count.
void checkRings(const ContourSetView& set, const Map& map, ContourStage stage, Faults& faults) {
  const std::size_t useCount = 2 * static_cast<std::size_t>(set.chainCount);
  std::vector<std::int64_t> ringOfUse(useCount, -1);
  std::vector<double> pixels(static_cast<std::size_t>(set.regionCount), 0);
  // Pixel counts per region come straight from the map; they are kept as doubles to compare with
  // the area.
  for (std::int32_t id : map.labels) ++pixels[static_cast<std::size_t>(id)];
  for (int r = 0; r < set.regionCount; ++r) {
    const std::uint32_t ringBegin = set.regionRingOffsets[static_cast<std::size_t>(r)];
    const std::uint32_t ringEnd = set.regionRingOffsets[static_cast<std::size_t>(r) + 1];
    // A region has rings exactly when it has pixels.
    if ((ringBegin == ringEnd) != (pixels[static_cast<std::size_t>(r)] == 0)) {
      faults.add("region ", r, " has ", ringEnd - ringBegin, " rings and ",
                 pixels[static_cast<std::size_t>(r)], " pixels");
    }
    double twiceArea = 0;
    std::int64_t previousFirst = -1;
    for (std::uint32_t k = ringBegin; k < ringEnd; ++k) {
      const std::uint32_t begin = set.ringUseOffsets[k];
      const std::uint32_t end = set.ringUseOffsets[k + 1];
      const std::uint32_t first = set.ringUses[begin];
      // Rings of a region must be in ascending order of their first use; -1 lets the first ring
      // pass.
      if (first <= previousFirst) faults.add("region ", r, " rings are not in ascending order");
      previousFirst = first;
      for (std::uint32_t at = begin; at < end; ++at) {
        const std::uint32_t use = set.ringUses[at];
        if (use >= useCount) {
          faults.add("ring ", k, " holds use ", use, " of no chain");
          return;
        }
        // Each ring starts at its smallest use, so a ring has a single stored rotation.
        if (use < first) faults.add("ring ", k, " does not start at its smallest use");
        if (leftOfUse(set, use) != r)
          faults.add("ring ", k, " of region ", r, " holds use ", use, " with region ",
                     leftOfUse(set, use), " on its left");
        if (ringOfUse[use] >= 0)
          faults.add("use ", use, " lies in rings ", ringOfUse[use], " and ", k);
        ringOfUse[use] = k;
        // A closed chain forms a ring on its own.
        if (set.chainClosed[use >> 1] && end - begin != 1) {
          faults.add("ring ", k, " mixes a closed chain with other uses");
        }
        // The last use wraps to the ring's first, so the ring must close.
        const std::uint32_t next = set.ringUses[at + 1 < end ? at + 1 : begin];
        if (!(useEnd(set, use) == useStart(set, next))) {
          faults.add("ring ", k, ": use ", use, " does not end where use ", next, " starts");
        }
        // Outline: the use's points in its direction without its last one.
        const int chain = static_cast<int>(use >> 1);
        const std::size_t n = pointCount(set, chain);
        for (std::size_t i = 0; i + 1 < n; ++i) {
          // A reversed use walks the points backward; with n = 4 its segments are 3 to 2, 2 to 1
          // and 1 to 0.
          const std::size_t from = (use & 1) ? n - 1 - i : i;
          const std::size_t to = (use & 1) ? n - 2 - i : i + 1;
          const Point a = pointOf(set, chain, from);
          const Point b = pointOf(set, chain, to);
          // The shoelace sum: the cross products add up to twice the signed area.
          twiceArea += a.x * b.y - b.x * a.y;
        }
      }
    }
    // Consecutive outlines of one ring join exactly, so the segments above are the outline's.
    if (stage == ContourStage::traced && twiceArea != -2 * pixels[static_cast<std::size_t>(r)]) {
      faults.add("region ", r, " rings enclose ", -twiceArea / 2, " instead of ",
                 pixels[static_cast<std::size_t>(r)], " pixels");
    }
  }
  // Every use with a real region on its left must lie in a ring; uses with -1 on the left lie in
  // none.
  for (std::size_t use = 0; use < useCount; ++use) {
    if (leftOfUse(set, static_cast<std::uint32_t>(use)) >= 0 && ringOfUse[use] < 0) {
      faults.add("use ", use, " lies in no ring");
    }
  }
}

}  // namespace

// Returns up to maxFaults messages, empty when the set is valid. It stops after a shape failure,
// because the chain and ring checks index arrays whose lengths that step confirms.
std::vector<std::string> validateContours(const ContourSetView& set,
                                          std::span<const std::int32_t> labels, int width,
                                          int height, ContourStage stage, int maxFaults) {
  Faults faults(maxFaults);
  // The product is taken in 64 bits so a large width * height cannot overflow int.
  if (static_cast<std::int64_t>(labels.size()) != std::int64_t{width} * height) {
    faults.add("the map does not match the grid size");
    return faults.take();
  }
  if (!checkShape(set, width, height, labels, faults)) return faults.take();
  const Map map{labels, width, height};
  checkChains(set, map, stage, faults);
  checkRings(set, map, stage, faults);
  return faults.take();
}

// Builds a SegmentHash holding only points, pointStart and segmentChain, then tests every pair of
// segments whose x ranges overlap. Each chain of k points adds k - 1 segments, so segment s of
// chain c starts at point s + c. With chains of 3 and 4 points, segment 2 is the first of chain 1
// and starts at point 3.
std::vector<SegmentPair> bruteForceConflicts(std::span<const std::vector<double>> polylines,
                                             std::span<const std::uint8_t> closed,
                                             const CropWindow* window) {
  // Only the fields the pair rule reads; no cells.
  SegmentHash hash;
  hash.pointStart.push_back(0);
  for (std::size_t c = 0; c < polylines.size(); ++c) {
    hash.points.insert(hash.points.end(), polylines[c].begin(), polylines[c].end());
    hash.pointStart.push_back(static_cast<std::int32_t>(hash.points.size() / 2));
    for (std::size_t j = 1; j < polylines[c].size() / 2; ++j) {
      hash.segmentChain.push_back(static_cast<std::int32_t>(c));
    }
  }
  struct Box {
    double x0, x1;
    int segment;
  };
  const double e = geometryEpsilon;
  std::vector<Box> boxes;
  for (int s = 0; s < static_cast<int>(hash.segmentChain.size()); ++s) {
    const double* p = hash.points.data() + 2 * static_cast<std::size_t>(s + hash.segmentChain[s]);
    const double x0 = std::min(p[0], p[2]), x1 = std::max(p[0], p[2]);
    const double y0 = std::min(p[1], p[3]), y1 = std::max(p[1], p[3]);
    // With a window, segments whose box misses it by more than the epsilon are left out.
    if (window && (x1 + e < window->x0 || x0 - e > window->x1 || y1 + e < window->y0 ||
                   y0 - e > window->y1)) {
      continue;
    }
    boxes.push_back(Box{x0, x1, s});
  }
  // Sorting by left edge lets the inner loop stop at the first box starting beyond the current
  // one's right edge; ties go by index so the order is fixed.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.segment < b.segment;
  });
  std::vector<SegmentPair> pairs;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Only x overlap, within the epsilon, is screened here; y is not.
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 <= boxes[i].x1 + e; ++j) {
      if (segmentsConflict(hash, closed, boxes[i].segment, boxes[j].segment)) {
        // Each pair is stored with the smaller index first and the list is sorted, so the result
        // can be compared as a list.
        pairs.push_back(SegmentPair{std::min(boxes[i].segment, boxes[j].segment),
                                    std::max(boxes[i].segment, boxes[j].segment)});
      }
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const SegmentPair& a, const SegmentPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return pairs;
}

std::vector<std::vector<double>> chainPolylines(const ContourSetView& set) {
  // One vector of interleaved x, y values per chain, in chain order.
  std::vector<std::vector<double>> polylines(static_cast<std::size_t>(set.chainCount));
  for (int c = 0; c < set.chainCount; ++c) {
    std::span<const double> p = chainPoints(set, c);
    polylines[static_cast<std::size_t>(c)].assign(p.begin(), p.end());
  }
  return polylines;
}

std::vector<SegmentPair> bruteForceConflicts(const ContourSetView& set, const CropWindow* window) {
  // chainClosed tells segmentsConflict which chains are loops.
  return bruteForceConflicts(chainPolylines(set), set.chainClosed, window);
}

}  // namespace mosavel::testing
