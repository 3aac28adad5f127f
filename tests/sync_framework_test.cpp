// The sync path on the main thread: every code of apply_sync_event, and the order and
// timing in which dispatch_sync_events applies queued events.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "music/music.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scenes/framework.h"

namespace {

class sync_framework_test : public ::testing::Test {
 protected:
  void SetUp() override {
    use_backend(backend::headless);
    headless_set_clock(123450);  // get_time() = 12345.0
    sync_queue.clear();
    sync_cues = sync_cue_record{};
    music_position = 0;
    music_latency = 0;
  }
  void TearDown() override {
    sync_queue.clear();
    music_latency = 50.0;
  }
  static void apply(int code, int position = 0, int row = 0) {
    sync_event event{0, code, position, row, nullptr};
    apply_sync_event(event);
  }
};

TEST_F(sync_framework_test, cues_start_at_their_initial_values) {
  sync_cue_record cues;
  EXPECT_EQ(cues.hall_fade_in_pending, 1);
  EXPECT_EQ(cues.poster_visible, 1);
  EXPECT_EQ(cues.globe_zoom_base, 256.0f);
  EXPECT_EQ(cues.finale_zoom_base, 1.0);
  EXPECT_EQ(cues.thorns_visible, 0);
  EXPECT_EQ(music_latency, 0.0);  // set by SetUp; the glue's own start value is checked in music_glue_test
  EXPECT_EQ(placeholder_texture.width, 0);
  EXPECT_EQ(placeholder_texture.height, 0);
  EXPECT_EQ(placeholder_texture.data, nullptr);
}

TEST_F(sync_framework_test, every_code_sets_exactly_its_cues) {
  const double t = 12345.0;
  struct row {
    int code;
    std::function<void(sync_cue_record&)> effect;
  };
  const row table[] = {
      {0x00, [&](sync_cue_record& c) { c.hall_fade_in_pending = 0, c.hall_fade_in_time = t; }},
      {0x01, [&](sync_cue_record& c) { c.thorns_visible = 1; }},
      {0x02, [&](sync_cue_record& c) { c.thorns_visible = 0, c.hall_fade_out = 1, c.hall_fade_out_time = t; }},
      {0x04, [&](sync_cue_record& c) { c.globe_zoom_base = 120.0f, c.globe_zoom_rate = 0.15f, c.globe_zoom_time = 12345.0f; }},
      {0x05, [&](sync_cue_record& c) { c.globe_zoom_base = 120.0f, c.globe_zoom_rate = 0.15f, c.globe_zoom_time = 12345.0f; }},
      {0x06, [&](sync_cue_record& c) {
         c.globe_zoom_base = 120.0f, c.globe_zoom_rate = 0.15f, c.globe_zoom_time = 12345.0f;
         c.globe_darken = 1, c.globe_darken_time = t;
       }},
      {0x07, [&](sync_cue_record& c) { c.mask_fade = 1, c.mask_fade_time = t; }},
      {0x08, [&](sync_cue_record& c) { c.stripes_visible = 1; }},
      {0x09, [&](sync_cue_record& c) { c.poster_visible = 0, c.stripes_visible = 0; }},
      {0x10, [&](sync_cue_record& c) {
         c.finale_zoom_base = 0.2, c.finale_zoom_rate = 0.04, c.finale_zoom_time = t;
         c.finale_zoom = 1, c.finale_alternate = 1;
       }},
      {0x21, [&](sync_cue_record& c) { c.walker_visible[0] = 1; }},
      {0x22, [&](sync_cue_record& c) { c.walker_visible[1] = 1; }},
      {0x23, [&](sync_cue_record& c) { c.walker_visible[2] = 1; }},
      {0x24, [&](sync_cue_record& c) { c.walker_visible[3] = 1; }},
      {0x40, [&](sync_cue_record&) {}},  // clears a flag that starts clear
      {0x41, [&](sync_cue_record& c) { c.swirl_visible = 1; }},
      {0x42, [&](sync_cue_record&) {}},
      {0x43, [&](sync_cue_record& c) { c.sheet_visible = 1; }},
      {0x70, [&](sync_cue_record& c) { c.names_shown = 1; }},
      {0x71, [&](sync_cue_record& c) { c.flash = 1, c.flash_time = t, c.flash_length = 18.0; }},
      {0x72, [&](sync_cue_record& c) { c.flash = 1, c.flash_time = t, c.flash_length = 8.0; }},
      {0x74, [&](sync_cue_record& c) { c.lamp_toggles = 1; }},
      {0x84, [&](sync_cue_record& c) { c.ring_fade = 1, c.ring_fade_time = t; }},
      {0x98, [&](sync_cue_record& c) { c.final_fade = 1, c.final_fade_time = t; }},
  };
  std::set<int> named;
  for (const row& entry : table) {
    SCOPED_TRACE(entry.code);
    named.insert(entry.code);
    sync_cues = sync_cue_record{};
    sync_cue_record expected;
    entry.effect(expected);
    apply(entry.code);
    EXPECT_EQ(sync_cues, expected);
    EXPECT_EQ(music_position, 0);
  }
  // Every code the table does not name (0xFF aside) changes nothing.
  for (int code = 0; code < 0xFF; ++code) {
    if (named.count(code)) continue;
    SCOPED_TRACE(code);
    sync_cues = sync_cue_record{};
    apply(code, 3, 4);
    EXPECT_EQ(sync_cues, sync_cue_record{});
    EXPECT_EQ(music_position, 0);
  }
}

TEST_F(sync_framework_test, clears_toggles_counters_and_position_markers) {
  apply(0x21), apply(0x24), apply(0x31), apply(0x34);
  EXPECT_EQ(sync_cues.walker_visible[0], 0);
  EXPECT_EQ(sync_cues.walker_visible[3], 0);
  apply(0x41), apply(0x43), apply(0x40), apply(0x42);
  EXPECT_EQ(sync_cues.swirl_visible, 0);
  EXPECT_EQ(sync_cues.sheet_visible, 0);
  apply(0x10), apply(0x10);
  EXPECT_EQ(sync_cues.finale_alternate, 0);  // two toggles restore it
  EXPECT_EQ(sync_cues.finale_zoom, 1);
  for (int i = 0; i < 5; ++i) apply(0x70), apply(0x74);
  EXPECT_EQ(sync_cues.names_shown, 5);
  EXPECT_EQ(sync_cues.lamp_toggles, 5);
  apply(0xFF, 0x12, 0x20);
  EXPECT_EQ(music_position, 0x1220);
  apply(0xFF, 3, 0);  // an earlier marker lowers the position
  EXPECT_EQ(music_position, 0x300);
}

TEST_F(sync_framework_test, apply_stamps_the_event_with_the_clock) {
  sync_event event{1.0, 0x07, 0, 0, nullptr};
  headless_set_clock(5000);
  apply_sync_event(event);
  EXPECT_EQ(event.due, 500.0);
  EXPECT_EQ(sync_cues.mask_fade_time, 500.0);
}

TEST_F(sync_framework_test, events_due_together_apply_in_arrival_order) {
  on_music_sync(0x41, 0, 0);
  on_music_sync(0x40, 0, 0);
  on_music_sync(0xFF, 5, 0);
  on_music_sync(0xFF, 2, 16);
  dispatch_sync_events();
  EXPECT_EQ(sync_cues.swirl_visible, 0);
  EXPECT_EQ(music_position, 0x210);
  EXPECT_TRUE(sync_queue.empty());
}

TEST_F(sync_framework_test, event_due_during_a_frame_waits_for_the_next_dispatch) {
  music_latency = 20.0;  // due 20 hundredths after it was queued
  on_music_sync(0x08, 0, 0);
  dispatch_sync_events();  // frame 1: not due yet
  EXPECT_EQ(sync_cues.stripes_visible, 0);
  headless_advance_clock(250);  // the frame took 25 hundredths: due while it was drawn
  EXPECT_EQ(sync_cues.stripes_visible, 0);
  dispatch_sync_events();  // frame 2
  EXPECT_EQ(sync_cues.stripes_visible, 1);
  // The queue emptied and reset its tail: later events still arrive.
  on_music_sync(0x09, 0, 0);
  headless_advance_clock(200);
  dispatch_sync_events();
  EXPECT_EQ(sync_cues.poster_visible, 0);
}

TEST_F(sync_framework_test, a_later_event_waits_behind_an_earlier_one) {
  on_music_sync(0x01, 0, 0);
  dispatch_sync_events();
  music_latency = 10.0;
  on_music_sync(0x02, 0, 0);
  music_latency = 0.0;
  on_music_sync(0x70, 0, 0);  // due earlier than the record in front of it
  dispatch_sync_events();
  EXPECT_EQ(sync_cues.hall_fade_out, 0);
  EXPECT_EQ(sync_cues.names_shown, 0);  // first in, first out: the head is not yet due
  headless_advance_clock(100);
  dispatch_sync_events();
  EXPECT_EQ(sync_cues.hall_fade_out, 1);
  EXPECT_EQ(sync_cues.names_shown, 1);
}

// The song's end, as the sound kit reports it (the module has played through, or jumps
// back to rows it played), ends the show: music_position goes past every window (the
// last one too, which the finale runs to inclusively) and stays there when the markers
// of the next pass are heard. A module whose markers never reach a window's end, or
// that has none, still ends. Resetting the cues (the benchmark's next pass) forgets it.
TEST_F(sync_framework_test, the_songs_end_ends_every_window) {
  on_music_sync(0xFF, 1, 0);
  on_music_sync(music_song_end, 3, 7);
  on_music_sync(0xFF, 0, 0);  // the next pass's first marker
  dispatch_sync_events();
  EXPECT_GT(music_position, 0x3200);
  EXPECT_EQ(sync_cues.song_ended, 1);
  apply(0xFF, 2, 0);
  EXPECT_GT(music_position, 0x3200);
  sync_cues = sync_cue_record{};
  music_position = 0;
  apply(0xFF, 1, 0);
  EXPECT_EQ(music_position, 0x100);
}

}  // namespace
