// Pictures and palettes, the reader choice by extension, the screen, and the picture
// and pixel operations.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/gif_writer.h"
#include "image/image.h"
#include "image/image_ops.h"
#include "support/fatal_test.h"
#include "support/image_files.h"

namespace {

// The reset also runs after a test stopped early by a failed ASSERT, so a library that one test
// serves does not reach the next.
class image_test : public fatal_test {
 protected:
  void TearDown() override { reset_file_system_for_tests(); }
};

// Rows are found by stride and not by width, so this also reads pictures with spare bytes after
// each row. Nothing is checked: x and y must lie inside the picture.
std::uint8_t at(const image8& picture, int x, int y) { return picture.data[y * picture.stride + x]; }

// A picture whose pixel (x, y) is (x + 3y) mod 256, easy to recognise when moved.
std::unique_ptr<image8> pattern(int width, int height) {
  // The index y * width + x is right only because a picture that allocates its own pixels has its
  // stride equal to its width. Going one row down adds as much as going three columns right, so
  // (3, 0) and (0, 1) both hold 3.
  auto picture = std::make_unique<image8>(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture->data[y * width + x] = static_cast<std::uint8_t>(x + 3 * y);
  return picture;
}

TEST_F(image_test, constructors_and_ownership) {
  image8 picture(640, 480);
  EXPECT_EQ(picture.stride, 640);
  EXPECT_EQ(picture.bits, 8);
  EXPECT_EQ(picture.owns_data, 1);
  EXPECT_EQ(picture.pixel_kind, 0);
  picture.data[640 * 480 - 1] = 7;  // all 307,200 bytes belong to it
  picture.free_data();
  EXPECT_EQ(picture.data, nullptr);
  // Freeing clears the pointer but leaves the flag at 1, so owns_data does not tell whether there
  // are pixels; only data does.
  EXPECT_EQ(picture.owns_data, 1);

  std::uint8_t memory[12] = {};
  image8 view(4, 3, memory);
  EXPECT_EQ(view.owns_data, 0);
  EXPECT_EQ(view.stride, 4);
  view.free_data();  // not owned: only forgotten
  EXPECT_EQ(view.data, nullptr);

  image8 empty;
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.bits, 8);
}

TEST_F(image_test, reader_is_chosen_by_extension) {
  image8 source(2, 2);
  source.data[3] = 9;
  source.palette.set(1, 2, 3, 9);
  const std::vector<std::uint8_t> gif = encode_gif(source);
  served_library library({{"title.gif", gif}, {"title.bmp", gif}, {"title", gif}});
  for (const char* name : {"title.gif", "TITLE.GIF", "Title.Gif"}) {
    image8 picture;
    picture.load(name);
    EXPECT_EQ(at(picture, 1, 1), 9) << name;
  }
  // A folder in the name still picks the GIF reader, which then looks the name up.
  EXPECT_FATAL(image8().load("dir\\title.Gif"), "File not found in library: dir\\title.Gif");
  EXPECT_FATAL(image8().load("title.bmp"), "Unknown extension for title.bmp (must be GIF or PCX)");
  EXPECT_FATAL(image8().load("title"), "Unknown extension for title (must be GIF or PCX)");
  EXPECT_FATAL(image8().load("dir.gif/title"), "Unknown extension for dir.gif/title (must be GIF or PCX)");
}

TEST_F(image_test, palette_colour_operations) {
  palette colours;
  // 128 entries from entry 128 on run from white towards black. The step is the difference over
  // the count, not over the count less one, so the last entry stops one step short of black.
  colours.gradient(255, 255, 255, 0, 0, 0, 128, 128);
  EXPECT_EQ(colours.colors[3 * 128], 255);
  EXPECT_EQ(colours.colors[3 * 255 + 2], 1);  // 255 - 127 * 255/128 = 1.99, truncated
  EXPECT_EQ(colours.colors[3 * 127], 0);      // untouched below the first entry
  palette before = colours;
  colours.gradient(9, 9, 9, 0, 0, 0, 0, 0);
  colours.gradient(9, 9, 9, 0, 0, 0, 250, 20);  // entries past 255 are skipped
  EXPECT_EQ(colours.colors[3 * 250], 9);
  colours = before;
  colours.gamma(1.0f);
  EXPECT_TRUE(colours.equals(before));
  colours.set(128, 0, 255, 3);
  colours.gamma(0.8333333f);
  EXPECT_EQ(colours.colors[9], 143);  // 256 * 0.5^0.8333 = 143.7
  EXPECT_EQ(colours.colors[10], 0);
  EXPECT_EQ(colours.colors[11], 255);
  colours.invert();
  EXPECT_EQ(colours.colors[9], 255 - 143);
  EXPECT_FALSE(colours.equals(before));

  palette ties;
  // The fill keeps the entries not set below far from the colours looked up. Entries 40 and 41 are
  // then an exact tie, which the lower index wins, and for (10, 20, 32) entry 5 is 1 away in blue
  // against 2 for entry 40.
  ties.fill(200, 200, 200);
  ties.set(10, 20, 30, 40);
  ties.set(10, 20, 30, 41);
  ties.set(10, 20, 31, 5);
  EXPECT_EQ(ties.nearest(10, 20, 30), 40);
  EXPECT_EQ(ties.nearest(10, 20, 32), 5);
  ties.set(1, 1, 1, 256);  // out of range: ignored
  ties.set(1, 1, 1, -1);
  EXPECT_EQ(ties.colors[0], 200);
}

TEST_F(image_test, palette_loads_768_bytes) {
  std::vector<std::uint8_t> colours(768);
  for (int i = 0; i < 768; ++i) colours[i] = static_cast<std::uint8_t>(i * 5);
  served_library library({{"fade.pal", colours}});
  palette loaded;
  loaded.load("fade.pal");
  EXPECT_EQ(std::memcmp(loaded.colors, colours.data(), 768), 0);
}

TEST_F(image_test, screen_and_global_palettes) {
  EXPECT_EQ(screen.width, 640);
  EXPECT_EQ(screen.height, 480);
  EXPECT_EQ(screen.stride, 640);
  EXPECT_EQ(screen.owns_data, 0);
  EXPECT_EQ(screen_buffer.height, 500);
  EXPECT_EQ(screen_buffer.owns_data, 1);
  // The screen is a window into the buffer: 6400 bytes are 10 rows of 640, and the 500 rows leave
  // 10 more below the 480. Writes slightly above or below the screen thus stay in memory the
  // buffer owns.
  EXPECT_EQ(screen.data, screen_buffer.data + 6400);
  screen.data[-640 + 5] = 77;  // row -1 of the screen
  EXPECT_EQ(at(screen_buffer, 5, 9), 77);
  palette black, white;
  white.fill(255, 255, 255);
  white.set(0, 0, 0, 0);
  EXPECT_TRUE(black_palette.equals(black));
  EXPECT_TRUE(white_palette.equals(white));
}

TEST_F(image_test, clear_and_copy_to) {
  image8 packed(640, 480);
  packed.clear(0x5A);
  EXPECT_EQ(packed.data[0], 0x5A);
  EXPECT_EQ(packed.data[640 * 480 - 1], 0x5A);

  // Stride wider than the row: the bytes between rows keep their value.
  std::vector<std::uint8_t> memory(8 * 3, 1);
  image8 strided(5, 3, memory.data());
  // The constructor sets the stride to the width, so spare bytes are made by raising the stride
  // afterwards, to match the 8 bytes per row of the memory.
  strided.stride = 8;
  strided.clear(9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(memory[y * 8 + x], x < 5 ? 9 : 1) << x << "," << y;

  auto small = pattern(320, 200);
  image8 large(640, 480);
  large.clear(0xEE);
  // The copy is one flat run of bytes that ignores rows: 320 * 200 = 64,000 bytes fill exactly 100
  // rows of 640. Byte 639 is thus (639, 0) here and (319, 1) in the source, as 320 + 319 = 639,
  // and row 100 keeps its 0xEE.
  small->copy_to(large);
  EXPECT_EQ(at(large, 639, 0), at(*small, 319, 1));  // packed bytes spread over 640-wide rows
  EXPECT_EQ(at(large, 639, 99), at(*small, 319, 199));
  EXPECT_EQ(at(large, 0, 100), 0xEE);
  large.copy_to(*small);  // only as many bytes as the smaller holds
  EXPECT_EQ(at(*small, 319, 199), at(large, 639, 99));
}

TEST_F(image_test, blit_clips_against_the_destination) {
  auto source = pattern(100, 100);
  image8 destination(640, 480);
  destination.clear(0);
  // 10 columns and 20 rows fall off, which leaves 90 x 80 pixels in columns 0 to 89 and rows 0 to
  // 79. The checks sit on both sides of that edge.
  blit(destination, *source, -10, -20);
  EXPECT_EQ(at(destination, 0, 0), at(*source, 10, 20));
  EXPECT_EQ(at(destination, 89, 79), at(*source, 99, 99));
  EXPECT_EQ(at(destination, 90, 79), 0);
  EXPECT_EQ(at(destination, 89, 80), 0);

  destination.clear(0);
  blit(destination, *source, 600, 460);
  EXPECT_EQ(at(destination, 600, 460), at(*source, 0, 0));
  EXPECT_EQ(at(destination, 639, 479), at(*source, 39, 19));
  EXPECT_EQ(at(destination, 599, 479), 0);

  destination.clear(0);
  for (auto [x, y] : {std::pair{640, 0}, {0, 480}, {-100, 0}, {0, -100}}) blit(destination, *source, x, y);
  image8 zero(640, 480);
  zero.clear(0);
  EXPECT_EQ(std::memcmp(destination.data, zero.data, 640 * 480), 0);

  // A destination with stride above its width (a locked surface) gets rows at its stride.
  std::vector<std::uint8_t> surface(4 * 1024, 0xCC);
  image8 locked(640, 4, surface.data());
  locked.stride = 1024;
  blit(locked, *source, 2, 1);
  EXPECT_EQ(surface[1 * 1024 + 2], at(*source, 0, 0));
  EXPECT_EQ(surface[3 * 1024 + 2 + 99], at(*source, 99, 2));
  EXPECT_EQ(surface[3 * 1024 + 640], 0xCC);
}

TEST_F(image_test, combining_blits_saturate) {
  image8 bright(2, 1), dark(2, 1);
  struct { void (*op)(image8&, const image8&, int, int); std::uint8_t d, s, expected; } cases[] = {
      {blit_add, 100, 200, 255}, {blit_add, 100, 20, 120}, {blit_sub, 100, 200, 0},
      {blit_sub, 100, 20, 80},   {blit_and, 0xF0, 0x3C, 0x30}, {blit, 1, 2, 2}};
  for (auto c : cases) {
    bright.clear(c.d);
    dark.clear(c.s);
    // At x = 1 only the first source pixel lands inside, on destination pixel 1. Pixel 0 must keep
    // its value, and the results must stop at the ends of the byte range: 100 + 200 gives 255 and
    // not 300 - 256 = 44.
    c.op(bright, dark, 1, 0);
    EXPECT_EQ(bright.data[0], c.d);
    EXPECT_EQ(bright.data[1], c.expected) << int(c.d) << " " << int(c.s);
  }
}

// The subtracting blit works in whole words on every row width; each byte must still
// come out as max(destination - source, 0), with nothing written beside the rows.
TEST_F(image_test, subtracting_blit_matches_the_byte_rule_at_every_width) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> byte(0, 255);
  // Consecutive widths cover each remainder that whole words can leave. At column 3 the widest
  // sprite ends in column 42 of 48, so nothing is clipped and every row has bytes on both sides
  // that must not change.
  for (int width = 1; width <= 40; ++width) {
    image8 target(48, 3), sprite(width, 2);
    for (int i = 0; i < 48 * 3; ++i) target.data[i] = static_cast<std::uint8_t>(byte(random));
    for (int i = 0; i < width * 2; ++i) sprite.data[i] = static_cast<std::uint8_t>(byte(random));
    std::vector<std::uint8_t> expected(target.data, target.data + 48 * 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width && 3 + x < 48; ++x) {
        std::uint8_t& d = expected[(1 + y) * 48 + 3 + x];
        const std::uint8_t s = sprite.data[y * width + x];
        d = static_cast<std::uint8_t>(d > s ? d - s : 0);
      }
    blit_sub(target, sprite, 3, 1);
    for (int i = 0; i < 48 * 3; ++i) ASSERT_EQ(target.data[i], expected[i]) << "width " << width << " byte " << i;
  }
}

// Every combining blit at every position on and around a small destination, with
// sprites of one, two and more rows and columns: the pixels the overlap rule gives,
// nothing else touched.
TEST_F(image_test, combining_blits_clip_at_every_position) {
  struct operation {
    void (*op)(image8&, const image8&, int, int);
    int (*rule)(int d, int s);
  };
  const operation operations[] = {{blit, [](int, int s) { return s; }},
                                  {blit_add, [](int d, int s) { return std::min(255, d + s); }},
                                  {blit_sub, [](int d, int s) { return std::max(0, d - s); }},
                                  {blit_and, [](int d, int s) { return d & s; }}};
  std::mt19937 random(9);
  for (const operation& o : operations)
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {3, 1}, {5, 4}, {9, 7}}) {
      image8 sprite(w, h);
      for (int i = 0; i < w * h; ++i) sprite.data[i] = static_cast<std::uint8_t>(random());
      // The range starts one step beyond the position wholly above and ends one beyond the first
      // wholly below, row 6; the columns do the same. The 9 x 7 sprite is larger than the 7 x 6
      // target, so at x = -1 it is cut on the left and the right at once.
      for (int y = -h - 1; y <= 7; ++y)
        for (int x = -w - 1; x <= 8; ++x) {
          image8 target(7, 6);
          for (int i = 0; i < 7 * 6; ++i) target.data[i] = static_cast<std::uint8_t>(random());
          std::vector<std::uint8_t> expected(target.data, target.data + 7 * 6);
          for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx)
              if (x + sx >= 0 && x + sx < 7 && y + sy >= 0 && y + sy < 6) {
                std::uint8_t& d = expected[(y + sy) * 7 + x + sx];
                d = static_cast<std::uint8_t>(o.rule(d, sprite.data[sy * w + sx]));
              }
          o.op(target, sprite, x, y);
          ASSERT_EQ(std::memcmp(target.data, expected.data(), 7 * 6), 0) << w << "x" << h << " at " << x << ", " << y;
        }
    }
}

