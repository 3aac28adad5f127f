#include "tools/mkdata/png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "platform/system.h"

namespace mkdata {

bool write_rgb_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb_bytes) {
  FILE* out = open_file(path, "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb_bytes.data() + static_cast<size_t>(y) * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

std::vector<unsigned char> encode_rgb_png(int width, int height, const std::vector<unsigned char>& rgb_bytes) {
  std::vector<unsigned char> encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &encoded,
      [](png_structp writer, png_bytep data, png_size_t length) {
        auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(writer));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb_bytes.data() + static_cast<size_t>(y) * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return encoded;
}

bool write_png(const std::string& path, const picture& p) {
  std::vector<unsigned char> bytes(static_cast<size_t>(p.width) * p.height * 3);
  for (size_t i = 0; i < p.pixels.size(); ++i)
    for (int k = 0; k < 3; ++k) bytes[i * 3 + k] = p.palette[p.pixels[i] * 3u + k];
  return write_rgb_png(path, p.width, p.height, bytes);
}

bool write_contact_sheet(const std::string& path, const std::vector<picture>& pictures) {
  // Cells of 336 x 276: the picture scaled by a whole or half factor into 320 x 240,
  // its name below, on a mid-grey ground so black and white pictures both show.
  const int cell_w = 336, cell_h = 276, columns = 6;
  int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
  int width = cell_w * columns, height = cell_h * std::max(rows, 1);
  canvas sheet(width, height, {70, 72, 78});
  field names(width, height);
  text_style label{"DejaVuSans.ttf", 13, 0};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const picture& p = pictures[i];
    int cx = static_cast<int>(i % columns) * cell_w, cy = static_cast<int>(i / columns) * cell_h;
    float s = std::min({1.0f, 320.0f / p.width, 240.0f / p.height});
    if (p.width <= 32 && p.height <= 32) s = 6;  // tiny cells and lamps: enlarge
    int w = std::max(1, static_cast<int>(p.width * s)), h = std::max(1, static_cast<int>(p.height * s));
    int ox = cx + 8 + (320 - w) / 2, oy = cy + 8 + (240 - h) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sx = std::min(p.width - 1, static_cast<int>(x / s)), sy = std::min(p.height - 1, static_cast<int>(y / s));
        unsigned idx = p.at(sx, sy) * 3u;
        sheet.at(ox + x, oy + y) = {static_cast<float>(p.palette[idx]), static_cast<float>(p.palette[idx + 1]),
                                    static_cast<float>(p.palette[idx + 2])};
      }
    std::string caption = p.name + "  " + std::to_string(p.width) + "x" + std::to_string(p.height);
    draw_text(names, label, cx + 8, cy + 266, caption);
  }
  paint(sheet, names, {235, 235, 235});
  std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < sheet.px.size(); ++i) {
    bytes[i * 3] = static_cast<unsigned char>(std::clamp(sheet.px[i].r, 0.0f, 255.0f));
    bytes[i * 3 + 1] = static_cast<unsigned char>(std::clamp(sheet.px[i].g, 0.0f, 255.0f));
    bytes[i * 3 + 2] = static_cast<unsigned char>(std::clamp(sheet.px[i].b, 0.0f, 255.0f));
  }
  return write_rgb_png(path, width, height, bytes);
}

}  // namespace mkdata
