// test-libraries: libopenmpt
// The XM writer, read back by an independent player library (libopenmpt) and by the
// engine's own pattern scanner: fields, packed cells, delta-coded samples played at the
// right pitch, and the records the writer refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>
#include <sstream>

#include "sound/xm_scan.h"
#include "tools/mkdata/music/xm_write.h"
#include "support/fatal_test.h"

namespace {

// A 441 Hz sine looped over one cycle (100 frames at 44.1 kHz), tuned so C-4 plays it
// at 44.1 kHz: C-4 must sound 441 Hz, A-4 nine semitones higher.
xm_instrument sine_instrument() {
  xm_instrument ins;
  ins.name = "sine";
  xm_sample s;
  s.name = "sine 441";
  for (int i = 0; i < 100; ++i) s.data.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 100))));
  s.loop = true;
  s.loop_start = 0;
  s.loop_length = 100;
  xm_tune_sample(s, 44100.0);
  ins.samples.push_back(s);
  ins.volume_envelope = {{{0, 64}, {10, 32}, {20, 32}}, 2, -1, -1};
  ins.fadeout = 0x400;
  return ins;
}

// Two channels, patterns of 16 and 8 rows, orders 1 0 1; a note, a sync cell, a cell
// with all five fields and a key-off.
xm_module small_module() {
  xm_module m;
  m.name = "round trip";
  m.channels = 2;
  m.speed = 3;
  m.bpm = 150;
  m.patterns.push_back(xm_make_pattern(16, 2));
  m.patterns.push_back(xm_make_pattern(8, 2));
  m.orders = {1, 0, 1};
  m.patterns[0].at(0, 0, 2) = xm_cell{49, 1, xm_volume(40), 0, 0};
  m.patterns[0].at(0, 1, 2) = xm_cell{0, 0, 0, xm_effect_sync, 0xFF};
  m.patterns[0].at(5, 1, 2) = xm_cell{0, 0, 0, xm_effect_sync, 0x00};  // value 0: parameter byte omitted
  m.patterns[0].at(12, 0, 2) = xm_cell{xm_note_off, 0, 0, 0, 0};
  m.patterns[1].at(3, 0, 2) = xm_cell{58, 1, xm_volume(64), xm_effect_vibrato, 0x24};
  m.patterns[1].at(7, 1, 2) = xm_cell{0, 0, 0, xm_effect_sync, 0x72};
  m.instruments.push_back(sine_instrument());
  return m;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

TEST(xm_write, header_fields_are_where_players_read_them) {
  std::vector<std::uint8_t> b = xm_encode(small_module());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
  EXPECT_EQ(std::string(b.begin() + 17, b.begin() + 27), "round trip");
  EXPECT_EQ(b[37], 0x1A);
  EXPECT_EQ(u16_at(b, 58), 0x0104);
  EXPECT_EQ(u16_at(b, 60), 276);           // header size
  EXPECT_EQ(u16_at(b, 64), 3);             // song length
  EXPECT_EQ(u16_at(b, 68), 2);             // channels
  EXPECT_EQ(u16_at(b, 70), 2);             // patterns
  EXPECT_EQ(u16_at(b, 72), 1);             // instruments
  EXPECT_EQ(u16_at(b, 74), 1);             // linear frequency table
  EXPECT_EQ(u16_at(b, 76), 3);             // speed
  EXPECT_EQ(u16_at(b, 78), 150);           // tempo
  EXPECT_EQ(b[80], 1);
  EXPECT_EQ(b[81], 0);
  EXPECT_EQ(b[82], 1);
  // The first pattern: header, then its first row packed: note+instrument+volume on
  // channel 0 (flags 0x87), effect W with parameter 0xFF on channel 1 (flags 0x98).
  std::size_t p = 60 + 276;
  EXPECT_EQ(u16_at(b, p + 5), 16);  // rows
  const std::uint8_t first_row[] = {0x87, 49, 1, 0x10 + 40, 0x98, 32, 0xFF};
  for (std::size_t i = 0; i < sizeof first_row; ++i) EXPECT_EQ(b[p + 9 + i], first_row[i]) << "byte " << i;
  // A cell with all five fields is stored raw (five bytes, no flag byte); it is the
  // first cell of the second pattern's row 3 (rows 0..2 are 2 x 0x80 each).
  std::size_t p2 = p + 9 + u16_at(b, p + 7);
  const std::uint8_t full_cell[] = {58, 1, 0x50, 4, 0x24};
  for (std::size_t i = 0; i < sizeof full_cell; ++i) EXPECT_EQ(b[p2 + 9 + 6 + i], full_cell[i]) << "byte " << i;
}

TEST(xm_write, samples_are_delta_coded_16_bit) {
  xm_module m = small_module();
  m.instruments[0].samples[0].data = {100, 90, -32768, 32767, 0};
  m.instruments[0].samples[0].loop_length = 5;
  std::vector<std::uint8_t> b = xm_encode(m);
  // The sample data ends the file: differences from the previous frame, wrapping.
  const std::int16_t deltas[] = {100, -10, static_cast<std::int16_t>(-32768 - 90), -1, -32767};
  std::size_t at = b.size() - 10;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<std::int16_t>(u16_at(b, at + 2 * i)), deltas[i]) << "frame " << i;
}

