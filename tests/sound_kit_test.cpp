// The sound kit on the headless back end: syncs reported exactly as rendering passes
// them, looping, the song end, seeking, errors, and the XM scanner behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sound/xm_scan.h"
#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "support/named_pipe.h"
#include "support/sound_module.h"

namespace {

std::vector<expected_sync> reported;
void record_sync(unsigned value, int order, int row) { reported.push_back({static_cast<int>(value), order, row}); }

class sound_kit_test : public ::testing::Test {
 protected:
  void SetUp() override {
    use_backend(backend::headless);
    reported.clear();
    path_ = write_sound_test_module();
    ASSERT_TRUE(sound_startup()) << sound_last_error();
    ASSERT_TRUE(sound_config());
    ASSERT_TRUE(sound_init()) << sound_last_error();
    ASSERT_STREQ(sound_output_name(), "on demand");
    module_ = sound_load_module(path_.c_str());
    ASSERT_NE(module_, nullptr) << sound_last_error();
  }
  void TearDown() override {
    if (module_) {
      EXPECT_TRUE(sound_free_module(module_));
    }
    EXPECT_TRUE(sound_close());
    std::remove(path_.c_str());
  }
  // Renders in blocks of the given size until frames have passed; returns the music frames.
  std::size_t render(std::size_t frames, std::size_t block = 735) {
    std::vector<std::int16_t> buffer(block * 2);
    std::size_t music = 0;
    for (std::size_t done = 0; done < frames; done += block) music += sound_render_frames(buffer.data(), block);
    return music;
  }
  // Frames of rows at 44100 Hz (30 ms rows).
  static std::size_t row_frames(int rows) { return static_cast<std::size_t>(rows) * 1323; }

