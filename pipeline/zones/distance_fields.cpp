// Exact Euclidean distance fields between pixel centres, by a column pass and a row pass
// over the lower envelope of parabolas; they size the openings, widenings and label room.
#include "zones/distance_fields.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "zones/regions.hpp"

namespace mosavel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Stands in for a column without any seed, so that the row pass never subtracts infinities.
constexpr double noSeedInColumn = 1e20;

bool sizeMatches(std::size_t length, int width, int height) {
  if (width < 0 || height < 0) return false;
  return length == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

void distanceTransform1d(EnvelopeScratch& scratch, int n) {
  if (n <= 0) return;
  assert(static_cast<std::size_t>(n) <= scratch.f.size() &&
         static_cast<std::size_t>(n) <= scratch.d.size() &&
         static_cast<std::size_t>(n) <= scratch.v.size() &&
         static_cast<std::size_t>(n) < scratch.z.size());
  const double* f = scratch.f.data();
  double* d = scratch.d.data();
  std::int32_t* v = scratch.v.data();
  double* z = scratch.z.data();

  int k = 0;
  v[0] = 0;
  z[0] = -infinity;
  z[1] = infinity;
  for (int q = 1; q < n; ++q) {
    const double qd = q;
    const double fq = f[q] + qd * qd;
    double pd = v[k];
    double s = (fq - (f[v[k]] + pd * pd)) / (2 * qd - 2 * pd);
    // z[0] = −infinity ends the popping before k drops below 0, since every s is finite.
    while (s <= z[k]) {
      --k;
      assert(k >= 0);
      pd = v[k];
      s = (fq - (f[v[k]] + pd * pd)) / (2 * qd - 2 * pd);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = infinity;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    const double qd = q;
    while (z[k + 1] < qd) ++k;
    const double offset = qd - v[k];
    d[q] = offset * offset + f[v[k]];
  }
}

std::vector<double> squaredDistanceTransform(std::span<const std::uint8_t> seeds, int width,
                                             int height) {
  if (!sizeMatches(seeds.size(), width, height)) {
    throwRangeError("The seed mask does not match the image size.");
  }
  const std::size_t pixels = seeds.size();
  if (std::find(seeds.begin(), seeds.end(), std::uint8_t{1}) == seeds.end()) {
    return std::vector<double>(pixels, infinity);
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<double> field(pixels);
  std::vector<double> running(w, infinity);
  const std::uint8_t* seed = seeds.data();

  for (std::size_t y = 0, i = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x, ++i) {
      running[x] = seed[i] == 1 ? 0.0 : running[x] + 1;
      field[i] = running[x];
    }
  }
  std::fill(running.begin(), running.end(), infinity);
  for (std::size_t y = h; y-- > 0;) {
    for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
      running[x] = seed[i] == 1 ? 0.0 : running[x] + 1;
      const double steps = std::min(field[i], running[x]);
      field[i] = steps == infinity ? noSeedInColumn : steps * steps;
    }
  }

  EnvelopeScratch scratch(std::max(w, h));
  for (std::size_t y = 0; y < h; ++y) {
    double* row = field.data() + y * w;
    std::copy(row, row + w, scratch.f.begin());
    distanceTransform1d(scratch, width);
    std::copy(scratch.d.begin(), scratch.d.begin() + static_cast<std::ptrdiff_t>(w), row);
  }
  return field;
}

std::vector<double> squaredInnerDistance(std::span<const std::int32_t> labels, int width,
                                         int height) {
  if (!sizeMatches(labels.size(), width, height)) {
    throwRangeError("The label map does not match the image size.");
  }
  const std::size_t pixels = labels.size();
  std::vector<double> field(pixels);
  if (pixels == 0) return field;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::int32_t* l = labels.data();
  std::vector<double> running(w, 1.0);

  // Rows −1 and `height` count as another label: the running values restart at 1 there.
  for (std::size_t x = 0; x < w; ++x) field[x] = 1.0;
  for (std::size_t y = 1, i = w; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x, ++i) {
      running[x] = l[i] == l[i - w] ? running[x] + 1 : 1.0;
      field[i] = running[x];
    }
  }
  std::fill(running.begin(), running.end(), 1.0);
  for (std::size_t x = 0, i = (h - 1) * w; x < w; ++x, ++i) field[i] = 1.0;
  for (std::size_t y = h - 1; y-- > 0;) {
    for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
      running[x] = l[i] == l[i + w] ? running[x] + 1 : 1.0;
      const double steps = std::min(field[i], running[x]);
      field[i] = steps * steps;
    }
  }

  // Each run of one label is framed by two zero samples that stand for the other label (or
  // the outside) just beyond its ends.
  EnvelopeScratch scratch(w + 2);
  for (std::size_t y = 0; y < h; ++y) {
    const std::int32_t* rowLabels = l + y * w;
    double* row = field.data() + y * w;
    std::size_t x = 0;
    while (x < w) {
      const std::size_t x0 = x;
      const std::int32_t label = rowLabels[x];
      while (x < w && rowLabels[x] == label) ++x;
      const std::size_t m = x - x0;
      // Every pixel of a run of one or two lies next to its end, and every sample is at
      // least 1, so the envelope gives exactly 1 there.
      if (m <= 2) {
        for (std::size_t j = x0; j < x; ++j) row[j] = 1.0;
        continue;
      }
      scratch.f[0] = 0.0;
      std::copy(row + x0, row + x, scratch.f.begin() + 1);
      scratch.f[m + 1] = 0.0;
      distanceTransform1d(scratch, static_cast<int>(m + 2));
      std::copy(scratch.d.begin() + 1, scratch.d.begin() + 1 + static_cast<std::ptrdiff_t>(m),
                row + x0);
    }
  }
  return field;
}

std::vector<float> distanceToBoundary(std::span<const std::int32_t> labels, int width, int height) {
  const std::vector<std::uint8_t> mask = boundaryMask(labels, width, height, true);
  const std::vector<double> squared = squaredDistanceTransform(mask, width, height);
  std::vector<float> out(squared.size());
  for (std::size_t i = 0; i < squared.size(); ++i) {
    out[i] = static_cast<float>(std::sqrt(squared[i]));
  }
  return out;
}

}  // namespace mosavel
