// The region adjacency graph that every merge of zone building acts on, and the merging of
// regions below the minimum area: merges move counts between regions instead of pixels.
#include "zones/region_graph.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/errors.hpp"
#include "core/run_scan.hpp"

namespace mosavel {

namespace {

// Counts add up whatever the order, so the unit edges are gathered into runs of one pair:
// along a horizontal border each pixel repeats the pair of the one before it.
struct EdgeRuns {
  // The pending run: the ordered pair (a, b) and how many consecutive unit edges it has had so
  // far; -1 and 0 mean no run is open yet.
  std::int32_t a = -1;
  std::int32_t b = -1;
  std::int32_t count = 0;

  // A new pair first flushes the open run into the graph, so each run reaches addBorder once. (a,
  // b) and (b, a) open separate runs, which is harmless because addBorder treats both orders
  // alike.
  void add(RegionGraph& graph, std::int32_t first, std::int32_t second) {
    if (first == a && second == b) {
      ++count;
      return;
    }
    if (count > 0) graph.addBorder(a, b, count);
    a = first;
    b = second;
    count = 1;
  }
};

// The areas and borders one row adds: its runs, and its edges with the row below (null on
// the last row). A row function (see color/color_science.cpp).
[[gnu::noinline]] void scanRow(RegionGraph& graph, const std::int32_t* row,
                               const std::int32_t* below, std::size_t w, EdgeRuns& pending) {
  // Each run of one label adds its length to that label's area. When another label follows in the
  // row, one vertical unit edge lies between the run's last pixel and that label's first pixel.
  for (std::size_t x = 0; x < w;) {
    const std::int32_t s = row[x];
    const std::size_t end = endOfRun(row, x + 1, w, s);
    assert(s >= 0 && s < graph.capacity);
    graph.area[static_cast<std::size_t>(s)] += static_cast<std::int32_t>(end - x);
    if (end < w) pending.add(graph, s, row[end]);
    x = end;
  }
  // The last row has no row below, so it adds only areas and edges within the row.
  if (below == nullptr) return;
  // endOfEqual skips columns where this row and the row below hold the same label. Each column it
  // stops at is one horizontal unit edge between the two labels.
  for (std::size_t i = endOfEqual(row, below, 0, w); i < w; i = endOfEqual(row, below, i + 1, w)) {
    pending.add(graph, row[i], below[i]);
  }
}

}  // namespace

RegionGraph::RegionGraph(const RegionLabels& regions, std::span<const std::int32_t> regionColors,
                         std::span<const double> palette)
    : capacity(regions.count),
      area(static_cast<std::size_t>(regions.count), 0),
      color(regionColors.begin(), regionColors.end()),
      perimeter(static_cast<std::size_t>(regions.count), 0),
      neighbors(static_cast<std::size_t>(regions.count)),
      alive(static_cast<std::size_t>(regions.count), 1),
      version(static_cast<std::size_t>(regions.count), 0),
      parent(static_cast<std::size_t>(regions.count)),
      paletteSize(static_cast<std::int32_t>(palette.size() / 3)),
      seenStamp_(static_cast<std::size_t>(regions.count), 0) {
  assert(regionColors.size() == static_cast<std::size_t>(regions.count));
  // Every region starts as its own union-find root.
  std::iota(parent.begin(), parent.end(), 0);

  // The palette holds three doubles per entry. deltaE is the full square table, with zero diagonal
  // and symmetric entries. For example, 16 colours give 256 entries, and entry (2, 5) equals entry
  // (5, 2).
  const std::size_t colors = static_cast<std::size_t>(paletteSize);
  deltaE.resize(colors * colors);
  for (std::size_t i = 0; i < colors; ++i) {
    for (std::size_t j = 0; j < colors; ++j) {
      const double dl = palette[3 * i] - palette[3 * j];
      const double da = palette[3 * i + 1] - palette[3 * j + 1];
      const double db = palette[3 * i + 2] - palette[3 * j + 2];
      deltaE[i * colors + j] = std::sqrt(dl * dl + da * da + db * db);
    }
  }

  const std::size_t w = static_cast<std::size_t>(regions.width);
  const std::size_t h = static_cast<std::size_t>(regions.height);
  assert(regions.labels.size() == w * h);
  // An empty image leaves every area, perimeter and neighbour table at zero.
  if (w == 0 || h == 0) return;
  const std::int32_t* labels = regions.labels.data();

  // Frame edges: a pixel of a one-pixel-wide image counts both side edges.
  for (std::size_t y = 0; y < h; ++y) {
    ++perimeter[static_cast<std::size_t>(labels[y * w])];
    ++perimeter[static_cast<std::size_t>(labels[y * w + w - 1])];
  }
  // The top and bottom rows each add one frame edge per pixel. When h is 1, both refer to the same
  // row, so each pixel gets two.
  for (std::size_t x = 0; x < w; ++x) {
    ++perimeter[static_cast<std::size_t>(labels[x])];
    ++perimeter[static_cast<std::size_t>(labels[(h - 1) * w + x])];
  }

  // The pending run carries over from one row to the next. It is flushed once after the last row,
  // otherwise the final run's edges would be lost.
  EdgeRuns pending;
  for (std::size_t y = 0; y < h; ++y) {
    const std::int32_t* row = labels + y * w;
    scanRow(*this, row, y + 1 < h ? row + w : nullptr, w, pending);
  }
  if (pending.count > 0) addBorder(pending.a, pending.b, pending.count);
}

// Both sides get the same n in their tables and perimeters. This keeps the neighbour counts
// symmetric and makes the perimeter equal to the shared edges plus the frame edges.
void RegionGraph::addBorder(std::int32_t a, std::int32_t b, std::int32_t n) {
  assert(a >= 0 && a < capacity && b >= 0 && b < capacity && a != b);
  neighbors[static_cast<std::size_t>(a)].add(b, n);
  neighbors[static_cast<std::size_t>(b)].add(a, n);
  perimeter[static_cast<std::size_t>(a)] += n;
  perimeter[static_cast<std::size_t>(b)] += n;
}

// The first pass walks up to the root. The second pass repoints every id on the path straight at
// the root. For example, with chain 5→3→1, find(5) sets both parent[5] and parent[3] to 1.
std::int32_t RegionGraph::find(std::int32_t i) {
  assert(i >= 0 && i < capacity);
  std::int32_t root = i;
  while (parent[static_cast<std::size_t>(root)] != root)
    root = parent[static_cast<std::size_t>(root)];
  while (parent[static_cast<std::size_t>(i)] != root) {
    const std::int32_t next = parent[static_cast<std::size_t>(i)];
    parent[static_cast<std::size_t>(i)] = root;
    i = next;
  }
  return root;
}

double RegionGraph::colorDistance(std::int32_t a, std::int32_t b) const {
  const std::int32_t ca = color[static_cast<std::size_t>(a)];
  const std::int32_t cb = color[static_cast<std::size_t>(b)];
  assert(ca >= 0 && ca < paletteSize && cb >= 0 && cb < paletteSize);
  return deltaE[static_cast<std::size_t>(ca) * static_cast<std::size_t>(paletteSize) +
                static_cast<std::size_t>(cb)];
}

// A lower score is better: it favours a close colour and a long shared border. For example, a
// distance of 10 with scale 20 gives 0.5, and beta 1 with 4 shared edges out of 16 subtracts 0.25,
// for a score of 0.25. outline includes every shared count, so it is nonzero whenever a neighbour
// is visited. A region with no neighbours gets -1.
std::int32_t RegionGraph::bestTarget(std::int32_t r, double beta, double deltaEScale) const {
  assert(r >= 0 && r < capacity);
  std::int32_t best = -1;
  double bestScore = std::numeric_limits<double>::infinity();
  const double outline = perimeter[static_cast<std::size_t>(r)];
  // The id breaks ties, so the table's order never decides.
  neighbors[static_cast<std::size_t>(r)].forEach([&](std::int32_t k, std::int32_t shared) {
    const double score = (colorDistance(r, k) / deltaEScale) - ((beta * shared) / outline);
    if (score < bestScore || (score == bestScore && k < best)) {
      best = k;
      bestScore = score;
    }
  });
  return best;
}

std::vector<std::int32_t> RegionGraph::merge(std::int32_t r, std::int32_t t) {
  auto isAlive = [&](std::int32_t id) {
    return id >= 0 && id < capacity && alive[static_cast<std::size_t>(id)] == 1;
  };
  if (r == t || !isAlive(r) || !isAlive(t)) {
    throwRangeError("merge() needs two distinct alive regions.");
  }
  // After 2^32 merges the stamp wraps to 0. Clearing all stamps stops a stamp from an earlier
  // merge from matching the new one.
  if (++mergeStamp_ == 0) {
    std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
    mergeStamp_ = 1;
  }
  const std::uint32_t stamp = mergeStamp_;
  const std::int32_t c = color[static_cast<std::size_t>(t)];
  std::vector<std::int32_t> absorbed;
  // Marking r as seen keeps it from being queued again through a neighbour.
  seenStamp_[static_cast<std::size_t>(r)] = stamp;
  layer_.assign(1, r);
  while (!layer_.empty()) {
    nextLayer_.clear();
    for (const std::int32_t o : layer_) {
      // o's neighbours are read before absorb(o, t) empties its table. This is how the search
      // finds regions beyond o.
      neighbors[static_cast<std::size_t>(o)].forEach([&](std::int32_t k, std::int32_t) {
        const std::size_t ks = static_cast<std::size_t>(k);
        // The colour tested is t's colour, not r's, so r itself may be of any colour. t is never
        // queued even though it matches.
        if (k != t && color[ks] == c && seenStamp_[ks] != stamp) {
          seenStamp_[ks] = stamp;
          nextLayer_.push_back(k);
        }
      });
      // Once absorb has run, the regions that bordered o border t instead. No later step reads o's
      // table again.
      absorb(o, t);
      absorbed.push_back(o);
    }
    // Ids are distinct, so the order of each layer is fully given.
    std::sort(nextLayer_.begin(), nextLayer_.end());
    // The buffers are swapped rather than copied, so their storage is reused from layer to layer.
    layer_.swap(nextLayer_);
  }
  return absorbed;
}

// Each neighbour k of e, other than t, loses its entry for e. Its count with e is then added to
// its count with t, which creates the entry if it is missing. t's table gets the same count,
// keeping the two sides equal.
void RegionGraph::absorb(std::int32_t e, std::int32_t t) {
  assert(e != t && alive[static_cast<std::size_t>(e)] && alive[static_cast<std::size_t>(t)]);
  NeighborTable& absorbed = neighbors[static_cast<std::size_t>(e)];
  NeighborTable& target = neighbors[static_cast<std::size_t>(t)];
  const std::int32_t shared = absorbed.countOf(t);
  absorbed.forEach([&](std::int32_t k, std::int32_t n) {
    if (k == t) return;
    NeighborTable& other = neighbors[static_cast<std::size_t>(k)];
    other.remove(e);
    other.add(t, n);
    target.add(k, n);
  });
  target.remove(e);
  absorbed.clear();
  const std::size_t es = static_cast<std::size_t>(e);
  const std::size_t ts = static_cast<std::size_t>(t);
  area[ts] += area[es];
  // The edges between e and t become interior and leave the outline of both regions. For example,
  // perimeters 10 and 30 with 4 shared edges give 32.
  perimeter[ts] = perimeter[es] + perimeter[ts] - 2 * shared;
  // t is alive and has never been absorbed, so it is a root, and e's subtree now hangs under it.
  parent[es] = t;
  alive[es] = 0;
  // Both versions change, so any heap entry made before this merge for e or t no longer matches.
  ++version[es];
  ++version[ts];
}

// The ids come out in ascending order.
std::vector<std::int32_t> RegionGraph::aliveIds() const {
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < capacity; ++i) {
    if (alive[static_cast<std::size_t>(i)]) ids.push_back(i);
  }
  return ids;
}

