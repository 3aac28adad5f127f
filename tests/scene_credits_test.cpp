// test-libraries: libpng
// The credits scene: the ray tables and palettes, mask levels, the AND rectangle, the
// marquee's dashes along edges and over corners, the lamp toggles and their seeding,
// pages and flashes in shown frames, dispatch at the start of a frame, a runner whose
// window has already ended, and frames written to scene_pictures/ in the build folder
// for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "image/image_ops.h"
#include "music/music.h"
#include "platform/headless.h"
#include "scenes/credits.h"
#include "scenes/framework.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

std::uint8_t pixel(const image8& p, int x, int y) { return p.data[static_cast<std::size_t>(y) * p.stride + x]; }

// A pixel moved out of the unbrightened block by an AND mask.
bool glows(std::uint8_t v) { return (v & 0xC0) != 0xC0; }

class credits_scene_test : public fatal_test {
 protected:
  credits_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) credits_load();
    loaded = true;
    set_pal(black_palette);  // what the mask scene leaves on the display
    scene_window_start = 0xA00;
    scene_window_end = 0xC00;
    music_position = 0xA00;
  }

  // The frames the runner shows, first to last.
  static std::vector<headless_frame> frames(int count, const scene_frame_callback& extra = {}) {
    std::vector<headless_frame> shown;
    scene_test_frames(credits_run, count, 40, [&](int frame, const headless_frame& f) {
      shown.push_back(f);
      if (extra) extra(frame, f);
    });
    return shown;
  }

  // Whether any pixel of page j's rectangle glows in the frame (left of the marquee's
  // right edge, which the wide pages reach).
  static bool page_shown(const headless_frame& f, int j) {
    static constexpr int px[6] = {480, 498, 498, 498, 498, 498}, py[6] = {290, 291, 314, 337, 360, 383};
    for (int y = 0; y < credits_names[j].height; ++y)
      for (int x = 0; x < credits_names[j].width && px[j] + x < 620; ++x)
        if (glows(f.at(px[j] + x, py[j] + y))) return true;
    return false;
  }

  // Centre of lamp (x, y) in the frame.
  static std::uint8_t lamp_centre(const headless_frame& f, int x, int y) {
    return f.at(30 + 18 * x + credits_lamp_on.width / 2, 130 + 18 * y + credits_lamp_on.height / 2);
  }
};

TEST_F(credits_scene_test, RayTablesAreAlignedRaisedCosines) {
  for (int k = 0; k < credits_ray_count; ++k) {
    const std::uint8_t* table = credits_rays + 256 * k;
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(table) % 256, 0u) << k;
    EXPECT_EQ(table[0], 0) << k;
    for (int i = 1; i < 256; ++i) ASSERT_GE(table[i], table[i - 1]) << k << "[" << i << "]";
    EXPECT_LE(table[255], 62) << k;
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(credits_rays[i], 0) << "T0[" << i << "]";
  EXPECT_EQ(credits_rays[256 * 21 + 255], 62);
  EXPECT_EQ(credits_rays[256 * 21 + 128], 31);
  // The brightest end grows from k = 0 to 21 and falls again to 41.
  for (int k = 1; k <= 21; ++k) EXPECT_GE(credits_rays[256 * k + 255], credits_rays[256 * (k - 1) + 255]) << k;
  for (int k = 22; k < credits_ray_count; ++k) EXPECT_LE(credits_rays[256 * k + 255], credits_rays[256 * (k - 1) + 255]) << k;
  EXPECT_EQ(credits_rays[256 * 41 + 255], credits_rays[256 * 1 + 255]);
}

