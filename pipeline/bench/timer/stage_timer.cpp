// mosavel-stage-timer --grids DIR [--runs N] [--only NAME,...] [--whole-run | --grid-only]
// Runs named pipeline operations on a page-sized photograph several times and prints each
// one's fastest, median and first time in milliseconds, with counts and a digest of its
// output. Both builds run the same code on the same grid, so that tools/stage-bench.mjs can
// set their times side by side; --whole-run (one run of the pipeline) and --grid-only are for
// measuring peak memory from outside.
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_fixtures.hpp"
#include "color/palette.hpp"
#include "color/quantize.hpp"
#include "color/smoothing.hpp"
#include "contours/contour_driver.hpp"
#include "core/errors.hpp"
#include "driver/driver.hpp"
#include "probe/probe.hpp"
#include "raw_photo_image.hpp"
#include "region_map_fixture.hpp"
#include "zone_stage_maps.hpp"
#include "zones/distance_fields.hpp"
#include "zones/region_graph.hpp"
#include "zones/regions.hpp"
#include "zones/sliver_removal.hpp"
#include "zones/thin_parts.hpp"
#include "zones/zone_builder.hpp"

namespace mosavel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Every timing group reads this one photograph.
constexpr const char* photo = "coffee";
constexpr int maxColors = 12;
constexpr double pxPerMm = 5;
// One detail level is used for the whole-pipeline run, --whole-run, the thin-part width, the
// stage-C map, the small-region merge parameters and the zones that traceContours receives.
constexpr int wholeRunDetail = 4;

// These are the command-line choices shared by every timing group; runs is the target number of
// repetitions and only holds the name prefixes given to --only.
struct Settings {
  int runs = 5;
  // A slow operation stops once it has run three times and spent this long.
  double budgetMs = 8000;
  std::vector<std::string> only;
};

