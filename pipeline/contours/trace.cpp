// Boundary tracing on the corner lattice: corner edge masks, chains cut at nodes (corners with
// three or four boundary edges), node uses, and per-region rings assembled by a turn rule.
#include "contours/trace.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <new>

#include "core/errors.hpp"
#include "core/run_scan.hpp"

namespace mosavel {

namespace {

constexpr std::array<std::uint8_t, 16> bitCount4 = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
constexpr std::array<std::int8_t, 16> singleBitDirection = {-1, 0,  1,  -1, 2,  -1, -1, -1,
                                                            3,  -1, -1, -1, -1, -1, -1, -1};
constexpr std::array<int, 4> leftDx = {-1, 0, 0, -1};
constexpr std::array<int, 4> leftDy = {-1, -1, 0, 0};
constexpr std::array<int, 4> rightDx = {0, 0, -1, -1};
constexpr std::array<int, 4> rightDy = {-1, 0, 0, -1};
constexpr std::array<int, 4> stepDx = {0, 1, 0, -1};
constexpr std::array<int, 4> stepDy = {-1, 0, 1, 0};

constexpr std::uint8_t eastWalked = 1;
constexpr std::uint8_t southWalked = 2;

// Where the walked flag of the edge leaving corner k in direction d lives: every edge is kept
// at its west or north end, as that corner's east or south flag.
struct WalkedFlag {
  std::size_t corner;
  std::uint8_t bit;
};

inline WalkedFlag walkedFlag(int k, int d, int stride) {
  switch (d) {
    case 0:
      return {static_cast<std::size_t>(k - stride), southWalked};
    case 1:
      return {static_cast<std::size_t>(k), eastWalked};
    case 2:
      return {static_cast<std::size_t>(k), southWalked};
    default:
      return {static_cast<std::size_t>(k - 1), eastWalked};
  }
}

// Calls visit(k) for every corner k with a boundary edge, in raster order. Corners without an
// edge, nearly all of them, are skipped a run at a time.
template <typename Visit>
void forEachEdgeCorner(std::span<const std::uint8_t> masks, Visit&& visit) {
  const std::size_t cornerCount = masks.size();
  for (std::size_t k = 0; k < cornerCount; ++k) {
    if (masks[k] == 0) {
      k = endOfRun(masks.data(), k + 1, cornerCount, std::uint8_t{0}) - 1;
      continue;
    }
    visit(k);
  }
}

void checkGrid(std::span<const std::int32_t> labels, int width, int height) {
  if (width < 1 || height < 1 ||
      static_cast<std::int64_t>(labels.size()) !=
          static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height)) {
    throwRangeError("The region map does not match the grid size.");
  }
}

// A corner's edge mask (see cornerEdgeMask) from the four pixels around it: top left, top
// right, bottom left, bottom right.
inline std::uint8_t cornerMask(std::int32_t tl, std::int32_t tr, std::int32_t bl, std::int32_t br) {
  return static_cast<std::uint8_t>((tl != tr ? 1 : 0) | (tr != br ? 2 : 0) | (bl != br ? 4 : 0) |
                                   (tl != bl ? 8 : 0));
}

struct Lattice {
  std::span<const std::int32_t> labels;
  int width;
  int height;

  std::int32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }

  // The mask of a corner on the grid's edge, whose pixels outside the grid read as -1.
  std::uint8_t edgeCornerMask(int x, int y) const {
    return cornerMask(pixel(x - 1, y - 1), pixel(x, y - 1), pixel(x - 1, y), pixel(x, y));
  }
};

// Interior corners read the four pixels around them directly; a row function
// (see color/color_science.cpp).
[[gnu::noinline]] void interiorCornerRow(const std::int32_t* above, int width, std::uint8_t* row) {
  const std::int32_t* below = above + width;
  for (int x = 1; x < width; ++x) {
    row[x] = cornerMask(above[x - 1], above[x], below[x - 1], below[x]);
  }
}

}  // namespace

