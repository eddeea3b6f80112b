// Conflict tests between simplified chains over a uniform grid hash of their segments, and the
// cyclic order of the chains leaving each node. Chains may meet only at their own ends.
#include "contours/guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "contours/simplify.hpp"
#include "core/portable_math.hpp"

namespace mosavel {

namespace {

// Relative limit on the sine of the angle between the two directions in foldsBack: the cross
// product may not exceed 1e-9 times the product of the two lengths.
constexpr double foldTolerance = 1e-9;
// Added in checkNodeOrder to an angle difference of zero or less, so that each chain's angle is
// measured in (0, 2π] from the first chain's angle.
constexpr double twoPi = 2 * 3.141592653589793;

// Axis-aligned bounds of one segment. boxesApart compares them with geometryEpsilon of slack.
struct SegmentBox {
  double minX, maxX, minY, maxY;
};

inline SegmentBox segmentBox(double x0, double y0, double x1, double y1) {
  return SegmentBox{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
}

// Boxes apart by more than the tolerance share no point and cannot touch.
inline bool boxesApart(const SegmentBox& a, const SegmentBox& b) {
  const double e = geometryEpsilon;
  // The comparisons are strict, so boxes whose gap equals the tolerance are not apart and go on to
  // the exact tests.
  return a.maxX + e < b.minX || b.maxX + e < a.minX || a.maxY + e < b.minY || b.maxY + e < a.minY;
}

// The number of a chain's first segment, and a segment's first point (see SegmentHash).
inline int firstSegment(const SegmentHash& hash, std::size_t chain) {
  // A chain of n points has n - 1 segments, so the segments before chain c number pointStart[c] -
  // c. Example: chains of 3 and 4 points give pointStart 0, 3, 7; chain 1's first segment is 3 - 1
  // = 2, and chain 2's bound is 7 - 2 = 5.
  return hash.pointStart[chain] - static_cast<int>(chain);
}

inline const double* segmentPoints(const SegmentHash& hash, int segment, int chain) {
  // Adding the chain number back undoes the offset of one per chain. In the example above, segment
  // 2 of chain 1 starts at point 3, which is chain 1's first point, and the next two doubles are
  // its second point.
  return hash.points.data() + 2 * static_cast<std::size_t>(segment + chain);
}

// A segment's place in its chain, its ends and its box.
struct SegmentEnds {
  int chain;
  int position;
  int last;
  double x0, y0, x1, y1;
  SegmentBox box;
};

// Reads one segment's chain, its place counted from the chain's first segment, and the place of
// the chain's last segment. conflict uses these to spot neighbours and chain ends.
SegmentEnds segmentEnds(const SegmentHash& hash, int segment) {
  const int chain = hash.segmentChain[static_cast<std::size_t>(segment)];
  const int first = firstSegment(hash, static_cast<std::size_t>(chain));
  // The next chain's first segment bounds this chain, so last is the chain's segment count minus
  // 1.
  const int end = firstSegment(hash, static_cast<std::size_t>(chain) + 1);
  const double* p = segmentPoints(hash, segment, chain);
  return SegmentEnds{.chain = chain,
                     .position = segment - first,
                     .last = end - first - 1,
                     .x0 = p[0],
                     .y0 = p[1],
                     .x1 = p[2],
                     .y1 = p[3],
                     .box = segmentBox(p[0], p[1], p[2], p[3])};
}

// Whether two segments whose boxes are not apart cross, touch or overlap within
// geometryEpsilon.
bool segmentsMeet(double a0x, double a0y, double a1x, double a1y, double b0x, double b0y,
                  double b1x, double b1y) {
  const double e = geometryEpsilon;
  const double adx = a1x - a0x, ady = a1y - a0y;
  const double bdx = b1x - b0x, bdy = b1y - b0y;
  const double aLength2 = adx * adx + ady * ady;
  const double bLength2 = bdx * bdx + bdy * bdy;
  // Zero-length segments have no line to measure sides against, so they skip the crossing test and
  // rely only on the distance tests below.
  if (aLength2 > 0 && bLength2 > 0) {
    const double aLength = std::sqrt(aLength2);
    const double bLength = std::sqrt(bLength2);
    // sb0 and sb1 are the signed distances of b's ends from a's line (cross product divided by a's
    // length); sa0 and sa1 are those of a's ends from b's line.
    const double sb0 = (adx * (b0y - a0y) - ady * (b0x - a0x)) / aLength;
    const double sb1 = (adx * (b1y - a0y) - ady * (b1x - a0x)) / aLength;
    const double sa0 = (bdx * (a0y - b0y) - bdy * (a0x - b0x)) / bLength;
    const double sa1 = (bdx * (a1y - b0y) - bdy * (a1x - b0x)) / bLength;
    // When both are true, each segment's ends lie strictly on opposite sides of the other's line,
    // beyond the tolerance, so the segments cross at an inner point.
    const bool bApart = (sb0 > e && sb1 < -e) || (sb0 < -e && sb1 > e);
    const bool aApart = (sa0 > e && sa1 < -e) || (sa0 < -e && sa1 > e);
    if (bApart && aApart) return true;
  }
  // Otherwise the segments meet only if an end of one lies within geometryEpsilon of the other.
  // Squared distances avoid a square root. This also catches collinear overlaps, where an end lies
  // on the other segment at distance 0.
  const double e2 = e * e;
  return pointSegmentDistance2(b0x, b0y, a0x, a0y, a1x, a1y) <= e2 ||
         pointSegmentDistance2(b1x, b1y, a0x, a0y, a1x, a1y) <= e2 ||
         pointSegmentDistance2(a0x, a0y, b0x, b0y, b1x, b1y) <= e2 ||
         pointSegmentDistance2(a1x, a1y, b0x, b0y, b1x, b1y) <= e2;
}

// Neighbours in one chain conflict only when they fold back onto each other. Segments sharing
// exactly one end point may meet only where both chains end, and then only without folding. Every
// other meeting conflicts, including two shared points.
bool conflict(const SegmentEnds& a, const SegmentEnds& b, std::span<const std::uint8_t> closed) {
  if (a.chain == b.chain) {
    const bool ring = closed[static_cast<std::size_t>(a.chain)] != 0;
    // Here b follows a, across the seam of a closed chain when a is its last segment and b its
    // first. The shared point is a's end, and the test asks whether b turns back along a.
    // Neighbours return here without the coincidence checks, since they always share that point.
    if (b.position == a.position + 1 || (ring && a.position == a.last && b.position == 0)) {
      return foldsBack(a.x1, a.y1, a.x0, a.y0, b.x1, b.y1);
    }
    // The mirror case, where a follows b: the shared point is a's start and b's end.
    if (a.position == b.position + 1 || (ring && b.position == b.last && a.position == 0)) {
      return foldsBack(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0);
    }
  }
  // Boxes apart share no point, so the search may skip such pairs before calling this.
  const bool a0b0 = a.x0 == b.x0 && a.y0 == b.y0;
  const bool a0b1 = a.x0 == b.x1 && a.y0 == b.y1;
  const bool a1b0 = a.x1 == b.x0 && a.y1 == b.y0;
  const bool a1b1 = a.x1 == b.x1 && a.y1 == b.y1;
  // Counts the exact end-point matches over all four pairings of ends.
  const int coincidences = int(a0b0) + int(a0b1) + int(a1b0) + int(a1b1);
  if (coincidences == 0) {
    return !boxesApart(a.box, b.box) &&
           segmentsMeet(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0, b.x1, b.y1);
  }
  // Two matches mean the segments are the same in either direction, or one has zero length with
  // its point on the other's end. Either way this is a conflict.
  if (coincidences >= 2) return true;
  // atA0 says the shared point is a's start rather than its end; atB0 says the same for b.
  const bool atA0 = a0b0 || a0b1;
  const bool atB0 = a0b0 || a1b0;
  // The shared point is an end of chain a only when a is open and the point is its first point
  // (segment 0 starting there) or its last point (last segment ending there). A closed chain has
  // no ends.
  const bool endOfA =
      !closed[static_cast<std::size_t>(a.chain)] && (atA0 ? a.position == 0 : a.position == a.last);
  const bool endOfB =
      !closed[static_cast<std::size_t>(b.chain)] && (atB0 ? b.position == 0 : b.position == b.last);
  // A shared point inside either chain, or on a closed chain, is a meeting the guard does not
  // allow.
  if (!(endOfA && endOfB)) return true;
  // Both chains end here, but they may still overlap if they leave the shared point in the same
  // direction. The test compares the directions from that point to a's and b's other ends.
  const double px = atA0 ? a.x0 : a.x1, py = atA0 ? a.y0 : a.y1;
  return foldsBack(px, py, atA0 ? a.x1 : a.x0, atA0 ? a.y1 : a.y0, atB0 ? b.x1 : b.x0,
                   atB0 ? b.y1 : b.y0);
}

}  // namespace

// Splits the segment into pieces no longer than a cell and lists the cells under each piece's box.
// A long diagonal thus lists the cells along its path rather than every cell of its whole box.
void rasterizeSegment(int columns, int rows, double cell, double x0, double y0, double x1,
                      double y1, std::vector<std::int32_t>& cells,
                      std::span<std::int32_t> cellStamps, std::int32_t stamp) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Example: a segment 20 long with cells of 8 gives ceil(2.5) = 3 pieces of about 6.67 each; a
  // zero-length segment still gets one piece.
  const int pieces = static_cast<int>(std::max(1.0, std::ceil(length / cell)));
  const double lastColumn = columns - 1;
  const double lastRow = rows - 1;
  for (int i = 0; i < pieces; ++i) {
    // Multiplied before divided: the order fixes the last bit of every piece end.
    const double ax = x0 + (dx * i) / pieces;
    const double ay = y0 + (dy * i) / pieces;
    const double bx = x0 + (dx * (i + 1)) / pieces;
    const double by = y0 + (dy * (i + 1)) / pieces;
    // Widening by geometryEpsilon before dividing puts a point lying on a cell border into both
    // cells. The clamp keeps the cell indices inside the grid.
    const double c0 = std::max(0.0, std::floor((std::min(ax, bx) - geometryEpsilon) / cell));
    const double c1 = std::min(lastColumn, std::floor((std::max(ax, bx) + geometryEpsilon) / cell));
    const double r0 = std::max(0.0, std::floor((std::min(ay, by) - geometryEpsilon) / cell));
    const double r1 = std::min(lastRow, std::floor((std::max(ay, by) + geometryEpsilon) / cell));
    // A piece lying wholly outside the grid lists no cell.
    if (c0 > c1 || r0 > r1) continue;
    for (int row = static_cast<int>(r0); row <= static_cast<int>(r1); ++row) {
      for (int column = static_cast<int>(c0); column <= static_cast<int>(c1); ++column) {
        const std::size_t q = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                              static_cast<std::size_t>(column);
        // The stamp drops cells shared by neighbouring pieces. buildSegmentHash passes the segment
        // number as the stamp, so the stamps need no reset between segments.
        if (cellStamps[q] == stamp) continue;
        cellStamps[q] = stamp;
        cells.push_back(static_cast<std::int32_t>(q));
      }
    }
  }
}

SegmentHash buildSegmentHash(std::span<const std::vector<double>> polylines, int width, int height,
                             double cell) {
  SegmentHash hash;
  hash.cell = cell;
  // The extra column and row hold coordinates equal to width or height. Width 100 with cell 8
  // gives floor(12.5) + 1 = 13 columns, and x = 100 falls in column 12.
  hash.columns = static_cast<int>(std::floor(width / cell)) + 1;
  hash.rows = static_cast<int>(std::floor(height / cell)) + 1;
  const std::size_t chainCount = polylines.size();
  hash.pointStart.resize(chainCount + 1);
  std::size_t pointTotal = 0;
  // pointStart is a prefix sum of point counts, with points stored as x, y pairs. Its closing
  // entry lets the next chain's start bound each chain.
  for (std::size_t c = 0; c < chainCount; ++c) {
    hash.pointStart[c] = static_cast<std::int32_t>(pointTotal);
    pointTotal += polylines[c].size() / 2;
  }
  hash.pointStart[chainCount] = static_cast<std::int32_t>(pointTotal);
  hash.points.reserve(2 * pointTotal);
  for (const std::vector<double>& polyline : polylines) {
    hash.points.insert(hash.points.end(), polyline.begin(), polyline.end());
  }
  hash.segmentChain.reserve(pointTotal);
  // Segments are numbered chain by chain, in the order firstSegment assumes; a chain of one point
  // adds none.
  for (std::size_t c = 0; c < chainCount; ++c) {
    const std::size_t count = polylines[c].size() / 2;
    if (count > 1)
      hash.segmentChain.insert(hash.segmentChain.end(), count - 1, static_cast<std::int32_t>(c));
  }

  const std::size_t cellCount =
      static_cast<std::size_t>(hash.columns) * static_cast<std::size_t>(hash.rows);
  const int segmentCount = static_cast<int>(hash.segmentChain.size());
  // Stamps start at -1, so no segment number (0 and above) matches an untouched cell.
  std::vector<std::int32_t> stamps(cellCount, -1);
  hash.cellStart.assign(cellCount + 1, 0);
  hash.segmentCellStart.resize(static_cast<std::size_t>(segmentCount) + 1);
  hash.segmentCells.clear();
  hash.segmentCells.reserve(2 * static_cast<std::size_t>(segmentCount));
  // Counting pass; each segment's cells are kept, so the placing pass need not rasterise again.
  for (int segment = 0; segment < segmentCount; ++segment) {
    hash.segmentCellStart[static_cast<std::size_t>(segment)] =
        static_cast<std::int32_t>(hash.segmentCells.size());
    const double* p =
        segmentPoints(hash, segment, hash.segmentChain[static_cast<std::size_t>(segment)]);
    rasterizeSegment(hash.columns, hash.rows, cell, p[0], p[1], p[2], p[3], hash.segmentCells,
                     stamps, segment);
  }
  hash.segmentCellStart[static_cast<std::size_t>(segmentCount)] =
      static_cast<std::int32_t>(hash.segmentCells.size());
  // Builds the cell lists in offset form: count each cell's segments one slot ahead, prefix-sum
  // the counts into start offsets, then place segments through a running cursor per cell.
  for (std::int32_t q : hash.segmentCells) ++hash.cellStart[static_cast<std::size_t>(q) + 1];
  for (std::size_t q = 0; q < cellCount; ++q) hash.cellStart[q + 1] += hash.cellStart[q];
  hash.cellSegments.resize(static_cast<std::size_t>(hash.cellStart[cellCount]));
  // next holds each cell's write cursor, which starts at the start of that cell's list.
  std::vector<std::int32_t> next(hash.cellStart.begin(), hash.cellStart.end() - 1);
  for (int segment = 0; segment < segmentCount; ++segment) {
    for (std::int32_t at = hash.segmentCellStart[static_cast<std::size_t>(segment)];
         at < hash.segmentCellStart[static_cast<std::size_t>(segment) + 1]; ++at) {
      const std::int32_t q = hash.segmentCells[static_cast<std::size_t>(at)];
      // Segments are placed in increasing number, so each cell's list is sorted ascending.
      hash.cellSegments[static_cast<std::size_t>(next[static_cast<std::size_t>(q)]++)] = segment;
    }
  }
  return hash;
}

bool foldsBack(double px, double py, double qx, double qy, double rx, double ry) {
  const double ux = qx - px, uy = qy - py;
  const double vx = rx - px, vy = ry - py;
  // A dot product of zero or less means the directions are at a right angle or wider, or one has
  // zero length, so there is no fold.
  if (ux * vx + uy * vy <= 0) return false;
  // Here the two directions must be parallel and the same way, with the sine of the angle between
  // them at most foldTolerance. Example: u = (1, 0) and v = (2, 0) give dot 2 and cross 0, a fold;
  // v = (-2, 0) gives dot -2, no fold.
  return std::fabs(ux * vy - uy * vx) <=
         foldTolerance * std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
}

bool segmentsIntersect(double a0x, double a0y, double a1x, double a1y, double b0x, double b0y,
                       double b1x, double b1y) {
  // The box test runs first, so the side and distance tests run only for segments that are close.
  return !boxesApart(segmentBox(a0x, a0y, a1x, a1y), segmentBox(b0x, b0y, b1x, b1y)) &&
         segmentsMeet(a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y);
}

bool segmentsConflict(const SegmentHash& hash, std::span<const std::uint8_t> closed, int a, int b) {
  // Builds both segment records on each call, whereas findCrossings builds them once for all
  // segments.
  return conflict(segmentEnds(hash, a), segmentEnds(hash, b), closed);
}

namespace {

// The pairs of one chain's segments with the segments listed in their cells; called once a
// chain, as a row function once a row (see color/color_science.cpp).
[[gnu::noinline]] int chainCrossings(const SegmentHash& hash, std::span<const std::uint8_t> closed,
                                     std::span<const std::uint8_t> active,
                                     std::span<std::uint8_t> marks,
                                     std::span<const SegmentEnds> ends,
                                     std::span<std::int32_t> segmentStamps, std::size_t c) {
  // An empty active span treats every chain as active.
  const bool everyChain = active.empty();
  const int first = firstSegment(hash, c);
  const int end = firstSegment(hash, c + 1);
  int count = 0;
  for (int v = first; v < end; ++v) {
    const SegmentEnds& a = ends[static_cast<std::size_t>(v)];
    for (std::int32_t listed = hash.segmentCellStart[static_cast<std::size_t>(v)];
         listed < hash.segmentCellStart[static_cast<std::size_t>(v) + 1]; ++listed) {
      const std::int32_t q = hash.segmentCells[static_cast<std::size_t>(listed)];
      const std::int32_t listEnd = hash.cellStart[static_cast<std::size_t>(q) + 1];
      for (std::int32_t at = hash.cellStart[static_cast<std::size_t>(q)]; at < listEnd; ++at) {
        const std::int32_t w = hash.cellSegments[static_cast<std::size_t>(at)];
        // A pair with an active chain of lower number is tested from that chain's side.
        if (w == v ||
            (w < v &&
             (everyChain ||
              active[static_cast<std::size_t>(hash.segmentChain[static_cast<std::size_t>(w)])]))) {
          continue;
        }
        const SegmentEnds& b = ends[static_cast<std::size_t>(w)];
        // Pairs of two chains whose boxes lie apart never conflict, so they need neither a
        // stamp nor a test.
        if (b.chain != a.chain && boxesApart(a.box, b.box)) continue;
        // The stamp records the last v that tested w, so a pair met in several shared cells is
        // tested once. Segment numbers are unique, so stamps need no reset between segments or
        // chains.
        if (segmentStamps[static_cast<std::size_t>(w)] == v) continue;
        segmentStamps[static_cast<std::size_t>(w)] = v;
        // Each conflicting pair counts once and marks both chains, even a chain that is not
        // active.
        if (conflict(a, b, closed)) {
          ++count;
          marks[c] = 1;
          marks[static_cast<std::size_t>(b.chain)] = 1;
        }
      }
    }
  }
  return count;
}

}  // namespace

int findCrossings(const SegmentHash& hash, std::span<const std::uint8_t> closed,
                  std::span<const std::uint8_t> active, std::span<std::uint8_t> marks) {
  const bool everyChain = active.empty();
  // pointStart holds one entry more than there are chains.
  const std::size_t chainCount = hash.pointStart.size() - 1;
  const std::size_t segmentCount = hash.segmentChain.size();
  // Every segment's ends and place in its chain in one record, read once per pair.
  std::vector<SegmentEnds> ends;
  ends.reserve(segmentCount);
  for (std::size_t s = 0; s < segmentCount; ++s)
    ends.push_back(segmentEnds(hash, static_cast<int>(s)));
  std::vector<std::int32_t> segmentStamps;
  // -1 matches no segment number, so the first meeting of each pair is always tested.
  segmentStamps.assign(segmentCount, -1);
  int count = 0;
  for (std::size_t c = 0; c < chainCount; ++c) {
    // Inactive chains are not walked, so their segments are tested only against segments of active
    // chains. marks is only set here, never cleared.
    if (!everyChain && !active[c]) continue;
    count += chainCrossings(hash, closed, active, marks, ends, segmentStamps, c);
  }
  return count;
}

// Needs at least two points. At the start the direction runs from point 0 to point 1; at the end
// it runs from the last point to the one before it. Both angles therefore point away from the node
// into the chain.
double endAngle(std::span<const double> polyline, bool atEnd) {
  const std::size_t n = polyline.size() / 2;
  if (!atEnd) return pmath::atan2(polyline[3] - polyline[1], polyline[2] - polyline[0]);
  return pmath::atan2(polyline[2 * (n - 2) + 1] - polyline[2 * (n - 1) + 1],
                      polyline[2 * (n - 2)] - polyline[2 * (n - 1)]);
}

// For each node, measures its chains' angles from the first chain's angle and requires them to
// rise strictly in the order of the node's four slots.
int checkNodeOrder(const BoundaryGraph& graph, std::span<const std::vector<double>> polylines,
                   std::span<const std::uint8_t> levels, int rawLevel,
                   std::span<std::uint8_t> marks) {
  int count = 0;
  for (int node = 0; node < graph.nodeCount; ++node) {
    // A node has at most four uses, one per slot.
    int chains[4];
    bool backward[4];
    int gathered = 0;
    bool anySimplified = false;
    for (int d = 0; d < 4; ++d) {
      const std::int32_t use =
          graph.nodeUses[4 * static_cast<std::size_t>(node) + static_cast<std::size_t>(d)];
      // A negative use marks an empty slot.
      if (use < 0) continue;
      // Bit 0 of a use selects the chain's last point as the one at the node; the remaining bits
      // give the chain.
      chains[gathered] = use >> 1;
      backward[gathered] = (use & 1) != 0;
      if (levels[static_cast<std::size_t>(use >> 1)] < rawLevel) anySimplified = true;
      ++gathered;
    }
    // A node whose chains are all raw keeps its lattice order; its angles are not needed.
    if (!anySimplified) continue;
    // Example: angles -π/2, 0 and π/2 give t = π/2 and π, which rise and stay below 2π, so the
    // node is in order. If the third chain had swung to -π/4, it would give t = π/4 and fail.
    const double a0 = endAngle(polylines[static_cast<std::size_t>(chains[0])], backward[0]);
    double previous = 0;
    bool inOrder = true;
    for (int i = 1; i < gathered && inOrder; ++i) {
      double t = endAngle(polylines[static_cast<std::size_t>(chains[i])], backward[i]) - a0;
      // t now lies in (0, 2π]. Two chains leaving in the same direction give t = 2π and fail the
      // upper bound below.
      if (t <= 0) t += twoPi;
      // Each angle must exceed the previous one by more than angleEpsilon and stay short of a full
      // turn, so ties and wrap-arounds count as out of order.
      inOrder = t > previous + angleEpsilon && t < twoPi - angleEpsilon;
      previous = t;
    }
    if (inOrder) continue;
    ++count;
    for (int i = 0; i < gathered; ++i) {
      // Only chains below the raw level are marked, since raw chains are already at the finest
      // level. The node is counted once however many chains it marks.
      if (levels[static_cast<std::size_t>(chains[i])] < rawLevel) {
        marks[static_cast<std::size_t>(chains[i])] = 1;
      }
    }
  }
  return count;
}

}  // namespace mosavel
