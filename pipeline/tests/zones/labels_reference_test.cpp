// placeLabels against a literal re-implementation on random blocky maps: its own box test
// (every pixel square overlapping the label's rectangle), no distance shortcut, and the full
// candidate sequence of each region written out before it is tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zones/labels.hpp"
#include "zones/zone_test_support.hpp"

namespace mosavel {
namespace {

// One random case: a label map, its brute-force distance field, the ids to place in their order, a
// text for every id from 0 to the largest, the options and the hints.
struct Scene {
  testing::LabelMap map;
  std::vector<float> distance;
  std::vector<std::int32_t> ids;
  std::vector<std::string> textOfId;
  LabelOptions options;
  LabelHints hints;
};

// How the reference found its placements, to show that the random cases reach every path.
struct Coverage {
  // Pass-1 placements; `hinted` counts those of them that landed exactly on the region's hint
  // pixel.
  int pass1 = 0;
  int hinted = 0;
  // Pass-2 placements, split by whether the winning try was a candidate pixel itself or a nudge
  // away from one; the next three count pass-2 placements from an extra candidate, at a size below
  // the preferred one, and regions left without a place.
  int pass2Exact = 0;
  int pass2Nudged = 0;
  int fromExtra = 0;
  int smallerSize = 0;
  int unplaced = 0;
};

// Half sizes in pixels with the clearance added on each side; minDistance is the smaller half less
// half a pixel and labelEpsilon.
struct ReferenceBox {
  double halfWidth;
  double halfHeight;
  double minDistance;
};

class Reference {
 public:
  // Offsets fill the square of radius nudgePx without the centre, rows top to bottom and columns
  // left to right; the stable sort by squared length keeps that order among equal lengths. For
  // nudgePx 1 this gives (0,-1), (-1,0), (1,0), (0,1), then the four diagonals.
  Reference(const Scene& scene, Coverage& coverage) : s_(scene), coverage_(coverage) {
    const LabelOptions& o = scene.options;
    steps_ = fontSteps(o.preferredPt, o.minPt, o.stepPt);
    for (int dy = -o.nudgePx; dy <= o.nudgePx; ++dy) {
      for (int dx = -o.nudgePx; dx <= o.nudgePx; ++dx) {
        if (dx != 0 || dy != 0) offsets_.push_back({dx, dy});
      }
    }
    std::stable_sort(offsets_.begin(), offsets_.end(), [](NudgeOffset a, NudgeOffset b) {
      return a.dx * a.dx + a.dy * a.dy < b.dx * b.dx + b.dy * b.dy;
    });
  }

  // Pass 1 tries each listed id at the preferred size only, on its hint and best pixel, without
  // nudges. Ids that fail go to pass 2 in the order they failed, with every size, the extra
  // candidates and nudges. So pass-1 placements always come before pass-2 ones in the result.
  std::vector<std::pair<std::int32_t, LabelPlacement>> run() {
    std::vector<std::pair<std::int32_t, LabelPlacement>> result;
    std::vector<std::int32_t> failed;
    for (std::int32_t id : s_.ids) {
      int where = firstFit(id, sequence(id, candidates(id), 1, false));
      if (where >= 0) {
        result.emplace_back(id, found_);
        ++coverage_.pass1;
        coverage_.hinted += isHint(id, found_.pixel);
      } else {
        failed.push_back(id);
      }
    }
    for (std::int32_t id : failed) {
      std::vector<std::int64_t> list = candidates(id);
      // Candidates at index `base` or above are extras; that index is what `fromExtra` is counted
      // from.
      std::size_t base = list.size();
      for (std::int64_t extra : extras(id)) list.push_back(extra);
      std::vector<Try> tries = sequence(id, list, steps_.size(), true);
      int where = firstFit(id, tries);
      if (where < 0) {
        ++coverage_.unplaced;
        continue;
      }
      result.emplace_back(id, found_);
      const Try& t = tries[static_cast<std::size_t>(where)];
      ++(t.nudged ? coverage_.pass2Nudged : coverage_.pass2Exact);
      coverage_.fromExtra += t.candidate >= base;
      coverage_.smallerSize += t.step > 0;
    }
    return result;
  }

