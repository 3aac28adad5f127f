// test-libraries: libpng
// The mask scene: the dot sprites, the blur's border, the dot field's checkerboard,
// clipping and largest dot, the halftone and the palette of shown frames, the distance
// jump, the pictures the cues show and hide, the fade, a runner whose window has
// already ended, and frames written to scene_pictures/ in the build folder for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "platform/headless.h"
#include "scenes/framework.h"
#include "scenes/mask.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

std::uint8_t pixel(const image8& p, int x, int y) { return p.data[static_cast<std::size_t>(y) * p.stride + x]; }
void set_pixel(image8& p, int x, int y, std::uint8_t v) { p.data[static_cast<std::size_t>(y) * p.stride + x] = v; }

class mask_scene_test : public fatal_test {
 protected:
  mask_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) mask_load();
    loaded = true;
    set_pal(white_palette);  // what the globe scene leaves on the display
    scene_window_start = 0x800;
    scene_window_end = 0xA00;
    music_position = 0x800;
  }

  // The frame the runner shows after `frames` frames.
  static headless_frame frame_after(int frames) {
    headless_frame last;
    scene_test_frames(mask_run, frames, 40, [&](int, const headless_frame& shown) { last = shown; });
    return last;
  }
};

TEST_F(mask_scene_test, DotSpritesGrowByHalfAPixelOfRadius) {
  struct dot_case {
    int index, size;
  };
  const dot_case cases[] = {{0, 0}, {1, 2}, {6, 2}, {8, 2}, {9, 4}, {24, 6}, {40, 10}, {57, 16}, {63, 16}};
  for (const dot_case& c : cases) {
    const image8& dot = *mask_dots[c.index];
    ASSERT_EQ(dot.width, c.size) << c.index;
    ASSERT_EQ(dot.height, c.size) << c.index;
  }
  // Dot 63: a disc of radius 7.875 in 16x16, at most a quarter of full intensity,
  // symmetric, solid in the middle and empty in the corners.
  const image8& big = *mask_dots[63];
  EXPECT_EQ(pixel(big, 7, 7), 63);
  EXPECT_EQ(pixel(big, 8, 8), 63);
  EXPECT_EQ(pixel(big, 0, 0), 0);
  EXPECT_EQ(pixel(big, 15, 15), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_LE(pixel(big, x, y), 63);
      ASSERT_EQ(pixel(big, x, y), pixel(big, 15 - x, y)) << x << "," << y;
      ASSERT_EQ(pixel(big, x, y), pixel(big, x, 15 - y)) << x << "," << y;
    }
  // Each dot covers at least as much as the one before it.
  int previous = 0;
  for (int i = 0; i < mask_dot_count; ++i) {
    int sum = 0;
    for (int y = 0; y < mask_dots[i]->height; ++y)
      for (int x = 0; x < mask_dots[i]->width; ++x) sum += pixel(*mask_dots[i], x, y);
    EXPECT_GE(sum, previous) << i;
    previous = sum;
  }
}

TEST_F(mask_scene_test, BlurKeepsItsBorderEmpty) {
  image8 source(80, 60), target(80, 60);
  source.clear(255);
  target.clear(77);
  blur_low_res(source, target);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      bool border = x == 0 || y == 0 || x == 79 || y == 59;
      ASSERT_EQ(pixel(target, x, y), border ? 0 : 255) << x << "," << y;
    }

  // One bright pixel spreads half to itself and an eighth to each neighbour; pixels next
  // to the border read the border's source values.
  source.clear(0);
  set_pixel(source, 10, 10, 200);
  set_pixel(source, 0, 30, 240);
  blur_low_res(source, target);
  EXPECT_EQ(pixel(target, 10, 10), 100);
  EXPECT_EQ(pixel(target, 9, 10), 25);
  EXPECT_EQ(pixel(target, 10, 11), 25);
  EXPECT_EQ(pixel(target, 11, 11), 0);
  EXPECT_EQ(pixel(target, 0, 30), 0);
  EXPECT_EQ(pixel(target, 1, 30), 30);
}

