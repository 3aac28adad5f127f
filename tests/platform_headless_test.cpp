// The platform layer itself on the headless back end: the message queue and default
// window handling, bitmap stretching, and the display device's chain, locks and blits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display_device.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "support/fatal_test.h"

namespace {

std::vector<message_code> received;
window_result recording_proc(window_handle window, message_code code, std::uintptr_t wparam, std::intptr_t lparam) {
  received.push_back(code);
  return default_window_proc(window, code, wparam, lparam);
}

class platform_headless_test : public fatal_test {
 protected:
  platform_headless_test() {
    use_backend(backend::headless);
    headless_reset();
    received.clear();
    window_class description;
    description.name = "probe";
    description.procedure = recording_proc;
    register_window_class(description);
    window = create_window("probe", "probe", 0, 0, 640, 480);
  }
  ~platform_headless_test() override { headless_reset(); }
  window_handle window = nullptr;
};

TEST_F(platform_headless_test, queue_order_paint_last_and_close_to_quit) {
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(create_window("unknown", "x", 0, 0, 1, 1), nullptr);
  headless_post_key(window, key_f12);
  message taken;
  // The pending first paint waits behind queued input.
  ASSERT_TRUE(peek_message(taken));
  EXPECT_EQ(taken.code, message_code::key_down);
  EXPECT_EQ(taken.wparam, key_f12);
  ASSERT_TRUE(peek_message(taken));
  EXPECT_EQ(taken.code, message_code::paint);
  EXPECT_FALSE(peek_message(taken));

  // Close: the default handling destroys the window; later messages to it are dropped.
  headless_post_close(window);
  ASSERT_TRUE(peek_message(taken));
  dispatch_message(taken);
  EXPECT_EQ(received, (std::vector<message_code>{message_code::close, message_code::destroy}));
  EXPECT_FALSE(post_message(window, message_code::key_down, key_escape, 0));
  post_quit_message(3);
  ASSERT_TRUE(peek_message(taken));
  EXPECT_EQ(taken.code, message_code::quit);
  EXPECT_EQ(taken.wparam, 3u);
}

TEST_F(platform_headless_test, stretch_bits_reads_padded_bottom_up_rows) {
  // 3 x 2 picture, rows padded to 4 bytes, bottom row first in memory (positive height).
  const std::uint8_t bits[] = {4, 5, 6, 0, 1, 2, 3, 0};
  bitmap_info info;
  info.width = 3;
  info.height = 2;
  info.colours[2].red = 200;
  stretch_bits(window, 0, 0, 640, 480, 0, 0, 3, 2, bits, info);
  const headless_frame& shown = headless_visible();
  EXPECT_EQ(shown.at(0, 0), 1);
  EXPECT_EQ(shown.at(639, 0), 3);
  EXPECT_EQ(shown.at(320, 239), 2);
  EXPECT_EQ(shown.at(0, 240), 4);
  EXPECT_EQ(shown.at(639, 479), 6);
  EXPECT_EQ(shown.colours[2].red, 200);
}

TEST_F(platform_headless_test, chain_rotates_locks_exclude_and_blits_clip) {
  display_device* device = display_create();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(display_create_primary(device, 2), nullptr);  // a chain needs the screen
  ASSERT_TRUE(display_set_cooperative_level(device, window, cooperative_level::exclusive_fullscreen));
  ASSERT_TRUE(display_set_mode(device, 640, 480, 8));
  display_surface* primary = display_create_primary(device, 2);
  ASSERT_NE(primary, nullptr);
  display_surface* back = surface_get_back_buffer(primary);
  ASSERT_NE(back, nullptr);

  // Each buffer of the three comes to the front in turn.
  for (std::uint8_t id = 1; id <= 4; ++id) {
    std::uint8_t* pixels;
    int pitch;
    ASSERT_TRUE(surface_lock(back, &pixels, &pitch));
    EXPECT_FALSE(surface_lock(back, &pixels, &pitch));
    EXPECT_FALSE(surface_flip(primary));  // not while a buffer is locked
    pixels[0] = id;
    surface_unlock(back);
    ASSERT_TRUE(surface_flip(primary));
    EXPECT_EQ(headless_visible().at(0, 0), id);
  }

  // A blit onto the primary shows at once; the part outside the target is clipped.
  display_surface* offscreen = display_create_offscreen(device, 100, 100);
  ASSERT_TRUE(surface_fill(offscreen, 9));
  surface_rect target{600, 450, 700, 550};
  ASSERT_TRUE(surface_blit(primary, &target, offscreen, nullptr));
  EXPECT_EQ(headless_visible().at(639, 479), 9);
  EXPECT_EQ(headless_visible().at(599, 479), 0);

  // Lost surfaces refuse work until restored.
  headless_lose_surfaces();
  std::uint8_t* pixels;
  int pitch;
  EXPECT_FALSE(surface_lock(back, &pixels, &pitch));
  EXPECT_FALSE(surface_flip(primary));
  EXPECT_TRUE(surface_restore(primary));
  EXPECT_TRUE(surface_lock(back, &pixels, &pitch));
  surface_unlock(back);

  // Releasing the primary before its back buffer is fine.
  surface_release(primary);
  surface_release(back);
  surface_release(offscreen);
  display_release(device);
  EXPECT_FALSE(headless_display_fullscreen());
}

}  // namespace