  std::string path_;
  sound_module* module_ = nullptr;
};

TEST_F(sound_kit_test, looping_reports_every_sync_cell_on_every_pass) {
  sound_playback* playback = sound_play_module(module_, true);
  ASSERT_NE(playback, nullptr);
  ASSERT_TRUE(sound_set_sync_callback(playback, record_sync));
  ASSERT_TRUE(sound_start_background_play());
  // The first pass from order 0, then the loop from the restart position twice, and
  // half of the next pass's second row: its first row (1:0) is the last reported. Each
  // pass ends with the song's end, reported at its last row (order 3, row 7).
  render(row_frames(sound_test_module_rows(0) + 2 * sound_test_module_rows(1)) + row_frames(3) / 2);
  const expected_sync end{static_cast<int>(sound_song_end), 3, 7};
  std::vector<expected_sync> expected = sound_test_module_pass(0);
  expected.push_back(end);
  for (int pass = 0; pass < 2; ++pass) {
    for (const expected_sync& sync : sound_test_module_pass(1)) expected.push_back(sync);
    expected.push_back(end);
  }
  expected.push_back({0xFF, 1, 0});
  expected.push_back({0x98, 1, 0});
  EXPECT_EQ(reported, expected);
  EXPECT_TRUE(sound_stop_background_play());
  EXPECT_TRUE(sound_stop_module(playback));
}

TEST_F(sound_kit_test, song_end_without_loop_reports_the_end_and_no_false_sync) {
  sound_playback* playback = sound_play_module(module_, false);
  ASSERT_TRUE(sound_set_sync_callback(playback, record_sync));
  // Read sizes that do not divide the song: the end falls inside a read.
  std::size_t music = render(row_frames(sound_test_module_rows(0)) + 44100, 1000);
  std::vector<expected_sync> expected = sound_test_module_pass(0);
  expected.push_back({static_cast<int>(sound_song_end), 3, 7});
  EXPECT_EQ(reported, expected);
  EXPECT_NEAR(static_cast<double>(music), static_cast<double>(row_frames(sound_test_module_rows(0))), 1323.0);
  // After the end: silence and nothing reported, however long it is rendered.
  std::vector<std::int16_t> tail(2 * 4096, 1);
  EXPECT_EQ(sound_render_frames(tail.data(), 4096), 0u);
  EXPECT_EQ(sound_measure(tail.data(), tail.size()).peak, 0.0);
  EXPECT_EQ(reported, expected);
  EXPECT_TRUE(sound_stop_module(playback));
}

TEST_F(sound_kit_test, renders_audible_sound_below_full_scale) {
  sound_playback* playback = sound_play_module(module_, true);
  ASSERT_NE(playback, nullptr);
  std::vector<std::int16_t> buffer(2 * 22050);
  EXPECT_EQ(sound_render_frames(buffer.data(), 22050), 22050u);
  sound_levels levels = sound_measure(buffer.data(), buffer.size());
  EXPECT_GT(levels.rms, 0.01);
  EXPECT_LT(levels.peak, 1.0);
  EXPECT_TRUE(sound_stop_module(playback));
}

TEST_F(sound_kit_test, seek_reports_the_target_row_first) {
  sound_playback* playback = sound_play_module(module_, true);
  ASSERT_TRUE(sound_set_sync_callback(playback, record_sync));
  render(3000);
  reported.clear();
  ASSERT_TRUE(sound_seek(3, 0));
  render(6 * 1323);
  std::vector<expected_sync> from_order_3 = sound_test_module_pass(3);
  ASSERT_GE(reported.size(), 3u);
  EXPECT_EQ(reported[0], (expected_sync{0xFF, 3, 0}));
  EXPECT_EQ(reported[1], (expected_sync{0x98, 3, 0}));
  EXPECT_EQ(reported[2], (expected_sync{0x21, 3, 4}));
  EXPECT_FALSE(sound_seek(4, 0));
  EXPECT_TRUE(sound_stop_module(playback));
}

TEST_F(sound_kit_test, options_are_checked_by_number_and_range) {
  EXPECT_TRUE(sound_set_option(sound_option_buffer_length, 120));
  EXPECT_EQ(sound_get_option(sound_option_buffer_length), 120);
  EXPECT_FALSE(sound_set_option(6, 1));
  EXPECT_STREQ(sound_last_error(), "Unknown option 6");
  EXPECT_FALSE(sound_set_option(sound_option_mixing_rate, 100));
  EXPECT_STREQ(sound_last_error(), "Value 100 is out of range for option 1");
  EXPECT_EQ(sound_get_option(6), -1);
}

TEST(sound_kit_headless, mixes_at_the_rate_the_host_chose_in_the_settings) {
  use_backend(backend::headless);
  std::string path = write_sound_test_module();
  sound_current_settings().mixing_rate = 22050;  // as the offline capture does before start-up
  ASSERT_TRUE(sound_startup());
  ASSERT_TRUE(sound_config());
  ASSERT_TRUE(sound_init());
  EXPECT_EQ(sound_get_option(sound_option_mixing_rate), 22050);
  sound_module* module = sound_load_module(path.c_str());
  sound_playback* playback = sound_play_module(module, false);
  reported.clear();
  ASSERT_TRUE(sound_set_sync_callback(playback, record_sync));
  std::vector<std::int16_t> buffer(2 * 1000);
  std::size_t music = 0;
  for (int i = 0; i < 40; ++i) music += sound_render_frames(buffer.data(), 1000);
  // 42 rows of 30 ms at 22050 Hz, and the same syncs as at any other rate.
  EXPECT_NEAR(static_cast<double>(music), 42 * 661.5, 662.0);
  std::vector<expected_sync> expected = sound_test_module_pass(0);
  expected.push_back({static_cast<int>(sound_song_end), 3, 7});
  EXPECT_EQ(reported, expected);
  EXPECT_TRUE(sound_free_module(module));
  EXPECT_TRUE(sound_close());
  sound_current_settings() = sound_settings{};
  std::remove(path.c_str());
}

TEST(sound_kit_errors, unreadable_modules_are_refused_with_the_file_named) {
  use_backend(backend::headless);
  ASSERT_TRUE(sound_startup());
  EXPECT_EQ(sound_load_module("/nonexistent/tarnfield.xm"), nullptr);
  EXPECT_STREQ(sound_last_error(), "Cannot open module \"/nonexistent/tarnfield.xm\": No such file or directory");

  std::string path = write_sound_test_module();
  std::vector<std::uint8_t> bytes = sound_test_module_bytes();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, 200, file);  // cut inside the order table's patterns
  std::fclose(file);
  EXPECT_EQ(sound_load_module(path.c_str()), nullptr);
  EXPECT_EQ(std::string(sound_last_error()), "\"" + path + "\" is not a readable XM module");
  std::remove(path.c_str());
  {  // A pipe is refused at once: opening it to read would wait for a writer.
    named_pipe pipe(path);
    ASSERT_TRUE(pipe.made());
    EXPECT_EQ(sound_load_module(path.c_str()), nullptr);
    EXPECT_EQ(std::string(sound_last_error()), "Cannot open module \"" + path + "\": not a regular file");
    EXPECT_FALSE(pipe.reader_waited());
  }
  EXPECT_TRUE(sound_close());
}

