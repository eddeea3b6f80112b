// Probe cases for contour tracing: polyline simplification on random lines, and the whole
// contour driver on random zone maps, with the default levels and with rough ones that make
// the crossing guard work.
#include "probe/contours_probe.hpp"

#include <vector>

#include "contours/contour_driver.hpp"
#include "contours/simplify.hpp"
#include "tests/support/majority_smoothing.hpp"

namespace mosavel::probe {

namespace {

// Random ids smoothed by a few rounds of 3 x 3 majority, so borders run for a while.
std::vector<std::int32_t> blobMap(Random& random, int width, int height, int values, int rounds) {
  std::vector<std::int32_t> map(static_cast<std::size_t>(width) * height);
  for (std::int32_t& id : map)
    id = static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(values)));
  testing::smoothByMajority(map, width, height, values, rounds);
  return map;
}

void digestSet(const ContourSet& set, Digest& digest) {
  digest.integer(set.width);
  digest.integer(set.height);
  digest.integer(set.regionCount);
  digest.integer(set.chainCount);
  digest.values(set.pointOffsets);
  digest.values(set.points);
  digest.values(set.chainLeft);
  digest.values(set.chainRight);
  digest.values(set.chainClosed);
  digest.values(set.regionRingOffsets);
  digest.values(set.ringUseOffsets);
  digest.values(set.ringUses);
}

}  // namespace

void probeSimplifyPolyline(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  for (int i = 0; i < 300; ++i) {
    const int n = 2 + static_cast<int>(random.below(60));
    std::vector<double> line;
    double x = random.unit() * 50, y = random.unit() * 50;
    for (int k = 0; k < n; ++k) {
      line.push_back(x);
      line.push_back(y);
      x += random.unit() * 4 - 2;
      y += random.unit() * 4 - 2;
    }
    const bool closed = random.below(2) == 1;
    if (closed) {
      line.push_back(line[0]);
      line.push_back(line[1]);
    }
    // Drawn one statement at a time: the order of evaluation of call arguments differs
    // between compilers.
    const double tolerance = random.unit() * 1.5;
    const int passes = static_cast<int>(random.below(4));
    const double maxShift = 0.1 + random.unit() * 0.5;
    digest.values(simplifyPolyline(line, closed, tolerance, passes, maxShift));
  }
}

void probeTraceContours(std::uint32_t seed, Digest& digest) {
  Random random(seed);
  SimplifyOptions rough;
  rough.tolerancesPx = {3, 1.5, 0.7};
  rough.chaikinMaxShiftPx = 0.5;
  for (int i = 0; i < 40; ++i) {
    const bool large = i % 10 == 9;
    const int width = large ? 160 : 1 + static_cast<int>(random.below(48));
    const int height = large ? 120 : 1 + static_cast<int>(random.below(48));
    const int values = 2 + static_cast<int>(random.below(5));
    const std::vector<std::int32_t> map =
        blobMap(random, width, height, values, static_cast<int>(random.below(4)) + (large ? 1 : 0));
    digestSet(traceContours(map, width, height).contours, digest);
    digestSet(traceContours(map, width, height, rough).contours, digest);
  }
}

}  // namespace mosavel::probe
