// Simplification levels per chain under the crossing guard, and the fidelity check that raises
// the chains of any zone whose rasterised outline strays from its pixels.
#include "contours/contour_driver.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "contours/guard.hpp"
#include "contours/simplify.hpp"
#include "core/run_scan.hpp"

namespace mosavel {

namespace {

// Insertion sort for the few crossings of a typical row; equal doubles are interchangeable.
void sortRow(double* begin, double* end) {
  // Crossing lists longer than 24 go to std::sort; shorter ones are insertion-sorted in place,
  // which for a row's usual handful of values takes few moves and no call.
  if (end - begin > 24) {
    std::sort(begin, end);
    return;
  }
  for (double* i = begin + 1; i < end; ++i) {
    double value = *i;
    double* j = i;
    while (j > begin && *(j - 1) > value) {
      *j = *(j - 1);
      --j;
    }
    *j = value;
  }
}

// Keeps one simplification level per chain, an index into tolerancesPx where rawLevel_ (the
// tolerance count) means the raw traced points. It also keeps the polyline of each chain at its
// level. Levels only ever rise, one step at a time, so every loop that raises them ends.
class ContourSimplifier {
 public:
  ContourSimplifier(const BoundaryGraph& graph, const SimplifyOptions& options, ContourStats* stats)
      : graph_(graph),
        options_(options),
        stats_(stats),
        rawLevel_(static_cast<int>(options.tolerancesPx.size())),
        chainCount_(static_cast<std::size_t>(graph.chainCount)),
        levels_(chainCount_, 0),
        polylines_(chainCount_),
        marks_(chainCount_, 0) {}

  ContourSet run() {
    std::vector<std::uint8_t> active(chainCount_, 0);
    for (std::size_t c = 0; c < chainCount_; ++c) {
      // A chain with no region on one side (a negative id) lies on the image frame; it keeps its
      // raw points and never joins the crossing test.
      const bool frame = graph_.chainLeft[c] < 0 || graph_.chainRight[c] < 0;
      levels_[c] = static_cast<std::uint8_t>(frame ? rawLevel_ : 0);
      active[c] = !frame && rawLevel_ > 0;
      computePolyline(c);
    }
    // The empty span means this first guard records no moved chains.
    guard(active, {});
    checkFidelity();
    if (stats_) {
      // Levels run from 0 to rawLevel_ inclusive, hence rawLevel_ + 1 buckets.
      stats_->chainsPerLevel.assign(static_cast<std::size_t>(rawLevel_) + 1, 0);
      for (std::uint8_t level : levels_) ++stats_->chainsPerLevel[level];
    }
    return buildContourSet(graph_, polylines_);
  }

 private:
  // Always from the raw points, never from the previous polyline.
  void computePolyline(std::size_t c) {
    std::span<const double> raw = chainPoints(graph_, static_cast<int>(c));
    // At the raw level the points are copied as they are, with no simplification or smoothing.
    if (levels_[c] >= rawLevel_) {
      polylines_[c].assign(raw.begin(), raw.end());
      return;
    }
    polylines_[c] =
        simplifyPolyline(raw, graph_.chainClosed[c] != 0, options_.tolerancesPx[levels_[c]],
                         options_.chaikinIterations, options_.chaikinMaxShiftPx);
  }

  // Callers check levels_[c] < rawLevel_ first, so the 8-bit level never passes rawLevel_.
  void raise(std::size_t c) {
    ++levels_[c];
    computePolyline(c);
  }

  // After the first pass only the chains just moved are tested again.
  void guard(std::vector<std::uint8_t>& active, std::span<std::uint8_t> moved) {
    if (stats_) ++stats_->guardRuns;
    // Each round rebuilds the segment hash from all current polylines and counts crossings among
    // active chains plus node-order conflicts. Every marked chain below the raw level is raised,
    // and only those become active for the next round.
    for (;;) {
      std::fill(marks_.begin(), marks_.end(), 0);
      const SegmentHash hash =
          buildSegmentHash(polylines_, graph_.width, graph_.height, options_.hashCellPx);
      const int conflicts = findCrossings(hash, graph_.chainClosed, active, marks_) +
                            checkNodeOrder(graph_, polylines_, levels_, rawLevel_, marks_);
      if (stats_) ++stats_->guardPasses;
      if (conflicts == 0) return;
      bool anyMoved = false;
      for (std::size_t c = 0; c < chainCount_; ++c) {
        // active is rebuilt here, so a chain marked at the raw level, or not marked, drops out of
        // later rounds.
        active[c] = 0;
        if (!marks_[c] || levels_[c] >= rawLevel_) continue;
        raise(c);
        active[c] = 1;
        // checkFidelity passes its changed flags as moved, so chains the guard raises also get
        // their regions' IoU recomputed.
        if (!moved.empty()) moved[c] = 1;
        anyMoved = true;
      }
      // Every marked chain is already raw, so nothing further can change; the conflicts are
      // counted as unresolved and left.
      if (!anyMoved) {
        if (stats_) {
          ++stats_->guardUnresolvedExits;
          stats_->unresolvedConflicts += conflicts;
        }
        return;
      }
    }
  }

