// Exact Euclidean distance fields between pixel centres, by a column pass and a row pass
// over the lower envelope of parabolas; they size the openings, widenings and label room.
#include "zones/distance_fields.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/errors.hpp"
#include "core/grid.hpp"
#include "zones/regions.hpp"

namespace mosavel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Stands in for a column without any seed, so that the row pass never subtracts infinities.
constexpr double noSeedInColumn = 1e20;

}  // namespace

void distanceTransform1d(EnvelopeScratch& scratch, int n) {
  if (n <= 0) return;
  assert(static_cast<std::size_t>(n) <= scratch.f.size() &&
         static_cast<std::size_t>(n) <= scratch.d.size() &&
         static_cast<std::size_t>(n) <= scratch.v.size() &&
         static_cast<std::size_t>(n) < scratch.z.size() &&
         static_cast<std::size_t>(n) < scratch.owner.size());
  const double* f = scratch.f.data();
  double* d = scratch.d.data();
  std::int32_t* v = scratch.v.data();
  double* z = scratch.z.data();
  std::int32_t* owner = scratch.owner.data();

  int k = 0;
  v[0] = 0;
  z[0] = -infinity;
  z[1] = infinity;
  for (int q = 1; q < n; ++q) {
    const double qd = q;
    const double fq = f[q] + qd * qd;
    // The top of the envelope is always q − 1, pushed last: naming it directly keeps the
    // first division off the chain through k.
    double pd = q - 1;
    double s = (fq - (f[q - 1] + pd * pd)) / (2 * qd - 2 * pd);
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

  // Sample q takes the parabola k with z[k] < q <= z[k + 1] (the boundaries rise strictly),
  // that is, the last parabola whose first sample floor(z[k]) + 1 is at most q: scattering
  // those first samples and carrying the maximum forward replaces a data-driven branch per
  // sample.
  // A boundary in [0, last) truncates to its floor.
  const double last = n - 1;
  std::fill(owner, owner + n + 1, 0);
  for (int j = 1; j <= k; ++j) {
    const double boundary = z[j];
    const int first = boundary < 0 ? 0 : boundary >= last ? n : int(boundary) + 1;
    owner[first] = j;
  }
  int current = 0;
  for (int q = 0; q < n; ++q) {
    current = std::max(current, owner[q]);
    const double offset = double(q) - v[current];
    d[q] = offset * offset + f[v[current]];
  }
}

namespace {

// The squared distance to the nearest seed, handed over row by row to `storeRow`(y, d), for
// a mask that holds at least one seed. The column passes count whole steps, so 32-bit
// integers hold them exactly (with one value for "no seed in this column yet"), and their
// squares are exact in 64-bit floating point.
template <typename StoreRow>
void seedDistanceRows(const std::uint8_t* seed, std::size_t w, std::size_t h, StoreRow&& storeRow) {
  constexpr std::int32_t noSeed = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> steps(w * h);
  std::vector<std::int32_t> running(w, noSeed);
  for (std::size_t y = 0, i = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x, ++i) {
      const std::int32_t r = running[x];
      running[x] = seed[i] == 1 ? 0 : r + (r != noSeed);
      steps[i] = running[x];
    }
  }
  std::fill(running.begin(), running.end(), noSeed);
  for (std::size_t y = h; y-- > 0;) {
    for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
      const std::int32_t r = running[x];
      running[x] = seed[i] == 1 ? 0 : r + (r != noSeed);
      steps[i] = std::min(steps[i], running[x]);
    }
  }

  EnvelopeScratch scratch(std::max(w, h));
  for (std::size_t y = 0; y < h; ++y) {
    const std::int32_t* row = steps.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const double count = row[x];
      scratch.f[x] = row[x] == noSeed ? noSeedInColumn : count * count;
    }
    distanceTransform1d(scratch, static_cast<int>(w));
    storeRow(y, scratch.d.data());
  }
}

}  // namespace

std::vector<double> squaredDistanceTransform(std::span<const std::uint8_t> seeds, int width,
                                             int height) {
  if (!gridSizeMatches(seeds.size(), width, height)) {
    throwRangeError("The seed mask does not match the image size.");
  }
  const std::size_t pixels = seeds.size();
  if (std::find(seeds.begin(), seeds.end(), std::uint8_t{1}) == seeds.end()) {
    return std::vector<double>(pixels, infinity);
  }
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<double> field;
  field.reserve(pixels);
  seedDistanceRows(seeds.data(), w, static_cast<std::size_t>(height),
                   [&](std::size_t, const double* d) { field.insert(field.end(), d, d + w); });
  return field;
}

