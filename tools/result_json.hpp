// The puzzle and contour set as JSON, byte for byte as the page's JSON.stringify writes the
// worker's result (typed arrays as plain arrays, fields in record order).
#pragma once

#include <string>

#include "driver/driver.hpp"

namespace mosavel::tools {

std::string resultJson(const PuzzleBuild& build);

}  // namespace mosavel::tools
