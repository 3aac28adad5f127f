/*
 * Builds a small module and the results a player should report for it from the same tables, so a
 * change to cells, pattern_rows or orders reaches both. sound_test_module_bytes encodes the tables
 * and write_sound_test_module stores the result in a file. The pass and row-count functions walk
 * the orders through played_rows, which accounts for the pattern loop.
 */
#include "support/sound_module.h"

#include <unistd.h>

#include <cstdlib>

#include "tools/mkdata/music/xm_write.h"

namespace {

constexpr int channels = 4;

// Cells of one row are expected in table order, so reordering entries changes what
// sound_test_module_pass returns. Each row must lie below its pattern's length in pattern_rows.
struct cell_spec {
  int pattern, row, channel, effect, param;
};

// Sync cells (effect W) and the pattern loop of the fixture.
constexpr cell_spec cells[] = {
    {0, 0, 1, xm_effect_sync, 0xFF},
    {0, 2, 1, xm_effect_sync, 0x01},
    {0, 2, 2, xm_effect_sync, 0x02},
    {0, 2, 3, xm_effect_sync, 0x70},
    {0, 0, 0, xm_effect_extended, 0x60},  // pattern loop start
    {0, 2, 0, xm_effect_extended, 0x62},  // jump back to row 0 twice
    {0, 4, 2, xm_effect_sync, 0x74},
    {0, 6, 1, xm_effect_sync, 0x10},
    {0, 8, 3, xm_effect_sync, 0x71},
    {0, 15, 1, xm_effect_sync, 0x00},
    {1, 0, 1, xm_effect_sync, 0xFF},
    {1, 0, 3, xm_effect_sync, 0x98},
    {1, 4, 2, xm_effect_sync, 0x21},
    {2, 3, 1, xm_effect_sync, 0x84},
};
constexpr int pattern_rows[] = {16, 8, 4};
const std::vector<std::uint8_t> orders = {0, 1, 2, 1};

// Rows of one pattern in playing order (pattern 0 repeats rows 0..2 twice).
std::vector<int> played_rows(int pattern) {
  std::vector<int> rows;
  for (int row = 0; row < pattern_rows[pattern]; ++row) {
    rows.push_back(row);
    // Row 2 is pushed as entry 3, 6 and 9. The first two times row becomes -1 and the loop's
    // increment restarts it at 0; the third time play goes on to row 3, giving 16 + 6 = 22 rows.
    if (pattern == 0 && row == 2 && rows.size() < 9) row = -1;
  }
  return rows;
}

}  // namespace

std::vector<std::uint8_t> sound_test_module_bytes() {
  xm_module module;
  module.name = "sound test";
  module.channels = channels;
  module.restart = 1;
  module.speed = 3;
  module.bpm = 250;
  module.orders = orders;
  for (int rows : pattern_rows) module.patterns.push_back(xm_make_pattern(rows, channels));
  for (const cell_spec& spec : cells) {
    xm_cell& cell = module.patterns[spec.pattern].at(spec.row, spec.channel, channels);
    cell.effect = static_cast<std::uint8_t>(spec.effect);
    cell.param = static_cast<std::uint8_t>(spec.param);
  }
  // One looped square-wave instrument so the output is not silent.
  xm_instrument instrument;
  instrument.name = "square";
  xm_sample sample;
  sample.name = "square";
  // One period of the wave, 32 samples high and 32 low; the loop covers all 64, so the note
  // sustains.
  for (int i = 0; i < 64; ++i) sample.data.push_back(i < 32 ? 12000 : -12000);
  sample.loop = true;
  sample.loop_start = 0;
  sample.loop_length = 64;
  xm_tune_sample(sample, 8363.0);
  instrument.samples.push_back(sample);
  module.instruments.push_back(instrument);
  for (int pattern = 0; pattern < 3; ++pattern) {
    // Only note and instrument are set, which keeps the loop-start effect already placed in this
    // cell of pattern 0.
    xm_cell& note = module.patterns[pattern].at(0, 0, channels);
    note.note = 49;
    note.instrument = 1;
  }
  return xm_encode(module);
}

std::string write_sound_test_module() {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/sound_test_XXXXXX.xm";
  // mkstemps replaces the six X characters inside path itself; 3 is the length of the ".xm" suffix
  // it must leave alone.
  int fd = mkstemps(path.data(), 3);
  std::vector<std::uint8_t> bytes = sound_test_module_bytes();
  ssize_t written = write(fd, bytes.data(), bytes.size());
  close(fd);
  // A short write aborts, and so does a failed mkstemps, since writing to descriptor -1 returns
  // -1.
  if (written != static_cast<ssize_t>(bytes.size())) std::abort();
  return path;
}

// The order reported is the index into orders, not the pattern, so pattern 1 appears under orders
// 1 and 3. Starting at order 1 gives 3 + 1 + 3 = 7 syncs.
std::vector<expected_sync> sound_test_module_pass(int first_order) {
  std::vector<expected_sync> syncs;
  for (int order = first_order; order < static_cast<int>(orders.size()); ++order) {
    int pattern = orders[order];
    for (int row : played_rows(pattern))
      for (const cell_spec& spec : cells)
        if (spec.pattern == pattern && spec.row == row && spec.effect == xm_effect_sync)
          syncs.push_back({spec.param, order, row});
  }
  return syncs;
}

// From order 0 this is 22 + 8 + 4 + 8 = 42 rows, from order 1 it is 20.
int sound_test_module_rows(int first_order) {
  int rows = 0;
  for (std::size_t order = static_cast<std::size_t>(first_order); order < orders.size(); ++order)
    rows += static_cast<int>(played_rows(orders[order]).size());
  return rows;
}
