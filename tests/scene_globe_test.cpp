// test-libraries: libpng
// The globe scene: the zoom before and after the zoom cues, the palette's regions and
// its darkening, the sprite and sheet placement in shown frames, a runner whose window
// has already ended, and frames of the pulses written to scene_pictures/ in the build
// folder for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "platform/headless.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/globe.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

class globe_scene_test : public fatal_test {
 protected:
  globe_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) globe_load();
    loaded = true;
    set_pal(black_palette);  // what the pylons scene leaves on the display
    scene_window_start = 0x600;
    scene_window_end = 0x800;
  }

  // Clock in hundredths of a second on the virtual clock.
};

TEST_F(globe_scene_test, ZoomBeforeAndAfterTheZoomCues) {
  struct zoom_case {
    const char* what;
    int cue;           // applied at clock 1000, or 0 for none
    double now;
    float z;
  };
  const zoom_case cases[] = {
      {"no cue yet", 0, 0, 256},
      {"no cue, much later", 0, 50000, 256},
      {"0x04 at its time", 0x04, 1000, 120},
      {"0x04 one second on", 0x04, 1100, 135},
      {"0x04 nine seconds on, past the start value", 0x04, 1900, 255},
      {"0x04 a minute on, unbounded", 0x04, 7000, 1020},
      {"0x05 pulses the same way", 0x05, 1200, 150},
      {"0x06 pulses the same way", 0x06, 1000, 120},
  };
  for (const zoom_case& c : cases) {
    sync_cues = sync_cue_record{};
    if (c.cue) {
      scene_test_set_clock(1000);
      scene_test_cue(c.cue);
    }
    EXPECT_NEAR(globe_zoom(c.now), c.z, 1e-3) << c.what;
  }

  // The scale reaches the scene: (0.8, 1.0666667) before any cue, (0.375, 0.5) at 0x04.
  sync_cues = sync_cue_record{};
  scene_test_set_clock(500);
  scene_test_frames(globe_run, 1);
  EXPECT_FLOAT_EQ(globe_scene->zoom_x, 256.0f / 320);
  EXPECT_FLOAT_EQ(globe_scene->zoom_y, 256.0f / 240);
  scene_test_set_clock(1000);
  scene_test_cue(0x04);
  scene_test_frames(globe_run, 1);
  EXPECT_FLOAT_EQ(globe_scene->zoom_x, 120.0f / 320);
  EXPECT_FLOAT_EQ(globe_scene->zoom_y, 120.0f / 240);
  // A second pulse starts again from 120.
  scene_test_set_clock(1500);
  scene_test_cue(0x05);
  EXPECT_NEAR(globe_zoom(1500), 120, 1e-3);
}

TEST_F(globe_scene_test, PaletteRegionsSwingAndDarkening) {
  // Entry 1 is the dark tone raised to the exponent 2: the tone swings from the mix of
  // both (t = 0) to (0, 32.4, 30) at t = 150 and (0, 33.6, 48) at t = 450.
  struct tone_case {
    double t;
    int g, b;
  };
  const tone_case tones[] = {{0, 4, 5}, {150, 4, 3}, {450, 4, 9}, {600, 4, 5}};
  palette colours;
  for (const tone_case& c : tones) {
    globe_palette(colours, c.t, 0);
    EXPECT_EQ(colours.colors[3], 0) << c.t;
    EXPECT_EQ(colours.colors[4], c.g) << c.t;
    EXPECT_EQ(colours.colors[5], c.b) << c.t;
  }
  // The sphere's ramp brightens toward white; 127 is one step short of it.
  globe_palette(colours, 0, 0);
  for (int i = 2; i < 128; ++i) EXPECT_GE(colours.colors[3 * i + 2], colours.colors[3 * (i - 1) + 2]) << i;
  EXPECT_GT(colours.colors[3 * 127], 240);

  // Darkening: the exponent grows by 1 per second after 0x06. Entry 0 stays black, the
  // sphere's entries fall toward black, the sprite's colours stay as loaded.
  scene_test_set_clock(2000);
  scene_test_cue(0x06);
  palette previous;
  globe_palette(previous, 0, 2000);
  for (double now : {2100.0, 2500.0, 4000.0, 20000.0}) {
    globe_palette(colours, 0, now);
    EXPECT_EQ(colours.colors[0] | colours.colors[1] | colours.colors[2], 0) << now;
    for (int k = 3; k < 3 * 128; ++k) ASSERT_LE(colours.colors[k], previous.colors[k]) << now << " byte " << k;
    EXPECT_EQ(0, std::memcmp(colours.colors + 384, globe_swirl.palette.colors, 384)) << now;
    previous = colours;
  }
  // 180 seconds on (exponent 182): the ramp is black but for a glimmer at its top.
  for (int k = 3; k < 3 * 100; ++k) EXPECT_EQ(colours.colors[k], 0) << k;
  for (int k = 3 * 100; k < 3 * 128; ++k) EXPECT_LT(colours.colors[k], 32) << k;
}