  void checkFidelity() {
    const std::size_t regionCount = static_cast<std::size_t>(graph_.regionCount);
    // Each region's pixel count is the denominator side of its IoU; a region with no pixels gets
    // NaN below.
    const std::vector<double> area = countLabels(graph_.labels, graph_.regionCount);
    ScanlineBuffer buffer = createScanlineBuffer(graph_.height);
    ContourPointBuffers working;
    ContourSetView set = buildContourSet(graph_, polylines_, working);
    std::vector<double> iou(regionCount);
    for (std::size_t r = 0; r < regionCount; ++r) {
      iou[r] = regionIoU(set, graph_.labels, static_cast<int>(r), area[r], buffer);
    }
    if (stats_) stats_->iouRecomputations += graph_.regionCount;

    std::vector<std::uint8_t> changed(chainCount_, 0);
    std::vector<std::uint8_t> active(chainCount_, 0);
    std::vector<std::int64_t> recomputedInPass(regionCount, -1);
    // Each pass that continues raises at least one chain by one level, and there are at most
    // chainCount_ × rawLevel_ such steps, so this bound is never the reason a finished loop stops
    // early.
    const std::int64_t maxPasses = static_cast<std::int64_t>(chainCount_) * rawLevel_;
    for (std::int64_t pass = 0; pass < maxPasses; ++pass) {
      std::fill(changed.begin(), changed.end(), 0);
      int moved = 0;
      for (std::size_t r = 0; r < regionCount; ++r) {
        // Written as !(iou < minIoU) so that a NaN IoU (an empty region) never triggers raising.
        if (!(iou[r] < options_.minIoU)) continue;
        for (std::uint32_t ring = graph_.regionRingOffsets[r];
             ring < graph_.regionRingOffsets[r + 1]; ++ring) {
          for (std::uint32_t at = graph_.ringUseOffsets[ring]; at < graph_.ringUseOffsets[ring + 1];
               ++at) {
            // The chain index sits above the lowest bit of a ring use.
            const std::size_t c = graph_.ringUses[at] >> 1;
            // changed stops a chain shared by two failing regions, or used twice in one ring, from
            // rising two levels in one pass.
            if (changed[c] || levels_[c] >= rawLevel_) continue;
            raise(c);
            changed[c] = 1;
            ++moved;
          }
        }
      }
      if (moved == 0) break;
      if (stats_) ++stats_->fidelityPasses;
      active = changed;
      guard(active, changed);
      // The view's spans point into working, so the view is rebuilt after every refill of those
      // buffers.
      set = buildContourSet(graph_, polylines_, working);
      for (std::size_t c = 0; c < chainCount_; ++c) {
        if (!changed[c]) continue;
        for (std::int32_t r : {graph_.chainLeft[c], graph_.chainRight[c]}) {
          // Each region is recomputed at most once per pass, even when several of its chains
          // moved; recomputedInPass holds the pass number that last did it.
          if (r < 0 || recomputedInPass[static_cast<std::size_t>(r)] == pass) continue;
          recomputedInPass[static_cast<std::size_t>(r)] = pass;
          iou[static_cast<std::size_t>(r)] =
              regionIoU(set, graph_.labels, r, area[static_cast<std::size_t>(r)], buffer);
          if (stats_) ++stats_->iouRecomputations;
        }
      }
    }
  }