TEST_F(image_test, mask_and_sprite) {
  image8 sprite(3, 1);
  sprite.data[0] = 4, sprite.data[1] = 9, sprite.data[2] = 4;
  std::unique_ptr<image8> absent(make_mask(sprite, 200));
  EXPECT_EQ(absent->data[0] | absent->data[1] | absent->data[2], 0);
  EXPECT_EQ(sprite.data[1], 9);

  // make_mask also changes the sprite: pixels equal to the key colour become 255 in the mask and 0
  // in the sprite, the others 0 in the mask. With no match, as with 200 above, the sprite stays as
  // it was.
  std::unique_ptr<image8> mask(make_mask(sprite, 4));
  EXPECT_EQ(mask->width, 3);
  EXPECT_EQ(mask->data[0], 255);
  EXPECT_EQ(mask->data[1], 0);
  EXPECT_EQ(sprite.data[0], 0);
  image8 background(3, 1);
  background.clear(50);
  // The order matters. The mask first keeps 50 & 255 = 50 around the sprite and clears the middle
  // to 0, so adding the sprite gives 50, 9, 50. Adding first would make the middle 59, and the
  // mask would then wipe it.
  blit_and(background, *mask, 0, 0);
  blit_add(background, sprite, 0, 0);
  EXPECT_EQ(background.data[0], 50);
  EXPECT_EQ(background.data[1], 9);
  EXPECT_EQ(background.data[2], 50);
}

