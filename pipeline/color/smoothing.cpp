// The bilateral filter over the chroma-weighted OKLab image. Values are stored as 32-bit
// floats and widened to double before any arithmetic; each output is rounded once on store.
#include "color/smoothing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/portable_math.hpp"

// Two-lane double vectors: SSE2 natively, SIMD128 in WebAssembly (with the saturating
// float-to-integer conversion, which needs no range test; the build enables both for every
// file). Each lane runs exactly the scalar operations of one pixel, so the vector path and
// the scalar path agree bit for bit.

namespace mosavel {

BilateralKernel buildBilateralKernel(const BilateralParams& params, int width) {
  BilateralKernel kernel;
  kernel.radius = params.radius;
  const std::int64_t radius = params.radius;
  const double twoSigmaSpatial2 = 2 * params.sigmaSpatial * params.sigmaSpatial;
  for (std::int64_t dy = -radius; dy <= radius; ++dy) {
    for (std::int64_t dx = -radius; dx <= radius; ++dx) {
      std::int64_t d2 = dx * dx + dy * dy;
      if (d2 > radius * radius) continue;
      kernel.dx.push_back(static_cast<std::int32_t>(dx));
      kernel.dy.push_back(static_cast<std::int32_t>(dy));
      // Stored as a 32-bit integer: modulo 2^32 (only for widths that no page grid reaches).
      std::int64_t offset = (dy * width + dx) * 3;
      kernel.offset.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)));
      kernel.spatial.push_back(
          static_cast<float>(pmath::exp(-static_cast<double>(d2) / twoSigmaSpatial2)));
    }
  }
  const double cutoff = 3 * params.sigmaRange;
  kernel.cutoff2 = cutoff * cutoff;
  const double twoSigmaRange2 = 2 * params.sigmaRange * params.sigmaRange;
  const int lutSize = std::max(params.lutSize, 0);
  kernel.rangeLut.resize(static_cast<std::size_t>(lutSize));
  for (int k = 0; k < lutSize; ++k) {
    double t = (static_cast<double>(k) / params.lutSize) * kernel.cutoff2;
    kernel.rangeLut[static_cast<std::size_t>(k)] =
        static_cast<float>(pmath::exp(-t / twoSigmaRange2));
  }
  kernel.lutScale = params.lutSize / kernel.cutoff2;
  return kernel;
}

namespace {

// Truncation of a value known to lie in [0, 2^31): one instruction on either target.
inline int truncateIndex(double scaled) {
#if defined(__wasm__)
  return __builtin_wasm_trunc_saturate_s_i32_f64(scaled);
#else
  return static_cast<int>(scaled);
#endif
}

// The colour-weight table widened to double (exactly), followed by one 0 entry that the
// interior path reads for a neighbour at or beyond the cutoff.
class RangeTable {
 public:
  explicit RangeTable(const BilateralKernel& kernel)
      : lut_(kernel.rangeLut.begin(), kernel.rangeLut.end()),
        lutScale_(kernel.lutScale),
        cutoff2_(kernel.cutoff2) {
    // An empty table reads as NaN, as an absent entry would.
    if (lut_.empty()) {
      lut_.push_back(std::numeric_limits<double>::quiet_NaN());
      lutScale_ = 0;
    }
    lut_.push_back(0.0);
  }

  // Plain values, copied into each loop so that no store into an output can alias them.
  struct Lookup {
    const double* lut;
    double lutSize;  // also the index of the 0 entry
    double lutLast;
    double lutScale;
    double cutoff2;

    // The colour weight of a squared distance below the cutoff. The index reaches lutSize only
    // by rounding, and NaN must not reach the integer conversion: both take the last entry.
    double colour(double d2) const {
      double scaled = d2 * lutScale;
      return lut[truncateIndex(scaled < lutSize ? scaled : lutLast)];
    }
  };

  Lookup lookup() const {
    double size = static_cast<double>(lut_.size() - 1);
    return {lut_.data(), size, size - 1, lutScale_, cutoff2_};
  }