  const BoundaryGraph& graph_;
  const SimplifyOptions& options_;
  ContourStats* stats_;
  const int rawLevel_;
  const std::size_t chainCount_;
  std::vector<std::uint8_t> levels_;
  std::vector<std::vector<double>> polylines_;
  std::vector<std::uint8_t> marks_;
};

void concatenatePoints(std::span<const std::vector<double>> polylines,
                       std::vector<std::uint32_t>& pointOffsets, std::vector<double>& points) {
  pointOffsets.resize(polylines.size() + 1);
  std::size_t total = 0;
  for (std::size_t c = 0; c < polylines.size(); ++c) {
    // Offsets count points (coordinate pairs), not doubles; the extra last entry is the total, so
    // chain c spans [pointOffsets[c], pointOffsets[c + 1]).
    pointOffsets[c] = static_cast<std::uint32_t>(total / 2);
    total += polylines[c].size();
  }
  pointOffsets[polylines.size()] = static_cast<std::uint32_t>(total / 2);
  points.clear();
  points.reserve(total);
  for (const std::vector<double>& polyline : polylines) {
    points.insert(points.end(), polyline.begin(), polyline.end());
  }
}

}  // namespace

ContourSetView buildContourSet(const BoundaryGraph& graph,
                               std::span<const std::vector<double>> polylines,
                               ContourPointBuffers& buffers) {
  // The returned view borrows buffers' storage and stays valid only until buffers are next filled.
  concatenatePoints(polylines, buffers.pointOffsets, buffers.points);
  ContourSetView set = viewOf(graph);
  set.pointOffsets = buffers.pointOffsets;
  set.points = buffers.points;
  return set;
}

ContourSet buildContourSet(const BoundaryGraph& graph,
                           std::span<const std::vector<double>> polylines) {
  ContourSet set;
  set.width = graph.width;
  set.height = graph.height;
  set.regionCount = graph.regionCount;
  set.chainCount = graph.chainCount;
  concatenatePoints(polylines, set.pointOffsets, set.points);
  set.chainLeft = graph.chainLeft;
  set.chainRight = graph.chainRight;
  set.chainClosed = graph.chainClosed;
  set.regionRingOffsets = graph.regionRingOffsets;
  set.ringUseOffsets = graph.ringUseOffsets;
  set.ringUses = graph.ringUses;
  return set;
}

ContourSet simplifyContours(const BoundaryGraph& graph, const SimplifyOptions& options,
                            ContourStats* stats) {
  return ContourSimplifier(graph, options, stats).run();
}

std::vector<double> countLabels(std::span<const std::int32_t> labels, int regionCount) {
  std::vector<double> area(static_cast<std::size_t>(regionCount), 0);
  std::size_t i = 0;
  while (i < labels.size()) {
    const std::int32_t id = labels[i];
    // Whole runs of one id are added at once; every label must lie in [0, regionCount).
    const std::size_t end = endOfRun(labels.data(), i + 1, labels.size(), id);
    area[static_cast<std::size_t>(id)] += static_cast<double>(end - i);
    i = end;
  }
  return area;
}

ScanlineBuffer createScanlineBuffer(int height) {
  ScanlineBuffer buffer;
  buffer.rowStart.assign(static_cast<std::size_t>(height) + 1, 0);
  // A starting size for the crossing arrays; growScanlineBuffer enlarges them when a region needs
  // more.
  buffer.capacity = 1024;
  buffer.rows.resize(buffer.capacity);
  buffer.xs.resize(buffer.capacity);
  buffer.sorted.resize(buffer.capacity);
  return buffer;
}

void growScanlineBuffer(ScanlineBuffer& buffer, std::size_t needed) {
  // Growth at least doubles, so repeated growth stays amortised; resize keeps the crossings
  // already written.
  const std::size_t capacity = std::max(needed, 2 * buffer.capacity);
  buffer.rows.resize(capacity);
  buffer.xs.resize(capacity);
  buffer.sorted.resize(capacity);
  buffer.capacity = capacity;
}

RegionCrossings sortRegionCrossings(const ContourSetView& set, int region, ScanlineBuffer& buffer) {
  const std::size_t height = static_cast<std::size_t>(set.height);
  if (buffer.rowStart.size() < height + 1) buffer.rowStart.assign(height + 1, 0);
  const double lastRow = set.height - 1;
  std::size_t count = 0;
  int firstRow = INT_MAX;
  int lastUsedRow = -1;
  const std::size_t r = static_cast<std::size_t>(region);
  for (std::uint32_t ring = set.regionRingOffsets[r]; ring < set.regionRingOffsets[r + 1]; ++ring) {
    for (std::uint32_t at = set.ringUseOffsets[ring]; at < set.ringUseOffsets[ring + 1]; ++at) {
      const std::span<const double> p = chainPoints(set, static_cast<int>(set.ringUses[at] >> 1));
      const std::size_t segments = p.size() / 2 - 1;
      for (std::size_t i = 0; i < segments; ++i) {
        double xa = p[2 * i], ya = p[2 * i + 1], xb = p[2 * i + 2], yb = p[2 * i + 3];
        // A horizontal segment crosses no row centre under the half-open rule below.
        if (ya == yb) continue;
        if (yb < ya) {
          std::swap(xa, xb);
          std::swap(ya, yb);
        }
        // Rows whose centre y = row + 0.5 lies in [ya, yb) are crossed: for ya = 1.5, yb = 3.5,
        // from = ceil(1.0) = 1 and to = ceil(3.0) − 1 = 2, so the centres 1.5 and 2.5 count and
        // 3.5 does not. A vertex shared by two segments is thus counted once.
        const double from = std::max(0.0, std::ceil(ya - 0.5));
        const double to = std::min(lastRow, std::ceil(yb - 0.5) - 1);
        if (from > to) continue;
        const int row0 = static_cast<int>(from);
        const int row1 = static_cast<int>(to);
        const std::size_t needed = count + static_cast<std::size_t>(row1 - row0 + 1);
        if (needed > buffer.capacity) growScanlineBuffer(buffer, needed);
        const double slope = (xb - xa) / (yb - ya);
        for (int row = row0; row <= row1; ++row) {
          buffer.rows[count] = row;
          buffer.xs[count] = xa + (row + 0.5 - ya) * slope;
          ++count;
        }
        firstRow = std::min(firstRow, row0);
        lastUsedRow = std::max(lastUsedRow, row1);
      }
    }
  }
  if (count == 0) return RegionCrossings{0, -1};

  // Counting sort by row: rowStart[row] ends up as the first crossing of the row.
  std::int32_t* rowStart = buffer.rowStart.data();
  // Only rowStart entries from firstRow to lastUsedRow + 1 are reset and valid; the others keep
  // stale values and must not be read.
  std::fill(rowStart + firstRow, rowStart + lastUsedRow + 2, 0);
  for (std::size_t i = 0; i < count; ++i) ++rowStart[buffer.rows[i] + 1];
  for (int row = firstRow; row <= lastUsedRow; ++row) rowStart[row + 1] += rowStart[row];
  for (std::size_t i = 0; i < count; ++i) {
    buffer.sorted[static_cast<std::size_t>(rowStart[buffer.rows[i]]++)] = buffer.xs[i];
  }
  // The scatter advanced each rowStart[row] to its row's end; shifting down by one restores the
  // starts. For rows 2, 2, 3 the final values are rowStart[2] = 0, rowStart[3] = 2 and rowStart[4]
  // = 3.
  for (int row = lastUsedRow; row >= firstRow; --row) rowStart[row + 1] = rowStart[row];
  rowStart[firstRow] = 0;
  for (int row = firstRow; row <= lastUsedRow; ++row) {
    sortRow(buffer.sorted.data() + rowStart[row], buffer.sorted.data() + rowStart[row + 1]);
  }
  return RegionCrossings{firstRow, lastUsedRow};
}

double regionIoU(const ContourSetView& set, std::span<const std::int32_t> labels, int region,
                 double area, ScanlineBuffer& buffer) {
  if (area == 0) return NAN;
  std::int64_t filled = 0;
  std::int64_t inside = 0;
  const std::size_t width = static_cast<std::size_t>(set.width);
  // scanRegion reports each filled span of the region's outline as an inclusive column range
  // [first, last] on one row.
  scanRegion(
      set, region,
      [&](int row, int first, int last) {
        filled += last - first + 1;
        const std::int32_t* line = labels.data() + static_cast<std::size_t>(row) * width;
        for (int x = first; x <= last; ++x) inside += line[x] == region;
      },
      buffer);
  const double insideCount = static_cast<double>(inside);
  // Intersection over union. With 10 region pixels, 12 filled pixels and 9 in both, this gives 9 /
  // (10 + 12 − 9) = 9/13 ≈ 0.69.
  return insideCount / (area + static_cast<double>(filled) - insideCount);
}

ContourResult traceContours(std::span<const std::int32_t> labels, int width, int height,
                            const SimplifyOptions& options, ContourStats* stats) {
  // The labels are traced into shared boundary chains first, so adjacent regions are simplified
  // along the same chain.
  const BoundaryGraph graph = traceBoundaries(labels, width, height);
  return ContourResult{simplifyContours(graph, options, stats)};
}

}  // namespace mosavel