TEST(xm_write, libopenmpt_reads_every_field_back_without_warnings) {
  std::vector<std::uint8_t> b = xm_encode(small_module());
  std::ostringstream log;
  openmpt::module mod(b, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(mod.get_metadata("warnings"), "");
  EXPECT_EQ(mod.get_metadata("type"), "xm");
  EXPECT_EQ(mod.get_metadata("title"), "round trip");
  EXPECT_EQ(mod.get_num_channels(), 2);
  ASSERT_EQ(mod.get_num_orders(), 3);
  EXPECT_EQ(mod.get_order_pattern(0), 1);
  EXPECT_EQ(mod.get_order_pattern(1), 0);
  EXPECT_EQ(mod.get_pattern_num_rows(0), 16);
  EXPECT_EQ(mod.get_pattern_num_rows(1), 8);
  ASSERT_EQ(mod.get_num_instruments(), 1);
  EXPECT_EQ(mod.get_instrument_names()[0], "sine");
  EXPECT_EQ(mod.get_sample_names()[0], "sine 441");
  EXPECT_EQ(mod.get_current_speed(), 3);
  EXPECT_EQ(mod.get_current_tempo(), 150);
  using c = openmpt::module;
  // libopenmpt numbers notes from C-(-1): XM note n is its n + 12.
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, c::command_note), 49 + 12);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, c::command_instrument), 1);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 0, c::command_volume), 40);
  EXPECT_EQ(mod.get_pattern_row_channel_command(1, 3, 0, c::command_note), 58 + 12);
  EXPECT_EQ(mod.get_pattern_row_channel_command(1, 3, 0, c::command_parameter), 0x24);
  EXPECT_EQ(mod.format_pattern_row_channel(0, 0, 1).substr(10), "WFF");
  EXPECT_EQ(mod.format_pattern_row_channel(1, 7, 1).substr(10), "W72");
  // 8 + 16 + 8 rows of 3 ticks at 2.5 / 150 s.
  EXPECT_NEAR(mod.get_duration_seconds(), 32 * 3 * 2.5 / 150, 1e-6);
}

TEST(xm_write, the_engine_scanner_finds_the_sync_cells) {
  std::vector<std::uint8_t> b = xm_encode(small_module());
  xm_sync_table t = xm_scan(b.data(), b.size());
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.orders, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(t.total_cells(), 3u);
  ASSERT_EQ(t.cells(0, 5).size(), 1u);
  EXPECT_EQ(t.cells(0, 5)[0].value, 0x00);
  EXPECT_EQ(t.cells(1, 7)[0].value, 0x72);
}

// Counts rising zero crossings of a mono render to measure the pitch a note sounds at.
double measured_hz(std::uint8_t note, xm_instrument ins = sine_instrument()) {
  xm_module m;
  m.channels = 1;
  m.patterns.push_back(xm_make_pattern(64, 1));
  m.patterns[0].at(0, 0, 1) = xm_cell{note, 1, 0, 0, 0};
  m.orders = {0};
  m.instruments.push_back(ins);
  m.instruments[0].volume_envelope = {};
  openmpt::module mod(xm_encode(m));
  std::vector<float> out(44100);
  mod.read(44100, out.size(), out.data());
  int crossings = 0;
  for (std::size_t i = 4410; i + 1 < out.size(); ++i) crossings += out[i] <= 0 && out[i + 1] > 0;
  return crossings / ((out.size() - 4411) / 44100.0);
}

