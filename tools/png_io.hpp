// Reading and writing 8-bit RGB and RGBA PNG files for the developer tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mosavel::tools {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads an 8-bit RGB or RGBA PNG as RGBA samples (RGB gets alpha 255). Throws
// std::runtime_error with a readable message for anything else.
RgbaImage readPng(const std::string& path);

void writePng(const std::string& path, const RgbaImage& image);

}  // namespace mosavel::tools
