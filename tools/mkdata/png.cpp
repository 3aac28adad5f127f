/*
 * Turns palette pictures into packed RGB bytes, three to a pixel, and hands them to the engine's
 * encoder. Both picture writers end in write_rgb_png, so an encoder failure prints its message and
 * comes back as false. The contact sheet is composed in float colours, its captions gathered in a
 * separate field and painted on after the last picture, and cut to bytes at the end.
 */
#include "tools/mkdata/png.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/png_writer.h"

namespace mkdata {

// The engine's PNG writer does the encoding; its message goes to standard error.
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb_bytes) {
  std::string error;
  // The leading :: reaches the engine's function; this one hides it from an unqualified call.
  if (::write_rgb_png(path, rgb_bytes.data(), width, height, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

std::vector<unsigned char> encode_rgb_png(int width, int height, const std::vector<unsigned char>& rgb_bytes) {
  std::vector<std::uint8_t> encoded;
  std::string error;
  if (::encode_rgb_png(rgb_bytes.data(), width, height, encoded, error)) return encoded;
  std::fprintf(stderr, "%s\n", error.c_str());
  return {};
}

bool write_png(const std::string& path, const picture& p) {
  std::vector<unsigned char> bytes(static_cast<size_t>(p.width) * p.height * 3);
  // Index 5 reads palette values 15, 16 and 17. The picture must hold no more than width x height
  // indices, the size of the buffer.
  for (size_t i = 0; i < p.pixels.size(); ++i)
    for (int k = 0; k < 3; ++k) bytes[i * 3 + k] = p.palette[p.pixels[i] * 3u + k];
  return write_rgb_png(path, p.width, p.height, bytes);
}

bool write_contact_sheet(const std::string& path, const std::vector<picture>& pictures) {
  // Cells of 336 x 276: the picture scaled by a whole or half factor into 320 x 240,
  // its name below, on a mid-grey ground so black and white pictures both show.
  const int cell_w = 336, cell_h = 276, columns = 6;
  // Rounds up: 13 pictures give (13 + 5) / 6 = 3 rows.
  int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
  int width = cell_w * columns, height = cell_h * std::max(rows, 1);
  canvas sheet(width, height, {70, 72, 78});
  field names(width, height);
  text_style label{"DejaVuSans.ttf", 13, 0};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const picture& p = pictures[i];
    int cx = static_cast<int>(i % columns) * cell_w, cy = static_cast<int>(i / columns) * cell_h;
    // The tighter side decides: 640 x 400 gives min(1, 0.5, 0.6) = 0.5.
    float s = std::min({1.0f, 320.0f / p.width, 240.0f / p.height});
    // At most 32 x 6 = 192 pixels a side, which still fits.
    if (p.width <= 32 && p.height <= 32) s = 6;  // tiny cells and lamps: enlarge
    // A 2000 x 4 picture scales to a height of 0.64, which would otherwise truncate to nothing.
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
    // Clamped first, because converting an out-of-range float to unsigned char is undefined;
    // fractions are dropped.
    bytes[i * 3] = static_cast<unsigned char>(std::clamp(sheet.px[i].r, 0.0f, 255.0f));
    bytes[i * 3 + 1] = static_cast<unsigned char>(std::clamp(sheet.px[i].g, 0.0f, 255.0f));
    bytes[i * 3 + 2] = static_cast<unsigned char>(std::clamp(sheet.px[i].b, 0.0f, 255.0f));
  }
  return write_rgb_png(path, width, height, bytes);
}

}  // namespace mkdata