TEST_F(image_test, fill_rect_clips) {
  image8 picture(20, 10);
  picture.clear(0);
  fill_rect(picture, -5, 8, 10, 5, 3);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(at(picture, x, 9), x < 5 ? 3 : 0) << x;
  EXPECT_EQ(at(picture, 0, 7), 0);
  fill_rect(picture, 25, 0, 10, 10, 4);
  fill_rect(picture, 0, 0, 0, 10, 4);
  EXPECT_EQ(at(picture, 19, 0), 0);
}

TEST_F(image_test, remap_tables) {
  image8 picture(4, 1);
  const std::uint8_t values[4] = {255, 3, 100, 0};
  auto reset = [&] { std::memcpy(picture.data, values, 4); };
  reset();
  scale_pixels_in_place(picture, 0.25f);
  EXPECT_EQ(picture.data[0], 63);
  EXPECT_EQ(picture.data[1], 0);
  EXPECT_EQ(picture.data[2], 25);
  reset();
  scale_pixels_in_place(picture, 3.0f);
  EXPECT_EQ(picture.data[2], 255);
  EXPECT_EQ(picture.data[1], 9);
  reset();
  image8 target(4, 1);
  // The offset is added before the limits apply: 100 + 128 = 228 passes, while 255 + 128 = 383
  // becomes 255. In the in-place call below, 3 - 10 = -7 rises to the lower limit 5 and 245 drops
  // to 90.
  clamp_pixels(picture, target, 128, 0, 255);
  EXPECT_EQ(target.data[3], 128);
  EXPECT_EQ(target.data[2], 228);
  EXPECT_EQ(target.data[0], 255);
  EXPECT_EQ(picture.data[3], 0);  // the source is left alone
  clamp_pixels_in_place(picture, -10, 5, 90);
  EXPECT_EQ(picture.data[0], 90);
  EXPECT_EQ(picture.data[1], 5);
}

