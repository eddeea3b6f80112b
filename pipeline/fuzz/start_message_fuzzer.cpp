// Fuzzes the stage driver with any start request a page could send: odd sizes, short buffers,
// non-numbers for every choice. Each run must end in a valid result or in one fixed message.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "color/palette.hpp"
#include "color/quantize.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "driver/driver.hpp"
#include "support/contour_validator.hpp"

namespace mosavel {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double maxDouble = std::numeric_limits<double>::max();
constexpr double minSubnormal = std::numeric_limits<double>::denorm_min();

// Numbers no page sends but a message can carry.
constexpr std::array<double, 24> oddNumbers = {notANumber,
                                               infinity,
                                               -infinity,
                                               0.0,
                                               -0.0,
                                               -1.0,
                                               0.5,
                                               2.5,
                                               1e-300,
                                               minSubnormal,
                                               maxDouble,
                                               -maxDouble,
                                               1e300,
                                               2147483647.0,
                                               2147483648.0,
                                               4294967296.0,
                                               9007199254740992.0,
                                               1e6,
                                               65536,
                                               256,
                                               255,
                                               6,
                                               1 + 1e-15,
                                               3.0000000000000004};

// Every fixed text the pipeline raises. Only the first group can answer a start request; the
// rest guard the stages' own arguments, which the driver always makes consistent.
constexpr std::array<std::string_view, 5> startRequestMessages = {
    gridSizeMessage, gridTooLargeMessage, pixelBufferMessage, maxColorsMessage, paletteSizeMessage};
// checkError treats each of these, and any label-text message, as a failed internal check.
constexpr std::array<std::string_view, 12> internalMessages = {
    "The grid and the OKLab image must have the same size.",
    "The value map does not match the image size.",
    "The seed mask does not match the image size.",
    "The label map does not match the image size.",
    "The color map and the OKLab image must have the same size.",
    "The color map holds an index beyond the palette.",
    "Zone building needs the unsmoothed image.",
    "merge() needs two distinct alive regions.",
    "The region map does not match the grid size.",
    "Region ids must not be negative.",
    "Contour tracing: a chain ends at a corner that is not a node.",
    "Contour tracing: a ring leaves a node along a non-boundary edge.",
};
// A detail message must be this prefix followed by the detail's text, or by the formatted number
// when there is no text.
constexpr std::string_view detailPrefix = "Unknown detail level: ";
constexpr std::string_view labelTextPrefix = "Labels are made of digits only: ";

// Every failed check ends here; abort makes libFuzzer keep the input as a crash.
[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "start message fuzzer: %s\n", what.c_str());
  std::abort();
}

double oddNumber(FuzzedDataProvider& in) {
  return oddNumbers[in.ConsumeIntegralInRange<std::size_t>(0, oddNumbers.size() - 1)];
}

// Picks 0 to 231 give pick % 65, so 0 to 64. Since 231 = 3 * 65 + 36, the values 0 to 36 come from
// four picks each and 37 to 64 from three. The other 24 picks take an odd number.
double gridSize(FuzzedDataProvider& in) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 232) return pick % 65;
  return oddNumber(in);
}

// Of 256 picks, 200 give an integer from usualFrom to usualTo, 40 give an odd number and 16 give
// any double the input spells.
double choice(FuzzedDataProvider& in, int usualFrom, int usualTo) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 200) return in.ConsumeIntegralInRange<int>(usualFrom, usualTo);
  if (pick < 240) return oddNumber(in);
  return in.ConsumeFloatingPoint<double>();
}

// Half the runs use a density of 5. Of 256 picks, 32 give a quarter step from 0 to 10, 80 an odd
// number and 16 any double.
double density(FuzzedDataProvider& in) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 128) return 5;
  if (pick < 160) return in.ConsumeIntegralInRange<int>(0, 40) * 0.25;
  if (pick < 240) return oddNumber(in);
  return in.ConsumeFloatingPoint<double>();
}

