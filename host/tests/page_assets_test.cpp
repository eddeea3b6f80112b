/*
 * Tests reading the page build from a folder, refusing any build that is not exactly the expected
 * eight files, hashing its scripts, and packing and unpacking assets with Brotli. A `TempFolder`
 * holds each fake build, filled by `writeEightFiles`; `problemsOf` turns a refusal into its
 * message text. One test runs the asset-table tool as a separate program, and one compares the
 * table compiled into the program with the page build at `MOSAVEL_PAGE_DIR`. `writeIfChanged` is
 * checked by its effect on a file's modification time.
 */
#include "page_assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/host_error.hpp"
#include "sha256.hpp"
#include "temp_folder.hpp"

namespace mosavel {
namespace {

using ::testing::HasSubstr;

// Each tag has eight characters, and the first shows that a tag may mix letters, digits,
// underscores and hyphens.
const char* const eightFiles[] = {
    "index.html",
    "assets/index-AbCd_1-2.js",
    "assets/index-zzzzzzzz.css",
    "assets/pipeline.worker-12345678.js",
    "assets/pdfExport-pdfpdfpd.js",
    "assets/vadro-vvvvvvvv.js",
    "assets/AtkinsonHyperlegible-Regular-rrrrrrrr.ttf",
    "assets/AtkinsonHyperlegible-Bold-bbbbbbbb.ttf",
};

void writeEightFiles(const TempFolder& folder) {
  for (const char* name : eightFiles) folder.write(name, std::string("content of ") + name);
}

// Returns the error text from `readPageAssets`, or an empty string when the folder is accepted.
std::string problemsOf(const TempFolder& folder) {
  try {
    readPageAssets(folder.path());
  } catch (const HostError& error) {
    return error.what();
  }
  return "";
}

TEST(ReadPageAssets, ReadsTheEightFilesInTheTablesOrder) {
  TempFolder folder;
  writeEightFiles(folder);
  std::vector<PageFile> files = readPageAssets(folder.path());
  ASSERT_EQ(files.size(), 8u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Keys are the relative paths with a leading "/" and come back in the order of `eightFiles`,
    // not in directory order.
    EXPECT_EQ(files[i].key, std::string("/") + eightFiles[i]);
    EXPECT_EQ(std::string(files[i].bytes.begin(), files[i].bytes.end()),
              std::string("content of ") + eightFiles[i]);
  }
}

TEST(ReadPageAssets, RefusesABuildThatIsNotExactlyTheEightFiles) {
  struct Case {
    const char* name;
    void (*change)(const TempFolder&);
    const char* problem;
  };
  const Case cases[] = {
      {"a ninth file", [](const TempFolder& f) { f.write("assets/extra-12345678.js", "x"); },
       "unexpected file assets/extra-12345678.js"},
      {"a map beside a script",
       [](const TempFolder& f) { f.write("assets/vadro-vvvvvvvv.js.map", "x"); },
       "unexpected file assets/vadro-vvvvvvvv.js.map"},
      {"the worker missing",
       [](const TempFolder& f) { std::filesystem::remove(f.path() / eightFiles[3]); },
       "0 files match assets/pipeline.worker-<tag>.js"},
      {"two stylesheets", [](const TempFolder& f) { f.write("assets/index-yyyyyyyy.css", "x"); },
       "2 files match assets/index-<tag>.css"},
      {"a tag of seven characters",
       [](const TempFolder& f) {
         // Renaming leaves a seven-character tag, which matches no pattern, so the file counts as
         // unexpected rather than as a match.
         std::filesystem::rename(f.path() / eightFiles[5], f.path() / "assets/vadro-vvvvvvv.js");
       },
       "unexpected file assets/vadro-vvvvvvv.js"},
      {"the page in a folder",
       [](const TempFolder& f) {
         // A page moved into assets/ fails two ways at once: index.html is missing from the top,
         // and the moved file is unexpected.
         std::filesystem::rename(f.path() / "index.html", f.path() / "assets/index.html");
       },
       "0 files match index.html"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeEightFiles(folder);
    c.change(folder);
    std::string problems = problemsOf(folder);
    // Each refusal carries the same heading plus a line naming the specific problem.
    EXPECT_THAT(problems, HasSubstr("The page build must be exactly its eight assets")) << c.name;
    EXPECT_THAT(problems, HasSubstr(c.problem)) << c.name;
  }
}

TEST(ReadPageAssets, RefusesAMissingPageBuild) {
  TempFolder folder;
  EXPECT_THROW(readPageAssets(folder.path() / "page"), HostError);
}

TEST(AssetTableTool, FailsTheBuildStepOnAWrongPageBuild) {
  TempFolder folder;
  writeEightFiles(folder);
  folder.write("assets/extra-12345678.js", "x");
  std::string out = (folder.path() / "table.cpp").string();
  // The tool is run through the shell with stderr silenced; `MOSAVEL_ASSET_TABLE_TOOL` is the
  // tool's path, supplied to the build as a macro.
  std::string command = std::string(MOSAVEL_ASSET_TABLE_TOOL) + " page " + folder.path().string() +
                        " " + out + " 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  // A failing run must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PageScriptHashes, PinsBridgeMainPdfAndWorkerInThatOrder) {
  TempFolder folder;
  writeEightFiles(folder);
  std::vector<PageFile> files = readPageAssets(folder.path());
  std::array<std::string, 4> hashes = pageScriptHashes(files);
  // The hashes come out in the order files[5] (vadro), files[1] (index script), files[4]
  // (pdfExport), files[3] (worker).
  const std::size_t order[] = {5, 1, 4, 3};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(hashes[i], scriptHashSource(files[order[i]].bytes));
}

// The table the program is built with, against the page build it came from.
TEST(BuiltInAssetTable, HoldsThePageBuildPackedAndItsScriptHashes) {
  std::vector<PageFile> files = readPageAssets(MOSAVEL_PAGE_DIR);
  const AssetTable& table = builtInAssetTable();
  ASSERT_EQ(table.assets.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Asset& asset = table.assets[i];
    EXPECT_EQ(asset.path, files[i].key);
    EXPECT_EQ(unpackAsset(asset), files[i].bytes) << asset.path;
  }
  std::array<std::string, 4> hashes = pageScriptHashes(files);
  ASSERT_EQ(table.scriptHashes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table.scriptHashes[i], hashes[i]);
    // Each entry is 53 characters: 8 for "'sha256-", 44 for the base64 of the 32-byte digest, and
    // 1 for the closing quote.
    EXPECT_EQ(table.scriptHashes[i].size(), 53u);
  }
  std::set<std::string_view> distinct(table.scriptHashes.begin(), table.scriptHashes.end());
  // No two pinned scripts may share a hash.
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(BrotliPack, RoundTripsThroughTheAssetUnpacker) {
  std::vector<std::uint8_t> bytes(100000);
  // A repeating but non-constant pattern; the product is taken in `std::size_t`, so 99999 * 99999
  // does not overflow before the modulo.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * i % 251);
  // Sizes 0, 1 and 100000 cover the empty input, a single byte and a large input.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, bytes.size()}) {
    std::span<const std::uint8_t> input(bytes.data(), size);
    std::vector<std::uint8_t> packed = brotliPack(input);
    Asset asset{"/x", packed, size};
    EXPECT_EQ(unpackAsset(asset), std::vector<std::uint8_t>(input.begin(), input.end()));
  }
}

TEST(UnpackAsset, RefusesDamagedOrMislabelledBytes) {
  std::string text = "the same words again and again and again";
  std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
  std::vector<std::uint8_t> packed = brotliPack(input);
  // The stored size must match the unpacked length exactly; one byte short or one byte over is
  // refused.
  EXPECT_THROW(unpackAsset({"/short", packed, text.size() - 1}), HostError);
  EXPECT_THROW(unpackAsset({"/long", packed, text.size() + 1}), HostError);
  std::vector<std::uint8_t> cut(packed.begin(), packed.end() - 2);
  // A stream missing its last two bytes is refused even though the stated size is right.
  EXPECT_THROW(unpackAsset({"/cut", cut, text.size()}), HostError);
}

TEST(WriteIfChanged, LeavesAnUnchangedFileAlone) {
  TempFolder folder;
  // The test never creates the "generated" folder, so the first write has to succeed without it.
  std::filesystem::path file = folder.path() / "generated" / "table.cpp";
  writeIfChanged(file, "one");
  auto written = std::filesystem::last_write_time(file);
  // Pushing the time back an hour makes any rewrite visible, even on a file system with coarse
  // timestamps.
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  writeIfChanged(file, "one");
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
  writeIfChanged(file, "two");
  EXPECT_EQ(readText(file), "two");
}

}  // namespace
}  // namespace mosavel