TEST(xm_write, tuned_samples_sound_at_their_pitch_on_the_linear_table) {
  xm_sample s;
  struct { double rate; int note, fine; } cases[] = {{8363, 0, 0}, {16726, 12, 0}, {44100, 29, -28}, {4181.5, -12, 0}};
  for (auto c : cases) {
    xm_tune_sample(s, c.rate);
    EXPECT_EQ(s.relative_note, c.note) << c.rate;
    EXPECT_EQ(s.finetune, c.fine) << c.rate;
  }
  EXPECT_NEAR(measured_hz(49), 441.0, 2.0);                          // C-4
  EXPECT_NEAR(measured_hz(58), 441.0 * std::pow(2, 9 / 12.0), 3.0);
  EXPECT_NEAR(measured_hz(37), 220.5, 1.5);                          // C-3
}

// A multi-sampled instrument: the keymap sends notes from A-4 up to a second sample,
// tuned an octave higher, and the player follows it note by note.
TEST(xm_write, the_keymap_picks_each_note_s_sample) {
  xm_instrument ins = sine_instrument();
  ins.samples.push_back(ins.samples[0]);
  xm_tune_sample(ins.samples[1], 2 * 44100.0);
  for (int note = 58; note <= 96; ++note) ins.keymap[note - 1] = 1;
  EXPECT_NEAR(measured_hz(49, ins), 441.0, 2.0);                              // C-4: sample 0
  EXPECT_NEAR(measured_hz(57, ins), 441.0 * std::pow(2, 8 / 12.0), 3.0);      // G#4: sample 0
  EXPECT_NEAR(measured_hz(58, ins), 2 * 441.0 * std::pow(2, 9 / 12.0), 6.0);  // sample 1
}

class xm_write_errors : public fatal_test {};

TEST_F(xm_write_errors, records_outside_the_format_are_refused_by_name) {
  struct { void (*damage)(xm_module&); const char* message; } cases[] = {
      {[](xm_module& m) { m.channels = 33; }, "Invalid module: channel count outside 1..32"},
      {[](xm_module& m) { m.orders.clear(); }, "Invalid module: order count outside 1..256"},
      {[](xm_module& m) { m.orders[1] = 2; }, "Invalid module: order names a missing pattern"},
      {[](xm_module& m) { m.restart = 3; }, "Invalid module: restart position beyond the orders"},
      {[](xm_module& m) { m.patterns[0].at(1, 0, 2).note = 98; }, "Invalid module: note above 97"},
      {[](xm_module& m) { m.patterns[0].at(1, 0, 2).instrument = 2; }, "Invalid module: cell names a missing instrument"},
      {[](xm_module& m) { m.patterns[1].cells.pop_back(); }, "Invalid module: pattern cells do not match rows x channels"},
      {[](xm_module& m) { m.instruments[0].samples[0].loop_length = 101; }, "Invalid module: sample loop outside the sample"},
      {[](xm_module& m) { m.instruments[0].volume_envelope.points.resize(13, {0, 0}); }, "Invalid module: envelope has more than 12 points"},
      {[](xm_module& m) { m.instruments[0].volume_envelope.points[1].tick = 0; }, "Invalid module: envelope ticks not increasing"},
      {[](xm_module& m) { m.instruments[0].volume_envelope.sustain = 3; }, "Invalid module: envelope sustain point out of range"},
      {[](xm_module& m) { m.instruments[0].keymap[10] = 1; }, "Invalid module: keymap names a missing sample"},
  };
  for (auto c : cases) {
    xm_module m = small_module();
    c.damage(m);
    EXPECT_FATAL(xm_encode(m), c.message);
  }
}

TEST_F(xm_write_errors, a_file_that_cannot_be_written_is_fatal) {
  EXPECT_FATAL(xm_write(small_module(), "/nonexistent-folder/x.xm"), "Cannot write /nonexistent-folder/x.xm");
}

}  // namespace