// The samples: the rest of the input as it is, or blocks of a few colours so that the zone
// stages see regions, thin parts and junctions rather than noise.
void fillPixels(FuzzedDataProvider& in, std::vector<std::uint8_t>& pixels, int width) {
  const bool blocks = in.ConsumeBool();
  if (!blocks) {
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
    }
    return;
  }
  const int cell = in.ConsumeIntegralInRange<int>(1, 12);
  std::array<std::array<std::uint8_t, 4>, 6> colors{};
  for (auto& color : colors) {
    for (std::uint8_t& channel : color) channel = in.ConsumeIntegral<std::uint8_t>();
  }
  const std::vector<std::uint8_t> cells = in.ConsumeRemainingBytes<std::uint8_t>();
  // width is at least 1, because the caller passes 1 when the sizes cannot be used; the +1 counts
  // a partial cell at the right edge.
  const int cellsAcross = width / cell + 1;
  // Only whole four-byte pixels are written. A buffer of 10 bytes gets pixels 0 and 1, and bytes 8
  // and 9 keep the 0 the vector started with.
  for (std::size_t p = 0; 4 * p + 3 < pixels.size(); ++p) {
    const int x = static_cast<int>(p % static_cast<std::size_t>(width));
    const int y = static_cast<int>(p / static_cast<std::size_t>(width));
    const std::size_t c = static_cast<std::size_t>((y / cell) * cellsAcross + x / cell);
    const auto& color = colors[cells.empty() ? 0 : cells[c % cells.size()] % colors.size()];
    std::copy(color.begin(), color.end(), pixels.begin() + static_cast<std::ptrdiff_t>(4 * p));
  }
}

// stagesSeen is how many stage callbacks came before the throw. Grid and buffer checks must come
// before the first stage and the colour checks after exactly two. The empty-palette message is
// allowed only when the request had no usable pixels.
void checkError(const StartRequest& request, const std::string& message, int stagesSeen,
                double pixelCount) {
  const bool beforeStages =
      message == gridSizeMessage || message == gridTooLargeMessage || message == pixelBufferMessage;
  for (std::string_view fixed : startRequestMessages) {
    if (message != fixed) continue;
    if (beforeStages && stagesSeen != 0) fault("a grid check after a stage: " + message);
    if (!beforeStages && stagesSeen != 2) fault("a colour check outside the colour stages");
    if (fixed == paletteSizeMessage && pixelCount != 0) fault("an empty palette from pixels");
    return;
  }
  if (message.starts_with(detailPrefix)) {
    // The text wins when the bridge passed one, as for a detail that was not a number; otherwise
    // formatJsNumber formats the number.
    const std::string expected = std::string(detailPrefix) +
                                 request.detail.text.value_or(formatJsNumber(request.detail.value));
    if (message != expected) fault("detail message \"" + message + "\", not \"" + expected + "\"");
    if (stagesSeen != 2) fault("the detail check outside the end of the colour stages");
    return;
  }
  for (std::string_view fixed : internalMessages) {
    if (message == fixed) fault("an internal check failed: " + message);
  }
  if (message.starts_with(labelTextPrefix)) fault("an internal check failed: " + message);
  // A message in neither list is reported as such, so a new text cannot pass without a check.
  fault("a message that is no fixed text: " + message);
}

// NaN never equals itself, so two NaNs count as the same choice; 0 and -0 also count as the same.
bool sameNumber(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Checks a successful build against the request. The choices must come back, the arrays must cover
// the grid and zone ids must run 0 to n-1 in order. Each zone's area must equal its pixel count
// and be nonzero, each pixel must have its zone's colour, and the contours must validate against
// the region map.
void checkResult(const PuzzleBuild& build, const StartRequest& request) {
  const int width = static_cast<int>(request.width);
  const int height = static_cast<int>(request.height);
  const Puzzle& puzzle = build.puzzle;
  // The choices come back as received.
  if (!sameNumber(puzzle.pxPerMm, request.pxPerMm) ||
      !sameNumber(puzzle.detail, request.detail.value) ||
      !sameNumber(puzzle.maxColors, request.maxColors)) {
    fault("the puzzle does not carry the request's choices");
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (puzzle.width != width || puzzle.height != height) fault("puzzle size");
  if (puzzle.regions.size() != pixels || puzzle.colorIndices.size() != pixels) {
    fault("puzzle arrays do not cover the grid");
  }
  const std::size_t zoneCount = puzzle.zones.size();
  // Areas are counted from the region map here and compared with each zone's own area below.
  std::vector<std::int32_t> areas(zoneCount, 0);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::int32_t id = puzzle.regions[p];
    if (id < 0 || static_cast<std::size_t>(id) >= zoneCount) fault("region id out of range");
    ++areas[static_cast<std::size_t>(id)];
    if (puzzle.colorIndices[p] != puzzle.zones[static_cast<std::size_t>(id)].color) {
      fault("a pixel's colour differs from its zone's");
    }
  }
  for (std::size_t i = 0; i < zoneCount; ++i) {
    const Zone& zone = puzzle.zones[i];
    if (zone.id != static_cast<std::int32_t>(i)) fault("zone ids out of order");
    if (zone.area != areas[i] || zone.area == 0) fault("zone area");
    if (zone.color < 0 || static_cast<std::size_t>(zone.color) >= puzzle.colors.size()) {
      fault("zone colour out of range");
    }
    if (zone.label) {
      // Labels sit at pixel centres, so x 3.5, y 0.5 names column 3, row 0; a label not on a
      // centre, or off the grid, fails.
      const double x = zone.label->x - 0.5, y = zone.label->y - 0.5;
      if (!isInteger(x) || !isInteger(y) || x < 0 || y < 0 || x >= width || y >= height) {
        fault("label outside the grid");
      }
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x);
      if (puzzle.regions[at] != zone.id) fault("label outside its zone");
      // The text is the 1-based colour number: colour index 0 must read "1".
      if (zone.label->text != std::to_string(zone.color + 1)) fault("label text");
      if (!(zone.label->fontPt > 0)) fault("label size");
    }
  }
  const ContourSet& contours = build.contours;
  // There must be one contour region per zone, and the simplified contours must trace the same
  // region map.
  if (contours.regionCount != static_cast<int>(zoneCount)) fault("contour region count");
  const std::vector<std::string> faults = testing::validateContours(
      viewOf(contours), puzzle.regions, width, height, testing::ContourStage::simplified, 1);
  if (!faults.empty()) fault("contours: " + faults.front());
}

}  // namespace
}  // namespace mosavel

