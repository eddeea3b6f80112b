// Douglas-Peucker with an explicit stack and corner cutting with a shift bound. Open polylines
// keep their end points bit for bit, so simplified chains still meet exactly at their nodes.
#include "contours/simplify.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

namespace mosavel {

namespace {

// Corners that would move less than this stay one point, so near-straight runs do not double in
// every pass.
constexpr double minCornerShift = 0.01;

}  // namespace

// Squared distance to the segment a–b: t projects the point onto the line, clamping t to [0, 1]
// measures to the nearer end past either end, and a zero-length segment measures to a.
double pointSegmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax;
  double dy = by - ay;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  double ex = ax + t * dx - px;
  double ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

void douglasPeucker(std::span<const double> polyline, int first, int last, double tolerance,
                    std::span<std::uint8_t> keep) {
  keep[static_cast<std::size_t>(first)] = 1;
  keep[static_cast<std::size_t>(last)] = 1;
  const double tol2 = tolerance * tolerance;
  const double* p = polyline.data();
  // Each entry is an index range with both ends already kept; a range is split at its farthest
  // interior point beyond the tolerance, and the two halves are pushed.
  std::vector<std::pair<int, int>> stack;
  stack.emplace_back(first, last);
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    if (e - s < 2) continue;
    const double ax = p[2 * s], ay = p[2 * s + 1], bx = p[2 * e], by = p[2 * e + 1];
    double best = tol2;
    int farthest = -1;
    for (int i = s + 1; i < e; ++i) {
      double d2 = pointSegmentDistance2(p[2 * i], p[2 * i + 1], ax, ay, bx, by);
      if (d2 > best) {
        best = d2;
        farthest = i;
      }
    }
    // No interior point lies beyond the tolerance, so the whole range drops out.
    if (farthest < 0) continue;
    keep[static_cast<std::size_t>(farthest)] = 1;
    stack.emplace_back(s, farthest);
    stack.emplace_back(farthest, e);
  }
}

void cutCorner(std::span<const double> polyline, int previous, int corner, int next,
               double maxShift, double minShift, std::vector<double>& out) {
  const double* p = polyline.data();
  const double cx = p[2 * corner], cy = p[2 * corner + 1];
  // u and f are quarter-way offsets towards the neighbours, and h = |u × f| / |f − u| is the
  // corner's distance to the line through the cut points. Example: previous (0, 0), corner (4, 0),
  // next (4, 4) give u = (−1, 0), f = (0, 1), h ≈ 0.707.
  double ux = (p[2 * previous] - cx) / 4;
  double uy = (p[2 * previous + 1] - cy) / 4;
  double fx = (p[2 * next] - cx) / 4;
  double fy = (p[2 * next + 1] - cy) / 4;
  double mx = fx - ux;
  double my = fy - uy;
  double m = std::sqrt(mx * mx + my * my);
  // Collinear neighbours give h = 0 and coincident ones m = 0; both keep the corner as it is.
  double h = m > 0 ? std::fabs(ux * fy - uy * fx) / m : 0;
  if (h < minShift) {
    out.push_back(cx);
    out.push_back(cy);
    return;
  }
  // Scaling both offsets by maxShift / h scales h by the same factor; with maxShift 0.5 the
  // example's cut points become (3.29, 0) and (4, 0.71).
  if (h > maxShift) {
    double scale = maxShift / h;
    ux *= scale;
    uy *= scale;
    fx *= scale;
    fy *= scale;
  }
  out.push_back(cx + ux);
  out.push_back(cy + uy);
  out.push_back(cx + fx);
  out.push_back(cy + fy);
}

bool chaikinPass(std::span<const double> polyline, bool closed, double maxShift, double minShift,
                 std::vector<double>& out) {
  const int n = static_cast<int>(polyline.size() / 2);
  if (closed ? n < 4 : n < 3) return false;
  out.clear();
  if (!closed) {
    // End points are copied, not cut, so every pass keeps them unchanged.
    out.push_back(polyline[0]);
    out.push_back(polyline[1]);
    for (int i = 1; i <= n - 2; ++i) cutCorner(polyline, i - 1, i, i + 1, maxShift, minShift, out);
    out.push_back(polyline[2 * static_cast<std::size_t>(n - 1)]);
    out.push_back(polyline[2 * static_cast<std::size_t>(n - 1) + 1]);
    return true;
  }
  // Point n - 1 repeats point 0, so corner 0's previous point is n - 2.
  const int distinct = n - 1;
  for (int i = 0; i < distinct; ++i) {
    int previous = i == 0 ? distinct - 1 : i - 1;
    int next = i == distinct - 1 ? 0 : i + 1;
    cutCorner(polyline, previous, i, next, maxShift, minShift, out);
  }
  double firstX = out[0], firstY = out[1];
  out.push_back(firstX);
  out.push_back(firstY);
  return true;
}

std::vector<double> simplifyPolyline(std::span<const double> polyline, bool closed,
                                     double tolerance, int passes, double maxShift) {
  const int n = static_cast<int>(polyline.size() / 2);
  // Two points or fewer have nothing to drop and are returned as given.
  if (n <= 2) return std::vector<double>(polyline.begin(), polyline.end());
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n), 0);
  if (closed) {
    const double x0 = polyline[0], y0 = polyline[1];
    // Point 0 and point n − 1 coincide, so the ring is split at the point farthest from point 0
    // and each half is simplified alone, with the split point kept by both.
    int split = 1;
    double best = -1;
    for (int i = 1; i <= n - 2; ++i) {
      double dx = polyline[2 * static_cast<std::size_t>(i)] - x0;
      double dy = polyline[2 * static_cast<std::size_t>(i) + 1] - y0;
      double d2 = dx * dx + dy * dy;
      if (d2 > best) {
        best = d2;
        split = i;
      }
    }
    douglasPeucker(polyline, 0, split, tolerance, keep);
    douglasPeucker(polyline, split, n - 1, tolerance, keep);
  } else {
    douglasPeucker(polyline, 0, n - 1, tolerance, keep);
  }
  std::vector<double> result;
  result.reserve(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (!keep[static_cast<std::size_t>(i)]) continue;
    result.push_back(polyline[2 * static_cast<std::size_t>(i)]);
    result.push_back(polyline[2 * static_cast<std::size_t>(i) + 1]);
  }
  std::vector<double> scratch;
  for (int pass = 0; pass < passes; ++pass) {
    // A too-short polyline leaves scratch unswapped and result as it was; every later pass then
    // sees the same length and does nothing either.
    if (chaikinPass(result, closed, maxShift, minCornerShift, scratch)) result.swap(scratch);
  }
  return result;
}

}  // namespace mosavel