std::vector<double> squaredInnerDistance(std::span<const std::int32_t> labels, int width,
                                         int height) {
  if (!gridSizeMatches(labels.size(), width, height)) {
    throwRangeError("The label map does not match the image size.");
  }
  const std::size_t pixels = labels.size();
  if (pixels == 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::int32_t* l = labels.data();

  // Rows −1 and `height` count as another label: the step counts restart at 1 there.
  std::vector<std::int32_t> steps(pixels);
  std::vector<std::int32_t> running(w, 1);
  std::fill(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(w), 1);
  for (std::size_t y = 1, i = w; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x, ++i) {
      running[x] = l[i] == l[i - w] ? running[x] + 1 : 1;
      steps[i] = running[x];
    }
  }
  std::fill(running.begin(), running.end(), 1);
  std::fill(steps.end() - static_cast<std::ptrdiff_t>(w), steps.end(), 1);
  for (std::size_t y = h - 1; y-- > 0;) {
    for (std::size_t x = 0, i = y * w; x < w; ++x, ++i) {
      running[x] = l[i] == l[i + w] ? running[x] + 1 : 1;
      steps[i] = std::min(steps[i], running[x]);
    }
  }

  // Each run of one label is framed by two zero samples that stand for the other label (or
  // the outside) just beyond its ends.
  std::vector<double> field(pixels);
  EnvelopeScratch scratch(w + 2);
  for (std::size_t y = 0; y < h; ++y) {
    const std::int32_t* rowLabels = l + y * w;
    const std::int32_t* rowSteps = steps.data() + y * w;
    double* row = field.data() + y * w;
    std::size_t x = 0;
    while (x < w) {
      const std::size_t x0 = x;
      const std::int32_t label = rowLabels[x];
      while (x < w && rowLabels[x] == label) ++x;
      const std::size_t m = x - x0;
      // Every pixel of a run of one or two lies next to an end of it, and every sample is
      // at least 1, so the envelope gives exactly 1 there.
      if (m <= 2) {
        for (std::size_t j = x0; j < x; ++j) row[j] = 1.0;
        continue;
      }
      scratch.f[0] = 0.0;
      for (std::size_t j = 0; j < m; ++j) {
        const double count = rowSteps[x0 + j];
        scratch.f[j + 1] = count * count;
      }
      scratch.f[m + 1] = 0.0;
      distanceTransform1d(scratch, static_cast<int>(m + 2));
      std::copy(scratch.d.begin() + 1, scratch.d.begin() + 1 + static_cast<std::ptrdiff_t>(m),
                row + x0);
    }
  }
  return field;
}

std::vector<float> distanceToBoundary(std::span<const std::int32_t> labels, int width, int height) {
  BoundaryDistanceScratch scratch;
  std::vector<float> out;
  distanceToBoundary(labels, width, height, scratch, out);
  return out;
}

void wholeTransform1d(WholeEnvelopeScratch& scratch, int n) {
  if (n <= 0) return;
  assert(static_cast<std::size_t>(n) <= scratch.f.size() &&
         static_cast<std::size_t>(n) < scratch.zNum.size());
  const std::int64_t* f = scratch.f.data();
  std::int64_t* d = scratch.d.data();
  std::int32_t* v = scratch.v.data();
  std::int64_t* zNum = scratch.zNum.data();
  std::int64_t* zDen = scratch.zDen.data();
  std::int32_t* owner = scratch.owner.data();

  // Boundary k is zNum[k] / zDen[k] with zDen[k] > 0; boundary 0 is −infinity, so popping
  // stops at k = 0.
  int k = 0;
  v[0] = 0;
  for (int q = 1; q < n; ++q) {
    const std::int64_t qi = q;
    const std::int64_t fq = f[q] + qi * qi;
    std::int64_t p = q - 1;
    std::int64_t num = fq - (f[p] + p * p);
    std::int64_t den = 2 * (qi - p);
    while (k > 0 && num * zDen[k] <= zNum[k] * den) {
      --k;
      p = v[k];
      num = fq - (f[p] + p * p);
      den = 2 * (qi - p);
    }
    ++k;
    v[k] = q;
    zNum[k] = num;
    zDen[k] = den;
  }

  // As in distanceTransform1d. A boundary in [0, n − 1) truncates to its floor, and its
  // quotient in double precision too: within the guard it lies much farther than a rounding
  // from the next whole number, and a division in double is much faster than one in 64 bits.
  std::fill(owner, owner + n + 1, 0);
  for (int j = 1; j <= k; ++j) {
    const std::int64_t num = zNum[j];
    const std::int64_t den = zDen[j];
    const int first = num < 0                ? 0
                      : num >= (n - 1) * den ? n
                                             : static_cast<int>(double(num) / double(den)) + 1;
    owner[first] = j;
  }
  int current = 0;
  for (int q = 0; q < n; ++q) {
    current = std::max(current, owner[q]);
    const std::int64_t offset = q - v[current];
    d[q] = offset * offset + f[v[current]];
  }
}

