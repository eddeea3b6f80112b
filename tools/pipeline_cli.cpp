// mosavel-pipeline INPUT.png [--colors N] [--detail D] [--px-per-mm P] [--json OUT.json]
// Runs the worker's stage driver natively on a PNG taken as the pixel grid as it is, and
// reports each stage's time and the result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "driver/driver.hpp"
#include "png_io.hpp"
#include "result_json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Settings from the command line; the defaults apply when a flag is absent, and input stays empty
// until the first non-flag argument.
struct Options {
  std::string input;
  double colors = 12;
  double detail = 4;
  double pxPerMm = 5;
  std::string jsonPath;
};

// Writes the problem and the usage line to stderr and exits with status 2, so every argument error
// ends the process here.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "mosavel-pipeline: " << problem << "\n"
            << "usage: mosavel-pipeline INPUT.png [--colors N] [--detail D] [--px-per-mm P] "
               "[--json OUT.json]\n";
  std::exit(2);
}

// The whole value must be a number: strtod must consume something and stop at the end, so "12px"
// or "" is refused.
double parseNumber(const std::string& flag, const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0') usage(flag + " needs a number, not \"" + text + "\"");
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the flag and advances i past it so the loop skips it; a flag in
    // last position has no value and ends in usage.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--colors") {
      options.colors = parseNumber(arg, value());
    } else if (arg == "--detail") {
      options.detail = parseNumber(arg, value());
    } else if (arg == "--px-per-mm") {
      options.pxPerMm = parseNumber(arg, value());
    } else if (arg == "--json") {
      options.jsonPath = value();
    } else if (!arg.empty() && arg[0] == '-') {
      usage("unknown option " + arg);
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      usage("only one input image");
    }
  }
  if (options.input.empty()) usage("no input image");
  return options;
}

// Prints each stage with the time it took, when the next one starts or the run ends.
class StageLog {
 public:
  // The first stage report overwrites this start, so time before the first stage is not counted in
  // any stage line.
  explicit StageLog(Clock::time_point start) : stageStart_(start) {}

  // Called as each stage begins: prints the stage before it, then times the new one from the same
  // instant.
  void operator()(mosavel::PipelineStage stage) {
    finish(Clock::now());
    current_ = stage;
    running_ = true;
  }

  // Prints "stage NAME ms" for the running stage; with nothing running it only moves the start
  // mark, and clearing running_ keeps a later call from printing the same stage twice.
  void finish(Clock::time_point now) {
    if (running_) {
      double ms = std::chrono::duration<double, std::milli>(now - stageStart_).count();
      std::printf("stage %s %.1f\n", std::string(mosavel::stageName(current_)).c_str(), ms);
    }
    running_ = false;
    stageStart_ = now;
  }

 private:
  Clock::time_point stageStart_;
  // Only read after operator() has set it together with running_.
  mosavel::PipelineStage current_ = mosavel::PipelineStage::smooth;
  bool running_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  mosavel::tools::RgbaImage image;
  // A read failure is reported on stdout with status 1, not the status 2 used for bad arguments.
  try {
    image = mosavel::tools::readPng(options.input);
  } catch (const std::exception& error) {
    std::printf("error: %s\n", error.what());
    return 1;
  }

  mosavel::StartRequest request;
  request.width = image.width;
  request.height = image.height;
  // The PNG's bytes go to the request as they are: no resampling, so the puzzle has the image's
  // own size.
  request.pixels = image.rgba;
  request.maxColors = options.colors;
  request.detail = mosavel::DetailArgument{options.detail, {}};
  request.pxPerMm = options.pxPerMm;

  // Timing starts after the PNG is read, so decoding is not in durationMs.
  Clock::time_point start = Clock::now();
  StageLog log(start);
  try {
    mosavel::PuzzleBuild build = mosavel::runPipeline(request, mosavel::StageReporter::to(log));
    Clock::time_point end = Clock::now();
    // Closes the last stage so its line prints before the result line.
    log.finish(end);
    double durationMs = mosavel::jsRound(std::chrono::duration<double, std::milli>(end - start).count());
    // Overwrites the build's pxPerMm with the command-line value before it is printed and
    // serialised.
    build.puzzle.pxPerMm = options.pxPerMm;
    std::printf("result zones=%zu colors=%zu durationMs=%s\n", build.puzzle.zones.size(),
                build.puzzle.colors.size(), mosavel::formatJsNumber(durationMs).c_str());
    if (!options.jsonPath.empty()) {
      std::ofstream out(options.jsonPath, std::ios::binary);
      out << mosavel::tools::resultJson(build);
      // Checked after writing, so a file that could not be opened and a failed write both give
      // status 1, after the result line has printed.
      if (!out) {
        std::printf("error: cannot write %s\n", options.jsonPath.c_str());
        return 1;
      }
    }
  } catch (const mosavel::PipelineError& error) {
    // Prints the time of the stage that was running when the error came, before the error line.
    log.finish(Clock::now());
    std::printf("error: %s\n", error.message().c_str());
    return 1;
  } catch (const std::exception& error) {
    log.finish(Clock::now());
    std::printf("error: %s\n", error.what());
    return 1;
  }
  return 0;
}