TEST_F(credits_scene_test, FireRampInFourBlocksBrightenedByBlock) {
  auto entry = [](const palette& p, int i) {
    return std::vector<int>{p.colors[3 * i], p.colors[3 * i + 1], p.colors[3 * i + 2]};
  };
  EXPECT_EQ(entry(credits_base, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(entry(credits_base, 1), (std::vector<int>{4, 1, 0}));
  EXPECT_EQ(entry(credits_base, 16), (std::vector<int>{104, 1, 1}));  // the second ramp's start
  EXPECT_EQ(entry(credits_base, 15), (std::vector<int>{91, 1, 0}));  // 4 + 14 * 6.25
  EXPECT_GT(credits_base.colors[3 * 63], 250);
  for (int block = 1; block < 4; ++block)
    EXPECT_EQ(0, std::memcmp(credits_base.colors, credits_base.colors + 192 * block, 192)) << block;

  // Block 3 is not brightened: the ramp through the gamma step alone. Each lower block
  // is at least as bright in every component, block 0 clearly brighter.
  palette plain = credits_base;
  plain.set(0, 0, 0, 0);
  plain.gamma(0.7f);
  EXPECT_EQ(0, std::memcmp(credits_palette.colors + 3 * 192, plain.colors, 192));
  EXPECT_EQ(entry(credits_palette, 0), (std::vector<int>{0, 0, 0}));
  for (int i = 0; i < 64; ++i)
    for (int block = 0; block < 3; ++block)
      for (int c = 0; c < 3; ++c)
        if (block > 0 || i > 0) {  // entry 0 is black
          ASSERT_GE(credits_palette.colors[3 * (64 * block + i) + c], credits_palette.colors[3 * (64 * (block + 1) + i) + c])
              << "entry " << i << " block " << block;
        }
  // Block 0 of the darkest red: (4, 1, 0) + Y with Y = 5 * 0.8 + 25 = 29, then gamma 0.7.
  palette expected;
  expected.set(33, 30, 29, 1);
  expected.gamma(0.7f);
  EXPECT_EQ(entry(credits_palette, 1), entry(expected, 1));
}

TEST_F(credits_scene_test, MaskLevelsFromGreyQuarters) {
  struct level_case {
    int r, g, b;
    std::uint8_t level;
  };
  const level_case cases[] = {
      {0, 0, 0, 0xFF},       {63, 63, 63, 0xFF},    {64, 64, 64, 0xBF},   {127, 127, 127, 0xBF},
      {128, 128, 128, 0x7F}, {191, 191, 191, 0x7F}, {192, 192, 192, 0x3F}, {255, 255, 255, 0x3F},
      {100, 200, 255, 0x7F},  // grey round(555 / 3) = 185
      {255, 0, 0, 0xBF},      // grey 85
  };
  const int n = static_cast<int>(std::size(cases));
  image8 picture(n, 2);
  for (int i = 0; i < n; ++i) {
    picture.palette.set(cases[i].r, cases[i].g, cases[i].b, 10 + i);
    picture.data[i] = static_cast<std::uint8_t>(10 + i);
    picture.data[picture.stride + i] = static_cast<std::uint8_t>(10 + i);
  }
  to_mask_levels(picture);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(pixel(picture, i, 0), cases[i].level) << i;
    EXPECT_EQ(pixel(picture, i, 1), cases[i].level) << i;
  }
}

TEST_F(credits_scene_test, AndRectKeepsIntensityAndIsClipped) {
  test_canvas canvas(64, 8);
  image8& p = canvas.picture();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) canvas.at(x, y) = static_cast<std::uint8_t>(4 * x + y);
  // ANDing with 0x3F keeps the low six bits (the intensity) and moves the pixel into the
  // most brightened block; a second time changes nothing.
  and_rect(p, 0, 0, 64, 4, 0x3F);
  for (int x = 0; x < 64; ++x) ASSERT_EQ(canvas.at(x, 1), (4 * x + 1) & 0x3F) << x;
  and_rect(p, 0, 0, 64, 4, 0x3F);
  for (int x = 0; x < 64; ++x) ASSERT_EQ(canvas.at(x, 1), (4 * x + 1) & 0x3F) << x;
  for (int x = 0; x < 64; ++x) ASSERT_EQ(canvas.at(x, 4), static_cast<std::uint8_t>(4 * x + 4)) << x;

  // Rectangles reaching past any edge touch only the picture.
  and_rect(p, -5, 5, 10, 10, 0x0F);
  and_rect(p, 60, -3, 10, 5, 0x0F);
  EXPECT_TRUE(canvas.guard_intact());
  EXPECT_EQ(canvas.at(0, 7), (4 * 0 + 7) & 0x0F);
  EXPECT_EQ(canvas.at(4, 5), (4 * 4 + 5) & 0x0F);
  EXPECT_EQ(canvas.at(5, 5), 4 * 5 + 5);
  EXPECT_EQ(canvas.at(63, 1), ((4 * 63 + 1) & 0x3F) & 0x0F);
  EXPECT_EQ(canvas.at(59, 1), (4 * 59 + 1) & 0x3F);
}