 private:
  struct Try {
    std::size_t step;
    std::int64_t pixel;
    std::size_t candidate;
    bool nudged;
  };

  int width() const { return s_.map.width; }
  int height() const { return s_.map.height; }
  std::int32_t label(std::int64_t p) const { return s_.map.labels[static_cast<std::size_t>(p)]; }
  float dist(std::int64_t p) const { return s_.distance[static_cast<std::size_t>(p)]; }

  // Example: with a clearance of 0.3 mm at 2 px/mm, each half size grows by 0.6 pixels.
  ReferenceBox box(std::int32_t id, std::size_t step) const {
    const LabelOptions& o = s_.options;
    LabelSize size =
        measureLabel(s_.textOfId[static_cast<std::size_t>(id)], steps_[step], o.pxPerMm, o.metrics);
    double clearance = o.clearanceMm * o.pxPerMm;
    double hw = size.width / 2 + clearance;
    double hh = size.height / 2 + clearance;
    return {hw, hh, std::min(hw, hh) - 0.5 - labelEpsilon};
  }

  bool isHint(std::int32_t id, std::int64_t pixel) const {
    const std::int32_t* hint = s_.hints.find(id);
    return hint != nullptr && *hint == pixel;
  }

  // Scans pixels in index order, and the strict comparison keeps the first pixel of a plateau.
  // Returns -1 for an id without pixels, such as the last id of every random scene.
  std::int64_t bestPixel(std::int32_t id) const {
    std::int64_t best = -1;
    for (std::int64_t p = 0; p < std::int64_t(s_.map.labels.size()); ++p) {
      if (label(p) == id && (best < 0 || dist(p) > dist(best))) best = p;
    }
    return best;
  }

  // The hint comes first, but only if it lies on the grid and in the region. The best pixel
  // follows unless it equals the hint. The list is empty for a region without pixels.
  std::vector<std::int64_t> candidates(std::int32_t id) const {
    std::vector<std::int64_t> list;
    const std::int32_t* hint = s_.hints.find(id);
    std::int64_t n = std::int64_t(s_.map.labels.size());
    if (hint != nullptr && *hint >= 0 && *hint < n && label(*hint) == id) list.push_back(*hint);
    std::int64_t best = bestPixel(id);
    if (best >= 0 && (list.empty() || list[0] != best)) list.push_back(best);
    return list;
  }

