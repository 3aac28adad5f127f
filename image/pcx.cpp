#include "image/pcx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "files/file_system.h"
#include "image/image.h"

namespace {

int read_u16le(const std::uint8_t* p) { return p[0] | p[1] << 8; }

struct pcx_geometry {
  int width, height, bits, planes, bytes_per_line;
};

pcx_geometry geometry_of(const std::uint8_t* header) {
  return {read_u16le(header + pcx_offset_xmax) - read_u16le(header + pcx_offset_xmin) + 1,
          read_u16le(header + pcx_offset_ymax) - read_u16le(header + pcx_offset_ymin) + 1, header[pcx_offset_bits],
          header[pcx_offset_planes], read_u16le(header + pcx_offset_bytes_per_line)};
}

// Bytes of one plane's row, (bits * width + 7) / 8; 0 when the header describes no
// picture the decoder can fill: an empty size, no planes, or plane lines shorter than
// the rows (each row would read beyond its own line).
std::size_t decodable_row_bytes(const pcx_geometry& g) {
  const std::size_t row_bytes = (static_cast<std::size_t>(g.bits) * static_cast<std::size_t>(std::max(g.width, 0)) + 7) / 8;
  if (g.width <= 0 || g.height <= 0 || g.planes == 0 || static_cast<std::size_t>(g.bytes_per_line) < row_bytes) return 0;
  return row_bytes;
}

}  // namespace

int pcx_read_header(const char* name, int& width, int& height, int& bits, int& planes) {
  std::uint8_t header[pcx_header_bytes] = {};
  std::FILE* file = active_file_system->fopen(name, "rb");
  std::size_t got = active_file_system->fread(header, 1, sizeof header, file);
  active_file_system->fclose(file);
  if (got != sizeof header || header[0] != pcx_manufacturer || header[pcx_offset_encoding] != pcx_encoding_rle)
    return -1;
  pcx_geometry g = geometry_of(header);
  width = g.width;
  height = g.height;
  bits = g.bits;
  planes = g.planes;
  return 0;
}

int pcx_decode_bytes(const std::uint8_t* file, std::size_t file_size, std::uint8_t* output, std::size_t output_size,
                     std::uint8_t* palette) {
  if (file_size < static_cast<std::size_t>(pcx_header_bytes) || file[0] != pcx_manufacturer ||
      file[pcx_offset_encoding] != pcx_encoding_rle)
    return -1;
  const pcx_geometry g = geometry_of(file);
  const std::size_t row_bytes = decodable_row_bytes(g);
  if (row_bytes == 0) return -1;
  const std::size_t line_bytes = static_cast<std::size_t>(g.planes) * static_cast<std::size_t>(g.bytes_per_line);
  const std::size_t plane_bytes = static_cast<std::size_t>(g.height) * row_bytes;

  std::memset(output, 0, output_size);
  // 64 bytes of slack: a run is written whole even when it crosses the line's end.
  auto* line = check_alloc(static_cast<std::uint8_t*>(std::malloc(line_bytes + pcx_max_run + 1)));
  const std::uint8_t* in = file + pcx_header_bytes;
  const std::uint8_t* const in_end = file + file_size;
  for (int y = 0; y < g.height; ++y) {
    std::size_t filled = 0;
    while (filled < line_bytes && in < in_end) {
      std::uint8_t c = *in++;
      int count = 1;
      if ((c & pcx_run_flag) == pcx_run_flag) {
        count = c & pcx_max_run;
        if (in == in_end) break;  // a run byte without its value at the end of the file
        c = *in++;
      }
      std::memset(line + filled, c, static_cast<std::size_t>(count));
      filled += static_cast<std::size_t>(count);
    }
    if (filled < line_bytes) {
      // The file ends before the picture does: damaged, not padded.
      std::free(line);
      return -1;
    }
    for (int p = 0; p < g.planes; ++p) {
      const std::size_t at = static_cast<std::size_t>(p) * plane_bytes + static_cast<std::size_t>(y) * row_bytes;
      if (at >= output_size) continue;
      std::memcpy(output + at, line + static_cast<std::size_t>(p) * g.bytes_per_line,
                  std::min(row_bytes, output_size - at));
    }
  }
  std::free(line);

  if (file_size >= static_cast<std::size_t>(pcx_palette_bytes + 1) &&
      file[file_size - pcx_palette_bytes - 1] == pcx_palette_marker)
    std::memcpy(palette, file + file_size - pcx_palette_bytes, pcx_palette_bytes);
  return 0;
}

namespace {

// The file's bytes, as many as really arrive (a file layer may claim more); `got` is set.
std::uint8_t* read_whole_file(const char* name, std::size_t& got) {
  std::FILE* file = active_file_system->fopen(name, "rb");
  long size = active_file_system->filesize(file);
  if (size < 0) size = 0;
  auto* bytes = check_alloc(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + 1)));
  got = active_file_system->fread(bytes, 1, static_cast<std::size_t>(size), file);
  active_file_system->fclose(file);
  return bytes;
}

}  // namespace

bool pcx_data_can_fill(const std::uint8_t* header, std::size_t data_bytes) {
  const pcx_geometry g = geometry_of(header);
  if (decodable_row_bytes(g) == 0) return false;
  // Every scan line takes at least min(L, 2 * ceil(L / 63)) input bytes: one byte per
  // literal, two per run of at most 63 (L is at least the row, which is not empty).
  const std::uint64_t line = static_cast<std::uint64_t>(g.planes) * static_cast<std::uint64_t>(g.bytes_per_line);
  const std::uint64_t least = std::min(line, 2 * ((line + pcx_max_run - 1) / pcx_max_run));
  return least * static_cast<std::uint64_t>(g.height) <= data_bytes;
}

int pcx_decode(const char* name, std::uint8_t* output, std::size_t output_size, std::uint8_t* palette) {
  std::size_t got = 0;
  std::uint8_t* bytes = read_whole_file(name, got);
  int status = pcx_decode_bytes(bytes, got, output, output_size, palette);
  std::free(bytes);
  return status;
}

void image8::load_pcx(const char* name) {
  int w = 0, h = 0, b = 0, planes = 0;
  if (pcx_read_header(name, w, h, b, planes) != 0) fatal_error("%s is not a valid PCX file", name);
  if (b != 8 || planes != 1) fatal_error("%s is not 256 colors", name);
  // xmax below xmin describes no picture.
  if (w <= 0 || h <= 0) fatal_error("%s is not a valid PCX file", name);

  std::size_t got = 0;
  std::uint8_t* bytes = read_whole_file(name, got);
  // A size the data after the header cannot possibly fill is refused before the pixels
  // are allocated (a header of 65535 x 65535 would otherwise take 4 GB).
  if (got < static_cast<std::size_t>(pcx_header_bytes) || !pcx_data_can_fill(bytes, got - pcx_header_bytes)) {
    std::free(bytes);
    fatal_error("%s is not a valid PCX file", name);
  }

  free_data();
  width = w;
  height = h;
  bits = 8;
  stride = w;
  pixel_kind = pixel_kind_plain;
  const std::size_t pixel_count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  data = check_alloc(static_cast<std::uint8_t*>(std::malloc(pixel_count)));
  owns_data = 1;
  const int status = pcx_decode_bytes(bytes, got, data, pixel_count, palette.colors);
  std::free(bytes);
  if (status != 0) fatal_error("%s is not a valid PCX file", name);
}
