// test-libraries: libpng
// The ring scene: the brightening of the two flash codes and the flickering fade, the
// palette the runner shows with and without a flash, lines that lighten only part of
// the backdrop, an ended window, and frames written to scene_pictures/ in the build
// folder for looking at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "display/display.h"
#include "image/image.h"
#include "platform/headless.h"
#include "render/raster.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/ring.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

constexpr std::int32_t window_start = 0x1000, window_end = 0x1200;

class ring_scene_test : public fatal_test {
 protected:
  ring_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) ring_load();
    loaded = true;
    set_pal(black_palette);  // what the goo scene leaves on the display
    scene_window_start = window_start;
    scene_window_end = window_end;
    music_position = window_start;
  }

};

TEST_F(ring_scene_test, FlashFactorsOfBothCodes) {
  struct flash_case {
    int code;          // applied at clock 1000, or 0 for none
    double now;
    double factor;
  };
  const flash_case cases[] = {
      {0, 1000, 1},
      {0x71, 1000, 1 + 18.0 / 52},  // about 1.346
      {0x71, 1009, 1 + 9.0 / 52},
      {0x71, 1018, 1},
      {0x71, 1500, 1},              // long over: no darkening below 1
      {0x72, 1000, 1 + 8.0 / 52},
      {0x72, 1004, 1 + 4.0 / 52},
      {0x72, 1008, 1},
      {0x72, 1012, 1},
  };
  for (const flash_case& c : cases) {
    sync_cues = sync_cue_record{};
    if (c.code) {
      scene_test_set_clock(1000);
      scene_test_cue(c.code);
    }
    EXPECT_NEAR(ring_flash_factor(c.now), c.factor, 1e-6) << std::hex << c.code << std::dec << " at " << c.now;
  }
}

TEST_F(ring_scene_test, FadeFallsOverElevenSecondsWithAFlicker) {
  EXPECT_EQ(ring_fade_factor(5000), 1);  // no fade cued
  scene_test_set_clock(2000);
  scene_test_cue(0x84);
  struct fade_case {
    double e;  // hundredths since the cue
    double factor;
  };
  const fade_case cases[] = {
      {0, 1},
      {100, 0.91 * 0.7},           // flicker at its middle
      {200, 0.82 * 0.4},           // flicker low: 40 %
      {400, 0.64 * 1.0},           // a whole flicker period
      {800, 0.28 * 1.0},
      {1000, 0.1 * 0.4},
      {1112, 0},                   // faded out (1 / 0.0009 = 1111.1)
      {5000, 0},
  };
  for (const fade_case& c : cases) EXPECT_NEAR(ring_fade_factor(2000 + c.e), c.factor, 1e-9) << c.e;
}

TEST_F(ring_scene_test, ScaledPaletteTruncatesAndSaturates) {
  palette p;
  ring_scaled_palette(p, 1);
  EXPECT_TRUE(p.equals(ring_palette));
  const double f = 1 + 18.0 / 52;
  ring_scaled_palette(p, f);
  int saturated = 0;
  for (int i = 0; i < 768; ++i) {
    const int expected = std::min(255, static_cast<int>(ring_palette.colors[i] * f));
    ASSERT_EQ(p.colors[i], expected) << i;
    saturated += ring_palette.colors[i] * f > 255;
  }
  EXPECT_GT(saturated, 0);  // flares.gif has colours bright enough to saturate
  ring_scaled_palette(p, 0);
  EXPECT_TRUE(p.equals(black_palette));
}

TEST_F(ring_scene_test, PaletteFollowsTheFlashCueOnly) {
  // No flash ever: the frames show with the palette left on the display (black), and
  // the fade cue alone changes nothing.
  scene_test_cue(0x84);
  const int uploads = headless_palette_uploads();
  scene_test_frames(ring_run, 3, 40, [&](int frame, const headless_frame& shown) {
    EXPECT_TRUE(shown_palette(shown).equals(black_palette)) << frame;
  });
  EXPECT_EQ(headless_palette_uploads(), uploads);

  // A flash: brightened at once (the palette is set before the frame is presented),
  // back to the backdrop's own colours 18 hundredths on.
  scene_test_setup();
  set_pal(black_palette);
  scene_window_end = window_end;
  scene_test_cue(0x71);
  palette bright;
  ring_scaled_palette(bright, ring_flash_factor(0));
  EXPECT_FALSE(bright.equals(ring_palette));
  scene_test_frames(ring_run, 6, 40, [&](int frame, const headless_frame& shown) {
    if (frame == 0) {
      EXPECT_TRUE(shown_palette(shown).equals(bright));
    }
    if (frame == 5) {
      EXPECT_TRUE(shown_palette(shown).equals(ring_palette));
    }
  });

  // Flash and fade together: the fade scales the flashed palette.
  scene_test_set_clock(10000);
  scene_test_cue(0x72);
  scene_test_cue(0x84);
  palette expected;
  scene_test_frames(ring_run, 6, 500, [&](int frame, const headless_frame& shown) {
    const double now = 10000 + 50.0 * frame;
    ring_scaled_palette(expected, ring_flash_factor(now) * ring_fade_factor(now));
    EXPECT_TRUE(shown_palette(shown).equals(expected)) << frame;
  });
}

TEST_F(ring_scene_test, LinesLightenPartOfTheBackdrop) {
  scene_test_cue(0x71);
  for (int at : {0, 700, 3000}) {
    scene_test_set_clock(at);
    int changed = 0, lighter = 0;
    scene_test_frames(ring_run, 1, 40, [&](int, const headless_frame& shown) {
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const std::uint8_t before = ring_backdrop.data[static_cast<std::size_t>(y) * ring_backdrop.stride + x];
          const std::uint8_t after = shown.at(x, y);
          if (after == before) continue;
          ++changed;
          const std::uint8_t* a = ring_palette.colors + 3 * before;
          const std::uint8_t* b = ring_palette.colors + 3 * after;
          lighter += b[0] + b[1] + b[2] > a[0] + a[1] + a[2];
        }
    });
    // The ring shows as lines: a visible part of the picture, not most of it.
    EXPECT_GT(changed, 3000) << at;
    EXPECT_LT(changed, 640 * 480 / 3) << at;
    EXPECT_GT(lighter, changed * 95 / 100) << at;
  }
  EXPECT_EQ(line_blend_table(), ring_table);
  EXPECT_EQ(line_mode(), line_plot_mode::table);
}

TEST_F(ring_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  set_fullscreen(1);  // clear_screens fills the display pages of the full-screen display
  music_position = window_end;
  // The only pictures shown are the epilogue's cleared pages: no frame of the ring.
  int shown_pages = 0;
  scene_test_frames(ring_run, 0, 40, [&](int, const headless_frame& shown) {
    ++shown_pages;
    for (std::uint8_t v : shown.pixels) ASSERT_EQ(v, 254);
  });
  EXPECT_GE(shown_pages, 1);
  EXPECT_TRUE(current_palette.equals(black_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 254);
}

TEST_F(ring_scene_test, FramesForLooking) {
  // Flashes as in the module (0x71 on a bar, 0x72 on the snares) and the fade at 5 s.
  image8 picture(640, 480);
  int written = 0;
  scene_test_cue(0x71);
  scene_test_frames(ring_run, 300, 40, [&](int frame, const headless_frame& shown) {
    if (frame == 50) scene_test_cue(0x71);
    if (frame == 125) scene_test_cue(0x84);
    for (int at : {0, 51, 100, 150, 200}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("ring_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 5);
}

}  // namespace