bool wholeTransformMatches(std::int64_t maxSample, int n) {
  // The quotients of distanceTransform1d are then within far less than 1 / (4 n²) of the
  // fractions, which is how close two different fractions of its denominators can come:
  // every comparison and floor it makes is the exact one, as here.
  const double bound = (static_cast<double>(maxSample) + double(n) * n) * double(n) * n;
  return n >= 0 && maxSample >= 0 && bound < 0x1p48;
}

namespace {

// Rows of the boundary distance, each a row function of its own (see color/color_science.cpp): the
// loop over distinct rows also vectorises.
constexpr int rootTableSize = 4096;

[[gnu::noinline]] void countDownRow(std::int32_t* row, const std::int32_t* above,
                                    const std::uint8_t* seed, std::size_t w) {
  for (std::size_t x = 0; x < w; ++x) row[x] = seed[x] != 0 ? 0 : above[x] + 1;
}

// The upward counts one row further, and the squared smaller count of each column.
[[gnu::noinline]] void squaredCountsRow(std::int32_t* up, const std::uint8_t* seed,
                                        const std::int32_t* down, std::size_t w, std::int64_t* f) {
  for (std::size_t x = 0; x < w; ++x) {
    up[x] = seed[x] != 0 ? 0 : up[x] + 1;
    const std::int64_t count = std::min(down[x], up[x]);
    f[x] = count * count;
  }
}

// Whole squared distances to single-precision distances: a table for the small ones.
[[gnu::noinline]] void rootsRow(const std::int64_t* squared, std::size_t w,
                                const std::array<float, rootTableSize>& rootOf, float* out) {
  for (std::size_t x = 0; x < w; ++x) {
    const std::int64_t value = squared[x];
    out[x] = value < rootTableSize ? rootOf[std::size_t(value)]
                                   : static_cast<float>(std::sqrt(static_cast<double>(value)));
  }
}

}  // namespace

// The column passes of seedDistanceRows, simplified by the frame: the first and last rows
// are seeds, so every column starts and ends at a seed and a step count never needs a value
// for "no seed yet". The upward pass runs row by row from the bottom, right before each
// row's transform, so the two counts meet without a second pass over the grid.
void distanceToBoundary(std::span<const std::int32_t> labels, int width, int height,
                        BoundaryDistanceScratch& scratch, std::vector<float>& out) {
  boundaryMask(labels, width, height, true, scratch.seeds);
  const std::size_t pixels = scratch.seeds.size();
  // Every entry is written below.
  out.resize(pixels);
  if (pixels == 0) return;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::uint8_t* seed = scratch.seeds.data();

  scratch.stepsDown.resize(pixels);
  std::int32_t* down = scratch.stepsDown.data();
  std::fill(down, down + w, 0);
  for (std::size_t y = 1; y < h; ++y) {
    countDownRow(down + y * w, down + (y - 1) * w, seed + y * w, w);
  }

  // Squared distances are whole numbers, mostly small: their roots come from a table of the
  // very same values, float(sqrt(k)), computed here.
  constexpr int tableSize = rootTableSize;
  std::array<float, tableSize> rootOf;
  for (int k = 0; k < tableSize; ++k) rootOf[std::size_t(k)] = float(std::sqrt(double(k)));

  scratch.stepsUp.assign(w, 0);
  std::int32_t* up = scratch.stepsUp.data();
  // Counts stay below the height, so whole numbers hold the samples; on grids small enough
  // the whole-number envelope gives the double one's results without its divisions.
  const std::int64_t maxCount = height;
  if (wholeTransformMatches(maxCount * maxCount, width)) {
    if (scratch.whole.f.size() < w) scratch.whole = WholeEnvelopeScratch(w);
    std::int64_t* f = scratch.whole.f.data();
    const std::int64_t* d = scratch.whole.d.data();
    for (std::size_t y = h; y-- > 0;) {
      squaredCountsRow(up, seed + y * w, down + y * w, w, f);
      wholeTransform1d(scratch.whole, width);
      rootsRow(d, w, rootOf, out.data() + y * w);
    }
    return;
  }

  if (scratch.envelope.f.size() < w) scratch.envelope = EnvelopeScratch(w);
  double* f = scratch.envelope.f.data();
  const double* d = scratch.envelope.d.data();
  for (std::size_t y = h; y-- > 0;) {
    const std::uint8_t* rowSeeds = seed + y * w;
    const std::int32_t* rowDown = down + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      up[x] = rowSeeds[x] != 0 ? 0 : up[x] + 1;
      const double count = std::min(rowDown[x], up[x]);
      f[x] = count * count;
    }
    distanceTransform1d(scratch.envelope, width);
    float* row = out.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const double squared = d[x];
      const bool small = squared < tableSize;
      const int index = small ? int(squared) : 0;
      row[x] = small && double(index) == squared ? rootOf[std::size_t(index)]
                                                 : static_cast<float>(std::sqrt(squared));
    }
  }
}

}  // namespace mosavel