TEST_F(credits_scene_test, DashesAlongEdgesAndOverCorners) {
  struct box {
    int x0, y0, x1, y1;  // inclusive
  };
  struct dash_case {
    const char* what;
    int a, b;
    box bounds;                            // every changed pixel lies in here
    std::vector<std::pair<int, int>> lit;  // pixels inside a bar
    std::vector<std::pair<int, int>> dark; // pixels just outside the dash
  };
  const dash_case cases[] = {
      {"offset 0: (10, 60) to (25, 60)", 0, 15, {7, 57, 28, 63}, {{10, 60}, {17, 58}, {24, 62}, {25, 60}}, {{30, 60}, {17, 64}, {10, 64}}},
      {"over the top-right corner", 610, 625, {617, 57, 633, 68}, {{620, 60}, {629, 61}, {630, 60}, {630, 64}, {631, 65}}, {{630, 70}, {615, 60}}},
      {"over the bottom-right corner", 970, 990, {617, 407, 633, 423}, {{630, 410}, {630, 415}, {625, 420}, {620, 421}}, {{630, 405}, {615, 420}}},
      {"over the bottom-left corner", 1590, 1610, {7, 407, 23, 423}, {{19, 420}, {15, 420}, {10, 415}, {10, 410}}, {{10, 405}, {25, 420}}},
      {"over the top-left corner, past the perimeter", 1950, 1965, {7, 57, 18, 73}, {{10, 69}, {10, 65}, {13, 60}, {15, 60}}, {{10, 75}, {20, 60}}},
      {"a whole perimeter later", 1960 + 610, 1960 + 625, {617, 57, 633, 68}, {{620, 60}, {630, 64}}, {{630, 70}}},
  };
  constexpr std::uint8_t background = 0xC5;  // unbrightened block, intensity 5
  for (const dash_case& c : cases) {
    test_canvas canvas(640, 480, background);
    draw_dash(canvas.picture(), c.a, c.b);
    ASSERT_TRUE(canvas.guard_intact()) << c.what;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t v = canvas.at(x, y);
        // Only the top bits change: the intensity stays 5.
        ASSERT_EQ(v & 0x3F, 5) << c.what;
        const bool inside = x >= c.bounds.x0 && x <= c.bounds.x1 && y >= c.bounds.y0 && y <= c.bounds.y1;
        if (!inside) {
          ASSERT_EQ(v, background) << c.what << " at " << x << "," << y;
        }
      }
    for (auto [x, y] : c.lit) EXPECT_EQ(canvas.at(x, y), 0x05) << c.what << " at " << x << "," << y;
    for (auto [x, y] : c.dark) EXPECT_EQ(canvas.at(x, y), background) << c.what << " at " << x << "," << y;
  }
}

TEST_F(credits_scene_test, MarqueeDrawsSixtyFourDashesRoundTheFrame) {
  test_canvas marquee(640, 480, 0xC5), dashes(640, 480, 0xC5);
  draw_marquee(marquee.picture(), 100);
  // The same as its dashes drawn one by one, spaced 30.625 positions apart.
  float pos = 100;
  for (int k = 0; k < 64; ++k, pos += 30.625f) draw_dash(dashes.picture(), static_cast<int>(pos), static_cast<int>(pos + 15));
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(marquee.at(x, y), dashes.at(x, y)) << x << "," << y;
  // Dashes and gaps alternate along the top edge: the dash from 130 to 145 (x = 140 to
  // 155, its cap to 158), the next from 161 (x = 171, its cap from 168); nothing glows
  // inside the frame.
  EXPECT_EQ(marquee.at(150, 60), 0x05);
  EXPECT_EQ(marquee.at(163, 60), 0xC5);
  EXPECT_EQ(marquee.at(175, 60), 0x05);
  EXPECT_EQ(marquee.at(320, 240), 0xC5);
  int glowing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) glowing += glows(marquee.at(x, y));
  // About half the perimeter, five pixels across, plus the caps.
  EXPECT_GT(glowing, 1960 / 2 * 5);
  EXPECT_LT(glowing, 1960 / 2 * 5 + 64 * 2 * 49);

  // Whole perimeters later the frame looks the same, however large the offset grows
  // (0.5 t after 46 days of clock: 2e8; single-precision sums that large would drift).
  for (int laps : {1, 10000, 100000}) {
    test_canvas later(640, 480, 0xC5);
    draw_marquee(later.picture(), 100 + 1960 * laps);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_EQ(later.at(x, y), marquee.at(x, y)) << laps << " laps at " << x << "," << y;
  }
}

