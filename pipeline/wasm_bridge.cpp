// The WebAssembly module's whole C interface. The worker copies the pixels in, calls
// mosavel_run, reads the result's arrays through the word table, copies them out and
// releases the run. No C++ exception crosses this file.
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "driver/driver.hpp"

#define MOSAVEL_IMPORT(name) __attribute__((import_module("env"), import_name(name)))
#define MOSAVEL_EXPORT(name) __attribute__((export_name(name)))

extern "C" MOSAVEL_IMPORT("mosavel_stage") void mosavel_stage(std::int32_t stage);

namespace mosavel {
namespace {

// Word table: [0] 1 for a result, 0 for an error; [1], [2] the error message's address and
// byte length; then, for each array in RunArray order, its address and element count.
enum RunArray : std::uint32_t {
  regions,
  colorIndices,
  zoneColors,
  zoneAreas,
  zoneLabels,  // x, y and fontPt of every zone; NaN for a zone without a label
  colorOklab,
  colorRgb,
  colorHex,  // seven ASCII characters a colour
  colorPixels,
  pointOffsets,
  points,
  chainLeft,
  chainRight,
  chainClosed,
  regionRingOffsets,
  ringUseOffsets,
  ringUses,
  runArrayCount,
};

constexpr std::uint32_t headerWords = 3;

constexpr const char* outOfMemoryMessage =
    "Out of memory: the grid is too large for the pipeline's memory.";

struct Run {
  std::uint32_t words[headerWords + 2 * runArrayCount] = {};
  std::string message;
  PuzzleBuild build;
  std::vector<std::int32_t> zoneColors;
  std::vector<std::int32_t> zoneAreas;
  std::vector<double> zoneLabels;
  std::vector<double> colorOklab;
  std::vector<std::uint8_t> colorRgb;
  std::vector<char> colorHex;
  std::vector<std::int32_t> colorPixels;
};

template <typename T>
void describe(Run& run, RunArray array, const std::vector<T>& values) {
  run.words[headerWords + 2 * array] =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(values.data()));
  run.words[headerWords + 2 * array + 1] = static_cast<std::uint32_t>(values.size());
}

void flatten(Run& run) {
  const Puzzle& puzzle = run.build.puzzle;
  for (const Zone& zone : puzzle.zones) {
    run.zoneColors.push_back(zone.color);
    run.zoneAreas.push_back(zone.area);
    if (zone.label) {
      run.zoneLabels.insert(run.zoneLabels.end(),
                            {zone.label->x, zone.label->y, zone.label->fontPt});
    } else {
      run.zoneLabels.insert(run.zoneLabels.end(), 3, __builtin_nan(""));
    }
  }
  for (const FinalColor& color : puzzle.colors) {
    run.colorOklab.insert(run.colorOklab.end(), color.oklab.begin(), color.oklab.end());
    for (int channel : color.rgb) run.colorRgb.push_back(static_cast<std::uint8_t>(channel));
    run.colorHex.insert(run.colorHex.end(), color.hex.begin(), color.hex.end());
    run.colorPixels.push_back(color.pixels);
  }
  const ContourSet& contours = run.build.contours;
  describe(run, regions, puzzle.regions);
  describe(run, colorIndices, puzzle.colorIndices);
  describe(run, zoneColors, run.zoneColors);
  describe(run, zoneAreas, run.zoneAreas);
  describe(run, zoneLabels, run.zoneLabels);
  describe(run, colorOklab, run.colorOklab);
  describe(run, colorRgb, run.colorRgb);
  describe(run, colorHex, run.colorHex);
  describe(run, colorPixels, run.colorPixels);
  describe(run, pointOffsets, contours.pointOffsets);
  describe(run, points, contours.points);
  describe(run, chainLeft, contours.chainLeft);
  describe(run, chainRight, contours.chainRight);
  describe(run, chainClosed, contours.chainClosed);
  describe(run, regionRingOffsets, contours.regionRingOffsets);
  describe(run, ringUseOffsets, contours.ringUseOffsets);
  describe(run, ringUses, contours.ringUses);
}

// Out of memory: the text is pointed at where it lies, since copying it could fail again.
void failOutOfMemory(Run& run) {
  run.words[0] = 0;
  run.words[1] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(outOfMemoryMessage));
  run.words[2] = static_cast<std::uint32_t>(std::strlen(outOfMemoryMessage));
}

void fail(Run& run, std::string_view message) {
  try {
    run.message.assign(message);
  } catch (const std::bad_alloc&) {
    failOutOfMemory(run);
    return;
  }
  run.words[0] = 0;
  run.words[1] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(run.message.data()));
  run.words[2] = static_cast<std::uint32_t>(run.message.size());
}

}  // namespace
}  // namespace mosavel

extern "C" {

// Runs the pipeline on `pixelBytes` bytes at `pixels`. `detailText` names a detail value that
// was not a number, as `detailTextBytes` bytes of UTF-8 (possibly none); null when the detail
// was a number, whose own text the error then uses. Returns the run, or null when not even the
// run's record could be allocated; release it with mosavel_release.
MOSAVEL_EXPORT("mosavel_run")
mosavel::Run* mosavel_run(const std::uint8_t* pixels, std::uint32_t pixelBytes, double width,
                          double height, double maxColors, double detail, const char* detailText,
                          std::uint32_t detailTextBytes, double pxPerMm) {
  using namespace mosavel;
  Run* run = new (std::nothrow) Run();
  if (run == nullptr) return nullptr;
  try {
    StartRequest request;
    request.width = width;
    request.height = height;
    request.pixels = std::span<const std::uint8_t>(pixels, pixelBytes);
    request.maxColors = maxColors;
    request.detail.value = detail;
    if (detailText != nullptr) request.detail.text.emplace(detailText, detailTextBytes);
    request.pxPerMm = pxPerMm;
    auto report = [](PipelineStage stage) { mosavel_stage(static_cast<std::int32_t>(stage)); };
    run->build = runPipeline(request, StageReporter::to(report));
    run->words[0] = 1;
    flatten(*run);
  } catch (const PipelineError& error) {
    fail(*run, error.message());
  } catch (const std::bad_alloc&) {
    failOutOfMemory(*run);
  } catch (const std::length_error&) {
    // With 32-bit sizes an array for a grid of a few hundred million pixels exceeds the
    // largest vector before any allocation is tried: the same exhaustion of memory.
    failOutOfMemory(*run);
  } catch (const std::exception& error) {
    fail(*run, error.what());
  } catch (...) {
    fail(*run, "The pipeline failed unexpectedly.");
  }
  return run;
}

MOSAVEL_EXPORT("mosavel_run_words")
const std::uint32_t* mosavel_run_words(const mosavel::Run* run) {
  return run->words;
}

MOSAVEL_EXPORT("mosavel_release")
void mosavel_release(mosavel::Run* run) {
  delete run;
}

}  // extern "C"
