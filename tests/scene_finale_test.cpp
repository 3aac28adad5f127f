// test-libraries: libpng
// The finale: the zoom after each code 0x10 and the toggle between sphere and figure
// (the hidden one keeping its last shape), the copies' brightness over a cycle, the
// displacement, the panels chosen by the walker cues, the fade that ends the scene by
// itself, the loop test that still draws at the window end, and frames written to
// scene_pictures/ in the build folder for looking at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/clock.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/headless.h"
#include "render/raster.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/finale.h"
#include "scenes/framework.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

constexpr std::int32_t window_start = 0x1200, window_end = 0x3200;

class finale_scene_test : public fatal_test {
 protected:
  finale_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) finale_load();
    loaded = true;
    set_pal(black_palette);  // what the ring scene leaves on the display
    scene_window_start = window_start;
    scene_window_end = window_end;
    music_position = window_start;
  }

  static object& sphere() { return *finale_sphere->find_object("geosphere0"); }
  static object& figure() { return *finale_figure->find_object("box01"); }
};

TEST_F(finale_scene_test, ZoomAfterEachCode0x10) {
  EXPECT_EQ(finale_zoom_factor(0), 1.0f);
  EXPECT_EQ(finale_zoom_factor(90000), 1.0f);
  scene_test_set_clock(1000);
  scene_test_cue(0x10);
  EXPECT_EQ(sync_cues.finale_alternate, 1);
  struct zoom_case {
    double since;
    float z;
  };
  const zoom_case cases[] = {{0, 0.2f}, {25, 0.6f}, {175, 0.9f}, {1975, 0.99f}};
  for (const zoom_case& c : cases) EXPECT_NEAR(finale_zoom_factor(1000 + c.since), c.z, 1e-6) << c.since;
  // The next code starts the pulse again and switches back to the sphere.
  scene_test_set_clock(3000);
  scene_test_cue(0x10);
  EXPECT_EQ(sync_cues.finale_alternate, 0);
  EXPECT_NEAR(finale_zoom_factor(3000), 0.2f, 1e-6);
  EXPECT_NEAR(finale_zoom_factor(3025), 0.6f, 1e-6);
}

TEST_F(finale_scene_test, CopyBrightnessOverACycle) {
  struct weight_case {
    float phi;
    int k;
    float w;
  };
  const weight_case cases[] = {
      {0, 0, 0},        // the smallest copy appears invisible
      {0, 3, 0.6f},     // the largest at a = 0.75
      {0, 2, 1},        // a = 0.5: 1.2 limited to 1
      {0.5f, 1, 1},     // a = 0.375 lies in the limited middle
      {0.5f, 0, 0.6f * std::cos(2 * 3.14159265f * 0.125f + 3.14159265f) + 0.6f},
  };
  for (const weight_case& c : cases) EXPECT_NEAR(finale_copy_weight(c.phi, c.k), c.w, 1e-5) << c.phi << " " << c.k;
  // Seamless: at the end of a cycle each copy has the brightness of the next one at its
  // start, and the largest has faded out.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(finale_copy_weight(1, k), finale_copy_weight(0, k + 1), 1e-5) << k;
  EXPECT_NEAR(finale_copy_weight(0.99999f, 3), 0, 1e-5);
  for (float phi = 0; phi < 1; phi += 0.01f)
    for (int k = 0; k < 4; ++k) {
      const float w = finale_copy_weight(phi, k);
      ASSERT_GE(w, 0) << phi;
      ASSERT_LE(w, 1) << phi;
    }
}

TEST_F(finale_scene_test, DeformDisplacesByTheOtherCoordinates) {
  object source("source", nullptr), target("target", nullptr);
  source.alloc_vertices(4);
  source.set_vertex(0, 0, 0, 0);
  source.set_vertex(100, 0, 0, 1);
  source.set_vertex(0, 0, 0, 2);
  source.set_vertex(-40, 60, 25, 3);
  // A shorter target: only the vertices both have are moved.
  target.alloc_vertices(2);
  finale_deform(source, target, 0);
  EXPECT_NEAR(length(target.vertices[0]->pos), 0, 1e-5);
  EXPECT_NEAR(target.vertices[1]->pos.x, 134.52837f, 1e-3);
  EXPECT_NEAR(target.vertices[1]->pos.y, 0, 1e-4);
  EXPECT_NEAR(target.vertices[1]->pos.z, 18.59496f, 1e-3);

  object full("full", nullptr);
  full.alloc_vertices(4);
  finale_deform(source, full, 3.14159265f / 2 / 0.006f);  // k = 1.4 at the origin
  EXPECT_NEAR(full.vertices[2]->pos.x, 22.24725f, 1e-3);
  EXPECT_NEAR(full.vertices[2]->pos.y, 23.71089f, 1e-3);
  EXPECT_NEAR(full.vertices[2]->pos.z, 24.38508f, 1e-3);
  finale_deform(source, full, 300);
  EXPECT_NEAR(full.vertices[3]->pos.x, -32.71772f, 1e-3);
  EXPECT_NEAR(full.vertices[3]->pos.y, 100.61814f, 1e-3);
  EXPECT_NEAR(full.vertices[3]->pos.z, 51.33630f, 1e-3);
  // The source keeps its shape.
  EXPECT_EQ(source.vertices[3]->pos.x, -40);
  EXPECT_EQ(source.vertices[3]->pos.z, 25);
}