// Fields are drawn in a fixed order, so an input always replays the same request.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mosavel;
  FuzzedDataProvider in(data, size);
  StartRequest request;
  request.width = gridSize(in);
  request.height = gridSize(in);
  request.maxColors = choice(in, 0, 40);
  request.detail.value = choice(in, 0, 6);
  // A detail that was not a number: the bridge passes NaN and the value's text.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    request.detail.value = notANumber;
    request.detail.text = in.ConsumeRandomLengthString(12);
  }
  request.pxPerMm = density(in);

  // The buffer holds exactly what the sizes claim, or less, or more; never more than the
  // grid's pixels when a size is odd.
  const bool sizesUsable = isInteger(request.width) && isInteger(request.height) &&
                           request.width >= 0 && request.height >= 0 &&
                           request.width * request.height <= 64 * 64;
  // With unusable sizes the buffer starts empty, and only case 1 below can give it bytes. The cap
  // of 64 x 64 keeps the buffer at most 16384 bytes before case 1 adds up to 64 more.
  const double pixelCount = sizesUsable ? request.width * request.height : 0;
  std::size_t bytes = static_cast<std::size_t>(4 * pixelCount);
  // Case 0 (one run in eight) cuts 1 to all bytes, case 1 adds 1 to 64, and the other six cases
  // keep the exact length. For example, 3 x 2 gives 24 bytes, and case 0 may leave 0 to 23 of
  // them.
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      bytes = bytes > 0 ? bytes - in.ConsumeIntegralInRange<std::size_t>(1, bytes) : 0;
      break;
    case 1:
      bytes += in.ConsumeIntegralInRange<std::size_t>(1, 64);
      break;
    default:
      break;
  }
  // A buffer of exactly this length: a read past its end is AddressSanitizer's to catch.
  std::vector<std::uint8_t> pixels(bytes);
  // fillPixels divides by the width, so it gets 1 whenever the sizes are unusable or the width is
  // 0.
  const bool rowsUsable = sizesUsable && request.width >= 1 && request.width <= 64 * 64;
  fillPixels(in, pixels, rowsUsable ? static_cast<int>(request.width) : 1);
  request.pixels = pixels;

  // Names the request when a reproduction is run by hand.
  static const bool verbose = std::getenv("MOSAVEL_FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    std::fprintf(stderr, "width %s height %s bytes %zu maxColors %s detail %s \"%s\" pxPerMm %s\n",
                 formatJsNumber(request.width).c_str(), formatJsNumber(request.height).c_str(),
                 pixels.size(), formatJsNumber(request.maxColors).c_str(),
                 formatJsNumber(request.detail.value).c_str(),
                 request.detail.text.value_or("").c_str(), formatJsNumber(request.pxPerMm).c_str());
  }

  // Stages must report 0, 1, 2 and so on in order, each once; the count also tells checkError how
  // far the run got.
  int stagesSeen = 0;
  auto onStage = [&](PipelineStage stage) {
    if (static_cast<int>(stage) != stagesSeen) fault("a stage out of order");
    ++stagesSeen;
  };
  try {
    const PuzzleBuild build = runPipeline(request, StageReporter::to(onStage));
    if (stagesSeen != 6) fault("a result without all six stages");
    checkResult(build, request);
  } catch (const PipelineError& error) {
    // pixelCount is 0 for unusable sizes or an empty grid, and only then may the palette be empty.
    checkError(request, error.message(), stagesSeen, pixelCount);
  }
  return 0;
}
