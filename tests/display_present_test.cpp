// The window and presentation on the headless back end: window creation, stretched
// windowed presents, full-screen copies at the surface pitch, repaints, the keys and
// the way out through the message pump.
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "support/display_fixture.h"

namespace {

// These tests drive the window as a user or the system would, by posting keys and messages and
// then pumping them, and read the result from the headless back end's visible frame, present
// counter and window state. Most bring the display up first, either windowed or in full screen,
// since the two take different paths to the screen. Global flags such as display_ready and
// mode_switch_allowed are set directly to open or close a path.
class display_present_test : public display_test {};

// The hook takes no arguments, so it reports through this shared list, which must be cleared
// before each round that counts calls.
std::vector<int> hook_calls;
void preexit_hook() { hook_calls.push_back(1); }

TEST_F(display_present_test, window_is_centred_with_frame_and_failure_is_fatal) {
  // The metrics are the screen size, a border of 2 and a caption of 20, and must be set before the
  // window is created. The window is then 644 by 500 and runs from (318, 262) to (962, 762).
  headless_set_metrics(1280, 1024, 2, 20);
  init_window(show_normal);
  // 640 + 2 * border by 480 + caption: no border below.
  EXPECT_EQ(saved_window_rect, (window_rect{(1280 - 644) / 2, (1024 - 500) / 2, (1280 - 644) / 2 + 644, (1024 - 500) / 2 + 500}));
  EXPECT_TRUE(headless_window_visible(main_window));

  reset_all();
  headless_refuse_windows(true);
  EXPECT_FATAL(init_window(show_normal), "InitWindow failed");
}

TEST_F(display_present_test, windowed_present_stretches_any_picture_to_the_client_area) {
  bring_up_windowed();
  palette colours = colour_ramp(9);
  set_pal(colours);
  // 250 is not a multiple of 4: its rows must not be read as padded.
  struct size { int width, height; } sizes[] = {{640, 480}, {320, 240}, {250, 101}};
  for (auto s : sizes) {
    SCOPED_TRACE(s.width);
    image8 picture(s.width, s.height);
    fill_pattern(picture);
    present(picture);
    const headless_frame& shown = headless_visible();
    EXPECT_FALSE(shown.fullscreen);
    int wrong = 0;
    // Each screen pixel maps back to a source pixel by integer division. For the 250 by 101
    // picture, (639, 479) gives column 639 * 250 / 640 = 249 and row 479 * 101 / 480 = 100, the
    // last of each. Mismatches are counted so that a bad frame gives one failure instead of
    // thousands.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        wrong += shown.at(x, y) != picture.data[(y * s.height / 480) * picture.stride + x * s.width / 640];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(shown.colours[200].red, colours.colors[600]);
    EXPECT_EQ(shown.colours[200].green, colours.colors[601]);
    EXPECT_EQ(shown.colours[200].blue, colours.colors[602]);
  }
}

TEST_F(display_present_test, full_screen_present_honours_the_surface_pitch) {
  bring_up_fullscreen();
  std::uint8_t* pixels;
  int pitch;
  // The lock is taken only to learn the pitch and is given back at once, before present needs the
  // surface. A pitch above 640 is what gives the test its point: a copy that ignored it would
  // shift each row further.
  ASSERT_EQ(lock_surface(&pixels, &pitch), 1);
  unlock_surface();
  EXPECT_GT(pitch, 640);

  image8 picture(display_width, display_height);
  fill_pattern(picture);
  present(picture);
  EXPECT_TRUE(headless_visible().fullscreen);
  EXPECT_EQ(headless_visible().pixels, std::vector<std::uint8_t>(picture.data, picture.data + 640 * 480));

  // A smaller picture lands at the top left, clipped to the screen.
  image8 small(100, 50);
  small.clear(9);
  present(small);
  EXPECT_EQ(headless_visible().at(0, 0), 9);
  // (99, 49) is the last pixel of the 100 by 50 picture, while (100, 0) and (0, 50) are the first
  // ones outside it and must not take its colour.
  EXPECT_EQ(headless_visible().at(99, 49), 9);
  EXPECT_NE(headless_visible().at(100, 0), 9);
  EXPECT_NE(headless_visible().at(0, 50), 9);
}

TEST_F(display_present_test, paint_redraws_the_remembered_picture_only_when_ready) {
  bring_up_windowed();
  image8 splash(display_width, display_height), frame(display_width, display_height);
  splash.clear(3);
  frame.clear(4);
  // The 1 asks for the picture to be remembered. It is kept by address, so splash must outlive any
  // repaint that may follow.
  present_image(splash, 1);
  EXPECT_EQ(repaint_image, &splash);

  frame.copy_to(splash);  // what a repaint draws is the picture as it is now
  splash.clear(5);
  int presents = headless_presents();
  post_message(main_window, message_code::paint, 0, 0);
  pump_messages();
  EXPECT_EQ(headless_presents(), presents + 1);
  EXPECT_EQ(headless_visible().at(10, 10), 5);

  // Not while the display is being rebuilt.
  display_ready = 0;
  presents = headless_presents();
  post_message(main_window, message_code::paint, 0, 0);
  pump_messages();
  EXPECT_EQ(headless_presents(), presents);
  display_ready = 1;

  // Any key redraws it too; a present without remember forgets it.
  headless_post_key(main_window, 'A');
  pump_messages();
  EXPECT_EQ(headless_presents(), presents + 1);
  present(frame);
  EXPECT_EQ(repaint_image, nullptr);
  presents = headless_presents();
  post_message(main_window, message_code::paint, 0, 0);
  pump_messages();
  EXPECT_EQ(headless_presents(), presents);
}

TEST_F(display_present_test, enter_and_f12_toggle_only_once_allowed) {
  bring_up_windowed();
  headless_post_key(main_window, key_enter);
  headless_post_key(main_window, key_f12);
  pump_messages();
  EXPECT_EQ(fullscreen, 0);
  EXPECT_FALSE(headless_display_fullscreen());

  // Both keys are the same toggle, so each is pumped and checked before the next one is posted:
  // Enter goes in, F12 comes out.
  mode_switch_allowed = 1;
  headless_post_key(main_window, key_enter);
  pump_messages();
  EXPECT_EQ(fullscreen, 1);
  EXPECT_TRUE(headless_display_fullscreen());
  headless_post_key(main_window, key_f12);
  pump_messages();
  EXPECT_EQ(fullscreen, 0);
  EXPECT_FALSE(headless_display_fullscreen());
}

TEST_F(display_present_test, cursor_is_hidden_over_the_window_in_full_screen_only) {
  bring_up_fullscreen();
  // Calling the window procedure directly gives access to its result. As with WM_SETCURSOR on
  // Windows, a nonzero result says the message is dealt with and default handling should not set
  // the cursor.
  EXPECT_EQ(window_proc(main_window, message_code::set_cursor, 0, 0), 1);
  EXPECT_FALSE(headless_cursor_visible());
  set_fullscreen(0);
  post_message(main_window, message_code::set_cursor, 0, 0);
  pump_messages();
  EXPECT_TRUE(headless_cursor_visible());
}

TEST_F(display_present_test, escape_and_close_end_through_the_preexit_hooks_with_code_0) {
  struct way {
    bool full_screen;
    bool escape;  // else the window is closed
  } ways[] = {{false, true}, {true, true}, {false, false}};
  for (auto w : ways) {
    // The trace number tells the ways apart: 1 is Escape in the window, 3 Escape in full screen
    // and 0 closing the window.
    SCOPED_TRACE(w.full_screen * 2 + w.escape);
    reset_all();
    // Core state is reset as well, so a hook registered in an earlier round cannot run again and
    // add to hook_calls.
    reset_core_state_for_tests();
    hook_calls.clear();
    w.full_screen ? bring_up_fullscreen() : bring_up_windowed();
    atpreexit(preexit_hook);
    w.escape ? headless_post_key(main_window, key_escape) : headless_post_close(main_window);
    // exit_code_of gives -1000 when the call simply returns, so 0 shows that the pump really ended
    // in an exit.
    EXPECT_EQ(exit_code_of([] { pump_messages(); }), 0);
    EXPECT_EQ(hook_calls, std::vector<int>{1});
    EXPECT_FALSE(headless_window_visible(main_window));
  }
}

TEST_F(display_present_test, virtual_clock_drives_get_time) {
  headless_set_clock(12345);
  // get_time counts in hundredths of a second, so 12345 milliseconds read as 1234.5.
  EXPECT_EQ(get_time(), 1234.5);
  EXPECT_EQ(timer_milliseconds(), 12345u);
  // A capture tool steps the clock once per shown frame.
  headless_on_present([](const headless_frame&) { headless_advance_clock(40); });
  bring_up_windowed();
  image8 frame(display_width, display_height);
  frame.clear(0);
  // Read after the bring-up, so that a present made there could not count. The two presents below
  // advance the clock by 2 * 40 = 80 milliseconds, which is 8.0 hundredths.
  const double before = get_time();
  present(frame);
  present(frame);
  EXPECT_DOUBLE_EQ(get_time() - before, 8.0);
}

}  // namespace