TEST_F(credits_scene_test, LampTogglesFlipTwoSeededLampsPerCount) {
  // The loader's pattern repeats: it reseeds the generator.
  std::uint8_t first[48], second[48];
  std::memcpy(first, credits_lamps, 48);
  credits_load();
  std::memcpy(second, credits_lamps, 48);
  EXPECT_EQ(0, std::memcmp(first, second, 48));
  const int lit = static_cast<int>(std::count(first, first + 48, 1));
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, 48);

  // Each pending count flips lamp (random % 8, random % 6) twice over; all are consumed.
  for (int pending : {0, 1, 3, 40}) {
    credits_seed(1234);
    std::uint8_t expected[48];
    std::memcpy(expected, credits_lamps, 48);
    for (int n = 0; n < 2 * pending; ++n) {
      const int x = credits_random() % 8, y = credits_random() % 6;
      expected[6 * x + y] ^= 1;
    }
    credits_seed(1234);
    sync_cues.lamp_toggles = pending;
    credits_apply_lamp_toggles();
    EXPECT_EQ(sync_cues.lamp_toggles, 0) << pending;
    EXPECT_EQ(0, std::memcmp(expected, credits_lamps, 48)) << pending;
  }
  for (int n = 0; n < 1000; ++n) {
    const int r = credits_random();
    ASSERT_TRUE(r >= 0 && r <= 32767) << r;
  }
}

TEST_F(credits_scene_test, LampsShowTheirFlagsAndTogglesShowOneFrameLater) {
  credits_load();
  // Toggles counted before the scene are dropped when it starts.
  sync_cues.lamp_toggles = 5;
  std::uint8_t before[48];
  std::memcpy(before, credits_lamps, 48);
  std::vector<headless_frame> shown = frames(3, [](int frame, const headless_frame&) {
    if (frame == 0) scene_test_cue(0x74);
  });
  EXPECT_EQ(sync_cues.lamp_toggles, 0);
  // Frames 0 and 1 show the loader's pattern (the toggle of frame 1 is applied after its
  // lamps are drawn); frame 2 shows the toggled pattern.
  auto check = [&](const headless_frame& f, const std::uint8_t* flags, const char* what) {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 6; ++y)
        EXPECT_EQ(lamp_centre(f, x, y) < 64, flags[6 * x + y] == 1) << what << " lamp " << x << "," << y;
  };
  check(shown[0], before, "frame 0");
  check(shown[1], before, "frame 1");
  check(shown[2], credits_lamps, "frame 2");
  int flipped = 0;
  for (int i = 0; i < 48; ++i) flipped += before[i] != credits_lamps[i];
  EXPECT_TRUE(flipped == 0 || flipped == 2) << flipped;
}

TEST_F(credits_scene_test, PagesCountFromStartUpAndGlowOnlyWhereMasksAre) {
  scene_test_cue(0x70);
  scene_test_cue(0x70);
  std::vector<headless_frame> shown = frames(2, [](int frame, const headless_frame&) {
    if (frame == 0)
      for (int n = 0; n < 6; ++n) scene_test_cue(0x70);
  });
  // Two codes before the scene: pages 1 and 2 from the first frame.
  for (int j = 0; j < 6; ++j) EXPECT_EQ(page_shown(shown[0], j), j < 2) << "page " << j + 1;
  // Eight in all: every page, and nothing more.
  for (int j = 0; j < 6; ++j) EXPECT_TRUE(page_shown(shown[1], j)) << "page " << j + 1;

  // Without a mask over it a pixel stays in the unbrightened block: background 193..197
  // plus rays, saturating at 255. Glow only on the marquee's line, the lamps, the pages.
  auto masked = [](int x, int y) {
    const bool frame_line = ((y >= 57 && y <= 63) || (y >= 417 && y <= 423)) && x >= 7 && x <= 633;
    const bool frame_side = ((x >= 7 && x <= 13) || (x >= 627 && x <= 633)) && y >= 57 && y <= 423;
    const bool lamps = x >= 30 && x < 30 + 18 * 8 && y >= 130 && y < 130 + 18 * 6;
    const bool pages = x >= 480 && y >= 290 && y < 290 + credits_names[0].height;
    return frame_line || frame_side || lamps || pages;
  };
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t v = shown[1].at(x, y);
      if (!masked(x, y)) {
        ASSERT_GE(v, 193) << x << "," << y;
      }
    }
}

