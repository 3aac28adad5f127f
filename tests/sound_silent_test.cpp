// "No sound" on the real back end: no device is opened, yet the module plays in real
// time on the kit's own thread and reports its syncs as it goes. Needs no display and
// no audio device (the setup dialog is not shown here; the default choice is no device).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "support/sound_module.h"
#include "support/thread_limit.h"

namespace {

std::mutex seen_lock;
std::vector<expected_sync> seen;
void record(unsigned value, int order, int row) {
  std::lock_guard<std::mutex> hold(seen_lock);
  seen.push_back({static_cast<int>(value), order, row});
}

// First in the file: a thread stack freed by an earlier test would be reused without
// mapping new memory (each test runs in a process of its own under ctest).
// A process limit that refuses the kit's thread: starting fails with the kit's own
// message (the program then ends with "Sound error: ..."), and works once it is lifted.
TEST(sound_silent, a_thread_that_cannot_start_is_the_kits_error) {
  if (!threads_can_be_refused()) GTEST_SKIP() << "the address-space limit does not work under a sanitizer";
  use_backend(backend::sdl);
  std::string path = write_sound_test_module();
  ASSERT_TRUE(sound_startup());
  sound_current_settings().device.clear();
  ASSERT_TRUE(sound_init()) << sound_last_error();
  sound_module* module = sound_load_module(path.c_str());
  ASSERT_NE(module, nullptr) << sound_last_error();
  ASSERT_NE(sound_play_module(module, true), nullptr);
  bool started = true;
  with_threads_refused([&] { started = sound_start_background_play(); });
  EXPECT_FALSE(started);
  EXPECT_NE(std::string(sound_last_error()).find("Cannot start the sound thread"), std::string::npos) << sound_last_error();
  EXPECT_TRUE(sound_start_background_play()) << sound_last_error();
  EXPECT_TRUE(sound_close());
  EXPECT_TRUE(sound_free_module(module));
  std::remove(path.c_str());
}

TEST(sound_silent, plays_in_real_time_on_its_own_thread) {
  use_backend(backend::sdl);
  std::string path = write_sound_test_module();
  ASSERT_TRUE(sound_startup());
  sound_current_settings().device.clear();  // "No sound"
  ASSERT_TRUE(sound_init()) << sound_last_error();
  EXPECT_STREQ(sound_output_name(), "silent");
  sound_module* module = sound_load_module(path.c_str());
  ASSERT_NE(module, nullptr) << sound_last_error();
  sound_playback* playback = sound_play_module(module, true);
  ASSERT_TRUE(sound_set_sync_callback(playback, record));
  ASSERT_TRUE(sound_start_background_play());
  EXPECT_FALSE(sound_start_background_play());
  // Rows are 30 ms: after 400 ms about 14 rows have played (0:0 .. 0:2 three times, then
  // 0:3 .. 0:8), with 14 or 15 syncs.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(sound_stop_background_play());
  std::vector<expected_sync> expected = sound_test_module_pass(0);
  std::vector<expected_sync> got;
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    got = seen;
  }
  // The beginning of the song, in order; generous bounds on how far real time got.
  ASSERT_GE(got.size(), 4u);   // at least the first loop pass (120 ms)
  ASSERT_LE(got.size(), 15u);  // not yet 0:15 (600 ms): no running ahead of real time
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  // Stopped means stopped: nothing more arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    EXPECT_EQ(seen.size(), got.size());
  }
  EXPECT_TRUE(sound_stop_module(playback));
  EXPECT_TRUE(sound_free_module(module));
  EXPECT_TRUE(sound_close());
  std::remove(path.c_str());
}

}  // namespace
