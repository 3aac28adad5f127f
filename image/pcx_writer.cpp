#include "image/pcx_writer.h"

#include "core/fatal.h"
#include "image/pcx.h"
#include "image/picture_file.h"

namespace {

void put_u16le_at(std::vector<std::uint8_t>& out, int offset, int value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// One run: a count byte (with both top bits set) and the value, or the value alone
// when it occurs once and cannot be mistaken for a count byte.
void put_run(std::vector<std::uint8_t>& out, std::uint8_t value, int count) {
  if (count == 1 && (value & pcx_run_flag) != pcx_run_flag) {
    out.push_back(value);
    return;
  }
  out.push_back(static_cast<std::uint8_t>(pcx_run_flag | count));
  out.push_back(value);
}

}  // namespace

std::vector<std::uint8_t> encode_pcx(const image8& picture) {
  if (picture.width < 1 || picture.height < 1 || picture.width > 65535 || picture.height > 65535)
    fatal_error("Picture too large for PCX: %dx%d", picture.width, picture.height);
  // Lines are padded to an even length, as readers of the format expect.
  const int bytes_per_line = (picture.width + 1) & ~1;
  if (bytes_per_line > 65535) fatal_error("Picture too large for PCX: %dx%d", picture.width, picture.height);

  std::vector<std::uint8_t> out(pcx_header_bytes, 0);
  out[0] = pcx_manufacturer;
  out[1] = pcx_version;
  out[pcx_offset_encoding] = pcx_encoding_rle;
  out[pcx_offset_bits] = 8;
  put_u16le_at(out, pcx_offset_xmax, picture.width - 1);
  put_u16le_at(out, pcx_offset_ymax, picture.height - 1);
  put_u16le_at(out, 12, 72);  // dots per inch, horizontal and vertical
  put_u16le_at(out, 14, 72);
  out[pcx_offset_planes] = 1;
  put_u16le_at(out, pcx_offset_bytes_per_line, bytes_per_line);
  put_u16le_at(out, 68, 1);  // palette holds colours

  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
    auto at = [&](int x) -> std::uint8_t { return x < picture.width ? row[x] : 0; };  // padding byte 0
    int x = 0;
    while (x < bytes_per_line) {
      const std::uint8_t value = at(x);
      int count = 1;
      while (x + count < bytes_per_line && count < pcx_max_run && at(x + count) == value) ++count;
      put_run(out, value, count);
      x += count;
    }
  }
  out.push_back(pcx_palette_marker);
  out.insert(out.end(), picture.palette.colors, picture.palette.colors + pcx_palette_bytes);
  return out;
}

void write_pcx(const image8& picture, const std::string& path) { write_picture_file(path, encode_pcx(picture)); }
