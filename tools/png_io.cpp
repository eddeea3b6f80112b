/*
 * Loads and saves PNG files through libpng, converting between the file's layout and RgbaImage,
 * whose rgba vector holds four bytes a pixel, rows top to bottom. Both functions hold the FILE in
 * a unique_ptr that closes it and the libpng structs in a local guard that destroys them, so
 * cleanup runs on every return and on every exception. libpng errors become C++ exceptions through
 * the error callback, and warnings are dropped.
 */
#include "png_io.hpp"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace mosavel::tools {
namespace {

// Deleter for File, so the stream is closed when File leaves scope, including when a libpng error
// throws.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Installed as libpng's error handler, it must not return to libpng; it leaves by throwing, and
// the guards and File in the caller then release everything.
[[noreturn]] void onPngError(png_structp, png_const_charp message) {
  throw std::runtime_error(std::string("invalid PNG: ") + message);
}

void onPngWarning(png_structp, png_const_charp) {}

}  // namespace

RgbaImage readPng(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  // When png could not be created, info stays null too, so one check covers both allocations.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) throw std::runtime_error("out of memory reading " + path);
  // Declared after both structs exist and after File, so it is destroyed first and the libpng
  // structs are gone before the file is closed.
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() { png_destroy_read_struct(png, info, nullptr); }
  } guard{&png, &info};
  png_init_io(png, file.get());
  // PNG_TRANSFORM_IDENTITY reads every row into memory held by info with no conversion, which is
  // why palette, grey and 16-bit files are rejected below rather than converted.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGBA)) {
    throw std::runtime_error(path + " is not an 8-bit RGB or RGBA PNG");
  }
  RgbaImage image;
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // The multiplication is done in size_t so large images do not overflow int.
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  png_bytepp rows = png_get_rows(png, info);
  // An RGB pixel at x = 2 starts at row byte 6 and lands at output byte 8, with alpha set to 255.
  int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  for (int y = 0; y < image.height; ++y) {
    const png_byte* row = rows[y];
    std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      out[4 * x] = row[channels * x];
      out[4 * x + 1] = row[channels * x + 1];
      out[4 * x + 2] = row[channels * x + 2];
      out[4 * x + 3] = channels == 4 ? row[channels * x + 3] : 255;
    }
  }
  return image;
}

// Always writes 8-bit RGBA without interlacing; image.rgba must hold width × height × 4 bytes,
// which is not checked.
void writePng(const std::string& path, const RgbaImage& image) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) throw std::runtime_error("out of memory writing " + path);
  struct Guard {
    png_structp* png;
    png_infop* info;
    ~Guard() { png_destroy_write_struct(png, info); }
  } guard{&png, &info};
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // png_set_rows takes non-const row pointers, hence the const_cast onto the image's own buffer.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(
        image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  png_set_rows(png, info, rows.data());
  // Writes header, rows and end in one call; the rows vector must stay alive until this returns.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
}

}  // namespace mosavel::tools
