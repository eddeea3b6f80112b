#include "core/asset_table.hpp"

#include <brotli/decode.h>

#include <string>

#include "core/host_error.hpp"

namespace mosavel {

const Asset* findAsset(const AssetTable& table, std::string_view path) {
  for (const Asset& asset : table.assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::vector<std::uint8_t> unpackAsset(const Asset& asset) {
  std::vector<std::uint8_t> bytes(asset.unpackedSize);
  // One byte more than expected, so that a stream longer than its record is caught.
  bytes.push_back(0);
  std::size_t size = bytes.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &size, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.unpackedSize) {
    throw HostError("The built-in asset " + std::string(asset.path) + " could not be unpacked.");
  }
  bytes.pop_back();
  return bytes;
}

}  // namespace mosavel
