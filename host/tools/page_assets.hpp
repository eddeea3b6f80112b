// The build step between the page build and the program: reads build/page, which must be
// exactly the eight files of the asset table, packs each with Brotli, pins the four scripts
// by hash and writes the C++ table the program is built with.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/asset_table.hpp"

namespace mosavel {

struct PageFile {
  std::string key;  // "/index.html", "/assets/…"
  std::vector<std::uint8_t> bytes;
};

// The eight files in the table's order (page, main script, stylesheet, worker, PDF module,
// bridge module, regular font, bold font); a HostError that names every file too many and
// every file missing.
std::vector<PageFile> readPageAssets(const std::filesystem::path& pageDir);

// The policy sources of the bridge, main, PDF and worker scripts, in that order.
std::array<std::string, scriptHashCount> pageScriptHashes(std::span<const PageFile> files);

std::vector<std::uint8_t> brotliPack(std::span<const std::uint8_t> bytes);

// The C++ source defining builtInAssetTable.
std::string assetTableSource(std::span<const PageFile> files);

struct IconFile {
  int sizePx;
  std::vector<std::uint8_t> png;
};

// The C++ source defining builtInIconImages.
std::string iconTableSource(std::span<const IconFile> icons);

// Leaves an unchanged file untouched, so that nothing is rebuilt for it.
void writeIfChanged(const std::filesystem::path& path, const std::string& text);

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path);

}  // namespace mosavel
