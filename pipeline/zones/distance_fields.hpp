// Exact Euclidean distance fields between pixel centres, by a column pass and a row pass
// over the lower envelope of parabolas; they size the openings, widenings and label room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mosavel {

// Workspace of one-dimensional transforms, made once per two-dimensional transform and
// reused for every row: samples `f`, result `d`, envelope parabola positions `v`, the
// boundaries `z` between them (one entry more) and, per sample, the envelope entry that
// wins it (`owner`, one entry more).
struct EnvelopeScratch {
  std::vector<double> f;
  std::vector<double> d;
  std::vector<std::int32_t> v;
  std::vector<double> z;
  std::vector<std::int32_t> owner;

  explicit EnvelopeScratch(std::size_t samples)
      : f(samples), d(samples), v(samples), z(samples + 1), owner(samples + 1) {}
};

// d[q] = min over p of (q − p)² + f[p], for q below n; every f[0..n−1] must be finite.
void distanceTransform1d(EnvelopeScratch& scratch, int n);

// The same transform for whole-number samples, intersections kept as fractions and compared
// by cross-multiplication: exact, and without a division on the envelope's chain of pops.
struct WholeEnvelopeScratch {
  std::vector<std::int64_t> f;
  std::vector<std::int64_t> d;
  std::vector<std::int32_t> v;
  std::vector<std::int64_t> zNum;
  std::vector<std::int64_t> zDen;
  std::vector<std::int32_t> owner;

  explicit WholeEnvelopeScratch(std::size_t samples)
      : f(samples),
        d(samples),
        v(samples),
        zNum(samples + 1),
        zDen(samples + 1),
        owner(samples + 1) {}
};

void wholeTransform1d(WholeEnvelopeScratch& scratch, int n);

// Whether distanceTransform1d on n samples in [0, maxSample] gives wholeTransform1d's results
// bit for bit (its every rounding too small to turn a comparison or a floor).
bool wholeTransformMatches(std::int64_t maxSample, int n);

// Squared distance from each pixel to the nearest pixel whose mask value is 1; +infinity
// everywhere when there is none. Fails with "The seed mask does not match the image size."
std::vector<double> squaredDistanceTransform(std::span<const std::uint8_t> seeds, int width,
                                             int height);

// Squared distance from each pixel to the nearest pixel of another label, the positions just
// outside the image counting as another label (so at least 1 everywhere). Fails with "The
// label map does not match the image size."
std::vector<double> squaredInnerDistance(std::span<const std::int32_t> labels, int width,
                                         int height);

// Working buffers of distanceToBoundary, reused by every field a caller computes.
struct BoundaryDistanceScratch {
  std::vector<std::uint8_t> seeds;
  std::vector<std::int32_t> stepsDown;
  std::vector<std::int32_t> stepsUp;
  EnvelopeScratch envelope{0};
  WholeEnvelopeScratch whole{0};
};

// Distance to the nearest boundary pixel, frame included, rounded to single precision.
std::vector<float> distanceToBoundary(std::span<const std::int32_t> labels, int width, int height);
// The same into `out`, whose buffer is reused like the scratch's.
void distanceToBoundary(std::span<const std::int32_t> labels, int width, int height,
                        BoundaryDistanceScratch& scratch, std::vector<float>& out);

}  // namespace mosavel
