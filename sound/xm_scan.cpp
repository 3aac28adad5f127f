#include "sound/xm_scan.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte reader over the file image that refuses to read past its end.
struct cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;

  bool has(std::size_t count) const { return pos <= size && size - pos >= count; }
  std::uint8_t u8(std::size_t at) const { return data[at]; }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  }
};

constexpr char xm_magic[] = "Extended Module: ";
constexpr std::size_t xm_magic_length = 17;
constexpr std::size_t xm_header_size_offset = 60;  // the header size counts from here
constexpr std::size_t xm_fixed_header = 80;        // up to the order table
constexpr int xm_max_orders = 256;
// Rows beyond this are not XM; the player library caps rows the same way.
constexpr int xm_max_rows = 1024;

std::uint32_t key_of(int pattern, int row) {
  return static_cast<std::uint32_t>(pattern) << 16 | static_cast<std::uint32_t>(row);
}

}  // namespace

std::span<const xm_sync_cell> xm_sync_table::cells(int pattern, int row) const {
  if (pattern < 0 || pattern > 0xFFFF || row < 0 || row > 0xFFFF) return {};
  std::uint32_t key = key_of(pattern, row);
  auto range = std::equal_range(keys_.begin(), keys_.end(), key);
  auto first = static_cast<std::size_t>(range.first - keys_.begin());
  auto count = static_cast<std::size_t>(range.second - range.first);
  return std::span<const xm_sync_cell>(cells_.data() + first, count);
}

int xm_sync_table::rows(int pattern) const {
  if (pattern < 0 || pattern >= pattern_count()) return 0;
  return pattern_rows_[static_cast<std::size_t>(pattern)];
}

xm_sync_table xm_scan(const std::uint8_t* data, std::size_t size) {
  xm_sync_table table;
  cursor in{data, size, 0};
  if (data == nullptr || !in.has(xm_fixed_header) || std::memcmp(data, xm_magic, xm_magic_length) != 0) return table;
  // Version 1.04 keeps the patterns right after the header; older layouts are not read.
  if (in.u16(58) < 0x0104) return table;

  std::uint32_t header_size = in.u32(xm_header_size_offset);
  int song_length = std::min<int>(in.u16(64), xm_max_orders);
  table.restart_position = in.u16(66);
  table.channels = in.u16(68);
  int patterns = in.u16(70);

  // The order table may be shorter than 256 bytes when the header says so.
  std::size_t order_bytes = std::min<std::size_t>(static_cast<std::size_t>(song_length),
                                                  header_size > 20 ? header_size - 20 : 0);
  for (std::size_t i = 0; i < order_bytes && in.has(xm_fixed_header + i + 1); ++i)
    table.orders.push_back(in.u8(xm_fixed_header + i));

  std::size_t pos = xm_header_size_offset + static_cast<std::size_t>(header_size);
  bool complete = header_size >= 20;
  for (int pattern = 0; pattern < patterns && complete; ++pattern) {
    // Pattern header: length (counting itself), packing type, rows, packed data size.
    in.pos = pos;
    if (!in.has(9)) { complete = false; break; }
    std::uint32_t header_length = in.u32(pos);
    int rows = in.u16(pos + 5);
    std::size_t packed_size = in.u16(pos + 7);
    if (header_length < 9 || rows > xm_max_rows) { complete = false; break; }
    if (rows == 0) rows = 64;  // a zero row count is read as the default length
    table.pattern_rows_.push_back(rows);

    std::size_t begin = pos + header_length;
    if (begin < pos || begin > size) { complete = false; break; }  // header length runs past the file
    std::size_t end = begin + packed_size;
    if (end > size) { complete = false; end = size; }
    in.size = end;  // notes are read from this pattern's packed data only
    in.pos = begin;
    if (packed_size > 0) {
      for (int row = 0; row < rows && in.pos < in.size; ++row) {
        for (int channel = 0; channel < table.channels; ++channel) {
          if (!in.has(1)) { row = rows; break; }
          std::uint8_t lead = in.u8(in.pos);
          int effect = 0, param = 0;
          if (lead & 0x80) {
            // Packed note: the flag bits say which of the five fields follow.
            ++in.pos;
            std::uint8_t present[5] = {};
            for (int field = 0; field < 5; ++field) {
              if (!(lead & (1 << field))) continue;
              if (!in.has(1)) { row = rows; channel = table.channels; break; }
              present[field] = in.u8(in.pos++);
            }
            effect = present[3];
            param = present[4];
          } else {
            // Unpacked note: note, instrument, volume, effect, parameter.
            if (!in.has(5)) { in.pos = in.size; row = rows; break; }
            effect = in.u8(in.pos + 3);
            param = in.u8(in.pos + 4);
            in.pos += 5;
          }
          if (channel < table.channels && effect == xm_sync_effect) {
            table.keys_.push_back(key_of(pattern, row));
            table.cells_.push_back({channel, param});
          }
        }
      }
    }
    in.size = size;
    pos = begin + packed_size;
  }
  table.complete = complete;
  return table;
}