 private:
  std::vector<double> lut_;
  double lutScale_;
  double cutoff2_;
};

inline double squaredDistance(double dl, double da, double db) {
  return dl * dl + da * da + db * db;
}

// One pixel with a bounds test on every neighbour: the image border, and any kernel.
void carefulPixel(const float* in, int width, int height, int x, int y,
                  const BilateralKernel& kernel, std::span<const double> spatial,
                  RangeTable::Lookup range, float* out) {
  const float* centre = in + (static_cast<std::size_t>(y) * width + x) * 3;
  const double l0 = centre[0];
  const double a0 = centre[1];
  const double b0 = centre[2];
  double sumL = 0;
  double sumA = 0;
  double sumB = 0;
  double sumWeight = 0;
  for (std::size_t k = 0; k < spatial.size(); ++k) {
    const std::int64_t nx = std::int64_t{x} + kernel.dx[k];
    const std::int64_t ny = std::int64_t{y} + kernel.dy[k];
    if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
    const float* neighbour = in + (static_cast<std::size_t>(ny) * width + nx) * 3;
    const double l = neighbour[0];
    const double a = neighbour[1];
    const double b = neighbour[2];
    const double d2 = squaredDistance(l - l0, a - a0, b - b0);
    if (!(d2 < range.cutoff2)) continue;
    const double weight = spatial[k] * range.colour(d2);
    sumL += weight * l;
    sumA += weight * a;
    sumB += weight * b;
    sumWeight += weight;
  }
  float* target = out + (static_cast<std::size_t>(y) * width + x) * 3;
  target[0] = static_cast<float>(sumL / sumWeight);
  target[1] = static_cast<float>(sumA / sumWeight);
  target[2] = static_cast<float>(sumB / sumWeight);
}

using Vector = double __attribute__((vector_size(16)));
constexpr int lanes = 2;

inline Vector loadVector(const double* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Vector splat(double value) {
  return Vector{value, value};
}

inline void storeVector(double* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}

using Positions = std::int64_t __attribute__((vector_size(16)));

// The integer parts of two values in [0, 2^51). Adding 2^52 rounds to a whole number held in
// the low bits; one less where that rounded up.
inline Positions positionsOf(Vector slots) {
#if defined(__wasm__)
  const Vector shifted = slots + 0x1p52;
  const Positions up = (shifted - 0x1p52) > slots;
  return reinterpret_cast<Positions>(shifted) + up - reinterpret_cast<Positions>(splat(0x1p52));
#else
  return __builtin_convertvector(slots, Positions);
#endif
}

// True when every value is finite: an all-ones exponent marks infinity and NaN. Integer tests
// and an OR over all values, which the compiler turns into vector code.
[[gnu::noinline]] bool allFinite(std::span<const float> values) {
  std::uint32_t infiniteOrNaN = 0;
  for (float value : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    infiniteOrNaN |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
  }
  return infiniteOrNaN == 0;
}

// Row by row: allFinite is a row function (see color/color_science.cpp).
bool allRowsFinite(std::span<const float> values, std::size_t rowLength) {
  if (!allFinite(values.first(std::min(rowLength, values.size())))) return false;
  for (std::size_t start = rowLength; start < values.size(); start += rowLength) {
    if (!allFinite(values.subspan(start, std::min(rowLength, values.size() - start)))) return false;
  }
  return true;
}

// The interior path replaces a skipped neighbour by a 0 weight and shares each pair's weight
// between its two pixels. Both keep every bit when:
// - every value and spatial weight is finite: 0 × value then adds +0 or -0, which leaves a
//   sum that started at +0 unchanged (and 0 × infinity would be NaN);
// - the kernel is point-symmetric: the kernel order reversed is the mirror image, with equal
//   spatial weights, and the first half lies before the centre in raster order. The squared
//   distance of a pair is then the same from either side ((-d)² = d² exactly), so the pixel
//   that comes first computes it for both.
bool suitsInteriorPath(std::span<const float> values, std::size_t rowLength,
                       const BilateralKernel& kernel) {
  const std::size_t count = kernel.dx.size();
  if (!allRowsFinite(values, rowLength) || !allFinite(kernel.spatial) || count % 2 == 0) {
    return false;
  }
  const std::size_t centre = count / 2;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t mirror = count - 1 - k;
    if (kernel.dx[mirror] != -kernel.dx[k] || kernel.dy[mirror] != -kernel.dy[k]) return false;
    if (std::memcmp(&kernel.spatial[k], &kernel.spatial[mirror], sizeof(float)) != 0) return false;
    const bool before = kernel.dy[k] < 0 || (kernel.dy[k] == 0 && kernel.dx[k] < 0);
    if ((k < centre) != before) return false;
  }
  return kernel.dx[centre] == 0 && kernel.dy[centre] == 0;
}

// One pass with a ring of input rows, widened to double and split into L, a and b planes
// (2m + 1 rows), and a ring of pair weights (m + 1 rows, one plane per later offset): each
// pixel computes its weights towards its later neighbours, and reads those towards its earlier
// neighbours where they computed them.
class RowFilter {
 public:
  RowFilter(const float* in, int width, int height, int margin, const BilateralKernel& kernel,
            std::span<const double> spatial, RangeTable::Lookup range)
      : in_(in),
        width_(width),
        height_(height),
        margin_(margin),
        kernel_(kernel),
        spatial_(spatial),
        range_(range),
        count_(spatial.size()),
        centre_(count_ / 2),
        // The centre's squared distance to itself is exactly 0.
        centreWeight_(0 < range.cutoff2 ? spatial[centre_] * range.colour(0) : 0.0),
        valueRows_(2 * margin + 1),
        weightRows_(margin + 1),
        values_(static_cast<std::size_t>(valueRows_) * 3 * width),
        weights_(static_cast<std::size_t>(weightRows_) * centre_ * width),
        valuePointers_(count_),
        weightPointers_(count_) {}

