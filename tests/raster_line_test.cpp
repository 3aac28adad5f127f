// The anti-aliased line drawer: clipping, the half-pixel shortening, both plot modes
// and the intensity tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "render/raster.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"

namespace {

class raster_line : public fatal_test {
 protected:
  void SetUp() override {
    set_line_intensity(1.0f);
    set_line_mode(line_plot_mode::add);
  }
};

// A horizontal line adds w[255] = 255 to pixels 10 ... 19 of its row; the row above
// receives w[0] = 0 and pixel 20 is not drawn (half a pixel off each end).
TEST_F(raster_line, horizontal_line_pixels) {
  test_canvas canvas(40, 20, 3);
  draw_line(10, 10, 20, 10, canvas.picture());
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      int expected = (y == 10 && x >= 10 && x <= 19) ? 255 : 3;
      EXPECT_EQ(canvas.at(x, y), expected) << x << ", " << y;
    }
  }
}

TEST_F(raster_line, clipping) {
  {
    test_canvas canvas(640, 480);
    draw_line(-5, 10, 0.5f, 200, canvas.picture());  // entirely left of x = 1
    EXPECT_EQ(canvas.count_not(0), 0);
  }
  {
    test_canvas canvas(640, 480);
    draw_line(-100, 50, 100, 50, canvas.picture());  // starts at x = 1
    EXPECT_EQ(canvas.at(0, 50), 0);
    EXPECT_EQ(canvas.at(1, 50), 255);
    EXPECT_EQ(canvas.at(99, 50), 255);
    EXPECT_EQ(canvas.at(100, 50), 0);
  }
  {
    test_canvas canvas(64, 64);
    draw_line(10, -30, 20, -1, canvas.picture());  // entirely above y = 1
    draw_line(70, 10, 90, 40, canvas.picture());   // entirely right
    draw_line(30, 30, 30, 30, canvas.picture());   // zero length
    draw_line(30, 30, 30.4f, 30, canvas.picture());  // shorter than the two half pixels
    EXPECT_EQ(canvas.count_not(0), 0);
  }
}

// A steep line writes a pair of horizontally neighbouring pixels on every row, whose
// intensities add up to (nearly) full coverage.
TEST_F(raster_line, steep_line_pairs) {
  test_canvas canvas(64, 64);
  draw_line(10.3f, 10, 20.6f, 50, canvas.picture());
  for (int y = 12; y < 48; ++y) {
    int first = -1, lit = 0, sum = 0;
    for (int x = 0; x < 64; ++x) {
      if (canvas.at(x, y)) {
        if (first < 0) first = x;
        ++lit;
        sum += canvas.at(x, y);
      }
    }
    ASSERT_GE(first, 0) << "row " << y;
    EXPECT_LE(lit, 2) << "row " << y;
    for (int x = first; x < first + lit; ++x) EXPECT_NE(canvas.at(x, y), 0) << "row " << y;
    EXPECT_NEAR(sum, 254, 2) << "row " << y;
  }
}

// Random lines, most reaching far outside the picture, never write outside it, in
// every direction of travel (the clipping margin keeps both pixels of a step inside).
TEST_F(raster_line, random_lines_stay_inside_the_margin) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-150.0f, 250.0f);
  test_canvas canvas(100, 80);
  for (int i = 0; i < 3000; ++i)
    draw_line(coordinate(random), coordinate(random), coordinate(random), coordinate(random), canvas.picture());
  ASSERT_TRUE(canvas.guard_intact());
  EXPECT_GT(canvas.count_not(0), 1000);
}

TEST_F(raster_line, add_mode_saturates) {
  test_canvas canvas(40, 20, 200);
  set_line_intensity(100.0f / 255.0f + 1e-4f);  // w[255] = 100
  draw_line(5, 5, 15, 5, canvas.picture());
  EXPECT_EQ(canvas.at(8, 5), 255);  // 200 + 100, saturated
  EXPECT_EQ(canvas.at(8, 4), 200);  // + w[0] = 0
}

TEST_F(raster_line, table_mode_looks_up_intensity_and_pixel) {
  auto* table = static_cast<std::uint8_t*>(std::aligned_alloc(65536, 65536));
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) table[a * 256 + b] = static_cast<std::uint8_t>(a / 2 + b / 4);
  set_line_table(table);
  set_line_mode(line_plot_mode::table);
  test_canvas canvas(40, 20, 40);
  draw_line(5, 5, 15, 5, canvas.picture());
  EXPECT_EQ(canvas.at(8, 5), 255 / 2 + 40 / 4);  // T[w[255]][40]
  EXPECT_EQ(canvas.at(8, 4), 0 / 2 + 40 / 4);    // T[w[0]][40]
  EXPECT_EQ(canvas.at(8, 3), 40);                // untouched
  set_line_mode(line_plot_mode::add);
  std::free(table);
}

TEST_F(raster_line, tables) {
  set_line_intensity(0.5f);
  EXPECT_EQ(line_intensity_table()[255], 127);
  EXPECT_EQ(line_intensity_table()[1], 0);
  set_line_intensity(2.0f);
  EXPECT_EQ(line_intensity_table()[100], 200);
  EXPECT_EQ(line_intensity_table()[200], 255);  // limited to 255

  alignas(256) static std::uint8_t own[256] = {};
  set_line_intensity_table(own);
  EXPECT_EQ(line_intensity_table(), own);

  alignas(65536) static std::uint8_t blend[65536 * 2];
  EXPECT_FATAL(set_line_table(blend + 256), "Table must be 64K aligned");
  set_line_table(blend);
  EXPECT_EQ(line_blend_table(), blend);
}

}  // namespace
