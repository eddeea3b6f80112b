// Fuzzes the stages that take raw maps: contour tracing on region maps (negative ids and
// mismatched sizes included), thin-part analysis and removal on label maps of any values.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "contours/contour_driver.hpp"
#include "contours/trace.hpp"
#include "core/errors.hpp"
#include "support/contour_validator.hpp"
#include "zones/sliver_removal.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel {
namespace {

// NaN fails every comparison, so a check that the width is above 0 turns it away just as it does
// 0, -1 and -infinity.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Widths the driver can pass for an odd density (it skips the analysis unless the width is
// above 0), and a few it never passes.
constexpr std::array<double, 14> oddWidths = {
    infinity,   1e300,        std::numeric_limits<double>::max(),
    1e-300,     2.9999999995, 3,
    1e9,        2147483647.0, 4294967296.0,
    0.5,        0.0,          -1.0,
    notANumber, -infinity};

// Fixed texts of the expected refusals; a PipelineError with any other message aborts the run.
constexpr std::string_view regionMapMessage = "The region map does not match the grid size.";
constexpr std::string_view negativeIdMessage = "Region ids must not be negative.";
constexpr std::string_view labelMapMessage = "The label map does not match the image size.";

// Every failed check ends here: the reason goes to stderr, and abort makes libFuzzer keep the
// input as a crash.
[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "region map fuzzer: %s\n", what.c_str());
  std::abort();
}

// values is meant to hold width * height ids row by row, but makeMap may leave it up to two
// entries short or long, which matchesGrid detects.
struct Map {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> values;
};

// A map of a few ids, drawn pixel by pixel or in blocks so that regions have some extent; its
// length is sometimes off by a little.
Map makeMap(FuzzedDataProvider& in, bool allowNegative) {
  Map map;
  // Either side may be 0. The contour check then demands a refusal, while the thin-part check
  // accepts such a map when its length is 0.
  map.width = in.ConsumeIntegralInRange<int>(0, 32);
  map.height = in.ConsumeIntegralInRange<int>(0, 32);
  const int idCount = in.ConsumeIntegralInRange<int>(1, 6);
  std::array<std::int32_t, 6> ids{};
  for (int i = 0; i < idCount; ++i) {
    // Cases 0 to 2 each come one time in eight and the default five in eight, so most ids are
    // small and repeat.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        // Only the tracer gets negative ids; otherwise the sign bit is masked off, giving 0 to
        // INT32_MAX.
        ids[i] = allowNegative ? in.ConsumeIntegralInRange<std::int32_t>(
                                     std::numeric_limits<std::int32_t>::min(), -1)
                               : in.ConsumeIntegral<std::int32_t>() & 0x7fffffff;
        break;
      case 1:
        ids[i] = in.ConsumeIntegralInRange<std::int32_t>(0, 1 << 20);
        break;
      case 2:
        // fuzzContours excuses running out of memory only when this id is present in the map.
        ids[i] = std::numeric_limits<std::int32_t>::max();
        break;
      default:
        ids[i] = in.ConsumeIntegralInRange<std::int32_t>(0, 9);
        break;
    }
  }
  const int block = in.ConsumeIntegralInRange<int>(1, 8);
  // One run in sixteen draws an error from -2 to 2 (0 included); for a 3 x 4 grid an error of -2
  // gives 10 values.
  const int lengthError =
      in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int>(-2, 2) : 0;
  const std::size_t n = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
  // Clamped at 0: a 0 x 5 grid with an error of -2 gives an empty vector instead of wrapping
  // size_t.
  map.values.resize(static_cast<std::size_t>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(n) + lengthError)));
  // Takes every byte left, so callers draw all their other choices before makeMap.
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  // The +1 counts a partial block at the right edge: width 10 with block 4 gives 3 blocks across,
  // for columns 0-3, 4-7 and 8-9.
  const int blocksAcross = map.width / block + 1;
  for (std::size_t p = 0; p < map.values.size(); ++p) {
    // With width 0 the only values are the ones lengthError added, at most two, and all get
    // position (0, 0).
    const int x = map.width > 0 ? static_cast<int>(p % static_cast<std::size_t>(map.width)) : 0;
    const int y = map.width > 0 ? static_cast<int>(p / static_cast<std::size_t>(map.width)) : 0;
    const std::size_t b = static_cast<std::size_t>((y / block) * blocksAcross + x / block);
    // With block 1 each pixel reads its own byte; otherwise all pixels of a block share one byte
    // and so one id. For example, with width 10 and block 4, p = 13 is x 3, y 1, block 0, like p =
    // 0. With no bytes every pixel takes ids[0].
    const int pick = bytes.empty() ? 0 : bytes[(block == 1 ? p : b) % bytes.size()] % idCount;
    map.values[p] = ids[static_cast<std::size_t>(pick)];
  }
  return map;
}