// Random pictures of many sizes, the target wider or narrower than the source and with
// its own stride, and a picture blurred into itself: the plain five-pixel rule.
TEST_F(mask_scene_test, BlurIsTheFivePixelRuleAtEverySize) {
  std::mt19937 random(4);
  auto fill = [&](image8& p) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) set_pixel(p, x, y, static_cast<std::uint8_t>(random()));
  };
  auto expected = [](const image8& source, const image8& before, int width, int height) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < before.height; ++y)
      for (int x = 0; x < before.width; ++x) {
        int v = pixel(before, x, y);
        if (x < width && y < height) {
          bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
          v = border ? 0
                     : (4 * pixel(source, x, y) + pixel(source, x - 1, y) + pixel(source, x + 1, y) +
                        pixel(source, x, y - 1) + pixel(source, x, y + 1)) >> 3;
        }
        out.push_back(static_cast<std::uint8_t>(v));
      }
    return out;
  };
  struct size {
    int width, height;
  };
  for (auto [s, t] : {std::pair{size{80, 60}, size{80, 60}}, {size{3, 3}, size{3, 3}}, {size{10, 4}, size{12, 5}},
                      {size{11, 6}, size{9, 7}}, {size{33, 9}, size{40, 9}}, {size{18, 5}, size{17, 8}}}) {
    image8 source(s.width, s.height);
    test_canvas canvas(t.width, t.height);
    image8& target = canvas.picture();
    fill(source);
    fill(target);
    const int width = std::min(s.width, t.width), height = std::min(s.height, t.height);
    std::vector<std::uint8_t> want = expected(source, target, width, height), got;
    blur_low_res(source, target);
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x) got.push_back(pixel(target, x, y));
    EXPECT_EQ(got, want) << s.width << "x" << s.height << " into " << t.width << "x" << t.height;
    EXPECT_TRUE(canvas.guard_intact());
  }
  // In place, every pixel reads what was written before it: the first and last rows
  // are cleared first, each row's two ends before the row.
  image8 picture(24, 6), copy(24, 6);
  fill(picture);
  std::memcpy(copy.data, picture.data, 24 * 6);
  for (int x = 0; x < 24; ++x) set_pixel(copy, x, 0, 0), set_pixel(copy, x, 5, 0);
  for (int y = 1; y < 5; ++y) {
    set_pixel(copy, 0, y, 0);
    set_pixel(copy, 23, y, 0);
    for (int x = 1; x < 23; ++x)
      set_pixel(copy, x, y,
                static_cast<std::uint8_t>((4 * pixel(copy, x, y) + pixel(copy, x - 1, y) + pixel(copy, x + 1, y) +
                                           pixel(copy, x, y - 1) + pixel(copy, x, y + 1)) >> 3));
  }
  blur_low_res(picture, picture);
  EXPECT_EQ(std::memcmp(picture.data, copy.data, 24 * 6), 0);
}

TEST_F(mask_scene_test, DotFieldCheckerboardClippingAndLargestDot) {
  image8 source(80, 60);
  test_canvas canvas(640, 480, 192);
  image8& target = canvas.picture();

  // 255 selects dot 63 (16x16), centred at (8x + 4, 8y + 4); pixels with x + y even draw
  // nothing; dots at the corners are clipped.
  source.clear(0);
  set_pixel(source, 10, 5, 255);  // odd: drawn
  set_pixel(source, 20, 20, 255); // even: not drawn
  set_pixel(source, 79, 0, 255);  // top right corner
  set_pixel(source, 0, 59, 255);  // bottom left corner
  draw_dot_field(target, source);
  ASSERT_TRUE(canvas.guard_intact());
  const image8& big = *mask_dots[63];
  int inside = 0, top_right = 0, bottom_left = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int expect = 192 - pixel(big, x, y);
      ASSERT_EQ(canvas.at(76 + x, 36 + y), expect) << x << "," << y;
      if (x < 12 && y >= 4) {
        ASSERT_EQ(canvas.at(628 + x, y - 4), expect) << x << "," << y;
        top_right += expect != 192;
      }
      if (x >= 4 && y < 12) {
        ASSERT_EQ(canvas.at(x - 4, 468 + y), expect) << x << "," << y;
        bottom_left += expect != 192;
      }
      inside += expect != 192;
    }
  EXPECT_EQ(canvas.at(164, 164), 192);
  EXPECT_EQ(canvas.count_not(192), inside + top_right + bottom_left);

  // Through the blur, the outermost row and column of dots are always dot 0: a field of
  // full brightness leaves the first 4 rows and columns and the last 4 untouched.
  image8 blurred(80, 60);
  source.clear(255);
  blur_low_res(source, blurred);
  canvas.fill(192);
  draw_dot_field(target, blurred);
  ASSERT_TRUE(canvas.guard_intact());
  for (int i = 0; i < 640; ++i)
    for (int edge : {0, 3, 476, 479}) ASSERT_EQ(canvas.at(i, edge), 192) << i << "," << edge;
  for (int i = 0; i < 480; ++i)
    for (int edge : {0, 3, 636, 639}) ASSERT_EQ(canvas.at(edge, i), 192) << edge << "," << i;
  EXPECT_LT(canvas.at(12, 4 + 8 * 2), 192);  // field (1, 2): the first visible dot
}

