// The benchmark binary's photo grids: the sample photographs, resampled as the tests do.
#include "bench_fixtures.hpp"

namespace mosavel::bench {

tools::RgbaImage loadPhotoImage(const std::string& name) {
  return tools::photoGrid(name);
}

}  // namespace mosavel::bench
