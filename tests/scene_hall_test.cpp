// test-libraries: libpng
// The hall scene: the crossfade palette around cues 0x00 and 0x02, the screen layout
// and sprites of its frames, a runner whose window has already ended, and frames of
// the flight written to scene_pictures/ in the build folder for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "platform/headless.h"
#include "render/raster.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/hall.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

class hall_scene : public fatal_test {
 protected:
  hall_scene() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) hall_load();
    loaded = true;
    set_pal(white_palette);  // what the title scene leaves on the display
    scene_window_end = 0x400;
  }

  static int view_width() { return 638 - hall_hull.width - hall_ramp.width; }
};

// The crossfade is a pure function of the clock and the cues; a small fixture palette
// makes the weights visible: component k of entry i is (i + 3k) mod 256.
class hall_crossfade_test : public fatal_test {
 protected:
  hall_crossfade_test() : saved(hall_palette), saved_cues(sync_cues) {
    setup_screen();
    for (int k = 0; k < 768; ++k) hall_palette.colors[k] = static_cast<std::uint8_t>((k / 3 + 3 * (k % 3)) & 255);
    sync_cues = sync_cue_record{};
  }
  ~hall_crossfade_test() override {
    hall_palette = saved;
    sync_cues = saved_cues;
  }
  palette saved;
  sync_cue_record saved_cues;
};

TEST_F(hall_crossfade_test, WeightsBeforeAfterAndAcrossTheCues) {
  struct fade_case {
    const char* what;
    bool fade_in;      // cue 0x00 seen, at clock 1000
    double fade_out;   // clock of cue 0x02, or negative
    double now;
    double white, own; // expected weights
    bool exact;        // the weights are exact in binary: every component is checked exactly
  };
  // Halfway in, 127.5 + c / 2 for an even component c lies exactly between two values:
  // rounding gives the upper one, truncation would give the lower.
  const fade_case cases[] = {
      {"before 0x00", false, -1, 5000, 1, 0, true},
      {"at 0x00", true, -1, 1000, 1, 0, true},
      {"halfway in", true, -1, 1250, 0.5, 0.5, true},
      {"fully in", true, -1, 1500, 0, 1, true},
      {"long after", true, -1, 9000, 0, 1, true},
      {"0x02 during the fade-in", true, 1100, 1150, 0.7, 1 - 50 * 0.0045, false},
      {"0x02 at its start", true, 2000, 2000, 0, 1, true},
      {"fading out", true, 2000, 2100, 0, 1 - 100 * 0.0045, false},
      {"faded out", true, 2000, 2300, 0, 0, true},
      {"0x02 without 0x00", false, 2000, 2100, 1, 1 - 100 * 0.0045, false},
  };
  for (const fade_case& c : cases) {
    sync_cues = sync_cue_record{};
    if (c.fade_in) scene_test_cue(0x00), sync_cues.hall_fade_in_time = 1000;
    if (c.fade_out >= 0) scene_test_cue(0x02), sync_cues.hall_fade_out_time = c.fade_out;
    palette shown;
    hall_crossfade(c.now, shown);
    EXPECT_EQ(shown.colors[0] | shown.colors[1] | shown.colors[2], 0) << c.what << ": entry 0 stays black";
    for (int k = 3; k < 768; ++k) {
      double expected = std::min(255.0, std::trunc(255 * c.white + hall_palette.colors[k] * c.own + 0.5));
      if (c.exact)
        ASSERT_EQ(shown.colors[k], expected) << c.what << ", component " << k;
      else
        ASSERT_NEAR(shown.colors[k], expected, 1.0) << c.what << ", component " << k;
    }
  }
  // With both weights positive their sum passes 1: bright components are limited to 255.
  sync_cues = sync_cue_record{};
  scene_test_cue(0x00);
  sync_cues.hall_fade_in_time = 1000;
  scene_test_cue(0x02);
  sync_cues.hall_fade_out_time = 1100;
  palette shown;
  hall_crossfade(1150, shown);
  EXPECT_EQ(shown.colors[3 * 200], 255);  // 255 * 0.7 + 200 * 0.775
}