TEST_F(image_test, glow_draws_an_antialiased_ellipse) {
  image8 picture(8, 8);
  picture.clear(99);
  // Equal start and end angles draw the whole ellipse. Pixels are measured at their centres, so
  // (0, 3) lies sqrt(3.5^2 + 0.5^2) = 3.54 from (4, 4). The corners were 99 and come out 0, so
  // pixels of the box outside the ellipse are overwritten too.
  glow(picture, 4, 4, 4, 4, 0, 0);
  for (auto [x, y] : {std::pair{3, 3}, {4, 3}, {3, 4}, {4, 4}}) EXPECT_EQ(at(picture, x, y), 255);
  for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {0, 7}, {7, 7}}) EXPECT_EQ(at(picture, x, y), 0);
  EXPECT_EQ(at(picture, 0, 3), 245);  // on the rim: 4 - 3.54 + 0.5 covered
  EXPECT_GT(at(picture, 1, 1), 0);
  EXPECT_LT(at(picture, 1, 1), 255);

  // A sector of half a turn from +x counter-clockwise keeps the upper half only.
  glow(picture, 4, 4, 4, 4, 0, 3.1415927f);
  EXPECT_GT(at(picture, 4, 1), 200);
  EXPECT_EQ(at(picture, 4, 6), 0);

  image8 none(0, 0);
  glow(none, 0, 0, 0, 0, 0, 0);
  image8 dot(3, 3);
  dot.clear(7);
  glow(dot, 1, 1, 0, 0, 0, 0);  // radius 0: an empty box
  EXPECT_EQ(at(dot, 1, 1), 7);
}