// Names the map when a reproduction is run by hand.
void describe(const char* stage, const Map& map, double minWidthPx) {
  // Read once per process; any value of the variable turns the output on.
  static const bool verbose = std::getenv("MOSAVEL_FUZZ_VERBOSE") != nullptr;
  if (!verbose) return;
  std::fprintf(stderr, "%s %d x %d, %zu values, minWidthPx %g, ids", stage, map.width, map.height,
               map.values.size(), minWidthPx);
  std::vector<std::int32_t> ids = map.values;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (std::int32_t id : ids) std::fprintf(stderr, " %d", id);
  std::fprintf(stderr, "\n");
}

bool matchesGrid(const Map& map) {
  return map.values.size() ==
         static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
}

// A trace may succeed only on a map of at least 1 x 1 whose length fits and whose ids are not
// negative, and both its traced and simplified contours must then pass the validator. Any other
// map must be refused with the matching fixed message.
void fuzzContours(FuzzedDataProvider& in) {
  const Map map = makeMap(in, true);
  describe("contours", map, 0);
  const bool negative =
      std::any_of(map.values.begin(), map.values.end(), [](std::int32_t id) { return id < 0; });
  const bool shapeFits = map.width >= 1 && map.height >= 1 && matchesGrid(map);
  // Ids up to 2^20 keep the per-region arrays small; the largest id cannot be counted in int.
  const bool largestId = std::find(map.values.begin(), map.values.end(),
                                   std::numeric_limits<std::int32_t>::max()) != map.values.end();
  try {
    // Simplified from the graph already traced: traceContours would trace the map again.
    const BoundaryGraph graph = traceBoundaries(map.values, map.width, map.height);
    // Tracing accepted the map, which is a fault if its size or length is wrong or an id is
    // negative.
    if (!shapeFits || negative) fault("a bad region map was traced");
    std::vector<std::string> faults = testing::validateContours(
        viewOf(graph), map.values, map.width, map.height, testing::ContourStage::traced, 1);
    if (!faults.empty()) fault("traced: " + faults.front());
    const ContourSet simplified = simplifyContours(graph);
    faults = testing::validateContours(viewOf(simplified), map.values, map.width, map.height,
                                       testing::ContourStage::simplified, 1);
    if (!faults.empty()) fault("simplified: " + faults.front());
  } catch (const PipelineError& error) {
    const std::string& message = error.message();
    // The size message is right only for a map that does not fit, and the id message only for a
    // fitting map with a negative id, so the tracer must check the size before the ids.
    if (message == regionMapMessage) {
      if (shapeFits) fault("a fitting map was refused");
    } else if (message == negativeIdMessage) {
      if (!shapeFits || !negative) fault("a map without negative ids was refused");
    } else {
      fault("tracing failed: " + message);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory is excused only for a fitting, non-negative map holding INT32_MAX.
    if (!shapeFits || negative || !largestId) fault("tracing ran out of memory");
  }
}

// Picks 0 to 199 (200 of 256) give a quarter-pixel step from 0.25 to 40, e.g. 160 * 0.25 = 40.
// Another 40 of 256 take an odd width, and the last 16 take any double the input spells.
double minWidth(FuzzedDataProvider& in) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 200) return in.ConsumeIntegralInRange<int>(1, 160) * 0.25;
  if (pick < 240) return oddWidths[in.ConsumeIntegralInRange<std::size_t>(0, oddWidths.size() - 1)];
  return in.ConsumeFloatingPoint<double>();
}

