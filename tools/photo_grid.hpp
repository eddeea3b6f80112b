// Page-sized pixel grids made from the sample photographs, for tests, benchmarks and tools.
#pragma once

#include <string>

#include "png_io.hpp"

namespace mosavel::tools {

// Crops `source` to the proportions of width × height (centred) and resamples it bilinearly.
RgbaImage resampleCover(const RgbaImage& source, int width, int height);

// The sample photograph `name` (astronaut, coffee or chelsea) as a width × height grid; the
// default is an A4 puzzle at 5 pixels a millimetre.
RgbaImage photoGrid(const std::string& name, int width = 930, int height = 1240);

}  // namespace mosavel::tools
