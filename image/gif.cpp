#include "image/gif.h"

#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "files/file_system.h"
#include "image/image.h"

namespace {

int read_u16le(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// A cursor over the file's bytes that never moves past its end.
struct byte_reader {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t position = 0;

  bool has(std::size_t n) const { return size - position >= n; }
};

// Skips data sub-blocks up to and including the zero-length terminator.
bool skip_sub_blocks(byte_reader& in) {
  for (;;) {
    if (!in.has(1)) return false;
    std::size_t length = in.bytes[in.position++];
    if (length == 0) return true;
    if (!in.has(length)) return false;
    in.position += length;
  }
}

// LZW codes packed least significant bit first across the image's data sub-blocks.
// Bytes are taken ahead into a 64-bit buffer, several at a time, so most codes cost
// one mask and one shift.
struct code_reader {
  byte_reader& in;
  std::size_t block_left = 0;  // bytes of the current sub-block not yet taken
  std::uint64_t bits = 0;      // unconsumed bits, lowest first
  int bit_count = 0;
  bool data_ended = false;     // a zero-length sub-block ended the data
  bool truncated = false;      // the file ended inside the data

  void refill() {
    while (bit_count <= 56) {
      if (block_left == 0) {
        if (data_ended || truncated) return;
        if (!in.has(1)) {
          truncated = true;
          return;
        }
        block_left = in.bytes[in.position++];
        if (block_left == 0) {
          data_ended = true;
          return;
        }
        if (!in.has(block_left)) {
          // Take what there is; running out inside it is a truncated file.
          block_left = in.size - in.position;
          if (block_left == 0) {
            truncated = true;
            return;
          }
        }
      }
      bits |= static_cast<std::uint64_t>(in.bytes[in.position++]) << bit_count;
      bit_count += 8;
      --block_left;
    }
  }

  // Returns false when no further code can be formed.
  bool next(int size, int mask, int& code) {
    if (bit_count < size) {
      refill();
      if (bit_count < size) return false;
    }
    code = static_cast<int>(bits & static_cast<std::uint64_t>(mask));
    bits >>= size;
    bit_count -= size;
    return true;
  }
};

}  // namespace

int gif_read_header(const char* name, int& width, int& height, int& bits) {
  std::uint8_t header[12] = {};
  std::FILE* file = active_file_system->fopen(name, "rb");
  std::size_t got = active_file_system->fread(header, 1, sizeof header, file);
  active_file_system->fclose(file);
  if (got != sizeof header) return -1;
  if (std::memcmp(header, gif_signature_87a, gif_signature_bytes) != 0 &&
      std::memcmp(header, gif_signature_89a, gif_signature_bytes) != 0)
    return -1;
  width = static_cast<std::int16_t>(read_u16le(header + 6));
  height = static_cast<std::int16_t>(read_u16le(header + 8));
  bits = (header[10] & 7) + 1;
  return bits == 8 ? 0 : -1;
}

// Fails (-1) on: a first word other than "GIF8"; a non-zero aspect byte; a block other
// than an extension or an image before the image; a local colour table or interlace;
// a minimum code size outside 2..8 (GIF89a); a code above the next free code, or a
// first code after a clear that is no colour; the file ending before the end code; and
// the image data ending (end code, or a zero-length sub-block) before pixel_count pixels.
int gif_decode(const std::uint8_t* file, std::size_t file_size, std::uint8_t* pixels, std::size_t pixel_count,
               std::uint8_t* palette, std::uint16_t* work) {
  byte_reader in{file, file_size};
  if (!in.has(gif_screen_descriptor_bytes) || std::memcmp(file, "GIF8", 4) != 0) return -1;
  const std::uint8_t flags = file[10];
  if (file[12] != 0) return -1;  // pixel aspect ratio
  in.position = gif_screen_descriptor_bytes;
  if (flags & gif_flag_global_table) {
    const std::size_t table_bytes = (std::size_t{2} << (flags & 7)) * 3;
    if (!in.has(table_bytes)) return -1;
    std::memcpy(palette, file + in.position, table_bytes);
    in.position += table_bytes;
  }

  for (;;) {
    if (!in.has(1)) return -1;
    const std::uint8_t introducer = file[in.position++];
    if (introducer == gif_image_separator) break;
    if (introducer != gif_extension_introducer) return -1;
    if (!in.has(1)) return -1;
    ++in.position;  // label
    if (!skip_sub_blocks(in)) return -1;
  }
  if (!in.has(gif_image_descriptor_bytes + 1)) return -1;
  if (file[in.position + 8] & (gif_flag_local_table | gif_flag_interlace)) return -1;
  in.position += gif_image_descriptor_bytes;
  const int min_code_size = file[in.position++];
  if (min_code_size < gif_min_code_size || min_code_size > 8) return -1;

  std::uint16_t* prefix = work;
  std::uint16_t* suffix = work + gif_max_codes;
  std::uint16_t* length = work + 2 * gif_max_codes;  // string length of each code
  const int clear_code = 1 << min_code_size;
  const int end_code = clear_code + 1;
  const int first_free = clear_code + 2;
  for (int c = 0; c < clear_code; ++c) {
    suffix[c] = static_cast<std::uint16_t>(c);
    length[c] = 1;
  }

  int next_free = first_free;
  int code_size = min_code_size + 1;
  int mask = (1 << code_size) - 1;
  int previous = -1;  // none: right after a clear code, or at the start
  int first_byte = 0; // first byte of the previous code's string

  std::uint8_t* out = pixels;
  std::uint8_t* const out_end = pixels + pixel_count;
  code_reader codes{in};
  int code = 0;
  for (;;) {
    if (!codes.next(code_size, mask, code)) {
      if (codes.truncated) return -1;
      break;  // the data ended before the end code: whether that is early, the count says
    }
    if (code == end_code) break;
    if (code == clear_code) {
      next_free = first_free;
      code_size = min_code_size + 1;
      mask = (1 << code_size) - 1;
      previous = -1;
      continue;
    }
    if (previous == -1) {
      if (code >= clear_code) return -1;  // a string needs a table to exist
      if (out < out_end) *out++ = static_cast<std::uint8_t>(code);
      previous = code;
      first_byte = code;
      continue;
    }
    if (code > next_free) return -1;

    // The string of a table code is written backwards from its last byte, following the
    // prefix chain down to its root. A code equal to next_free (not yet in the table)
    // is the previous string followed by that string's first byte.
    int walk = code;
    std::size_t string_length;
    std::uint8_t* last;
    if (code == next_free) {
      string_length = length[previous] + 1u;
      walk = previous;
    } else {
      string_length = length[code];
    }
    const std::size_t room = static_cast<std::size_t>(out_end - out);
    if (string_length <= room) {
      last = out + string_length - 1;
      if (code == next_free) *last-- = static_cast<std::uint8_t>(first_byte);
      while (walk >= first_free) {
        *last-- = static_cast<std::uint8_t>(suffix[walk]);
        walk = prefix[walk];
      }
      *last = static_cast<std::uint8_t>(walk);
      out += string_length;
    } else {
      // The picture is full before the string ends: keep only the bytes that fit.
      std::size_t index = string_length - 1;
      if (code == next_free) {
        if (index < room) out[index] = static_cast<std::uint8_t>(first_byte);
        --index;
      }
      while (walk >= first_free) {
        if (index < room) out[index] = static_cast<std::uint8_t>(suffix[walk]);
        walk = prefix[walk];
        --index;
      }
      if (room > 0) out[0] = static_cast<std::uint8_t>(walk);
      out = out_end;
    }
    first_byte = walk;

    if (next_free < gif_max_codes) {
      prefix[next_free] = static_cast<std::uint16_t>(previous);
      suffix[next_free] = static_cast<std::uint16_t>(first_byte);
      length[next_free] = static_cast<std::uint16_t>(length[previous] + 1);
      ++next_free;
      if (code_size < gif_max_code_bits && next_free > mask) {
        ++code_size;
        mask = 2 * mask + 1;
      }
    }
    previous = code;
  }
  // A picture the data does not fill is damaged, not padded.
  return out == out_end ? 0 : -1;
}

std::size_t gif_max_pixels(std::size_t data_bytes) {
  // Every code takes at least min code size + 1 bits and stands for at most one string
  // of the table, none longer than gif_max_codes bytes.
  return data_bytes * 8 / (gif_min_code_size + 1) * gif_max_codes;
}

void image8::load_gif(const char* name) {
  int w = 0, h = 0, b = 0;
  // Negative sizes (the fields are read as signed) describe no picture.
  if (gif_read_header(name, w, h, b) != 0 || w < 0 || h < 0) fatal_error("%s is not a valid GIF file", name);

  std::FILE* file = active_file_system->fopen(name, "rb");
  long size = active_file_system->filesize(file);
  if (size < 0) size = 0;
  auto* bytes = check_alloc(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + 1)));
  // Decode only the bytes that really arrived: a file layer may claim more.
  std::size_t got = active_file_system->fread(bytes, 1, static_cast<std::size_t>(size), file);
  active_file_system->fclose(file);

  // A size the data after the screen descriptor and colour table cannot possibly
  // encode is refused before the pixels are allocated (a header of 32767 x 32767 on a
  // file of a few hundred bytes would otherwise take a gigabyte).
  const std::size_t pixel_count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t table_bytes = (std::size_t{2} << (b - 1)) * 3;
  const std::size_t data_bytes = got > gif_screen_descriptor_bytes + table_bytes ? got - gif_screen_descriptor_bytes - table_bytes : 0;
  if (pixel_count > gif_max_pixels(data_bytes)) {
    std::free(bytes);
    fatal_error("%s is not a valid GIF file", name);
  }

  free_data();
  width = w;
  height = h;
  bits = 8;
  stride = w;
  pixel_kind = pixel_kind_plain;
  data = check_alloc(static_cast<std::uint8_t*>(std::malloc(pixel_count + 1)));
  owns_data = 1;
  auto* work = check_alloc(static_cast<std::uint16_t*>(std::malloc(gif_work_bytes)));

  int status = gif_decode(bytes, got, data, pixel_count, palette.colors, work);
  std::free(work);
  std::free(bytes);
  if (status != 0) fatal_error("%s is not a valid GIF file", name);
}
