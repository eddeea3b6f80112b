// The stage timer's photo grids: raw RGBA files of 930 × 1240 pixels, which mosavel-grid
// writes and both builds of the timer read alike (the WebAssembly build has no PNG decoder).
#pragma once

#include <string>

namespace mosavel::bench {

// The directory holding NAME-930x1240.rgba for each photograph; set once, before any grid
// is read.
void setRawGridDirectory(std::string directory);

}  // namespace mosavel::bench
