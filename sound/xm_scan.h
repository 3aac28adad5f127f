// XM pattern scanner: finds the module's sync cells without a player library.
// A sync cell is effect W (XM effect number 32) in a channel's effect column; its
// parameter byte is the sync value. The scanner reads the header, the order list and
// the packed pattern data of an XM file held in memory and never reads outside it:
// a damaged or truncated file yields the cells of whatever it could read.
// Pure function of its input; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// XM effect number of the sync command (the letter W: 10 for A, ..., 32 for W).
constexpr int xm_sync_effect = 32;

struct xm_sync_cell {
  int channel;  // 0-based channel index
  int value;    // the effect parameter, 0..255
};

class xm_sync_table {
 public:
  // Cells of one pattern row, in channel order; empty for an unknown pattern or row.
  std::span<const xm_sync_cell> cells(int pattern, int row) const;

  int pattern_count() const { return static_cast<int>(pattern_rows_.size()); }
  // Rows of a pattern as its header gives them (0 for an unknown pattern).
  int rows(int pattern) const;
  // Every sync cell of the file (for tests and statistics).
  std::size_t total_cells() const { return cells_.size(); }

  // Header fields, for callers that walk the song themselves.
  int channels = 0;
  int restart_position = 0;
  std::vector<int> orders;  // pattern index per order position (song length entries)
  bool complete = false;    // true when every pattern was read to its end

 private:
  friend xm_sync_table xm_scan(const std::uint8_t* data, std::size_t size);
  std::vector<int> pattern_rows_;       // rows per pattern that was read
  // Cells in file order (pattern, row, channel), with their key pattern << 16 | row
  // alongside: the lookup is a binary search, and memory grows with the cells only.
  std::vector<std::uint32_t> keys_;
  std::vector<xm_sync_cell> cells_;
};

// Scans an XM file image. A buffer that is not an XM file gives an empty table.
xm_sync_table xm_scan(const std::uint8_t* data, std::size_t size);
