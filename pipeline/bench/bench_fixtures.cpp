#include "bench_fixtures.hpp"

#include <map>

namespace mosavel::bench {

const tools::RgbaImage& photoImage(const std::string& name) {
  static std::map<std::string, tools::RgbaImage> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, tools::photoGrid(name)).first;
  return it->second;
}

}  // namespace mosavel::bench