  // Rows must come in order, from the top; the filter's row function (see color/color_science.cpp).
  [[gnu::noinline]] void filterRow(int y, float* out) {
    while (convertedRows_ <= std::min(y + margin_, height_ - 1)) convertRow(convertedRows_++);
    if (y <= height_ - 1 - margin_) computeWeights(y);
    int x = 0;
    if (y >= margin_ && y < height_ - margin_) {
      for (; x < margin_; ++x) filterCarefully(x, y, out);
      x = filterInterior(y, out);
    }
    for (; x < width_; ++x) filterCarefully(x, y, out);
  }

 private:
  double* valueRow(int y) {
    return values_.data() + static_cast<std::size_t>(y % valueRows_) * 3 * width_;
  }
  // Plane p holds each pixel's weight towards kernel offset centre + 1 + p.
  double* weightPlane(int y, std::size_t plane) {
    return weights_.data() + (static_cast<std::size_t>(y % weightRows_) * centre_ + plane) * width_;
  }

  void filterCarefully(int x, int y, float* out) const {
    carefulPixel(in_, width_, height_, x, y, kernel_, spatial_, range_, out);
  }

  void convertRow(int y) {
    const float* source = in_ + static_cast<std::size_t>(y) * width_ * 3;
    double* l = valueRow(y);
    double* a = l + width_;
    double* b = a + width_;
    for (int x = 0; x < width_; ++x) {
      l[x] = source[3 * x];
      a[x] = source[3 * x + 1];
      b[x] = source[3 * x + 2];
    }
  }