// Per-pixel arrays must cover the map and per-part arrays must match the part count. Each pixel's
// part must record that pixel's label and opened flag, so a part never spans two labels.
void checkAnalysis(const PartAnalysis& analysis, const Map& map) {
  const std::size_t n = map.values.size();
  if (analysis.opened.size() != n || analysis.depthUnits.size() != n ||
      analysis.parts.labels.size() != n) {
    fault("analysis arrays do not cover the map");
  }
  const std::size_t partCount = static_cast<std::size_t>(analysis.parts.count);
  if (analysis.partLabel.size() != partCount || analysis.partOpened.size() != partCount ||
      analysis.partKind.size() != partCount || analysis.partAttached.size() != partCount) {
    fault("part records do not match the part count");
  }
  for (std::size_t p = 0; p < n; ++p) {
    const std::int32_t part = analysis.parts.labels[p];
    if (part < 0 || static_cast<std::size_t>(part) >= partCount) fault("part id out of range");
    const std::size_t i = static_cast<std::size_t>(part);
    if (analysis.partLabel[i] != map.values[p]) fault("a part mixes labels");
    if (analysis.partOpened[i] != analysis.opened[p]) fault("a part mixes opened and not");
    if (analysis.opened[p] > 1) fault("opened mask not 0 or 1");
    // Opened pixels carry no depth; all other pixels must have a depth of 0 or more.
    if (analysis.opened[p] == 1 && analysis.depthUnits[p] != 0) fault("depth on opened pixel");
    if (analysis.depthUnits[p] < 0) fault("negative depth");
  }
  for (std::size_t i = 0; i < partCount; ++i) {
    if (analysis.partKind[i] > partSpike) fault("part kind out of range");
  }
}

// Options are drawn before the map because makeMap consumes the rest. They are passed or withheld
// at random, so both forms of the call run.
void fuzzSlivers(FuzzedDataProvider& in) {
  const double minWidthPx = minWidth(in);
  const bool remove = in.ConsumeBool();
  SliverOptions options;
  options.maxRounds = in.ConsumeIntegralInRange<int>(0, 3);
  options.settlePasses = in.ConsumeIntegralInRange<int>(0, 5);
  const bool ownOptions = in.ConsumeBool();
  const Map map = makeMap(in, false);
  describe(remove ? "removal" : "analysis", map, minWidthPx);
  // Compared after the call, so a stage that writes into its input is caught.
  const Map before = map;
  try {
    if (remove) {
      const SliverResult result =
          removeSlivers(map.values, map.width, map.height, minWidthPx,
                        ownOptions ? std::optional<SliverOptions>(options) : std::nullopt);
      if (!matchesGrid(map)) fault("a mismatched label map was accepted");
      if (map.values != before.values) fault("removal changed its input");
      if (result.labels.size() != map.values.size()) fault("removal changed the map size");
      // Sorted for binary_search; each label in the result must already appear somewhere in the
      // input.
      std::vector<std::int32_t> known = map.values;
      std::sort(known.begin(), known.end());
      for (std::int32_t label : result.labels) {
        if (!std::binary_search(known.begin(), known.end(), label)) {
          fault("removal made a label of its own: " + std::to_string(label));
        }
      }
    } else {
      const PartAnalysis analysis = analyzeSlivers(map.values, map.width, map.height, minWidthPx);
      if (!matchesGrid(map)) fault("a mismatched label map was analysed");
      if (map.values != before.values) fault("analysis changed its input");
      checkAnalysis(analysis, map);
    }
  } catch (const PipelineError& error) {
    // Any refusal must be the label-map message, and only for a map whose length differs from
    // width * height.
    if (error.message() != labelMapMessage) fault("thin parts failed: " + error.message());
    if (matchesGrid(map)) fault("a fitting label map was refused");
  }
}

}  // namespace
}  // namespace mosavel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    mosavel::fuzzContours(in);
  } else {
    mosavel::fuzzSlivers(in);
  }
  return 0;
}
