#include "image/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/system.h"

namespace {

// The picture size write_indexed_png takes.
constexpr int picture_width = 640, picture_height = 480;

// libpng reports through these: the message is kept and the encoder unwinds to its setjmp.
struct png_failure {
  std::string message;
};
void png_error_kept(png_structp png, png_const_charp message) {
  static_cast<png_failure*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}
void png_warning_dropped(png_structp, png_const_charp) {}

// Encoded bytes collect in memory and reach the file in one write, so a full disk is
// seen once, on that write or on the close.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void png_flush_nothing(png_structp) {}

// The picture's rows, each a pointer to `width` pixels of `channels` bytes.
using row_source = void (*)(const void* context, int y, std::vector<std::uint8_t>& row);

// Palettised frames need no row filter (it only blurs their runs of one index): zlib's
// fastest level without one encodes a 640x480 frame in about 2 ms into 55 KB (on 708
// frames of the whole run: level 6 takes 6 ms for 47 KB, run-length only as fast
// for 75 KB, libpng's adaptive filters at level 3 5 ms for 60 KB).
// Encodes the picture into `encoded`; false with a message naming `what` on failure.
bool encode_png(const std::string& what, int width, int height, int colour_type, const palette_entry* colours,
                const void* context, row_source rows, std::vector<std::uint8_t>& encoded, std::string& error) {
  encoded.clear();
  std::vector<std::uint8_t> row;
  png_failure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_error_kept, png_warning_dropped);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode " + what + ": out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode " + what + ": " + failure.message;
    return false;
  }
  png_set_write_fn(png, &encoded, png_append, png_flush_nothing);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color table[256];
    for (int i = 0; i < 256; ++i) table[i] = {colours[i].red, colours[i].green, colours[i].blue};
    png_set_PLTE(png, info, table, 256);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    rows(context, y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes encoded bytes to the file in one go.
bool write_encoded(const std::string& path, const std::vector<std::uint8_t>& encoded, std::string& error) {
  // Only a file this call makes is removed when the write fails (a frame of an earlier
  // capture or a device stays what it is).
  std::error_code unknown;
  const bool existed = std::filesystem::symlink_status(file_path(path), unknown).type() != std::filesystem::file_type::not_found;
  std::FILE* file = open_file(path, "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
  int reason = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    if (!existed) std::filesystem::remove(file_path(path), unknown);  // no truncated frame stays behind
    error = "cannot write " + path + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

bool encode_and_write(const std::string& path, int width, int height, int colour_type, const palette_entry* colours,
                      const void* context, row_source rows, std::string& error) {
  std::vector<std::uint8_t> encoded;
  return encode_png(path, width, height, colour_type, colours, context, rows, encoded, error) &&
         write_encoded(path, encoded, error);
}

struct rgb_rows {
  const std::uint8_t* rgb;
  int width;
};
void rgb_row(const void* context, int y, std::vector<std::uint8_t>& row) {
  const auto& from = *static_cast<const rgb_rows*>(context);
  const std::uint8_t* in = from.rgb + static_cast<std::size_t>(y) * from.width * 3;
  row.assign(in, in + static_cast<std::size_t>(from.width) * 3);
}

struct indexed_rows {
  const std::uint8_t* pixels;
  int scale;
};

}  // namespace

bool write_indexed_png(const std::string& path, const std::uint8_t* pixels, const palette_entry* colours, int scale,
                       std::string& error) {
  indexed_rows source{pixels, scale};
  auto rows = [](const void* context, int y, std::vector<std::uint8_t>& row) {
    const auto& from = *static_cast<const indexed_rows*>(context);
    const std::uint8_t* in = from.pixels + static_cast<std::size_t>(y / from.scale) * picture_width;
    if (from.scale == 1) {
      row.assign(in, in + picture_width);
      return;
    }
    row.resize(static_cast<std::size_t>(picture_width) * from.scale);
    std::uint8_t* out = row.data();
    for (int x = 0; x < picture_width; ++x)
      for (int k = 0; k < from.scale; ++k) *out++ = in[x];
  };
  return encode_and_write(path, picture_width * scale, picture_height * scale, PNG_COLOR_TYPE_PALETTE, colours, &source,
                          rows, error);
}

bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error) {
  const rgb_rows source{rgb, width};
  return encode_and_write(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, &source, rgb_row, error);
}

bool encode_rgb_png(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& encoded,
                    std::string& error) {
  const rgb_rows source{rgb, width};
  return encode_png("an RGB picture", width, height, PNG_COLOR_TYPE_RGB, nullptr, &source, rgb_row, encoded, error);
}
