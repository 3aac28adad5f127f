// The anti-aliased line drawer: clipping, the half-pixel shortening, both plot modes
// and the intensity tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "render/raster.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"

namespace {

// The line drawer written out plainly, one step at a time with the clipping done in
// every case: draw_line must give the same bytes for every line.
void reference_line(float x0, float y0, float x1, float y1, image& target) {
  const int W = target.width, H = target.height;
  if (W < 3 || H < 3) return;
  const float x_max = static_cast<float>(W - 2), y_max = static_cast<float>(H - 2);
  bool left0 = x0 < 1, left1 = x1 < 1, right0 = x0 > x_max, right1 = x1 > x_max;
  if ((left0 && left1) || (right0 && right1)) return;
  if (left0 || left1 || right0 || right1) {
    float m = (y1 - y0) / (x1 - x0);
    float b = y0 - x0 * m;
    x0 = std::clamp(x0, 1.0f, x_max);
    x1 = std::clamp(x1, 1.0f, x_max);
    y0 = m * x0 + b;
    y1 = m * x1 + b;
  }
  bool top0 = y0 < 1, top1 = y1 < 1, bottom0 = y0 > y_max, bottom1 = y1 > y_max;
  if ((top0 && top1) || (bottom0 && bottom1)) return;
  if (top0 || top1 || bottom0 || bottom1) {
    float m = (x1 - x0) / (y1 - y0);
    float b = x0 - y0 * m;
    y0 = std::clamp(y0, 1.0f, y_max);
    y1 = std::clamp(y1, 1.0f, y_max);
    x0 = std::clamp(m * y0 + b, 1.0f, x_max);
    x1 = std::clamp(m * y1 + b, 1.0f, x_max);
  }
  float dx = x1 - x0, dy = y1 - y0;
  std::ptrdiff_t major_step = 1, minor_step = target.stride;
  if (dx <= 0) {
    major_step = -1;
    x0 = -x0;
    x1 = -x1;
  }
  if (dy <= 0) {
    minor_step = -static_cast<std::ptrdiff_t>(target.stride);
    y0 = -y0;
    y1 = -y1;
  }
  dx = std::fabs(dx);
  dy = std::fabs(dy);
  int minor_extent = H;
  if (dy > dx) {
    std::swap(x0, y0);
    std::swap(x1, y1);
    std::swap(dx, dy);
    std::swap(major_step, minor_step);
    minor_extent = W;
  }
  if (dx == 0) return;
  const float slope = dy / dx;
  const double step_scaled = static_cast<double>(slope) * 4294967296.0;
  const std::uint32_t coverage_step = step_scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(step_scaled);
  int x = static_cast<int>(x0 + 0.5f);
  const int x_end = static_cast<int>(x1 - 0.5f);
  const float y_start = y0 + 0.5f * slope;
  int count = x_end - x;
  float y = 0;
  int yi = 0;
  for (;; ++x, --count) {
    if (count < 0) return;
    y = (static_cast<float>(x) - (x0 + 0.5f)) * slope + y_start;
    yi = static_cast<int>(std::floor(y));
    int row = yi < 0 ? -yi : yi;
    if (row >= 1 && row <= minor_extent - 2) break;
  }
  std::uint8_t* p = target.data + yi * minor_step + x * major_step;
  std::uint32_t c = static_cast<std::uint32_t>(static_cast<double>(y - static_cast<float>(yi)) * 4294967296.0);
  const std::uint8_t* w = line_intensity_table();
  const std::uint8_t* T = line_blend_table();
  auto plot = [&](std::uint8_t& pixel, std::uint8_t a) {
    if (line_mode() == line_plot_mode::add) pixel = static_cast<std::uint8_t>(std::min(pixel + a, 255));
    else pixel = T[a * 256 + pixel];
  };
  for (int i = 0; i <= count; ++i) {
    unsigned f = c >> 24;
    plot(p[0], w[255 - f]);
    plot(p[minor_step], w[f]);
    p += major_step;
    std::uint32_t before = c;
    c += coverage_step;
    if (c < before) p += minor_step;
  }
}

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
  {  // Ends that are not finite, or so large that clipping overflows, draw nothing.
    const float inf = INFINITY, nan = NAN;
    const float ends[][4] = {{nan, 10, 30, 40},   {10, nan, 30, 40}, {10, 10, nan, nan}, {-inf, 10, inf, 40},
                             {10, -inf, 30, inf}, {inf, inf, 5, 5},  {-3e38f, -3e38f, 3e38f, 3e38f}};
    for (const auto& e : ends) {
      test_canvas canvas(64, 64);
      draw_line(e[0], e[1], e[2], e[3], canvas.picture());
      EXPECT_TRUE(canvas.guard_intact()) << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
      EXPECT_EQ(canvas.count_not(0), 0) << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
    }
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

// Lines of every direction and length, inside the picture, across its margin and far
// outside it, on end points that are whole, half and arbitrary fractions, in both
// plot modes over random pixels: the same bytes as the plain line drawer.
TEST_F(raster_line, same_bytes_as_the_plain_drawer) {
  std::mt19937 random(11);
  auto* tables = static_cast<std::uint8_t*>(std::aligned_alloc(65536, 2 * 65536));
  for (int i = 0; i < 2 * 65536; ++i) tables[i] = static_cast<std::uint8_t>(random());
  alignas(256) static std::uint8_t weights[256];
  for (auto& w : weights) w = static_cast<std::uint8_t>(random());

  struct size {
    int width, height;
  };
  for (size s : {size{640, 480}, size{100, 80}, size{3, 3}, size{4, 9}, size{9, 4}, size{2, 50}}) {
    test_canvas mine(s.width, s.height), theirs(s.width, s.height);
    const float W = static_cast<float>(s.width), H = static_cast<float>(s.height);
    std::vector<std::uint8_t> start(static_cast<std::size_t>(s.width) * s.height);
    for (auto& b : start) b = static_cast<std::uint8_t>(random());
    for (int y = 0; y < s.height; ++y) {
      std::memcpy(&mine.at(0, y), &start[static_cast<std::size_t>(y) * s.width], s.width);
      std::memcpy(&theirs.at(0, y), &start[static_cast<std::size_t>(y) * s.width], s.width);
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // One coordinate on an axis of extent E: whole or half numbers near the margin,
    // anywhere inside, or far outside.
    auto coordinate = [&](float E) {
      switch (random() % 6) {
        case 0: return std::floor(unit(random) * 8.0f - 3.0f) + (random() % 2 ? 0.5f : 0.0f);
        case 1: return E - 4.0f + std::floor(unit(random) * 8.0f) + (random() % 2 ? 0.5f : 0.0f);
        case 2: return -3 * E + unit(random) * 7 * E;
        default: return 1.0f + unit(random) * (E - 3.0f);
      }
    };
    for (int i = 0; i < 6000; ++i) {
      float x0 = coordinate(W), y0 = coordinate(H), x1, y1;
      switch (i % 5) {
        case 0:  // short lines, as a ring or hall edge
          x1 = x0 + (unit(random) - 0.5f) * 30.0f;
          y1 = y0 + (unit(random) - 0.5f) * 30.0f;
          break;
        case 1:  // horizontal, vertical or diagonal
          x1 = x0 + (random() % 3 == 0 ? 0.0f : std::floor((unit(random) - 0.5f) * 40.0f));
          y1 = random() % 3 == 0 ? y0 : y0 + (random() % 2 ? x1 - x0 : x0 - x1);
          break;
        default:
          x1 = coordinate(W);
          y1 = coordinate(H);
      }
      // Tables change now and then, and stay for a few lines in between.
      set_line_mode(i % 2 ? line_plot_mode::table : line_plot_mode::add);
      if (i % 7 == 0) set_line_table(tables + 65536 * (i / 7 % 2));
      if (i % 10 == 1) set_line_intensity(unit(random) * 1.5f);
      if (i % 10 == 8) set_line_intensity_table(weights);
      draw_line(x0, y0, x1, y1, mine.picture());
      reference_line(x0, y0, x1, y1, theirs.picture());
      bool same = true;
      for (int y = 0; y < s.height && same; ++y)
        same = std::memcmp(&mine.at(0, y), &theirs.at(0, y), s.width) == 0;
      ASSERT_TRUE(same) << s.width << "x" << s.height << " line " << i << ": " << x0 << ", " << y0 << " to " << x1
                        << ", " << y1;
    }
    EXPECT_TRUE(mine.guard_intact());
  }
  set_line_mode(line_plot_mode::add);
  std::free(tables);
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