TEST_F(finale_scene_test, CodeTogglesTheShownObjectAndTheOtherKeepsItsShape) {
  vector sphere_at[6], figure_at[6];
  scene_test_frames(finale_run, 6, 100, [&](int frame, const headless_frame&) {
    sphere_at[frame] = sphere().vertices[5]->pos;
    figure_at[frame] = figure().vertices[5]->pos;
    if (frame == 2) scene_test_cue(0x10);
  });
  // Frames 0..2 ripple the sphere; the figure is still as loaded.
  EXPECT_GT(length(sphere_at[1] - sphere_at[0]), 1e-3);
  EXPECT_GT(length(sphere_at[2] - sphere_at[1]), 1e-3);
  EXPECT_EQ(length(figure_at[1] - figure_at[0]), 0);
  // From frame 3 the figure ripples and the sphere keeps the shape of frame 2.
  EXPECT_GT(length(figure_at[4] - figure_at[3]), 1e-3);
  for (int f = 3; f < 6; ++f) EXPECT_EQ(length(sphere_at[f] - sphere_at[2]), 0) << f;
  // The figure's panels are lightened by its lines: frames draw something.
  EXPECT_EQ(line_blend_table(), finale_table);
}

TEST_F(finale_scene_test, PanelsFollowTheWalkerCues) {
  scene_test_cue(0x21);
  scene_test_cue(0x23);
  scene_test_cue(0x24);
  scene_test_cue(0x34);  // shown again, then hidden
  const bool walker[4] = {true, false, true, false};
  const int left[5] = {0, 158, 318, 478, 640};
  headless_frame last;
  scene_test_frames(finale_run, 1, 40, [&](int, const headless_frame& shown) { last = shown; });
  for (int k = 0; k < 4; ++k) {
    // Where the walker and the empty panel differ (the figure), the frame shows the one
    // the cues chose, except where the copies' lines have lightened it.
    const image8& w = finale_walkers[k];
    const image8& e = finale_empties[k];
    int differ = 0, as_walker = 0, as_empty = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = left[k]; x < left[k + 1]; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w.stride + (x - left[k]);
        if (w.data[i] == e.data[i]) continue;
        ++differ;
        as_walker += last.at(x, y) == w.data[i];
        as_empty += last.at(x, y) == e.data[i];
      }
    ASSERT_GT(differ, 500) << k;
    const int chosen = walker[k] ? as_walker : as_empty, other = walker[k] ? as_empty : as_walker;
    EXPECT_GT(chosen, differ / 2) << k;
    EXPECT_LT(other, differ / 50) << k;
  }
}

TEST_F(finale_scene_test, FirstFrameKeepsThePaletteThenWalkerColours) {
  set_pal(white_palette);
  palette first, second;
  scene_test_frames(finale_run, 2, 40, [&](int frame, const headless_frame& shown) {
    (frame == 0 ? first : second) = shown_palette(shown);
  });
  EXPECT_TRUE(first.equals(white_palette));
  EXPECT_TRUE(second.equals(finale_walkers[0].palette));
}

TEST_F(finale_scene_test, FadeEndsTheSceneAt687AndAHalfHundredths) {
  // Full screen, so an epilogue clearing the display would show.
  set_fullscreen(1);
  scene_test_set_clock(1000);
  scene_test_cue(0x98);
  // 12.5 hundredths a frame: the fade's brightness after frame n is 1 - 0.02 (n + 1).
  int frames = 0;
  palette at_625;
  const palette& base = finale_walkers[0].palette;
  scene_test_frames(finale_run, 0, 125, [&](int frame, const headless_frame& shown) {
    ++frames;
    const palette p = shown_palette(shown);
    if (frame == 1) {
      for (int i = 0; i < 768; ++i) ASSERT_EQ(p.colors[i], static_cast<int>(base.colors[i] * (1 - 12.5 * 0.0016))) << i;
    }
    if (frame == 50) at_625 = p;  // set after the frame presented at 612.5
  });
  // The runner returned by itself at 687.5, though the window is far from over.
  EXPECT_DOUBLE_EQ(get_time(), 1687.5);
  EXPECT_EQ(frames, 55);
  EXPECT_TRUE(at_625.equals(black_palette));
  EXPECT_TRUE(current_palette.equals(black_palette));
  // No epilogue: the last frame's panels are still on the display.
  int panel = 0;
  for (std::uint8_t v : headless_visible().pixels) panel += v != 0;
  EXPECT_GT(panel, 640 * 480 / 2);
}

TEST_F(finale_scene_test, LoopStillDrawsAtTheWindowEnd) {
  music_position = window_end;
  EXPECT_EQ(scene_test_frames(finale_run, 2), 2);
  // Past the end: no frame and no epilogue, the palette stays.
  set_pal(white_palette);
  music_position = window_end + 1;
  EXPECT_EQ(scene_test_frames(finale_run, 0), 0);
  EXPECT_TRUE(current_palette.equals(white_palette));
}

TEST_F(finale_scene_test, FramesForLooking) {
  // The walkers appear one by one, a zoom pulse switches to the figure at 4 s, the fade
  // starts at 6 s.
  image8 picture(640, 480);
  int written = 0;
  scene_test_frames(finale_run, 200, 40, [&](int frame, const headless_frame& shown) {
    if (frame < 4) scene_test_cue(0x21 + frame);
    if (frame == 100) scene_test_cue(0x10);
    if (frame == 110) scene_test_cue(0x32);
    if (frame == 150) scene_test_cue(0x98);
    for (int at : {30, 80, 101, 106, 140, 180}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("finale_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 6);
}

}  // namespace
