// The PCX format as this engine reads and writes it: run-length encoded, read whole into
// memory; the 256-colour palette is the file's last 768 bytes behind a marker byte.
// The decoder is general (planes output one after another) and never reads past the
// file's bytes nor writes past its output. Reader and writer share these constants.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int pcx_header_bytes = 128;
constexpr std::uint8_t pcx_manufacturer = 0x0A;
constexpr std::uint8_t pcx_version = 5;
constexpr std::uint8_t pcx_encoding_rle = 1;
constexpr std::uint8_t pcx_palette_marker = 0x0C;
constexpr int pcx_palette_bytes = 768;
// A byte with both top bits set is a run: count in its low six bits, value next.
constexpr std::uint8_t pcx_run_flag = 0xC0;
constexpr int pcx_max_run = 0x3F;
// Header field offsets.
constexpr int pcx_offset_encoding = 2;
constexpr int pcx_offset_bits = 3;
constexpr int pcx_offset_xmin = 4;
constexpr int pcx_offset_ymin = 6;
constexpr int pcx_offset_xmax = 8;
constexpr int pcx_offset_ymax = 10;
constexpr int pcx_offset_planes = 65;
constexpr int pcx_offset_bytes_per_line = 66;

// Reads the 128-byte header of the named file through active_file_system. Returns 0,
// or -1 unless manufacturer 0x0A and encoding 1 (or when the file is shorter).
int pcx_read_header(const char* name, int& width, int& height, int& bits, int& planes);

// Decodes the named file into output (planes one after another, each height rows of
// (bits * width + 7) / 8 bytes), at most output_size bytes, and the palette (768 bytes)
// when the file carries the marker; otherwise the palette is left as it was. Returns 0,
// or -1 on a header it cannot decode (wrong manufacturer or encoding, empty size, lines
// shorter than the picture's rows) or on data that ends before the last scan line.
int pcx_decode(const char* name, std::uint8_t* output, std::size_t output_size, std::uint8_t* palette);
// The same from the file's bytes already in memory.
int pcx_decode_bytes(const std::uint8_t* file, std::size_t file_size, std::uint8_t* output, std::size_t output_size,
                     std::uint8_t* palette);

// Whether data_bytes of run-length data after the 128-byte header can possibly fill
// every scan line the header describes (false too for a header the decoder refuses);
// a picture they cannot fill is refused before its pixels are allocated.
bool pcx_data_can_fill(const std::uint8_t* header, std::size_t data_bytes);
