// The GIF format as this engine reads and writes it: one full-size, non-interlaced
// image with a 256-entry global colour table, LZW-compressed. The reader decodes from
// the whole file held in memory with three fixed 4,096-entry tables and never reads past
// the file's bytes nor writes past the picture. Reader and writer share these constants.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char gif_signature_87a[] = "GIF87a";
constexpr char gif_signature_89a[] = "GIF89a";
constexpr int gif_signature_bytes = 6;
// Signature, screen width and height, flags, background colour, aspect ratio.
constexpr int gif_screen_descriptor_bytes = 13;
constexpr std::uint8_t gif_flag_global_table = 0x80;
constexpr std::uint8_t gif_table_size_256 = 7;  // 2^(7+1) entries
constexpr std::uint8_t gif_extension_introducer = 0x21;
constexpr std::uint8_t gif_image_separator = 0x2C;
constexpr std::uint8_t gif_trailer = 0x3B;
constexpr std::uint8_t gif_graphic_control_label = 0xF9;
constexpr std::uint8_t gif_comment_label = 0xFE;
// Image descriptor after its separator: left, top, width, height, flags.
constexpr int gif_image_descriptor_bytes = 9;
constexpr std::uint8_t gif_flag_local_table = 0x80;
constexpr std::uint8_t gif_flag_interlace = 0x40;
constexpr int gif_max_sub_block = 255;
constexpr int gif_max_codes = 4096;
constexpr int gif_max_code_bits = 12;
// LZW minimum code sizes GIF89a allows: 2 to 8.
constexpr int gif_min_code_size = 2;
// Decoder work area: prefix, suffix and string-length tables of 4,096 16-bit entries.
constexpr std::size_t gif_work_bytes = 3 * gif_max_codes * sizeof(std::uint16_t);

// Reads the first 12 bytes of the named file through active_file_system.
// Returns 0, or -1 when the signature is neither GIF87a nor GIF89a, when the table size
// is not 256 entries (bits = (flags & 7) + 1 must be 8), or when the file is too short.
int gif_read_header(const char* name, int& width, int& height, int& bits);

// Decodes the file's bytes: the global colour table (when present) into palette
// (768 bytes), pixels one after another into pixels, exactly pixel_count of them (codes
// beyond those are decoded and dropped). work must hold gif_work_bytes.
// Returns 0, or -1 on a malformed file, including image data that ends before
// pixel_count pixels (see gif.cpp for the exact conditions).
int gif_decode(const std::uint8_t* file, std::size_t file_size, std::uint8_t* pixels, std::size_t pixel_count,
               std::uint8_t* palette, std::uint16_t* work);

// The most pixels data_bytes of LZW data can encode; a picture claiming more is refused
// before its pixels are allocated.
std::size_t gif_max_pixels(std::size_t data_bytes);