TEST_F(mask_scene_test, HalftoneFramesAndTheirPalette) {
  std::vector<headless_frame> shown;
  scene_test_frames(mask_run, 2, 40, [&](int, const headless_frame& frame) { shown.push_back(frame); });
  ASSERT_EQ(shown.size(), 2u);

  // The first frame shows with what the globe left; the second with the scene's palette.
  for (int i = 0; i < 256; ++i) {
    const int w = i == 0 ? 0 : 255;
    ASSERT_EQ(shown[0].colours[i].red, w) << i;
    ASSERT_EQ(shown[0].colours[i].blue, w) << i;
  }
  palette expected;
  mask_palette(expected, 0, 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(shown[1].colours[i].red, expected.colors[3 * i]) << i;
    ASSERT_EQ(shown[1].colours[i].green, expected.colors[3 * i + 1]) << i;
    ASSERT_EQ(shown[1].colours[i].blue, expected.colors[3 * i + 2]) << i;
  }
  EXPECT_EQ(0, std::memcmp(expected.colors, mask_poster.palette.colors, 3 * 128));

  // Away from the mask the low-resolution background (24) gives 2x2 dots of dot 6 on
  // the checkerboard, index 192 between them; beside the mask (whose brow reaches the
  // first rows) the top 11 rows hold no dot at all.
  const headless_frame& f = shown[1];
  const std::uint8_t dot6 = pixel(*mask_dots[6], 0, 0);
  ASSERT_GT(dot6, 0);
  for (int x = 0; x < 640; ++x) {
    if (x >= 128 && x < 512) continue;  // the mask's columns
    for (int y = 0; y < 11; ++y) ASSERT_EQ(f.at(x, y), 192) << x << "," << y;
  }
  for (int fx = 2; fx < 10; ++fx)
    for (int fy = 1; fy < 8; ++fy) {
      const int cx = 8 * fx + 4, cy = 8 * fy + 4;
      const std::uint8_t expect = (fx + fy) & 1 ? 192 - dot6 : 192;
      ASSERT_EQ(f.at(cx - 1, cy - 1), expect) << fx << "," << fy;
      ASSERT_EQ(f.at(cx, cy), expect) << fx << "," << fy;
      ASSERT_EQ(f.at(cx + 1, cy), 192) << fx << "," << fy;
    }
  // The mask's halftone reaches well beyond the small mask: dots larger than dot 6
  // somewhere in the upper half.
  int dark = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) dark += f.at(x, y) < 192 - dot6;
  EXPECT_GT(dark, 1000);
  // The poster at (20, 340).
  for (int y = 0; y < mask_poster.height; ++y)
    for (int x = 0; x < mask_poster.width; ++x) ASSERT_EQ(f.at(20 + x, 340 + y), pixel(mask_poster, x, y));
}

