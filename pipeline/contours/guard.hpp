// The crossing and node-order guard: finds simplified chains that cross, touch, overlap or fold
// back, and nodes whose chains no longer leave in their lattice order, and marks those chains.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "contours/trace.hpp"

namespace mosavel {

inline constexpr double geometryEpsilon = 1e-6;
inline constexpr double angleEpsilon = 1e-9;

// All segments of all chains in a uniform grid of square cells. Segment j of chain c has the
// number pointStart[c] - c + j; its first point is point (number + c).
struct SegmentHash {
  std::vector<double> points;
  std::vector<std::int32_t> pointStart;
  std::vector<std::int32_t> segmentChain;
  int columns = 0;
  int rows = 0;
  double cell = 8;
  std::vector<std::int32_t> cellStart;
  std::vector<std::int32_t> cellSegments;
  // The cells of segment s, as rasterizeSegment lists them: segmentCells[segmentCellStart[s]]
  // up to segmentCellStart[s + 1]. Kept from the build so that no segment is rasterised twice.
  std::vector<std::int32_t> segmentCellStart;
  std::vector<std::int32_t> segmentCells;
};

// Appends every cell the segment touches (its box widened by geometryEpsilon), once each: a
// cell whose stamp already equals `stamp` is skipped.
void rasterizeSegment(int columns, int rows, double cell, double x0, double y0, double x1,
                      double y1, std::vector<std::int32_t>& cells,
                      std::span<std::int32_t> cellStamps, std::int32_t stamp);

SegmentHash buildSegmentHash(std::span<const std::vector<double>> polylines, int width, int height,
                             double cell);

// True when P->Q and P->R point the same way along one line.
bool foldsBack(double px, double py, double qx, double qy, double rx, double ry);

// True when the segments cross, touch or overlap within geometryEpsilon.
bool segmentsIntersect(double a0x, double a0y, double a1x, double a1y, double b0x, double b0y,
                       double b1x, double b1y);

bool segmentsConflict(const SegmentHash& hash, std::span<const std::uint8_t> closed, int a, int b);

// Tests every pair of segments sharing a cell with at least one active chain (all chains when
// `active` is empty) once; returns the number of conflicting pairs and marks both chains.
int findCrossings(const SegmentHash& hash, std::span<const std::uint8_t> closed,
                  std::span<const std::uint8_t> active, std::span<std::uint8_t> marks);

// The angle at which a chain leaves its first point, or with atEnd its last point.
double endAngle(std::span<const double> polyline, bool atEnd);

// Counts the nodes whose chains no longer leave in the cyclic order north, east, south, west,
// and marks their chains below the raw level.
int checkNodeOrder(const BoundaryGraph& graph, std::span<const std::vector<double>> polylines,
                   std::span<const std::uint8_t> levels, int rawLevel,
                   std::span<std::uint8_t> marks);

}  // namespace mosavel