std::vector<std::int32_t> RegionGraph::resolve(std::span<const std::int32_t> labels) {
  std::vector<std::int32_t> out;
  resolve(labels, out);
  return out;
}

void RegionGraph::resolve(std::span<const std::int32_t> labels, std::vector<std::int32_t>& out) {
  // find runs once per id, not once per pixel. Each pixel then costs one table lookup, and the
  // calls compress every path along the way.
  std::vector<std::int32_t> holder(static_cast<std::size_t>(capacity));
  for (std::int32_t i = 0; i < capacity; ++i) holder[static_cast<std::size_t>(i)] = find(i);
  // Every entry is written below, so a reused buffer needs no clearing.
  out.resize(labels.size());
  const std::int32_t* in = labels.data();
  const std::int32_t* holders = holder.data();
  std::int32_t* resolved = out.data();
  for (std::size_t p = 0; p < labels.size(); ++p) {
    assert(in[p] >= 0 && in[p] < capacity);
    resolved[p] = holders[static_cast<std::size_t>(in[p])];
  }
}

std::vector<std::uint8_t> RegionGraph::colorMap(std::span<const std::int32_t> regionMap) const {
  std::vector<std::uint8_t> out;
  colorMap(regionMap, out);
  return out;
}

void RegionGraph::colorMap(std::span<const std::int32_t> regionMap,
                           std::vector<std::uint8_t>& out) const {
  out.resize(regionMap.size());
  const std::int32_t* in = regionMap.data();
  const std::int32_t* colors = color.data();
  std::uint8_t* mapped = out.data();
  for (std::size_t p = 0; p < regionMap.size(); ++p) {
    assert(in[p] >= 0 && in[p] < capacity);
    // The colour is read directly from the id without find, so the map must already hold alive
    // ids.
    mapped[p] = static_cast<std::uint8_t>(colors[static_cast<std::size_t>(in[p])]);
  }
}

