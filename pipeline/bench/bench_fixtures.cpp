/*
 * Memoises the photo grid per name, and the colour analysis per name and palette size, in
 * function-local maps, so each is built once per process. Returned references stay valid because
 * std::map does not move elements on insert.
 */
#include "bench_fixtures.hpp"

#include <map>
#include <utility>

namespace mosavel::bench {

const tools::RgbaImage& photoImage(const std::string& name) {
  static std::map<std::string, tools::RgbaImage> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, loadPhotoImage(name)).first;
  return it->second;
}

const ColorAnalysis& photoAnalysis(const std::string& name, int maxColors) {
  static std::map<std::pair<std::string, int>, ColorAnalysis> cache;
  const auto key = std::make_pair(name, maxColors);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, analyzeColors(photoPixelGrid(name), maxColors, {})).first;
  }
  return it->second;
}

}  // namespace mosavel::bench