TEST_F(credits_scene_test, EventsDueBeforeAFrameApplyBeforeItIsDrawn) {
  const double latency = music_latency;
  music_latency = 0;
  on_music_sync(0x70, 10, 0);
  music_latency = latency;
  std::vector<headless_frame> shown = frames(1);
  EXPECT_EQ(sync_cues.names_shown, 1);
  EXPECT_TRUE(page_shown(shown[0], 0));
}

TEST_F(credits_scene_test, FlashBrightensThePaletteForItsLength) {
  struct flash_case {
    const char* what;
    int code;
    double now;  // the cue is applied at clock 1000
    float factor;
  };
  const flash_case cases[] = {
      {"0x71 at its cue", 0x71, 1000, 1 + 18 * 1.3f / 32}, {"0x71 half way", 0x71, 1009, 1 + 9 * 1.3f / 32},
      {"0x71 over", 0x71, 1018, 1},                       {"0x71 long over", 0x71, 5000, 1},
      {"0x72 at its cue", 0x72, 1000, 1 + 8 * 1.3f / 32},  {"0x72 over", 0x72, 1008, 1},
  };
  palette flashed;
  for (const flash_case& c : cases) {
    scene_test_set_clock(1000);
    scene_test_cue(c.code);
    credits_flash_palette(c.now, flashed);
    for (int i = 0; i < 768; ++i)
      ASSERT_EQ(flashed.colors[i], std::min(255, static_cast<int>(credits_palette.colors[i] * static_cast<double>(c.factor) + 1e-9)))
          << c.what << " byte " << i;
  }

  // Shown frames: the scene's own palette before any flash and once a flash is over,
  // brighter while it lasts.
  sync_cues = sync_cue_record{};
  scene_test_set_clock(2000);
  std::vector<headless_frame> shown = frames(8, [](int frame, const headless_frame&) {
    if (frame == 1) scene_test_cue(0x72);  // at clock 2004; over at 2012
  });
  auto same_as = [](const headless_frame& f, const palette& p) {
    for (int i = 0; i < 256; ++i)
      if (f.colours[i].red != p.colors[3 * i] || f.colours[i].green != p.colors[3 * i + 1] || f.colours[i].blue != p.colors[3 * i + 2])
        return false;
    return true;
  };
  EXPECT_TRUE(same_as(shown[0], credits_palette));
  EXPECT_FALSE(same_as(shown[2], credits_palette));
  EXPECT_GT(shown[2].colours[200].red, credits_palette.colors[600]);
  EXPECT_TRUE(same_as(shown[5], credits_palette));
  EXPECT_TRUE(same_as(shown[7], credits_palette));
}

TEST_F(credits_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  music_position = 0xC00;
  sync_cues.lamp_toggles = 3;
  EXPECT_EQ(scene_test_frames(credits_run, 0), 0);
  EXPECT_EQ(sync_cues.lamp_toggles, 0);
  EXPECT_TRUE(current_palette.equals(black_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 0);
}

TEST_F(credits_scene_test, FramesForLooking) {
  // 25 frames a second from the clock at the scene's start in the demo (76.8 s): pages
  // every 1.92 s, lamp toggles every 0.48 s, a bar flash every 1.92 s and snare flashes.
  scene_test_set_clock(7680);
  image8 picture(640, 480);
  int written = 0;
  scene_test_frames(credits_run, 300, 40, [&](int frame, const headless_frame& shown) {
    if (frame % 48 == 0) scene_test_cue(0x70);
    if (frame % 12 == 2) scene_test_cue(0x74);
    if (frame % 48 == 47) scene_test_cue(0x71);
    if (frame % 24 == 11) scene_test_cue(0x72);
    for (int at : {5, 48, 200, 288}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("credits_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 4);
}

}  // namespace
