// The display device on the headless back end: the back-buffer fallbacks, switching
// between windowed and full screen, set_pal, clear_screens, locks and lost surfaces.
#include <gtest/gtest.h>

#include <vector>

#include "support/display_fixture.h"

namespace {

// Each test brings the display up through the fixture's helpers, pushes it into a failure or a
// mode change, and compares the global display state with what the headless back end reports as
// visible. Tests that go through several set-ups call reset_all between them and ask for a refusal
// after the reset but before the step that must meet it. The two helpers read the visible frame
// afresh on each call, so they judge the screen at that moment.
class display_device_test : public display_test {
 protected:
  // Every visible pixel equals the colour.
  static bool visible_all(std::uint8_t colour) {
    for (auto pixel : headless_visible().pixels)
      if (pixel != colour) return false;
    return true;
  }
  // The palette is a flat array of red, green and blue values, so colour i starts at 3 * i: colour
  // 200 is compared with elements 600, 601 and 602.
  static bool visible_colours_are(const palette& p) {
    for (int i = 0; i < 256; ++i) {
      const palette_entry& e = headless_visible().colours[i];
      if (e.red != p.colors[3 * i] || e.green != p.colors[3 * i + 1] || e.blue != p.colors[3 * i + 2]) return false;
    }
    return true;
  }
};

TEST_F(display_device_test, back_buffer_fallbacks_down_to_blit_mode) {
  // A request for refuse_from or more back buffers fails, and -1 refuses none. Refusing from 2
  // leaves one back buffer; refusing from 1 leaves none, so the flip chain gives way to blit mode.
  struct row {
    int refuse_from;
    int back_buffers;
    int flip_chain, blit;
  } rows[] = {{-1, 2, 1, 0}, {2, 1, 1, 0}, {1, 0, 0, 1}};
  image8 picture(display_width, display_height);
  fill_pattern(picture);
  for (const row& r : rows) {
    SCOPED_TRACE(r.refuse_from);
    reset_all();
    headless_refuse_back_buffers(r.refuse_from);
    bring_up_fullscreen();
    EXPECT_EQ(back_buffer_count, r.back_buffers);
    EXPECT_EQ(flip_chain_in_use, r.flip_chain);
    EXPECT_EQ(blit_mode, r.blit);
    EXPECT_EQ(back_buffer != nullptr, r.back_buffers > 0);
    EXPECT_EQ(display_ready, 1);
    // Frames reach the screen in every set-up.
    present(picture);
    EXPECT_TRUE(headless_visible().fullscreen);
    // Taking 640 * 480 bytes in one run is right only while the rows of a 640-wide picture follow
    // one another without padding.
    EXPECT_EQ(headless_visible().pixels, std::vector<std::uint8_t>(picture.data, picture.data + 640 * 480));
  }
}

TEST_F(display_device_test, fatal_messages_of_the_set_up) {
  // Refusing from 0 leaves no fallback, not even the set-up without back buffers. The windowed
  // bring-up still succeeds, so the fatal error comes from the switch.
  headless_refuse_back_buffers(0);
  bring_up_windowed();
  EXPECT_FATAL(set_fullscreen(1), "CreateSurface failed");
  // A switch that fails part way must leave the display marked as not ready, because a paint
  // message redraws only while display_ready is set.
  EXPECT_EQ(display_ready, 0);

  reset_all();
  headless_refuse_offscreen(true);
  bring_up_windowed();
  EXPECT_FATAL(set_fullscreen(1), "Could not initialize video mode");

  reset_all();
  // The window is made separately, so the failure can only come from video_init.
  init_window(show_normal);
  headless_refuse_display(true);
  EXPECT_FATAL(video_init(), "Error initializing DirectDraw");
}

TEST_F(display_device_test, set_fullscreen_switches_only_on_a_change) {
  bring_up_windowed();
  display_device* windowed_device = display_object;
  set_fullscreen(0);
  EXPECT_EQ(display_object, windowed_device);
  EXPECT_FALSE(headless_display_fullscreen());

  set_fullscreen(1);
  ASSERT_TRUE(headless_display_fullscreen());
  display_surface* primary = primary_surface;
  set_fullscreen(1);
  EXPECT_EQ(primary_surface, primary);
  EXPECT_TRUE(headless_display_fullscreen());
}

TEST_F(display_device_test, leaving_and_reentering_full_screen_keeps_window_place_and_palette) {
  bring_up_windowed();
  // The window is 833 - 191 = 642 wide and 633 - 135 = 498 high: the 640 by 480 picture, a border
  // of 1 on each side and a caption of 18. Equal margins centre it on a 1024 by 768 screen.
  const window_rect windowed = get_window_rect(main_window);
  EXPECT_EQ(windowed, (window_rect{191, 135, 833, 633}));
  palette colours = colour_ramp(5);
  // Set while windowed, where nothing is uploaded, so the check in full screen passes only if the
  // switch itself loads the current palette.
  set_pal(colours);

  set_fullscreen(1);
  EXPECT_EQ(get_window_rect(main_window), (window_rect{0, 0, 640, 480}));
  EXPECT_TRUE(headless_window_topmost(main_window));
  EXPECT_TRUE(visible_colours_are(colours));

  set_fullscreen(0);
  EXPECT_EQ(get_window_rect(main_window), windowed);
  EXPECT_FALSE(headless_window_topmost(main_window));
  EXPECT_EQ(primary_surface, nullptr);

  set_fullscreen(1);
  image8 picture(display_width, display_height);
  fill_pattern(picture);
  present(picture);
  EXPECT_TRUE(visible_colours_are(colours));
  set_fullscreen(0);
  EXPECT_EQ(get_window_rect(main_window), windowed);
}

TEST_F(display_device_test, set_pal_uploads_only_a_different_palette_in_full_screen) {
  bring_up_fullscreen();
  palette first = colour_ramp(1), second = colour_ramp(2);
  set_pal(first);
  const int after_first = headless_palette_uploads();
  set_pal(first);
  set_pal(colour_ramp(1));  // equal colours in another object
  EXPECT_EQ(headless_palette_uploads(), after_first);
  set_pal(second);
  EXPECT_EQ(headless_palette_uploads(), after_first + 1);
  // The change reaches the screen without a new frame.
  EXPECT_TRUE(visible_colours_are(second));

  // Windowed: always copied, never uploaded.
  set_fullscreen(0);
  // Counted after the switch, so an upload made while leaving full screen cannot disturb the
  // comparison.
  const int windowed_uploads = headless_palette_uploads();
  set_pal(first);
  EXPECT_TRUE(first.equals(current_palette));
  EXPECT_EQ(palette_loaded, 0);
  set_pal(second);
  EXPECT_TRUE(second.equals(current_palette));
  EXPECT_EQ(headless_palette_uploads(), windowed_uploads);
}

TEST_F(display_device_test, clear_screens_fills_every_buffer_of_the_chain) {
  image8 picture(display_width, display_height);
  fill_pattern(picture);
  for (int refuse_from : {-1, 2, 1}) {
    SCOPED_TRACE(refuse_from);
    reset_all();
    headless_refuse_back_buffers(refuse_from);
    bring_up_fullscreen();
    // Three presents cover the longest chain, one front and two back buffers. A buffer that
    // clear_screens missed would still show the picture.
    for (int i = 0; i < 3; ++i) present(picture);  // every buffer holds the picture
    clear_screens(7);
    EXPECT_TRUE(visible_all(7));
    // Each flip brings the next buffer of the chain to the front.
    for (int i = 0; i <= back_buffer_count; ++i) {
      // With two back buffers the loop flips three times, once round the whole chain; in blit mode
      // it runs once.
      flip();
      EXPECT_TRUE(visible_all(7)) << "after flip " << i;
    }
  }
}

TEST_F(display_device_test, clear_screens_in_windowed_state_does_nothing) {
  bring_up_windowed();
  const int presents = headless_presents();
  clear_screens(7);
  EXPECT_EQ(headless_presents(), presents);
}

TEST_F(display_device_test, failed_lock_drops_the_frame_and_lost_surfaces_are_restored) {
  bring_up_fullscreen();
  image8 first(display_width, display_height), second(display_width, display_height);
  first.clear(1);
  second.clear(2);
  present(first);
  const int presents = headless_presents();

  // With no lock the new picture cannot be written, so the flip must be skipped too, or a buffer
  // with older contents would come to the front.
  headless_fail_locks(true);
  present(second);
  EXPECT_EQ(headless_presents(), presents);
  EXPECT_TRUE(visible_all(1));
  headless_fail_locks(false);

  // A single present has to restore the surfaces and also show its picture; the frame that
  // discovers the loss is not given up.
  headless_lose_surfaces();
  present(second);
  EXPECT_TRUE(visible_all(2));
  EXPECT_FALSE(surface_is_lost(primary_surface));
}

TEST_F(display_device_test, video_release_twice_is_harmless) {
  bring_up_fullscreen();
  video_release();
  // The pointers must be null after the first release, or the second call would release the same
  // objects again.
  EXPECT_EQ(display_object, nullptr);
  EXPECT_EQ(primary_surface, nullptr);
  EXPECT_EQ(back_buffer, nullptr);
  EXPECT_FALSE(headless_display_fullscreen());
  video_release();
}

}  // namespace