  // Weights of row y towards its later neighbours, for the pairs inside the image (no other
  // entry is ever read), two pixels at a time: squared distance, table position, lookup. A pair
  // at or beyond the cutoff takes the table's 0 entry.
  void computeWeights(int y) {
    const RangeTable::Lookup range = range_;
    const Vector cutoff2 = splat(range.cutoff2);
    const Vector lutScale = splat(range.lutScale);
    const Vector lutSize = splat(range.lutSize);
    const Vector lutLast = splat(range.lutLast);
    const double* l0 = valueRow(y);
    const double* a0 = l0 + width_;
    const double* b0 = a0 + width_;
    for (std::size_t plane = 0; plane < centre_; ++plane) {
      const std::size_t k = centre_ + 1 + plane;
      const int dx = kernel_.dx[k];
      const double* l = valueRow(y + kernel_.dy[k]) + dx;
      const double* a = l + width_;
      const double* b = a + width_;
      const int begin = std::max(0, -dx);
      const int end = std::min(width_, width_ - dx);
      const double spatial = spatial_[k];
      const Vector spatials = splat(spatial);
      double* weight = weightPlane(y, plane);
      int x = begin;
      for (; x + lanes <= end; x += lanes) {
        const Vector dl = loadVector(l + x) - loadVector(l0 + x);
        const Vector da = loadVector(a + x) - loadVector(a0 + x);
        const Vector db = loadVector(b + x) - loadVector(b0 + x);
        const Vector d2 = dl * dl + da * da + db * db;
        const Vector scaled = d2 * lutScale;
        // A minimum (one instruction) against the last index: between lutLast and lutSize both
        // truncate to lutLast, and NaN gives lutLast either way.
        const Vector slot = scaled < lutLast ? scaled : lutLast;
        const Positions at = positionsOf(d2 < cutoff2 ? slot : lutSize);
        const Vector colour = {range.lut[at[0]], range.lut[at[1]]};
        storeVector(weight + x, spatials * colour);
      }
      for (; x < end; ++x) {
        const double d2 = squaredDistance(l[x] - l0[x], a[x] - a0[x], b[x] - b0[x]);
        const double scaled = d2 * range.lutScale;
        const double slot = scaled < range.lutSize ? scaled : range.lutLast;
        weight[x] = spatial * range.lut[truncateIndex(d2 < range.cutoff2 ? slot : range.lutSize)];
      }
    }
  }

  int filterInterior(int y, float* out);