TEST_F(globe_scene_test, SpriteAndSheetPixelsLieAboveTheSphereColours) {
  // Every sprite and sheet pixel is in 128..255 except the sprite's key colour, which
  // make_mask turned into 0 with 255 in the mask.
  auto at = [](const image8& p, int x, int y) { return p.data[static_cast<std::size_t>(y) * p.stride + x]; };
  int keyed = 0;
  for (int y = 0; y < globe_swirl.height; ++y)
    for (int x = 0; x < globe_swirl.width; ++x) {
      std::uint8_t v = at(globe_swirl, x, y), m = at(*globe_swirl_mask, x, y);
      ASSERT_TRUE((v == 0 && m == 255) || (v >= 128 && m == 0)) << x << "," << y;
      keyed += m == 255;
    }
  EXPECT_GT(keyed, 0);
  EXPECT_EQ(at(*globe_swirl_mask, 0, 0), 255);
  for (int y = 0; y < globe_sheet.height; ++y)
    for (int x = 0; x < globe_sheet.width; ++x) ASSERT_GE(at(globe_sheet, x, y), 128) << x << "," << y;
}

TEST_F(globe_scene_test, FramesShowTheSphereSpriteAndSheetInPlace) {
  scene_test_cue(0x41);
  scene_test_cue(0x43);
  headless_frame last;
  scene_test_frames(globe_run, 2, 40, [&](int, const headless_frame& shown) { last = shown; });

  // The sprite 24 pixels from the top right: its own pixels where it is opaque.
  const int sx = 640 - globe_swirl.width - 24, sy = 24;
  for (int y = 0; y < globe_swirl.height; ++y)
    for (int x = 0; x < globe_swirl.width; ++x) {
      std::uint8_t v = globe_swirl.data[static_cast<std::size_t>(y) * globe_swirl.stride + x];
      if (v) {
        ASSERT_EQ(last.at(sx + x, sy + y), v) << x << "," << y;
      }
    }
  // The sheet 24 pixels from the bottom right, copied as it is.
  const int hx = 640 - globe_sheet.width - 24, hy = 480 - globe_sheet.height - 24;
  for (int y = 0; y < globe_sheet.height; ++y)
    for (int x = 0; x < globe_sheet.width; ++x)
      ASSERT_EQ(last.at(hx + x, hy + y), globe_sheet.data[static_cast<std::size_t>(y) * globe_sheet.stride + x]);
  // Outside them (where the sprite is keyed and away from the sheet): the black
  // background and the sphere's shades 22..106 only.
  int sphere = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int u = x - sx, w = y - sy;
      if (u >= 0 && w >= 0 && u < globe_swirl.width && w < globe_swirl.height &&
          globe_swirl_mask->data[static_cast<std::size_t>(w) * globe_swirl_mask->stride + u] == 0)
        continue;
      if (x >= hx && y >= hy) continue;
      std::uint8_t v = last.at(x, y);
      ASSERT_TRUE(v == 0 || (v >= 22 && v <= 106)) << x << "," << y << " = " << int(v);
      sphere += v != 0;
    }
  EXPECT_GT(sphere, 640 * 480 / 20);
  EXPECT_EQ(last.at(0, 0), 0);
  // The frames show the scene's own palette: the sprite half is swirl's.
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(last.colours[128 + i].red, globe_swirl.palette.colors[3 * i]) << i;
    EXPECT_EQ(last.colours[128 + i].blue, globe_swirl.palette.colors[3 * i + 2]) << i;
  }
}

