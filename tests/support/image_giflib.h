// The independent GIF codec the tests and the benchmark compare against (giflib), and
// a picture that compresses like a real one. Targets using it list "gif" among their
// extra libraries.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A decoded GIF: the first image's pixels and the global colour table.
struct giflib_picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;  // 3 bytes per entry
};

struct giflib_extension {
  int code;  // GRAPHICS_EXT_FUNC_CODE, COMMENT_EXT_FUNC_CODE, APPLICATION_EXT_FUNC_CODE ...
  std::vector<std::uint8_t> bytes;
};

namespace giflib_detail {
struct memory_in {
  const std::uint8_t* bytes;
  std::size_t size, position;
};
inline int read(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<memory_in*>(gif->UserData);
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), in->size - in->position);
  std::memcpy(out, in->bytes + in->position, count);
  in->position += count;
  return static_cast<int>(count);
}
inline int write(GifFileType* gif, const GifByteType* bytes, int n) {
  static_cast<std::vector<std::uint8_t>*>(gif->UserData)->insert(
      static_cast<std::vector<std::uint8_t>*>(gif->UserData)->end(), bytes, bytes + n);
  return n;
}
}  // namespace giflib_detail

// Writes one full-screen image with a 256-entry global table, the extensions before it.
inline std::vector<std::uint8_t> giflib_encode(int width, int height, const std::uint8_t* pixels,
                                               const std::uint8_t* palette,
                                               const std::vector<giflib_extension>& extensions = {}) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, giflib_detail::write, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  EGifSetGifVersion(gif, !extensions.empty());
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  for (const giflib_extension& extension : extensions)
    ok = ok && EGifPutExtension(gif, extension.code, static_cast<int>(extension.bytes.size()),
                                extension.bytes.data()) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(pixels, pixels + static_cast<std::size_t>(width) * height);
  for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, line.data() + y * width, width) == GIF_OK;
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib could not write the picture");
  return out;
}

// Reads the first image and the global table; throws when giflib refuses the file.
inline giflib_picture giflib_decode(const std::vector<std::uint8_t>& bytes) {
  giflib_detail::memory_in in{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, giflib_detail::read, &error);
  if (gif == nullptr) throw std::runtime_error("DGifOpen failed");
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &error);
    throw std::runtime_error("giflib could not read the picture");
  }
  giflib_picture picture;
  picture.width = gif->SWidth;
  picture.height = gif->SHeight;
  const SavedImage& image = gif->SavedImages[0];
  picture.pixels.assign(image.RasterBits,
                        image.RasterBits + static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height);
  if (gif->SColorMap != nullptr)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      picture.palette.insert(picture.palette.end(), {c.Red, c.Green, c.Blue});
    }
  DGifCloseFile(gif, &error);
  return picture;
}

// Smooth shaded shapes with a little grain, as a rendered or painted picture has: long
// runs that repeat with variations, not a flat colour and not noise.
inline std::vector<std::uint8_t> realistic_picture(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float fx = static_cast<float>(x) / static_cast<float>(width), fy = static_cast<float>(y) / static_cast<float>(height);
      float value = 96.0f + 60.0f * std::sin(fx * 9.0f + std::sin(fy * 5.0f)) + 40.0f * std::cos(fy * 7.0f - fx * 3.0f);
      float dx = fx - 0.6f, dy = fy - 0.4f;
      if (dx * dx + dy * dy < 0.04f) value = 230.0f - 300.0f * (dx * dx + dy * dy);  // a lit disc
      seed = seed * 1103515245u + 12345u;
      if (((seed >> 16) & 15) == 0) value += 3.0f;  // grain
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::fmin(255.0f, std::fmax(0.0f, value)));
    }
  return pixels;
}

inline std::vector<std::uint8_t> ramp_palette() {
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(i);
    palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
  }
  return palette;
}