TEST(xm_scan, finds_every_sync_cell_in_channel_order) {
  std::vector<std::uint8_t> bytes = sound_test_module_bytes();
  xm_sync_table table = xm_scan(bytes.data(), bytes.size());
  EXPECT_TRUE(table.complete);
  EXPECT_EQ(table.channels, 4);
  EXPECT_EQ(table.restart_position, 1);
  EXPECT_EQ(table.orders, (std::vector<int>{0, 1, 2, 1}));
  EXPECT_EQ(table.pattern_count(), 3);
  EXPECT_EQ(table.rows(0), 16);
  EXPECT_EQ(table.rows(2), 4);
  EXPECT_EQ(table.total_cells(), 12u);  // the two E6x cells are not syncs
  auto row2 = table.cells(0, 2);
  ASSERT_EQ(row2.size(), 3u);
  EXPECT_EQ(row2[0].channel, 1);
  EXPECT_EQ(row2[0].value, 0x01);
  EXPECT_EQ(row2[1].channel, 2);
  EXPECT_EQ(row2[2].value, 0x70);
  ASSERT_EQ(table.cells(0, 15).size(), 1u);
  EXPECT_EQ(table.cells(0, 15)[0].value, 0x00);  // W00: a parameter byte left out is 0
  EXPECT_TRUE(table.cells(0, 1).empty());
  EXPECT_TRUE(table.cells(7, 0).empty());
  EXPECT_TRUE(table.cells(-1, 0).empty());
}

TEST(xm_scan, reads_unpacked_notes_of_a_hand_made_file) {
  // Written byte by byte, not by the engine's writer: notes in the 5-byte unpacked form.
  std::FILE* file = std::fopen(TARNFIELD_SOURCE_DIR "/tests/fuzz/corpus/xm_scan/unpacked.xm", "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::uint8_t> bytes(4096);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  xm_sync_table table = xm_scan(bytes.data(), bytes.size());
  auto row0 = table.cells(0, 0);
  ASSERT_EQ(row0.size(), 2u);
  EXPECT_EQ(row0[0].value, 0xFF);
  EXPECT_EQ(row0[1].channel, 1);
  EXPECT_EQ(row0[1].value, 0x42);
  ASSERT_EQ(table.cells(0, 1).size(), 1u);  // row 1 is cut short after its first channel
  EXPECT_EQ(table.cells(0, 1)[0].value, 0x80);
}

TEST(xm_scan, damaged_files_give_what_could_be_read) {
  std::vector<std::uint8_t> bytes = sound_test_module_bytes();
  // Every truncation: never a read outside the buffer (ASan checks), never more cells.
  for (std::size_t size = 0; size < bytes.size(); size += 7) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    xm_sync_table table = xm_scan(cut.data(), cut.size());
    EXPECT_LE(table.total_cells(), 12u);
  }
  EXPECT_EQ(xm_scan(nullptr, 0).total_cells(), 0u);
  std::vector<std::uint8_t> not_xm(400, 'x');
  EXPECT_TRUE(xm_scan(not_xm.data(), not_xm.size()).orders.empty());
  // A pattern header whose data size runs past the end: the cells before it are kept.
  xm_sync_table full = xm_scan(bytes.data(), bytes.size());
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 336 + 9 + 20);
  xm_sync_table partial = xm_scan(cut.data(), cut.size());
  EXPECT_FALSE(partial.complete);
  EXPECT_GE(partial.total_cells(), 1u);
  EXPECT_LT(partial.total_cells(), full.total_cells());
}

}  // namespace