std::vector<std::uint8_t> cornerEdgeMask(std::span<const std::int32_t> labels, int width,
                                         int height) {
  checkGrid(labels, width, height);
  const Lattice lattice{labels, width, height};
  const std::size_t stride = static_cast<std::size_t>(width) + 1;
  std::vector<std::uint8_t> masks(stride * (static_cast<std::size_t>(height) + 1));
  for (int y = 0; y <= height; ++y) {
    std::uint8_t* row = masks.data() + static_cast<std::size_t>(y) * stride;
    if (y == 0 || y == height) {
      for (int x = 0; x <= width; ++x) row[x] = lattice.edgeCornerMask(x, y);
      continue;
    }
    row[0] = lattice.edgeCornerMask(0, y);
    interiorCornerRow(labels.data() + static_cast<std::size_t>(y - 1) * width, width, row);
    row[width] = lattice.edgeCornerMask(width, y);
  }
  return masks;
}

namespace {

// The largest id of the map, one run of one id at a time (the map is long runs).
std::int32_t largestRegionId(std::span<const std::int32_t> labels) {
  std::int32_t largest = -1;
  for (std::size_t p = 0; p < labels.size();) {
    const std::int32_t id = labels[p];
    if (id < 0) throwRangeError("Region ids must not be negative.");
    if (id > largest) largest = id;
    p = endOfRun(labels.data(), p + 1, labels.size(), id);
  }
  return largest;
}

// The corner lattice as the walks read it: the map, every corner's edge mask and node number.
struct CornerLattice {
  Lattice pixels;
  std::vector<std::uint8_t> masks;
  // The node number of each corner with three or four edges, -1 elsewhere.
  std::vector<std::int32_t> nodeOf{};
  std::vector<std::int32_t> nodeCorner{};
  int stride = 0;
  // The corner one step away in each direction.
  std::array<int, 4> stepCorner{};
};

CornerLattice cornerLattice(std::span<const std::int32_t> labels, int width, int height) {
  CornerLattice lattice{.pixels = Lattice{labels, width, height},
                        .masks = cornerEdgeMask(labels, width, height),
                        .stride = width + 1};
  lattice.stepCorner = {-lattice.stride, 1, lattice.stride, -1};
  lattice.nodeOf.assign(lattice.masks.size(), -1);
  forEachEdgeCorner(lattice.masks, [&](std::size_t k) {
    if (bitCount4[lattice.masks[k]] >= 3) {
      lattice.nodeOf[k] = static_cast<std::int32_t>(lattice.nodeCorner.size());
      lattice.nodeCorner.push_back(static_cast<std::int32_t>(k));
    }
  });
  return lattice;
}

// Per chain, the corners it starts and ends at and the directions it leaves and arrives in:
// what the node uses and the ring assembly need.
struct ChainEnds {
  std::vector<std::int32_t> startCorner;
  std::vector<std::int32_t> endCorner;
  std::vector<std::uint8_t> firstDirection;
  std::vector<std::uint8_t> arrivalDirection;
};

// Walks one chain from `start` in `direction` to the next node (or, closed, back to `start`),
// appending its sides, its points (the turns only) and its ends, and marking its edges walked.
void walkChain(const CornerLattice& lattice, int start, int direction, bool closed,
               std::vector<std::uint8_t>& walked, ChainEnds& ends, BoundaryGraph& graph) {
  const int stride = lattice.stride;
  int x = start % stride;
  int y = start / stride;
  graph.chainLeft.push_back(lattice.pixels.pixel(x + leftDx[direction], y + leftDy[direction]));
  graph.chainRight.push_back(lattice.pixels.pixel(x + rightDx[direction], y + rightDy[direction]));
  graph.chainClosed.push_back(closed ? 1 : 0);
  graph.points.push_back(x);
  graph.points.push_back(y);
  ends.startCorner.push_back(start);
  ends.firstDirection.push_back(static_cast<std::uint8_t>(direction));
  int k = start;
  int d = direction;
  for (;;) {
    const WalkedFlag flag = walkedFlag(k, d, stride);
    walked[flag.corner] |= flag.bit;
    k += lattice.stepCorner[d];
    x += stepDx[d];
    y += stepDy[d];
    if (closed ? k == start : lattice.nodeOf[static_cast<std::size_t>(k)] >= 0) break;
    int next =
        singleBitDirection[lattice.masks[static_cast<std::size_t>(k)] & ~(1 << ((d + 2) & 3))];
    if (next != d) {
      graph.points.push_back(x);
      graph.points.push_back(y);
    }
    d = next;
  }
  graph.points.push_back(x);
  graph.points.push_back(y);
  ends.endCorner.push_back(k);
  ends.arrivalDirection.push_back(static_cast<std::uint8_t>(d));
  graph.pointOffsets.push_back(static_cast<std::uint32_t>(graph.points.size() / 2));
}

// The lattice walk: the open chains from every node in node order, each node's directions in
// order, then the closed chains (rings without a node), each from its first corner in raster
// order, leaving east.
ChainEnds walkChains(const CornerLattice& lattice, BoundaryGraph& graph) {
  const std::vector<std::uint8_t>& masks = lattice.masks;
  std::vector<std::uint8_t> walked(masks.size(), 0);
  ChainEnds ends;
  graph.pointOffsets.push_back(0);
  for (std::int32_t corner : lattice.nodeCorner) {
    for (int d = 0; d < 4; ++d) {
      if ((masks[static_cast<std::size_t>(corner)] & (1 << d)) == 0) continue;
      const WalkedFlag flag = walkedFlag(corner, d, lattice.stride);
      if ((walked[flag.corner] & flag.bit) == 0)
        walkChain(lattice, corner, d, false, walked, ends, graph);
    }
  }
  forEachEdgeCorner(masks, [&](std::size_t k) {
    if ((masks[k] & 2) && !(walked[k] & eastWalked)) {
      walkChain(lattice, static_cast<int>(k), 1, true, walked, ends, graph);
    }
  });
  graph.chainCount = static_cast<int>(graph.chainClosed.size());
  return ends;
}

// Use 2c of chain c runs it forwards, use 2c + 1 backwards: the use leaving each node in each
// direction.
void recordNodeUses(const CornerLattice& lattice, const ChainEnds& ends, BoundaryGraph& graph) {
  graph.nodeUses.assign(4 * lattice.nodeCorner.size(), -1);
  for (std::size_t c = 0; c < graph.chainClosed.size(); ++c) {
    if (graph.chainClosed[c]) continue;
    std::int32_t startNode = lattice.nodeOf[static_cast<std::size_t>(ends.startCorner[c])];
    std::int32_t endNode = lattice.nodeOf[static_cast<std::size_t>(ends.endCorner[c])];
    if (startNode < 0 || endNode < 0) {
      throwPlainError("Contour tracing: a chain ends at a corner that is not a node.");
    }
    graph.nodeUses[4 * static_cast<std::size_t>(startNode) + ends.firstDirection[c]] =
        static_cast<std::int32_t>(2 * c);
    graph.nodeUses[4 * static_cast<std::size_t>(endNode) + ((ends.arrivalDirection[c] + 2) & 3)] =
        static_cast<std::int32_t>(2 * c + 1);
  }
}

// The turn rule: a ring of `region` arriving at the corner (x, y) in direction o leaves it to
// the right when both pixels ahead are of the region, straight on when only the left one is,
// to the left otherwise.
int ringTurn(const Lattice& pixels, int x, int y, int o, std::int32_t region) {
  if (pixels.pixel(x + leftDx[o], y + leftDy[o]) == region) {
    return pixels.pixel(x + rightDx[o], y + rightDy[o]) == region ? (o + 1) & 3 : o;
  }
  return (o + 3) & 3;
}

// Rings in order of discovery, each as its uses.
struct FoundRings {
  std::vector<std::int32_t> region;
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint32_t> uses;
};

// The ring assembly: from every use not yet in a ring and with a region on its left, the ring
// that the turn rule closes. Every ring starts at its smallest use because uses are taken in
// ascending order.
FoundRings assembleRings(const CornerLattice& lattice, const ChainEnds& ends,
                         const BoundaryGraph& graph) {
  const std::size_t useCount = 2 * graph.chainClosed.size();
  std::vector<std::uint8_t> done(useCount, 0);
  FoundRings rings;
  rings.uses.reserve(useCount);
  for (std::size_t u = 0; u < useCount; ++u) {
    std::size_t c = u >> 1;
    std::int32_t region = (u & 1) ? graph.chainRight[c] : graph.chainLeft[c];
    if (region < 0 || done[u]) continue;
    rings.region.push_back(region);
    std::size_t use = u;
    for (;;) {
      done[use] = 1;
      rings.uses.push_back(static_cast<std::uint32_t>(use));
      std::size_t chain = use >> 1;
      if (graph.chainClosed[chain]) break;
      bool forward = (use & 1) == 0;
      int arrival = forward ? ends.endCorner[chain] : ends.startCorner[chain];
      int o = forward ? ends.arrivalDirection[chain] : (ends.firstDirection[chain] + 2) & 3;
      int turn =
          ringTurn(lattice.pixels, arrival % lattice.stride, arrival / lattice.stride, o, region);
      const std::int32_t node = lattice.nodeOf[static_cast<std::size_t>(arrival)];
      std::int32_t next =
          graph.nodeUses[4 * static_cast<std::size_t>(node) + static_cast<std::size_t>(turn)];
      if (next < 0) {
        throwPlainError("Contour tracing: a ring leaves a node along a non-boundary edge.");
      }
      if (static_cast<std::size_t>(next) == u) break;
      use = static_cast<std::size_t>(next);
    }
    rings.offsets.push_back(static_cast<std::uint32_t>(rings.uses.size()));
  }
  return rings;
}

// The rings grouped by region, in order of discovery within each: a stable counting sort.
void storeRingsByRegion(const FoundRings& rings, BoundaryGraph& graph) {
  const std::size_t regionCount = static_cast<std::size_t>(graph.regionCount);
  const std::size_t ringCount = rings.region.size();
  graph.regionRingOffsets.assign(regionCount + 1, 0);
  for (std::int32_t region : rings.region)
    ++graph.regionRingOffsets[static_cast<std::size_t>(region) + 1];
  for (std::size_t r = 0; r < regionCount; ++r) {
    graph.regionRingOffsets[r + 1] += graph.regionRingOffsets[r];
  }
  std::vector<std::uint32_t> slot(graph.regionRingOffsets.begin(),
                                  graph.regionRingOffsets.end() - 1);
  std::vector<std::uint32_t> order(ringCount);
  for (std::size_t ring = 0; ring < ringCount; ++ring) {
    order[slot[static_cast<std::size_t>(rings.region[ring])]++] = static_cast<std::uint32_t>(ring);
  }
  graph.ringUseOffsets.reserve(ringCount + 1);
  graph.ringUseOffsets.push_back(0);
  graph.ringUses.reserve(rings.uses.size());
  for (std::uint32_t ring : order) {
    graph.ringUses.insert(graph.ringUses.end(), rings.uses.begin() + rings.offsets[ring],
                          rings.uses.begin() + rings.offsets[ring + 1]);
    graph.ringUseOffsets.push_back(static_cast<std::uint32_t>(graph.ringUses.size()));
  }
}

}  // namespace

BoundaryGraph traceBoundaries(std::span<const std::int32_t> labels, int width, int height) {
  checkGrid(labels, width, height);
  const std::int32_t largest = largestRegionId(labels);
  // The largest id leaves no region count in int, and 2^31 rings per array fit no memory.
  if (largest == std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();

  BoundaryGraph graph;
  graph.width = width;
  graph.height = height;
  graph.regionCount = largest + 1;
  graph.labels = labels;
  const CornerLattice lattice = cornerLattice(labels, width, height);
  graph.nodeCount = static_cast<int>(lattice.nodeCorner.size());
  const ChainEnds ends = walkChains(lattice, graph);
  recordNodeUses(lattice, ends, graph);
  storeRingsByRegion(assembleRings(lattice, ends, graph), graph);
  return graph;
}

}  // namespace mosavel
