// Polyline simplification: Douglas-Peucker point reduction, then corner cutting in the manner
// of Chaikin with a bounded shift per corner, so that a traced staircase becomes a smooth line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mosavel {

// Polylines are flat x, y pairs; a closed one repeats its first point as its last.

double pointSegmentDistance2(double px, double py, double ax, double ay, double bx, double by);

// Sets keep[i] = 1 for the points between `first` and `last` (both kept) that Douglas-Peucker
// retains; a point exactly at the tolerance is dropped, and ties go to the lowest index.
void douglasPeucker(std::span<const double> polyline, int first, int last, double tolerance,
                    std::span<std::uint8_t> keep);

// Appends the corner itself, or its two cut points a quarter of the way to each neighbour,
// pulled in so that the corner moves by at most `maxShift`.
void cutCorner(std::span<const double> polyline, int previous, int corner, int next,
               double maxShift, double minShift, std::vector<double>& out);

// One corner-cutting pass into `out` (cleared first). Returns false, leaving `out` alone, when
// the polyline is too short to cut (closed under 4 points, open under 3): it stands unchanged.
bool chaikinPass(std::span<const double> polyline, bool closed, double maxShift, double minShift,
                 std::vector<double>& out);

std::vector<double> simplifyPolyline(std::span<const double> polyline, bool closed,
                                     double tolerance, int passes, double maxShift);

}  // namespace mosavel