  const float* in_;
  int width_;
  int height_;
  int margin_;
  const BilateralKernel& kernel_;
  std::span<const double> spatial_;
  RangeTable::Lookup range_;
  std::size_t count_;
  std::size_t centre_;
  double centreWeight_;
  int valueRows_;
  int weightRows_;
  std::vector<double> values_;
  std::vector<double> weights_;
  std::vector<const double*> valuePointers_;
  std::vector<const double*> weightPointers_;
  int convertedRows_ = 0;
};

inline void storePixels(float* target, Vector sumL, Vector sumA, Vector sumB, Vector sumWeight) {
  const Vector l = sumL / sumWeight;
  const Vector a = sumA / sumWeight;
  const Vector b = sumB / sumWeight;
  for (int lane = 0; lane < lanes; ++lane) {
    target[3 * lane] = static_cast<float>(l[lane]);
    target[3 * lane + 1] = static_cast<float>(a[lane]);
    target[3 * lane + 2] = static_cast<float>(b[lane]);
  }
}

// Interior pixels of row y, four at a time, with sums in kernel order; returns the column after
// the last pixel written (the few left over go to the careful path).
int RowFilter::filterInterior(int y, float* out) {
  for (std::size_t k = 0; k < count_; ++k) {
    const int dx = kernel_.dx[k];
    const int dy = kernel_.dy[k];
    valuePointers_[k] = valueRow(y + dy) + dx;
    // An earlier neighbour's weight towards this pixel is its weight towards the mirror offset.
    if (k < centre_) weightPointers_[k] = weightPlane(y + dy, centre_ - 1 - k) + dx;
    if (k > centre_) weightPointers_[k] = weightPlane(y, k - centre_ - 1);
  }
  const std::size_t plane = static_cast<std::size_t>(width_);
  const Vector centreWeight = splat(centreWeight_);
  const int end = width_ - margin_;
  int x = margin_;
  // Four pixels an iteration: eight independent chains of additions hide their latency.
  for (; x + 2 * lanes <= end; x += 2 * lanes) {
    Vector sumL0{}, sumA0{}, sumB0{}, sumWeight0{};
    Vector sumL1{}, sumA1{}, sumB1{}, sumWeight1{};
    auto add = [&](const Vector weight0, const Vector weight1, const double* value) {
      sumL0 += weight0 * loadVector(value);
      sumL1 += weight1 * loadVector(value + lanes);
      sumA0 += weight0 * loadVector(value + plane);
      sumA1 += weight1 * loadVector(value + plane + lanes);
      sumB0 += weight0 * loadVector(value + 2 * plane);
      sumB1 += weight1 * loadVector(value + 2 * plane + lanes);
      sumWeight0 += weight0;
      sumWeight1 += weight1;
    };
    for (std::size_t k = 0; k < centre_; ++k) {
      const double* w = weightPointers_[k] + x;
      add(loadVector(w), loadVector(w + lanes), valuePointers_[k] + x);
    }
    add(centreWeight, centreWeight, valuePointers_[centre_] + x);
    for (std::size_t k = centre_ + 1; k < count_; ++k) {
      const double* w = weightPointers_[k] + x;
      add(loadVector(w), loadVector(w + lanes), valuePointers_[k] + x);
    }
    storePixels(out + (static_cast<std::size_t>(y) * width_ + x) * 3, sumL0, sumA0, sumB0,
                sumWeight0);
    storePixels(out + (static_cast<std::size_t>(y) * width_ + x + lanes) * 3, sumL1, sumA1, sumB1,
                sumWeight1);
  }
  return x;
}

}  // namespace

std::vector<float> bilateralPass(std::span<const float> data, int width, int height,
                                 const BilateralKernel& kernel) {
  const std::size_t pixelCount =
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  std::vector<float> out(pixelCount * 3);
  if (pixelCount == 0) return out;

  const RangeTable table(kernel);
  const RangeTable::Lookup range = table.lookup();
  const std::vector<double> spatial(kernel.spatial.begin(), kernel.spatial.end());
  std::int64_t margin = 0;
  for (std::size_t k = 0; k < spatial.size(); ++k) {
    margin = std::max(
        {margin, std::abs(std::int64_t{kernel.dx[k]}), std::abs(std::int64_t{kernel.dy[k]})});
  }
  const float* in = data.data();
  float* result = out.data();
  // Grids narrower or lower than the disc have no interior.
  const bool hasInterior =
      width >= 2 * margin + 1 && height >= 2 * margin + 1 &&
      suitsInteriorPath(data.first(pixelCount * 3), 3 * static_cast<std::size_t>(width), kernel);
  if (!hasInterior) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        carefulPixel(in, width, height, x, y, kernel, spatial, range, result);
      }
    }
    return out;
  }
  const int interiorMargin = static_cast<int>(margin);
  RowFilter filter(in, width, height, interiorMargin, kernel, spatial, range);
  // Two call sites keep the row function out of line (see color/color_science.cpp).
  int y = 0;
  for (; y < interiorMargin; ++y) filter.filterRow(y, result);
  for (; y < height; ++y) filter.filterRow(y, result);
  return out;
}

OklabImage smoothImage(const OklabImage& image, const BilateralParams& params) {
  OklabImage result{image.width, image.height, {}};
  if (params.passes <= 0) {
    result.data = image.data;
    return result;
  }
  BilateralKernel kernel = buildBilateralKernel(params, image.width);
  result.data = bilateralPass(image.data, image.width, image.height, kernel);
  for (int pass = 1; pass < params.passes; ++pass) {
    result.data = bilateralPass(result.data, image.width, image.height, kernel);
  }
  return result;
}

}  // namespace mosavel
