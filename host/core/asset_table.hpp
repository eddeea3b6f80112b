// The page's files as the program carries them: each path with its Brotli-packed bytes,
// and the four script hashes the page's policy pins. The generated table under build/
// defines builtInAssetTable and builtInIconImages; nothing here is computed at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mosavel {

struct Asset {
  std::string_view path;  // with one leading slash: "/index.html", "/assets/index-<tag>.js"
  std::span<const std::uint8_t> packed;
  std::size_t unpackedSize;
};

// Script hashes as policy sources ("'sha256-…'"), in the order bridge, main, PDF, worker.
inline constexpr std::size_t scriptHashCount = 4;

struct AssetTable {
  std::span<const Asset> assets;
  std::span<const std::string_view> scriptHashes;
};

// One square PNG of the window icon, as built into the program.
struct IconImage {
  int sizePx;
  std::span<const std::uint8_t> png;
};

const AssetTable& builtInAssetTable();
std::span<const IconImage> builtInIconImages();

// Exact lookup; null when the table holds no such path.
const Asset* findAsset(const AssetTable& table, std::string_view path);

// The stored bytes unpacked; a HostError when they are not the Brotli stream of
// exactly unpackedSize bytes.
std::vector<std::uint8_t> unpackAsset(const Asset& asset);

}  // namespace mosavel
