// The sync queue between the music thread and the main thread: a producer appends a
// million events while the consumer takes them. Run under ThreadSanitizer as well
// (configure with -DCMAKE_CXX_FLAGS=-fsanitize=thread); in the normal suite it checks
// the same counts and order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "music/music.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scenes/framework.h"

namespace {

constexpr int event_count = 1000000;

TEST(sync_queue, concurrent_appends_are_taken_once_each_in_order) {
  sync_event_queue queue;
  std::thread producer([&] {
    for (int i = 0; i < event_count; ++i) queue.append(new sync_event{0.0, i & 0xFF, i, 0, nullptr});
  });
  int expected = 0;
  bool in_order = true;
  while (expected < event_count) {
    sync_event* event = queue.take_due(1.0);
    if (event == nullptr) {
      std::this_thread::yield();
      continue;
    }
    if (event->position != expected) in_order = false;
    ++expected;
    delete event;
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.take_due(1e9), nullptr);
}

TEST(sync_queue, music_thread_handler_and_frame_dispatch_lose_nothing) {
  use_backend(backend::headless);
  headless_set_clock(1000);
  music_latency = 0;
  sync_cues = sync_cue_record{};
  music_position = 0;
  // Even events are position markers counting up, odd ones add to names_shown (in the
  // row of the marker before them, as a player reports two cells of one row).
  std::atomic<bool> done{false};
  std::thread music([&] {
    for (int i = 0; i < event_count; ++i) {
      if (i % 2 == 0) on_music_sync(0xFF, i / 256, i % 256);
      else on_music_sync(0x70, (i - 1) / 256, (i - 1) % 256);
    }
    done = true;
  });
  bool never_backwards = true;
  std::int32_t last = 0;
  while (!done.load() || !sync_queue.empty()) {
    dispatch_sync_events();
    if (music_position < last) never_backwards = false;
    last = music_position;
  }
  music.join();
  EXPECT_TRUE(never_backwards);
  EXPECT_EQ(music_position, event_count - 2);
  EXPECT_EQ(sync_cues.names_shown, event_count / 2);
  music_latency = 50.0;
}

}  // namespace
