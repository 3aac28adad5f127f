// The demo's start-up and end as the viewer meets them, on the headless back end with
// the generated data of the build folder: the music stays silent until every loader
// has run, the display goes full screen on a black palette, and at the end every buffer
// of the flipping chain shows colour 0 and the music is stopped before it is freed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "demo/timeline.h"
#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "support/fatal_test.h"

namespace {

// Frames of sound that carried music, out of a tenth of a second rendered now.
std::size_t music_frames() {
  std::vector<std::int16_t> samples(2 * 4410);
  return sound_render_frames(samples.data(), 4410);
}

bool all_black(const headless_frame& shown) {
  for (const palette_entry& c : shown.colours)
    if (c.red || c.green || c.blue) return false;
  return true;
}

int pixels_not_zero(const headless_frame& shown) {
  int count = 0;
  for (std::uint8_t p : shown.pixels) count += p != 0;
  return count;
}

[[noreturn]] void throw_fatal(const char* message) { throw fatal_exception(message); }

// The run registers the demo's exit handlers (engine_exit among them), which run when
// the test process ends; so the core's state is left as the run leaves it, and only the
// fatal handler is swapped for one that throws while the test runs.
class timeline_sequence : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_fatal_handler(throw_fatal); }
  void TearDown() override { set_fatal_handler(previous_); }

 private:
  fatal_handler previous_ = nullptr;
};

TEST_F(timeline_sequence, silent_while_loading_black_at_the_switch_and_every_buffer_cleared_at_the_end) {
  ASSERT_EQ(chdir(TARNFIELD_BINARY_DIR), 0);  // moravel and tarnfield.xm of this build
  use_backend(backend::headless);
  headless_reset();
  init_window(show_normal);
  static char program[] = "tarnfield";
  char* arguments[] = {program, nullptr};

  demo_startup(1, arguments);
  // Every loader has run: the module is loaded but does not play yet.
  EXPECT_EQ(music_frames(), 0u) << "the music plays during loading";
  // Before the last loader the display was given the black palette.
  for (int i = 0; i < 256; ++i)
    ASSERT_TRUE(current_palette.colors[3 * i] == 0 && current_palette.colors[3 * i + 1] == 0 &&
                current_palette.colors[3 * i + 2] == 0)
        << "entry " << i << " of the palette the display switches with";

  demo_start_show();
  ASSERT_TRUE(headless_display_fullscreen());
  EXPECT_TRUE(all_black(headless_visible())) << "full screen starts on the black palette";
  EXPECT_GT(music_frames(), 0u) << "the music starts with the show";

  // Fill every buffer of the chain with something other than colour 0.
  screen.clear(7);
  for (int i = 0; i < back_buffer_count + 1; ++i) present(screen);
  ASSERT_GT(pixels_not_zero(headless_visible()), 0);

  demo_finish();  // stops the music before freeing it: the other order is a sound error
  EXPECT_EQ(music_frames(), 0u) << "the music still plays after the end";
  // Every buffer of the chain shows colour 0: flip through all of them.
  ASSERT_EQ(back_buffer_count, 2);
  for (int i = 0; i < back_buffer_count + 1; ++i) {
    EXPECT_EQ(pixels_not_zero(headless_visible()), 0) << "buffer " << i << " of the chain after the end";
    flip();
  }
}

}  // namespace