  // Extras are pixels of the region whose distance reaches the smallest size's minDistance and
  // that no 8-neighbour of the same region exceeds; ties count as maxima. The negated comparison
  // also drops NaN distances. The best pixel is left out of the extras.
  std::vector<std::int64_t> extras(std::int32_t id) const {
    double threshold = box(id, steps_.size() - 1).minDistance;
    std::int64_t best = bestPixel(id);
    std::vector<std::int64_t> local;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        std::int64_t p = std::int64_t(y) * width() + x;
        if (label(p) != id || !(dist(p) >= threshold) || p == best) continue;
        bool highest = true;
        for (int ny = y - 1; ny <= y + 1; ++ny) {
          for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= width() || ny >= height()) continue;
            std::int64_t q = std::int64_t(ny) * width() + nx;
            if (label(q) == id && dist(q) > dist(p)) highest = false;
          }
        }
        if (highest) local.push_back(p);
      }
    }
    // Highest distance first; the stable sort keeps scan order among equals. Then a greedy pass
    // takes each extra that is at least `spacing` away from the best pixel and from every extra
    // already taken, until extraCandidates are taken; a limit of 0 gives no extras.
    std::stable_sort(local.begin(), local.end(),
                     [&](std::int64_t a, std::int64_t b) { return dist(a) > dist(b); });
    double spacing = std::max(1.0, threshold);
    std::vector<std::int64_t> accepted;
    if (best >= 0) accepted.push_back(best);
    std::vector<std::int64_t> out;
    for (std::int64_t p : local) {
      if (int(out.size()) >= s_.options.extraCandidates) break;
      bool spaced = true;
      for (std::int64_t a : accepted) {
        double dx = double(p % width() - a % width());
        double dy = double(p / width() - a / width());
        spaced = spaced && std::sqrt(dx * dx + dy * dy) >= spacing;
      }
      if (spaced) {
        out.push_back(p);
        accepted.push_back(p);
      }
    }
    return out;
  }

  // For each size, largest first, all candidates are tried exactly, then, if nudging, each
  // candidate's nudged pixels in offset order, with off-grid pixels skipped. Example: 2 candidates
  // with nudgePx 1 give at most 2 + 16 tries per size.
  std::vector<Try> sequence(std::int32_t, const std::vector<std::int64_t>& list,
                            std::size_t stepCount, bool nudge) const {
    std::vector<Try> tries;
    for (std::size_t k = 0; k < stepCount; ++k) {
      for (std::size_t c = 0; c < list.size(); ++c) tries.push_back({k, list[c], c, false});
      if (!nudge) continue;
      for (std::size_t c = 0; c < list.size(); ++c) {
        for (NudgeOffset o : offsets_) {
          std::int64_t x = list[c] % width() + o.dx;
          std::int64_t y = list[c] / width() + o.dy;
          if (x < 0 || y < 0 || x >= width() || y >= height()) continue;
          tries.push_back({k, y * width() + x, c, true});
        }
      }
    }
    return tries;
  }

  // Every pixel square that overlaps the label's open rectangle must be in the grid and of
  // the region.
  bool covered(std::int32_t id, std::int64_t p, const ReferenceBox& b) const {
    // The rows and columns just outside the grid are scanned too, so a box reaching past the edge
    // fails. The strict comparisons mean a shared edge is not an overlap: at cy 1.5 with
    // halfHeight 0.5, row 0 gives 1 > 1, which is false, so only row 1 is checked.
    double cx = double(p % width()) + 0.5;
    double cy = double(p / width()) + 0.5;
    for (int y = -1; y <= height(); ++y) {
      if (!(y < cy + b.halfHeight && y + 1 > cy - b.halfHeight)) continue;
      for (int x = -1; x <= width(); ++x) {
        if (!(x < cx + b.halfWidth && x + 1 > cx - b.halfWidth)) continue;
        if (x < 0 || y < 0 || x >= width() || y >= height()) return false;
        if (label(std::int64_t(y) * width() + x) != id) return false;
      }
    }
    return true;
  }

  // Returns the index of the first try whose pixel is in the region and whose box is covered, with
  // the placement left in found_; returns -1 if no try fits. A nudged pixel in another region is
  // skipped before any box is measured.
  int firstFit(std::int32_t id, const std::vector<Try>& tries) {
    for (std::size_t i = 0; i < tries.size(); ++i) {
      const Try& t = tries[i];
      if (label(t.pixel) != id) continue;
      ReferenceBox b = box(id, t.step);
      if (!covered(id, t.pixel, b)) continue;
      // The distance test of the placement can only skip pixels whose box fails.
      EXPECT_GE(double(dist(t.pixel)), b.minDistance);
      found_ = {static_cast<std::int32_t>(t.pixel), steps_[t.step]};
      return static_cast<int>(i);
    }
    return -1;
  }

  // The scene and the counters are held by reference, so both must outlive the Reference.
  const Scene& s_;
  Coverage& coverage_;
  std::vector<double> steps_;
  std::vector<NudgeOffset> offsets_;
  LabelPlacement found_;
};