// An operation runs when no --only list was given or its name begins with a listed prefix. For
// example, --only removeSlivers selects all three removeSlivers/ lines and --only pipeline selects
// the whole-run group.
bool wanted(const Settings& settings, std::string_view name) {
  if (settings.only.empty()) return true;
  return std::any_of(settings.only.begin(), settings.only.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

template <typename Work>
double elapsedMs(Work&& work) {
  // steady_clock is monotonic, so a change to the system clock during a run cannot skew or reverse
  // a time.
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Calls `timedRun`, which answers the milliseconds of its timed part, the given number of
// times, or fewer (but three at least) once the budget is spent.
template <typename TimedRun>
std::vector<double> repeat(const Settings& settings, TimedRun&& timedRun) {
  const std::size_t runs = static_cast<std::size_t>(std::max(settings.runs, 1));
  // leastRuns is 3, or fewer when fewer runs were asked for.
  const std::size_t leastRuns = std::min<std::size_t>(runs, 3);
  std::vector<double> times;
  double spentMs = 0;
  // With runs=5 and the 8000 ms budget, an operation taking 3000 ms runs three times (9000 ms) and
  // stops, while one taking 1000 ms runs all five. The budget is checked only before a run starts,
  // so the last run may overshoot it.
  while (times.size() < runs && (times.size() < leastRuns || spentMs < settings.budgetMs)) {
    times.push_back(timedRun());
    spentMs += times.back();
  }
  return times;
}

template <typename T>
struct Timed {
  // This is the last run's result, kept for the report's counts and digest.
  T result;
  std::vector<double> times;
};

// Times `make` alone: the previous run's result is released before the clock starts.
template <typename Make>
auto timed(const Settings& settings, Make&& make) -> Timed<decltype(make())> {
  // The optional lets each run destroy the previous result before the clock starts, so freeing it
  // is not timed and two results never coexist.
  std::optional<decltype(make())> result;
  std::vector<double> times = repeat(settings, [&] {
    result.reset();
    return elapsedMs([&] { result.emplace(make()); });
  });
  // repeat always makes at least one run, so result holds a value here.
  return {std::move(*result), std::move(times)};
}

// The " key=value" notes of a line; a digest of the output, so that the two builds can be
// seen to have done the same work.
class Notes {
 public:
  Notes& count(std::string_view key, std::int64_t value) {
    // Each count adds " key=value" to the line, in call order.
    text_.append(" ").append(key).append("=").append(std::to_string(value));
    return *this;
  }
  template <typename T>
  Notes& digest(const std::vector<T>& values) {
    digest_.values(values);
    hasDigest_ = true;
    return *this;
  }
  std::string text() const {
    // Lines without a digest, such as the per-stage pipeline lines, end at their counts; otherwise
    // the 64-bit digest is printed as 16 zero-padded hex digits.
    if (!hasDigest_) return text_;
    // This holds 16 hex digits plus the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, digest_.value());
    return text_ + " digest=" + hex;
  }

 private:
  std::string text_;
  probe::Digest digest_;
  bool hasDigest_ = false;
};

// Prints one line per operation: the fastest time, the median and the first run, which carries any
// cold-start cost. For an even count the median averages the two middle times: 4, 2, 9, 5 sorts to
// 2, 4, 5, 9 and gives 4.5. times is never empty, since repeat runs at least once.
void report(std::string_view name, const std::vector<double>& times, const Notes& notes) {
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  const double median =
      sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  // %.*s is used because a string_view need not be null-terminated.
  std::printf("time %.*s runs=%zu min=%.3f median=%.3f first=%.3f%s\n",
              static_cast<int>(name.size()), name.data(), times.size(), sorted.front(), median,
              times.front(), notes.text().c_str());
  // Flushing after each line lets a reader of a pipe see each result as soon as it is measured.
  std::fflush(stdout);
}

// Builds the request the pipeline receives for this grid: 12 colours, 5 pixels a millimetre, and
// the detail given only as a number, with the optional second field left empty.
StartRequest photoRequest(const PixelGrid& grid, int detail) {
  StartRequest request;
  request.width = grid.width;
  request.height = grid.height;
  request.pixels = grid.data;
  request.maxColors = maxColors;
  request.detail = DetailArgument{static_cast<double>(detail), std::nullopt};
  request.pxPerMm = pxPerMm;
  return request;
}

// The clock reading as each stage begins.
struct StageMarks {
  // There is one slot per stage, indexed by the stage's value; reached tells an announced stage
  // apart from one still holding the default time point.
  std::array<Clock::time_point, pipelineStageNames.size()> at{};
  std::array<bool, pipelineStageNames.size()> reached{};
  // Records the clock as each stage is announced to the reporter built from this object.
  void operator()(PipelineStage stage) {
    at[static_cast<std::size_t>(stage)] = Clock::now();
    reached[static_cast<std::size_t>(stage)] = true;
  }
};

// First, while the code is as cold as in a fresh worker: each stage of the whole run, from
// the pixel grid to the contour set.
void timeWholePipeline(const Settings& settings) {
  if (!wanted(settings, "pipeline")) return;
  const StartRequest request = photoRequest(photoPixelGrid(photo), wholeRunDetail);
  std::array<std::vector<double>, pipelineStageNames.size()> stageTimes;
  std::optional<PuzzleBuild> build;
  // Like timed(), each run releases the previous build before the clock starts.
  const std::vector<double> totals = repeat(settings, [&] {
    build.reset();
    StageMarks marks;
    const Clock::time_point start = Clock::now();
    build.emplace(runPipeline(request, StageReporter::to(marks)));
    const Clock::time_point end = Clock::now();
    // A stage lasts from its own mark to the next stage's mark, and the last stage lasts to the
    // end of runPipeline. For example, marks at 0, 40 and 90 ms with the end at 120 ms give 40, 50
    // and 30 ms.
    for (std::size_t s = 0; s < stageTimes.size(); ++s) {
      // An unannounced stage would be measured from a default time point, so the run is refused
      // instead.
      if (!marks.reached[s]) throw std::runtime_error("a stage was not announced");
      const Clock::time_point next = s + 1 < stageTimes.size() ? marks.at[s + 1] : end;
      stageTimes[s].push_back(
          std::chrono::duration<double, std::milli>(next - marks.at[s]).count());
    }
    // The total given to repeat's budget is the whole call, measured apart from the stage marks.
    return std::chrono::duration<double, std::milli>(end - start).count();
  });
  // The per-stage lines carry no notes; only the total line gets the counts and digests, taken
  // from the last run's build.
  for (std::size_t s = 0; s < stageTimes.size(); ++s) {
    report("pipeline/" + std::string(pipelineStageNames[s]), stageTimes[s], Notes());
  }
  Notes notes;
  notes.count("zones", static_cast<std::int64_t>(build->puzzle.zones.size()))
      .count("colors", static_cast<std::int64_t>(build->puzzle.colors.size()))
      .digest(build->puzzle.regions)
      .digest(build->contours.points);
  report("pipeline/total", totals, notes);
}

// Each colour stage is timed on the output of the stage before it, which is computed once untimed
// so that only the named operation is measured.
void timeColourAnalysis(const Settings& settings) {
  const PixelGrid grid = photoPixelGrid(photo);
  if (wanted(settings, "imageToOklab")) {
    auto [lab, times] = timed(settings, [&] { return imageToOklab(grid); });
    report("imageToOklab", times, Notes().digest(lab.data));
  }
  // This is computed again untimed even when imageToOklab was timed above, because that result
  // lived only inside the if block.
  const OklabImage lab = imageToOklab(grid);
  if (wanted(settings, "smoothImage")) {
    auto [smoothed, times] = timed(settings, [&] { return smoothImage(lab); });
    report("smoothImage", times, Notes().digest(smoothed.data));
  }
  // Only the last three operations need the smoothed image, so its cost is skipped when none of
  // them is wanted.
  if (!wanted(settings, "extractPalette") && !wanted(settings, "quantizeImage") &&
      !wanted(settings, "analyzeColors")) {
    return;
  }
  const OklabImage smoothed = smoothImage(lab);
  if (wanted(settings, "extractPalette")) {
    auto [extraction, times] =
        timed(settings, [&] { return extractPalette(grid, smoothed, maxColors); });
    report("extractPalette", times,
           Notes().count("colors", extraction.palette.size).digest(extraction.palette.centers));
  }
  if (wanted(settings, "quantizeImage")) {
    const Palette palette = extractPalette(grid, smoothed, maxColors).palette;
    std::optional<QuantizedImage> quantized;
    const std::vector<double> times = repeat(settings, [&] {
      // The palette is moved into quantizeImage, so each run needs its own copy, made before the
      // clock starts.
      Palette copy = palette;
      quantized.reset();
      return elapsedMs([&] { quantized.emplace(quantizeImage(smoothed, std::move(copy), 1)); });
    });
    report("quantizeImage", times,
           Notes().count("colors", quantized->palette.size).digest(quantized->indices));
  }
  if (wanted(settings, "analyzeColors")) {
    auto [analysis, times] = timed(settings, [&] { return analyzeColors(grid, maxColors, {}); });
    report("analyzeColors", times,
           Notes()
               .count("colors", analysis.quantized.palette.size)
               .digest(analysis.quantized.indices));
  }
}

// On the photograph's real quantised map, as the zone builder's first steps see it.
void timeRegionStages(const Settings& settings) {
  const std::array<std::string_view, 6> names = {"labelRegions",         "squaredDistanceTransform",
                                                 "squaredInnerDistance", "distanceToBoundary",
                                                 "buildRegionGraph",     "mergeSmallRegions"};
  // Skips loading the photograph's analysis and labelling when no stage of this group is wanted.
  if (std::none_of(names.begin(), names.end(), [&](auto name) { return wanted(settings, name); }))
    return;
  const QuantizedImage& quantized = photoAnalysis(photo, maxColors).quantized;
  const int width = quantized.width;
  const int height = quantized.height;
  // quantisedRegions is labelled once per photograph and colour count and then cached, so later
  // uses get the same labelling.
  const RegionLabels& regions = quantisedRegions(photo, maxColors);
  if (wanted(settings, "labelRegions")) {
    auto [labelled, times] =
        timed(settings, [&] { return labelRegions(quantized.indices, width, height); });
    report("labelRegions", times, Notes().count("regions", labelled.count).digest(labelled.labels));
  }
  if (wanted(settings, "squaredDistanceTransform")) {
    // The seeds are the boundary mask of the quantised labelling, built outside the timing.
    const std::vector<std::uint8_t> seeds = boundaryMask(regions.labels, width, height, true);
    auto [field, times] =
        timed(settings, [&] { return squaredDistanceTransform(seeds, width, height); });
    report("squaredDistanceTransform", times, Notes().digest(field));
  }
  if (wanted(settings, "squaredInnerDistance")) {
    auto [field, times] =
        timed(settings, [&] { return squaredInnerDistance(regions.labels, width, height); });
    report("squaredInnerDistance", times, Notes().digest(field));
  }
  if (wanted(settings, "distanceToBoundary")) {
    auto [field, times] =
        timed(settings, [&] { return distanceToBoundary(regions.labels, width, height); });
    report("distanceToBoundary", times, Notes().digest(field));
  }
  const std::vector<double>& paletteLab = quantisedPaletteLab(photo, maxColors);
  if (wanted(settings, "buildRegionGraph")) {
    auto [graph, times] =
        timed(settings, [&] { return buildRegionGraph(regions, quantized.indices, paletteLab); });
    report("buildRegionGraph", times,
           Notes().count("regions", graph.capacity).digest(graph.area).digest(graph.perimeter));
  }
  if (wanted(settings, "mergeSmallRegions")) {
    // These are stage A's parameters at detail 4 and 5 pixels a millimetre; the graph is built
    // once, outside the loop.
    const ZoneParams params = zoneParamsOf(getDetailLevel(wholeRunDetail), pxPerMm, {});
    const RegionGraph built = buildRegionGraph(regions, quantized.indices, paletteLab);
    std::optional<RegionGraph> merged;
    const std::vector<double> times = repeat(settings, [&] {
      merged.reset();
      // mergeSmallRegions changes the graph in place, so each run first copies the untouched graph
      // outside the clock.
      merged.emplace(built);
      return elapsedMs(
          [&] { mergeSmallRegions(*merged, params.minAreaPx, params.beta, params.deltaEScale); });
    });
    // The counts and digest come from the graph of the last run.
    report("mergeSmallRegions", times,
           Notes()
               .count("regions", built.capacity)
               .count("left", static_cast<std::int64_t>(merged->aliveIds().size()))
               .digest(merged->resolve(regions.labels)));
  }
}

// Both spans are read at the same indices up to before's length, so after must hold at least as
// many labels.
std::int64_t changedPixels(std::span<const std::int32_t> before,
                           std::span<const std::int32_t> after) {
  std::int64_t changed = 0;
  for (std::size_t p = 0; p < before.size(); ++p) changed += before[p] != after[p] ? 1 : 0;
  return changed;
}

void timeThinParts(const Settings& settings) {
  // This is the minimum width in pixels at detail 4 and 5 pixels a millimetre, used by every
  // sliver operation here, the wire maps included.
  const double minWidthPx = mmToPx(getDetailLevel(wholeRunDetail).minWidthMm, pxPerMm);
  if (wanted(settings, "analyzeSlivers") || wanted(settings, "removeSlivers/photo")) {
    // This is the cached map that buildZones hands to thin-part removal at detail 4.
    const RegionLabels& stageC = stageCRegions(photo, wholeRunDetail, maxColors);
    const int width = stageC.width;
    const int height = stageC.height;
    if (wanted(settings, "analyzeSlivers")) {
      auto [analysis, times] =
          timed(settings, [&] { return analyzeSlivers(stageC.labels, width, height, minWidthPx); });
      report("analyzeSlivers", times,
             Notes()
                 .count("regions", stageC.count)
                 .count("problemPx", countProblemPixels(analysis, width))
                 .digest(analysis.partKind));
    }
    if (wanted(settings, "removeSlivers/photo")) {
      SliverStats stats;
      auto [cleaned, times] = timed(settings, [&] {
        // stats is cleared at the start of each run, so the reported count belongs to the last run
        // alone rather than being a sum over all runs.
        stats = {};
        return removeSlivers(stageC.labels, width, height, minWidthPx, std::nullopt, &stats);
      });
      report("removeSlivers/photo", times,
             Notes()
                 .count("regions", stageC.count)
                 .count("changedPx", changedPixels(stageC.labels, cleaned.labels))
                 .count("wholeGridAnalyses", stats.wholeMapAnalyses)
                 .digest(cleaned.labels));
    }
  }
  // A lambda without captures converts to a plain function pointer, so the wire map that needs an
  // argument fits the same table as wiresOnly.
  const std::pair<const char*, std::vector<std::int32_t> (*)()> wireMaps[] = {
      {"removeSlivers/wiresOverRegions", [] { return wiresOverRegions(40); }},
      {"removeSlivers/wiresOnly", wiresOnly},
  };
  for (const auto& [name, makeMap] : wireMaps) {
    if (!wanted(settings, name)) continue;
    // Each wire map is built once, untimed, before its runs.
    const std::vector<std::int32_t> labels = makeMap();
    auto [cleaned, times] = timed(
        settings, [&] { return removeSlivers(labels, wireMapWidth, wireMapHeight, minWidthPx); });
    report(
        name, times,
        Notes().count("changedPx", changedPixels(labels, cleaned.labels)).digest(cleaned.labels));
  }
}

void timeZonesAndContours(const Settings& settings) {
  std::vector<double> paletteLab;
  // zoneInputOf fills paletteLab, which is declared here so that it lives as long as input, which
  // every build below uses.
  const ZoneInput input = zoneInputOf(photoAnalysis(photo, maxColors), paletteLab);
  // Each level gets its own line, named buildZones/detailN, so --only can pick one.
  for (const int detail : {1, 3, 5}) {
    const std::string name = "buildZones/detail" + std::to_string(detail);
    if (!wanted(settings, name)) continue;
    const ZoneParams params = zoneParamsOf(getDetailLevel(detail), pxPerMm, {});
    ZoneStats stats;
    auto [zones, times] = timed(settings, [&] {
      // As with removeSlivers, the stats are cleared each run so that they describe only the last
      // build.
      stats = {};
      return buildZones(input, params, &stats);
    });
    report(name, times,
           Notes()
               .count("zones", zones.regions.count)
               .count("labelPasses", stats.labelPasses)
               .count("fallbackIterations", stats.fallbackIterations)
               .count("wholeGridAnalyses", stats.wholeGridAnalyses)
               .digest(zones.regions.labels));
  }
  if (wanted(settings, "traceContours")) {
    // The zones are built once at detail 4, untimed; only tracing is measured.
    const ZoneBuild zones =
        buildZones(input, zoneParamsOf(getDetailLevel(wholeRunDetail), pxPerMm, {}));
    auto [traced, times] = timed(
        settings, [&] { return traceContours(zones.regions.labels, input.width, input.height); });
    report("traceContours", times,
           Notes()
               .count("zones", zones.regions.count)
               .count("chains", traced.contours.chainCount)
               .digest(traced.contours.points));
  }
}

// The module's linear memory never shrinks: after a run, its size is the run's peak heap.
void printModuleMemory() {
#ifdef __wasm__
  std::printf("memory moduleBytes=%zu\n", __builtin_wasm_memory_size(0) * std::size_t{65536});
#endif
}

// Bad arguments exit with status 2, unlike the status 1 that main returns after an error during a
// run.
[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "mosavel-stage-timer: %s\nusage: mosavel-stage-timer --grids DIR [--runs N] "
               "[--only NAME,...] [--whole-run | --grid-only]\n",
               problem.c_str());
  std::exit(2);
}

int run(int argc, char** argv) {
  Settings settings;
  enum class Mode { timing, wholeRun, gridOnly } mode = Mode::timing;
  bool haveGrids = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it; an option left with no
    // value at the end stops the program.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--grids") {
      setRawGridDirectory(value());
      haveGrids = true;
    } else if (arg == "--runs") {
      // atoi gives 0 for text that is not a number, and the check below rejects that.
      settings.runs = std::atoi(value().c_str());
      if (settings.runs < 1) usage("--runs needs a whole number of 1 or more");
    } else if (arg == "--only") {
      const std::string list = value();
      // Splits on commas and drops empty pieces, so "a,,b," yields a and b. The loop continues
      // while start ≤ size, so the last piece, which has no comma after it, is still taken.
      for (std::size_t start = 0; start <= list.size();) {
        // find returns npos when no comma is left, and min turns that into the end of the list.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) settings.only.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--whole-run") {
      mode = Mode::wholeRun;
    } else if (arg == "--grid-only") {
      mode = Mode::gridOnly;
    } else {
      usage("unknown argument " + arg);
    }
  }
  // Every mode reads the photo grid, so the directory is required even for --grid-only.
  if (!haveGrids) usage("no --grids directory");

  // --grid-only loads just the grid and reports memory, while --whole-run also runs the pipeline
  // once, so the two memory figures can be set side by side.
  if (mode != Mode::timing) {
    const PixelGrid grid = photoPixelGrid(photo);
    if (mode == Mode::wholeRun) {
      const PuzzleBuild build = runPipeline(photoRequest(grid, wholeRunDetail), {});
      std::printf("result zones=%zu colors=%zu\n", build.puzzle.zones.size(),
                  build.puzzle.colors.size());
    }
    printModuleMemory();
    return 0;
  }
  // Each group checks --only itself, so all five are called here unconditionally.
  timeWholePipeline(settings);
  timeColourAnalysis(settings);
  timeRegionStages(settings);
  timeThinParts(settings);
  timeZonesAndContours(settings);
  return 0;
}

}  // namespace
}  // namespace mosavel::bench

// Pipeline errors and any other exception print one line on stdout and return 1; usage errors have
// already exited with 2.
int main(int argc, char** argv) {
  try {
    return mosavel::bench::run(argc, argv);
  } catch (const mosavel::PipelineError& error) {
    std::printf("error: %s\n", error.message().c_str());
  } catch (const std::exception& error) {
    std::printf("error: %s\n", error.what());
  }
  return 1;
}