TEST_F(image_test, to_grey_maps_pixels_to_their_entry_grey) {
  image8 picture(2, 1);
  picture.palette.set(255, 128, 0, 1);  // (383 / 3) + 0.5 = 128.17
  picture.palette.set(10, 10, 12, 2);   // 10.67 + 0.5 -> 11
  picture.data[0] = 1;
  picture.data[1] = 2;
  picture.to_grey();
  // A pixel now holds the grey itself and no longer the index of its old entry. The entries turn
  // grey where they are: entry 1 holds 128, not a step of an even ramp.
  EXPECT_EQ(picture.data[0], 128);
  EXPECT_EQ(picture.data[1], 11);
  EXPECT_EQ(picture.palette.colors[3], 128);
  EXPECT_EQ(picture.palette.colors[5], 128);
  EXPECT_EQ(picture.palette.colors[6], 11);
}

TEST_F(image_test, make_texture_moves_pixels_into_aligned_storage) {
  auto texture = pattern(256, 256);
  auto copy = pattern(256, 256);
  texture->make_texture();
  // 256 * 256 = 65,536 bytes starting at a multiple of 65,536 mean that row and column together
  // are the low 16 bits of a pixel's address.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(texture->data) % 65536, 0u);
  EXPECT_EQ(texture->pixel_kind, 1);
  EXPECT_EQ(texture->owns_data, 0);
  EXPECT_EQ(std::memcmp(texture->data, copy->data, 65536), 0);
  // Texture storage is never freed; keep it reachable, as the program's globals do.
  static image8* kept_texture = texture.release();
  (void)kept_texture;

  EXPECT_FATAL(pattern(128, 128)->make_texture(), "Texture must be 256x256 8-bit pixels, not 128x128 8-bit");
  EXPECT_FATAL(pattern(256, 257)->make_texture(), "Texture must be 256x256 8-bit pixels, not 256x257 8-bit");
}

}  // namespace