// The first frame shows with the white palette the globe leaves, every entry white but
// 0: the mask itself must never draw entry 0, or the cut's white flash shows black
// shapes (once the paint of the small mask, drawn in entry 0, came out as black blobs).
// Frames spread over the turn, the poster's rectangle left out (its own art).
TEST_F(mask_scene_test, MaskNeverDrawsEntry0SoTheFirstFrameIsWhite) {
  int zeros = 0;
  scene_test_frames(mask_run, 40, 40, [&](int, const headless_frame& shown) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (x >= 20 && x < 20 + mask_poster.width && y >= 340 && y < 340 + mask_poster.height) continue;
        zeros += shown.at(x, y) == 0;
      }
  });
  EXPECT_EQ(zeros, 0);
}

TEST_F(mask_scene_test, SmallMaskComesCloserOneSongPositionIn) {
  struct distance_case {
    std::int32_t position;
    int group;  // frames of one group are identical, of different groups not
  };
  const distance_case cases[] = {{0x800, 0}, {0x8FF, 0}, {0x900, 1}, {0x9FF, 1}};
  std::vector<std::uint8_t> frames[4];
  for (int i = 0; i < 4; ++i) {
    headless_set_clock(1000);
    music_position = cases[i].position;
    frames[i] = frame_after(1).pixels;
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[2], frames[3]);
  EXPECT_NE(frames[1], frames[2]);
}

TEST_F(mask_scene_test, PosterAndStripesFollowTheirCues) {
  // The strip is drawn after the poster and may cover its right end: the poster is
  // checked left of the strip.
  auto shows = [](const headless_frame& f, const image8& p, int x0, int y0, int x_end = 640) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width && x0 + x < x_end; ++x)
        if (f.at(x0 + x, y0 + y) != pixel(p, x, y)) return false;
    return true;
  };
  const int stripes_y = 240 - mask_stripes.height / 2;
  struct cue_case {
    int code;  // applied before the frame, 0 for none
    bool poster, stripes;
  };
  const cue_case steps[] = {{0, true, false}, {0x08, true, true}, {0x09, false, false}, {0x08, false, true}};
  for (const cue_case& step : steps) {
    if (step.code) scene_test_cue(step.code);
    headless_frame f = frame_after(1);
    EXPECT_EQ(shows(f, mask_poster, 20, 340, 525), step.poster) << step.code;
    EXPECT_EQ(shows(f, mask_stripes, 525, stripes_y), step.stripes) << step.code;
  }
}

TEST_F(mask_scene_test, FadeToBlackAfterItsCue) {
  palette plain, faded;
  mask_palette(plain, 100, 0);
  headless_set_clock(5000);  // the cue at clock 500
  scene_test_cue(0x07);
  struct fade_case {
    double now, factor;
  };
  const fade_case cases[] = {{500, 1}, {500 + 1 / 0.0048, 0.5}, {500 + 1 / 0.0024, 0}, {9000, 0}};
  for (const fade_case& c : cases) {
    mask_palette(faded, 100, c.now);
    for (int k = 0; k < 768; ++k)
      ASSERT_NEAR(faded.colors[k], static_cast<int>(plain.colors[k] * c.factor), 1) << c.now << " byte " << k;
  }
}

TEST_F(mask_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  music_position = 0xA00;
  EXPECT_EQ(scene_test_frames(mask_run, 0), 0);
  EXPECT_TRUE(current_palette.equals(black_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 0);
}

TEST_F(mask_scene_test, HalftoneFramesForLooking) {
  // 25 frames a second: the stripes at 1 s, the poster gone at 2 s, the closer mask at
  // 3 s (one song position), the fade at 4 s.
  image8 picture(640, 480);
  int written = 0;
  scene_test_frames(mask_run, 200, 40, [&](int frame, const headless_frame& shown) {
    if (frame == 25) scene_test_cue(0x08);
    if (frame == 50) scene_test_cue(0x09);
    if (frame == 60) scene_test_cue(0x08);
    if (frame == 75) music_position = 0x900;
    if (frame == 100) scene_test_cue(0x07);
    for (int at : {10, 40, 90, 130}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("mask_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 4);
}

}  // namespace