TEST_F(globe_scene_test, PlanetStaysInThePictureClearOfTheSpriteAndSheetAmongItsStars) {
  // The whole window at 25 frames a second with the module's zoom cues where they fall
  // (6:32, 7:0 and 7:40: frames 96, 192 and 312); the sprite shows from 6:8 to 7:16
  // (frames 24 to 240) and the sheet from 6:48 (frame 144). The object is the planet,
  // its ring and its moon within 120 units of its middle, and the stars beyond. With
  // the stars drawn in colour 0 and the ring and the moon in 120, every remaining
  // sphere colour is the planet: on the picture's border it is the planet cut off by
  // it (the ring may sweep out of the picture); any body colour under an opaque pixel of the
  // sprite or inside the sheet while they show it is the body passing behind a picture
  // that stands for something far beyond it. And every frame shows a lit facet (the
  // shading gives 64 at right angles to the light, 106 facing it), most of them a
  // bright one.
  object* g = globe_scene->find_object("geosphere0");
  std::vector<std::int32_t> colours;
  int stars = 0;
  for (std::uint32_t i = 0; i < g->face_count; ++i) {
    face* f = g->faces[i];
    colours.push_back(f->colour);
    vector c = (f->vertices[0]->pos + f->vertices[1]->pos + f->vertices[2]->pos) * (1.0f / 3);
    const float r = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    if (r > 120) f->colour = 0, ++stars;
    else if (r > 45) f->colour = 120;  // the ring and the moon: above every planet shade
  }
  EXPECT_GT(stars, 1000);
  auto zoom_cues = [](int frame) {
    if (frame == 95) scene_test_cue(0x04);
    if (frame == 191) scene_test_cue(0x05);
    if (frame == 311) scene_test_cue(0x06);
  };
  const int sx = 640 - globe_swirl.width - 24, sy = 24;
  const int hx = 640 - globe_sheet.width - 24, hy = 480 - globe_sheet.height - 24;
  int cut = 0, under = 0, dull = 0, bright = 0, brightest_lowest = 255;
  std::vector<std::vector<bool>> bodies;  // every eighth frame's body pixels
  scene_test_frames(globe_run, 384, 40, [&](int frame, const headless_frame& shown) {
    zoom_cues(frame);
    bool on_border = false, covered = false;
    int brightest = 0;
    std::vector<bool> body(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int v = shown.at(x, y);
        if (v == 0 || v > 127) continue;
        body[static_cast<std::size_t>(y) * 640 + x] = true;
        if (v < 120) brightest = std::max(brightest, v);
        on_border |= v < 120 && (x == 0 || y == 0 || x == 639 || y == 479);
        const bool sprite = frame >= 24 && frame < 240 && x >= sx && y >= sy && x < sx + globe_swirl.width &&
                            y < sy + globe_swirl.height &&
                            globe_swirl_mask->data[static_cast<std::size_t>(y - sy) * globe_swirl_mask->stride + (x - sx)] == 0;
        covered |= sprite || (frame >= 144 && x >= hx && y >= hy && x < hx + globe_sheet.width && y < hy + globe_sheet.height);
      }
    if (frame % 8 == 0) bodies.push_back(std::move(body));
    cut += on_border;
    under += covered;
    dull += brightest < 80;
    bright += brightest >= 100;
    brightest_lowest = std::min(brightest_lowest, brightest);
  });
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(under, 0);
  EXPECT_EQ(dull, 0) << "lowest brightest facet " << brightest_lowest;
  EXPECT_GT(bright, 384 / 2);

  // The same frames with the stars: at least three quarters of the picture hold stars
  // beside the body in every frame, however the zoom and the tumble stand (close up, the
  // planet may fill the fourth).
  for (std::uint32_t i = 0; i < g->face_count; ++i) g->faces[i]->colour = colours[i];
  scene_test_setup();
  set_pal(black_palette);
  scene_window_start = 0x600;
  scene_window_end = 0x800;
  int sparse = 0;
  scene_test_frames(globe_run, 384, 40, [&](int frame, const headless_frame& shown) {
    zoom_cues(frame);
    if (frame % 8) return;
    const std::vector<bool>& body = bodies[static_cast<std::size_t>(frame / 8)];
    int quarter[4] = {};
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int v = shown.at(x, y);
        if (v != 0 && v <= 127 && !body[static_cast<std::size_t>(y) * 640 + x]) ++quarter[(x / 320) + 2 * (y / 240)];
      }
    std::sort(quarter, quarter + 4);
    sparse += quarter[1] < 12;  // the planet may fill one quarter
  });
  EXPECT_EQ(sparse, 0);
}

TEST_F(globe_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  music_position = 0x800;
  EXPECT_EQ(scene_test_frames(globe_run, 0), 0);
  EXPECT_TRUE(current_palette.equals(white_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 0);
}

TEST_F(globe_scene_test, PulseFramesForLooking) {
  // 25 frames a second. The sprite at 0.5 s, a zoom pulse at 1 s, the sheet at 1.5 s,
  // the darkening at 3 s; pictures at the pulse, 2 s into it, and 3 s into the darkening.
  image8 picture(640, 480);
  int written = 0;
  scene_test_frames(globe_run, 160, 40, [&](int frame, const headless_frame& shown) {
    if (frame == 12) scene_test_cue(0x41);
    if (frame == 25) scene_test_cue(0x04);
    if (frame == 37) scene_test_cue(0x43);
    if (frame == 75) scene_test_cue(0x06);
    for (int at : {10, 27, 75, 150}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("globe_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 4);
}

}  // namespace
