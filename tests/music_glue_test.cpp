// The music glue over the headless sound kit: options, latency, errors and the sync
// path from the mixer to music_sync_handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "music/music.h"
#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "support/fatal_test.h"
#include "support/sound_module.h"

namespace {

// Shared between the tests and record, which is a plain function without captures and so needs
// somewhere at namespace scope to put each sync it receives, in arrival order.
std::vector<expected_sync> handled;
void record(int code, int position, int row) { handled.push_back({code, position, row}); }

class music_glue_test : public fatal_test {
 protected:
  void SetUp() override {
    use_backend(backend::headless);
    // The vector outlives each fixture object, so entries from an earlier test would otherwise
    // still be there.
    handled.clear();
    music_sync_handler = nullptr;
  }
  void TearDown() override {
    music_stop();
    music_free();
    music_close();
    music_sync_handler = nullptr;
    // music_buffer_delay overwrites this global; without the reset, the check for 50.0 before any
    // delay query would depend on test order.
    music_latency = 50.0;
  }
};

TEST_F(music_glue_test, init_sets_the_options_and_the_latency_follows_them) {
  EXPECT_EQ(music_latency, 50.0);  // until music_buffer_delay
  music_init();
  EXPECT_EQ(sound_get_option(sound_option_interpolation), 1);
  EXPECT_EQ(sound_get_option(sound_option_direct_output), 0);
  EXPECT_EQ(sound_get_option(sound_option_buffer_length), 200);
  EXPECT_EQ(sound_get_option(sound_option_buffer_blocks), 8);
  // The result is a tenth of the buffer length, 200 giving 20.0, and the call also stores it in
  // music_latency, so it has to come before the next check.
  EXPECT_EQ(music_buffer_delay(), 20.0);
  EXPECT_EQ(music_latency, 20.0);
  // With the second output offered, its own buffer length counts.
  ASSERT_TRUE(sound_set_option(sound_option_direct_output, 1));
  ASSERT_TRUE(sound_set_option(sound_option_direct_buffer_length, 120));
  EXPECT_EQ(music_buffer_delay(), 12.0);
}

TEST_F(music_glue_test, kit_failures_are_sound_errors_naming_the_cause) {
  music_init();
  EXPECT_FATAL(music_init(), "Sound error: Sound kit already started");
  EXPECT_FATAL(music_load("missing.xm"), "Sound error: Cannot open module \"missing.xm\": No such file or directory");
  EXPECT_FATAL(music_play(), "Sound error: No module to play");
}

TEST_F(music_glue_test, plays_looping_and_hands_every_sync_to_the_handler) {
  std::string path = write_sound_test_module();
  music_init();
  music_load(path.c_str());
  music_sync_handler = record;
  music_play();
  std::vector<std::int16_t> buffer(2 * 1323);
  const int rows = sound_test_module_rows(0) + sound_test_module_rows(1);
  for (int row = 0; row < rows; ++row) sound_render_frames(buffer.data(), 1323);
  // Each pass ends with the song's end, handed on at its last row.
  std::vector<expected_sync> expected = sound_test_module_pass(0);
  expected.push_back({music_song_end, 3, 7});
  for (const expected_sync& sync : sound_test_module_pass(1)) expected.push_back(sync);
  EXPECT_EQ(handled, expected);
  // Without a handler the syncs go nowhere.
  music_sync_handler = nullptr;
  handled.clear();
  for (int row = 0; row < 20; ++row) sound_render_frames(buffer.data(), 1323);
  EXPECT_TRUE(handled.empty());
  std::remove(path.c_str());
}

TEST_F(music_glue_test, stop_free_and_close_are_safe_in_any_state) {
  // Nothing started: the pre-exit hooks and the exit handler do nothing harmful.
  music_stop();
  music_free();
  music_close();
  std::string path = write_sound_test_module();
  music_init();
  music_load(path.c_str());
  music_play();
  music_stop();
  music_free();
  // Filled with 7 so that a zero at index 100 shows the render call wrote silence, even though it
  // reports 0.
  std::vector<std::int16_t> buffer(2 * 256, 7);
  EXPECT_EQ(sound_render_frames(buffer.data(), 256), 0u);  // silence once stopped
  EXPECT_EQ(buffer[100], 0);
  std::remove(path.c_str());
}

}  // namespace