// below(n) gives 0 to n-1. Sides run from 8 to 40 and ids from 2 to 8. Between 3 and 12
// rectangles, each at least 3 pixels a side, are painted over a map of region 0. A rectangle may
// start up to 2 pixels before the top or left edge, and later rectangles overwrite earlier ones.
Scene randomScene(std::mt19937& random) {
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  Scene s;
  int width = 8 + below(33);
  int height = 8 + below(33);
  int regions = 2 + below(7);
  s.map = testing::rectangleMap(width, height, 0, 0, 0, 0, 0);
  for (int r = 0, n = 3 + below(10); r < n; ++r) {
    int w = 3 + below(width), h = 3 + below(height);
    int x = below(width) - 2, y = below(height) - 2;
    std::int32_t id = below(regions);
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
      for (int col = std::max(0, x); col < std::min(width, x + w); ++col) {
        s.map.labels[static_cast<std::size_t>(row) * width + col] = id;
      }
    }
  }
  s.distance = testing::bruteDistanceToBoundary(s.map.labels, width, height);
  // Ids 0 to regions, the last one without pixels; some left out, in a random order.
  for (std::int32_t id = 0; id <= regions; ++id) {
    // Each id is listed with a chance of 4 in 5, but every id gets a text, so indexing textOfId by
    // id never runs past its end.
    if (below(5) > 0) s.ids.push_back(id);
    s.textOfId.push_back(std::to_string(1 + below(30)));
  }
  std::shuffle(s.ids.begin(), s.ids.end(), random);
  const double preferred[] = {7, 7.5, 8, 9, 10};
  const double pxPerMm[] = {1.5, 2, 3, 5};
  const double clearance[] = {0, 0.3, 0.6};
  const int extraLimits[] = {0, 1, 2, 8};
  s.options.preferredPt = preferred[below(5)];
  s.options.minPt = below(2) ? 7 : 4.5;
  s.options.stepPt = below(2) ? 0.5 : 1.25;
  s.options.pxPerMm = pxPerMm[below(4)];
  s.options.clearanceMm = clearance[below(3)];
  s.options.extraCandidates = extraLimits[below(4)];
  s.options.nudgePx = below(4);
  // Hints: mostly a pixel of the region, else anywhere, some just off the grid.
  int n = width * height;
  for (std::int32_t id = 0; id <= regions; ++id) {
    if (below(3) == 0) continue;
    // The fallback hint lies anywhere from -3 to n + 2, so some hints are off the grid. Each
    // search attempt continues with a chance of 3 in 4 and stops at the first pixel of the region
    // it draws.
    std::int32_t pixel = below(n + 6) - 3;
    for (int attempt = 0; attempt < 20 && below(4) > 0; ++attempt) {
      std::int32_t p = below(n);
      if (s.map.labels[static_cast<std::size_t>(p)] == id) {
        pixel = p;
        break;
      }
    }
    // With a chance of 1 in 8 the hint goes to the id mirrored as regions - id, so it may lie in
    // another region.
    s.hints.set(below(8) > 0 ? id : regions - id, pixel);
  }
  return s;
}

// The fixed seed makes the 2000 scenes repeatable. The comparison covers the full order of
// forEach, the ids and the placements, not just the set of placed regions.
TEST(PlaceLabelsReference, AgreesOnRandomBlockyMaps) {
  std::mt19937 random(7081);
  Coverage coverage;
  for (int trial = 0; trial < 2000; ++trial) {
    Scene s = randomScene(random);
    auto expected = Reference(s, coverage).run();
    LabelPlacements got = placeLabels(
        s.map.labels, s.map.width, s.map.height, s.distance, s.ids,
        [&](std::int32_t id) -> const std::string& {
          return s.textOfId[static_cast<std::size_t>(id)];
        },
        s.options, &s.hints);
    std::vector<std::pair<std::int32_t, LabelPlacement>> entries;
    got.forEach([&](std::int32_t id, const LabelPlacement& p) { entries.emplace_back(id, p); });
    // A size mismatch stops the test, since pairing entries by index would be meaningless after
    // it.
    ASSERT_EQ(entries.size(), expected.size()) << "trial " << trial;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].first, expected[i].first) << "trial " << trial << " entry " << i;
      EXPECT_EQ(entries[i].second, expected[i].second) << "trial " << trial << " entry " << i;
    }
  }
  // Every path of the placement was taken many times.
  EXPECT_GT(coverage.pass1, 1000);
  EXPECT_GT(coverage.hinted, 100);
  EXPECT_GT(coverage.pass2Exact, 100);
  EXPECT_GT(coverage.pass2Nudged, 100);
  EXPECT_GT(coverage.fromExtra, 100);
  EXPECT_GT(coverage.smallerSize, 100);
  EXPECT_GT(coverage.unplaced, 100);
}

}  // namespace
}  // namespace mosavel
