// PNG output for the renderer's picture tests (libpng).
#include <png.h>

#include <cstdio>
#include <stdexcept>

#include "support/render_fixture.h"

void write_png(const std::string& path, const image8& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, so the branch runs for a failure in
  // any png call below; it releases both structs and the file before throwing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("libpng failed on " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  // The palette is packed as red, green, blue bytes: entry 2 comes from bytes 6, 7 and 8.
  for (int i = 0; i < 256; ++i) {
    colours[i].red = picture.palette.colors[3 * i];
    colours[i].green = picture.palette.colors[3 * i + 1];
    colours[i].blue = picture.palette.colors[3 * i + 2];
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  // Rows are stepped by stride, not width, so padded pictures such as those of test_canvas come
  // out without their border.
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.data + y * picture.stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}