TEST_F(hall_scene, FlightCrossfadesFromWhiteAndShowsPanelsAndSprites) {
  const int view = view_width();
  const int panel_x = 640 - hall_hull.width - hall_ramp.width, ramp_x = 640 - hall_ramp.width;
  image8 picture(640, 480);
  std::vector<double> frame_ms;
  auto last = std::chrono::steady_clock::now();
  int thorns_seen_before = -1, thorns_seen_after = -1, thorns_pixels = 0;
  // The library's sprites are wholly key (they show nothing); a block drawn into the
  // loaded thorns sprite and its mask shows whether the cue brings the thorns in.
  std::vector<std::uint8_t> thorns_as_loaded, thorns_mask_as_loaded;
  for (int y = 0; y < hall_thorns.height; ++y)
    for (int x = 0; x < hall_thorns.width; ++x) {
      thorns_as_loaded.push_back(hall_thorns.data[y * hall_thorns.stride + x]);
      thorns_mask_as_loaded.push_back(hall_thorns_mask->data[y * hall_thorns_mask->stride + x]);
    }
  for (int y = 24; y < 52; ++y)
    for (int x = 4; x < 36; ++x) {
      hall_thorns.data[y * hall_thorns.stride + x] = static_cast<std::uint8_t>(140 + (x + y) % 40);
      hall_thorns_mask->data[y * hall_thorns_mask->stride + x] = 0;
    }

  // Thorn pixels below the emblem (which is drawn over the thorns) that show as themselves.
  auto thorns_shown = [&](const headless_frame& shown) {
    int matches = 0, counted = 0;
    for (int y = std::max(0, 220 + hall_emblem.height - 240); y < hall_thorns.height; ++y)
      for (int x = 0; x < hall_thorns.width; ++x) {
        std::uint8_t sprite = hall_thorns.data[y * hall_thorns.stride + x];
        if (hall_thorns_mask->data[y * hall_thorns_mask->stride + x] != 0 || sprite == 0) continue;
        ++counted;
        matches += shown.at(20 + x, 240 + y) == sprite;
      }
    thorns_pixels = counted;
    return matches;
  };

  int frames = scene_test_frames(hall_run, 400, 40, [&](int frame, const headless_frame& shown) {
    // Time from the end of the previous check to this present: the scene's own work.
    frame_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count());
    struct restart {
      std::chrono::steady_clock::time_point& at;
      ~restart() { at = std::chrono::steady_clock::now(); }
    } restart_clock{last};

    if (frame < 10) {  // before 0x00 every entry but 0 is white
      ASSERT_EQ(shown.colours[0].red | shown.colours[0].green | shown.colours[0].blue, 0);
      for (int i = 1; i < 256; ++i)
        ASSERT_TRUE(shown.colours[i].red == 255 && shown.colours[i].green == 255 && shown.colours[i].blue == 255) << i;
    }
    if (frame == 1) {
      // Panels at the right, the dark separator, the emblem through its mask.
      for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < hall_hull.width; ++x) ASSERT_EQ(shown.at(panel_x + x, y), hall_hull.data[y * hall_hull.stride + x]);
        for (int x = 0; x < hall_ramp.width; ++x) ASSERT_EQ(shown.at(ramp_x + x, y), hall_ramp.data[y * hall_ramp.stride + x]);
        for (int x = view - 2; x < view + 2; ++x) ASSERT_EQ(shown.at(x, y), 129) << x << "," << y;
      }
      for (int y = 0; y < hall_emblem.height; ++y) {
        for (int x = 0; x < hall_emblem.width; ++x) {
          if (hall_emblem_mask->data[y * hall_emblem_mask->stride + x] == 0) {
            ASSERT_EQ(shown.at(20 + x, 220 + y), hall_emblem.data[y * hall_emblem.stride + x]);
          }
        }
      }
      // The surfaces (grey ramp 216..252) cover most of the view; lines lie over them.
      int surface = 0, other = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < view - 2; ++x) (shown.at(x, y) >= 216 && shown.at(x, y) <= 252 ? surface : other)++;
      EXPECT_GT(surface, (view - 2) * 480 / 2);
      EXPECT_GT(other, 1000);
      thorns_seen_before = thorns_shown(shown);
    }
    if (frame == 10) scene_test_cue(0x00);
    if (frame == 140) {  // 5 seconds after 0x00: the scene's own colours
      for (int i = 1; i < 256; ++i)
        ASSERT_TRUE(shown.colours[i].red == hall_palette.colors[3 * i] && shown.colours[i].green == hall_palette.colors[3 * i + 1] &&
                    shown.colours[i].blue == hall_palette.colors[3 * i + 2])
            << i;
    }
    if (frame == 150) scene_test_cue(0x01);
    if (frame == 160) thorns_seen_after = thorns_shown(shown);
    if (frame == 300) scene_test_cue(0x02);
    if (frame == 380) {  // 3 seconds after 0x02: black
      for (int i = 0; i < 256; ++i) ASSERT_EQ(shown.colours[i].red | shown.colours[i].green | shown.colours[i].blue, 0) << i;
    }
    if (frame % 50 == 0 || frame == 25 || frame == 330) {
      scene_frame_picture(shown, picture);
      char name[32];
      std::snprintf(name, sizeof name, "hall_%03d.png", frame);
      write_png(scene_picture_path(name), picture);
    }
  });
  EXPECT_EQ(frames, 400);
  EXPECT_EQ(hall_view.data, screen.data);
  EXPECT_EQ(hall_view.stride, 640);
  EXPECT_EQ(hall_view.width, view);
  // The panels leave a 400-wide view, seen with a horizontal zoom of 1.
  EXPECT_EQ(view, 400);
  for (const scene* s : {hall_wire, hall_solid}) {
    EXPECT_FLOAT_EQ(s->zoom_x, 1.0f);
    EXPECT_FLOAT_EQ(s->zoom_y, 0.8333333f);
  }
  ASSERT_GT(thorns_pixels, 50);
  EXPECT_LT(thorns_seen_before, thorns_pixels / 2) << "thorns shown without cue 0x01";
  EXPECT_EQ(thorns_seen_after, thorns_pixels);
  for (int y = 0, k = 0; y < hall_thorns.height; ++y)
    for (int x = 0; x < hall_thorns.width; ++x, ++k) {
      hall_thorns.data[y * hall_thorns.stride + x] = thorns_as_loaded[static_cast<std::size_t>(k)];
      hall_thorns_mask->data[y * hall_thorns_mask->stride + x] = thorns_mask_as_loaded[static_cast<std::size_t>(k)];
    }

  // Wall time per frame on this machine, present included; a figure to report, not a check.
  std::sort(frame_ms.begin() + 1, frame_ms.end());
  std::printf("hall frame time: median %.3f ms, 99th percentile %.3f ms\n", frame_ms[frame_ms.size() / 2],
              frame_ms[frame_ms.size() * 99 / 100]);
}

TEST_F(hall_scene, WindowAlreadyOverDrawsNothingButSetsLinesAndClears) {
  music_position = 0x400;
  screen.clear(7);
  EXPECT_EQ(scene_test_frames(hall_run, 0), 0);
  EXPECT_EQ(headless_presents(), 0);
  EXPECT_EQ(line_mode(), line_plot_mode::table);
  EXPECT_EQ(line_blend_table(), hall_table);
  EXPECT_EQ(line_intensity_table()[255], 31);
  EXPECT_TRUE(current_palette.equals(white_palette));  // no fade ran
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(screen.data[y * screen.stride + x], 129);
}

}  // namespace