RegionGraph buildRegionGraph(const RegionLabels& regions, std::span<const std::uint8_t> colorMap,
                             std::span<const double> palette) {
  return RegionGraph(regions, regionValues(regions, colorMap), palette);
}

void mergeSmallRegions(RegionGraph& graph, double minAreaPx, double beta, double deltaEScale) {
  auto small = [&](std::int32_t id) {
    // Areas are integers compared against a double threshold, so a minimum of 10.5 counts areas up
    // to 10 as small.
    return double(graph.area[static_cast<std::size_t>(id)]) < minAreaPx;
  };
  MergeHeap heap;
  for (std::int32_t id = 0; id < graph.capacity; ++id) {
    if (graph.alive[static_cast<std::size_t>(id)] && small(id)) {
      heap.push(graph.area[static_cast<std::size_t>(id)], id,
                graph.version[static_cast<std::size_t>(id)]);
    }
  }
  // Regions only grow, so only a target that is still too small ever enters the heap again;
  // an entry whose region has since been absorbed or has grown is stale.
  while (const std::optional<MergeHeap::Entry> entry = heap.pop()) {
    const std::int32_t id = entry->id;
    const std::size_t is = static_cast<std::size_t>(id);
    // An entry is skipped when its region has died, when its version has changed since the push,
    // or when it is no longer below the minimum.
    if (!graph.alive[is] || entry->version != graph.version[is] || !small(id)) continue;
    const std::int32_t target = graph.bestTarget(id, beta, deltaEScale);
    // A small region with no neighbours, such as one that covers the whole image, is dropped here
    // and stays small.
    if (target < 0) continue;
    graph.merge(id, target);
    // Only the target is pushed again, with its new version. The neighbours of absorbed regions
    // keep their versions, so their entries stay valid.
    if (small(target)) {
      const std::size_t ts = static_cast<std::size_t>(target);
      heap.push(graph.area[ts], target, graph.version[ts]);
    }
  }
}

}  // namespace mosavel
