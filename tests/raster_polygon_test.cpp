// Polygon coverage of the shared walk (through raster_flat) and the wire routine.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/raster.h"
#include "render/raster_reference.h"
#include "support/render_fixture.h"

namespace {

void flat(test_canvas& canvas, test_polygon& polygon, int colour) {
  canvas.target();
  polygon.record()->colour = colour;
  raster_flat(polygon.record());
}

// The rows of the triangle (0.5, 0.5), (0.5, 10.5), (10.5, 0.5): row y covers pixels
// 1 ... 10 - y, down to pixel 1 of row 9; rows 0 and 10 stay empty.
TEST(raster_flat, half_pixel_triangle_rows) {
  test_canvas canvas(16, 16);
  test_polygon triangle{{0.5f, 0.5f}, {0.5f, 10.5f}, {10.5f, 0.5f}};
  flat(canvas, triangle, 7);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool covered = y >= 1 && y <= 9 && x >= 1 && x <= 10 - y;
      EXPECT_EQ(canvas.at(x, y), covered ? 7 : 0) << "pixel " << x << ", " << y;
    }
  }
  EXPECT_TRUE(canvas.guard_intact());
}

// Degenerate and wrongly wound polygons draw nothing (and the walk ends).
TEST(raster_flat, draws_nothing) {
  struct {
    const char* what;
    std::vector<test_corner> corners;
  } cases[] = {
      {"other winding", {{0.5f, 0.5f}, {10.5f, 0.5f}, {0.5f, 10.5f}}},
      {"all corners at y = 5.25", {{1, 5.25f}, {9, 5.25f}, {4, 5.25f}}},
      {"corners between two rows", {{1, 5.25f}, {9, 5.75f}, {4, 5.5f}, {2, 5.3f}}},
      {"zero width", {{3, 1}, {3, 9}, {3, 4}}},
  };
  for (auto& c : cases) {
    test_canvas canvas(16, 16);
    test_polygon polygon(c.corners);
    flat(canvas, polygon, 9);
    EXPECT_EQ(canvas.count_not(0), 0) << c.what;
  }
}

// A fan of random triangles around a centre covers every pixel of the ring polygon
// exactly once: shared edges are neither doubled nor left open, whatever the
// fractional positions. The ring itself, drawn as one polygon, covers the same pixels.
TEST(raster_flat, triangle_fans_cover_each_pixel_once) {
  std::mt19937 random(6);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int size = 96;
  for (int fan = 0; fan < 40; ++fan) {
    const float cx = 48 + 8 * unit(random) - 4, cy = 48 + 8 * unit(random) - 4;
    const int n = 3 + fan % 9;
    std::vector<test_corner> ring;
    // Corners on one circle, so that the ring is convex like every clipped polygon.
    const float radius = 20 + 25 * unit(random);
    // Jittered but evenly spread angles keep every gap below half a turn, so the
    // centre lies inside the ring.
    for (int k = 0; k < n; ++k) {
      // Growing angles run clockwise on screen (y down); reversed, they draw.
      float angle = (k + 0.4f * (unit(random) - 0.5f)) * 2 * 3.14159265f / n;
      ring.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    std::vector<int> count(size * size, 0);
    test_canvas canvas(size, size);
    for (std::size_t k = 0; k < ring.size(); ++k) {
      // Fan triangles (centre, next, this) share their spokes with the neighbours.
      const test_corner& a = ring[k];
      const test_corner& b = ring[(k + 1) % ring.size()];
      test_polygon triangle{{cx, cy}, b, a};
      canvas.fill(0);
      flat(canvas, triangle, 1);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) count[y * size + x] += canvas.at(x, y);
    }
    // The ring polygon wound like the triangles (reversed corner order).
    std::vector<test_corner> reversed(ring.rbegin(), ring.rend());
    test_polygon whole(reversed);
    canvas.fill(0);
    flat(canvas, whole, 1);
    int covered = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        ASSERT_LE(count[y * size + x], 1) << "fan " << fan << " pixel " << x << ", " << y;
        ASSERT_EQ(count[y * size + x], canvas.at(x, y)) << "fan " << fan << " pixel " << x << ", " << y;
        covered += count[y * size + x];
      }
    }
    EXPECT_GT(covered, 0);
    EXPECT_TRUE(canvas.guard_intact());
  }
}

// Only the low byte of the colour is written.
TEST(raster_flat, colour_low_byte) {
  test_canvas canvas(8, 8);
  test_polygon square{{1, 1}, {1, 5}, {5, 5}, {5, 1}};
  flat(canvas, square, 0x1234);
  EXPECT_EQ(canvas.at(2, 2), 0x34);
  EXPECT_EQ(canvas.count_not(0), 16);
}

// raster_flat fills short runs with its own stores; over polygons from a few pixels
// to the whole canvas (runs of every length) it writes exactly what memset does.
TEST(raster_flat, short_run_fill_matches_memset) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int drawn = 0;
  for (int i = 0; i < 400; ++i) {
    const float scale = i % 5 == 0 ? 60.0f : 2.0f + static_cast<float>(i % 23);
    std::vector<test_corner> corners;
    for (int k = 0; k < 3; ++k) corners.push_back({1 + unit(random) * scale, 1 + unit(random) * scale});
    // Counter-clockwise on screen, so that every triangle draws.
    const test_corner &a = corners[0], &b = corners[1], &c = corners[2];
    if ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) > 0) std::swap(corners[1], corners[2]);
    test_canvas fast(64, 64, 7), plain(64, 64, 7);
    test_polygon p(corners), q(corners);
    fast.target();
    p.record()->colour = 0xA5;
    raster_flat(p.record());
    plain.target();
    q.record()->colour = 0xA5;
    raster_flat_plain(q.record());
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(fast.at(x, y), plain.at(x, y)) << "polygon " << i << " " << x << ", " << y;
    ASSERT_TRUE(fast.guard_intact()) << "polygon " << i;
    drawn += fast.count_not(7) > 0;
  }
  EXPECT_GT(drawn, 300);
}

// Edge mask 5 on a triangle draws edges 0 -> 1 and 2 -> 0 but not 1 -> 2.
// Corners outside the target, however far (damaged or hostile geometry reaches the
// routines only this way), draw only inside it, with the part that lies inside drawn
// as it would be: every polygon routine, each with its plain reference.
TEST(raster_polygons, corners_outside_the_target_are_clamped_to_it) {
  const float inf = INFINITY, nan = NAN;
  constexpr int width = 64, height = 48;
  struct outside {
    const char* what;
    std::vector<test_corner> corners;
    int covered;  // pixels the polygon covers in the target; -1: not checked
  };
  const outside cases[] = {
      {"covers the target from far outside", {{-1000, -1000, 0, 0, 1}, {-1000, 5000, 0, 0, 1}, {5000, -1000, 0, 0, 1}},
       width * height},
      {"covers the target from 1e30", {{-1e30f, -1e30f, 0, 0, 1}, {-1e30f, 3e30f, 0, 0, 1}, {3e30f, -1e30f, 0, 0, 1}},
       width * height},
      {"reaches above and left", {{-20, -20, 0, 0, 1}, {-20, 30, 0, 0, 1}, {30, -20, 0, 0, 1}}, 55},
      {"reaches below and right", {{40, 30, 0, 0, 1}, {40, 1e9f, 0, 0, 1}, {1e9f, 30, 0, 0, 1}}, (width - 40) * (height - 30)},
      {"a NaN corner", {{nan, 5, 0, 0, 1}, {3, 40, 0, 0, 1}, {60, 8, 0, 0, 1}}, -1},
      {"infinite corners", {{-inf, -inf, 0, 0, 1}, {-inf, inf, 0, 0, 1}, {inf, -inf, 0, 0, 1}}, -1},
      {"an infinite and a NaN corner", {{2, 2, 0, 0, 1}, {inf, nan, 0, 0, 1}, {30, 2, 0, 0, 1}}, -1},
      // Chains that turn back up (a polygon that is not convex, as rounding can leave a
      // clipped one) sum more rows than the polygon spans; the right chain, which has
      // no bottom test, then runs on into the left chain's edges below the last row.
      {"chains turning back up, corners inside",
       {{40, 0.5f, 0, 0, 1}, {30, 11, 0, 0, 1}, {20, 9, 0, 0, 1}, {5, 47.5f, 0, 0, 1}, {3, 47.5f, 0, 0, 1}, {10, 0.5f, 0, 0, 1}},
       -1},
      {"chains turning back up, corners outside",
       {{44.9f, -0.2f, 0, 0, 1}, {26.5f, 10.4f, 0, 0, 1}, {-0.2f, 8.9f, 0, 0, 1}, {-69.2f, 47.8f, 0, 0, 1},
        {-79.6f, 47.8f, 0, 0, 1}, {-25.1f, -0.2f, 0, 0, 1}},
       -1},
  };
  struct routine {
    const char* name;
    raster_routine draw;
  };
  const routine routines[] = {{"flat", raster_flat},
                              {"flat plain", raster_flat_plain},
                              {"tex", raster_tex},
                              {"tex plain", raster_tex_plain},
                              {"tex add", raster_tex_add},
                              {"tex add plain", raster_tex_add_plain},
                              {"tex persp", raster_tex_persp},
                              {"tex persp plain", raster_tex_persp_plain},
                              {"tex add persp", raster_tex_add_persp},
                              {"tex add persp plain", raster_tex_add_persp_plain}};
  test_texture texture([](int u, int v) { return static_cast<std::uint8_t>(1 + (u + v) % 255); });  // never 0
  for (const outside& c : cases) {
    for (const routine& r : routines) {
      test_canvas canvas(width, height);
      canvas.target();
      test_polygon polygon(c.corners);
      polygon.record()->colour = 5;
      polygon.record()->texture = &texture.picture();
      r.draw(polygon.record());
      EXPECT_TRUE(canvas.guard_intact()) << c.what << ", " << r.name;
      if (c.covered >= 0) {
        EXPECT_EQ(canvas.count_not(0), c.covered) << c.what << ", " << r.name;
      }
    }
  }
  // The part inside is the part the fill rule gives: the triangle reaching above and
  // left covers the pixels below its hypotenuse x + y = 10.
  test_canvas canvas(width, height);
  canvas.target();
  test_polygon corner_piece{{-20, -20}, {-20, 30}, {30, -20}};
  corner_piece.record()->colour = 5;
  raster_flat(corner_piece.record());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) EXPECT_EQ(canvas.at(x, y), x + y < 10 ? 5 : 0) << x << ", " << y;
}

TEST(raster_wire, edge_mask_selects_edges) {
  set_line_intensity(1.0f);
  set_line_mode(line_plot_mode::add);
  test_canvas canvas(64, 64);
  // Corner 0 top left, corner 1 bottom left, corner 2 top right.
  test_polygon triangle{{10, 10}, {10, 50}, {50, 10}};
  triangle.record()->edge_mask = 5;
  canvas.target();
  raster_wire(triangle.record());
  EXPECT_GT(canvas.at(10, 30), 0);  // edge 0 -> 1, the left side
  EXPECT_GT(canvas.at(30, 10), 0);  // edge 2 -> 0, the top
  EXPECT_EQ(canvas.at(30, 30), 0);  // edge 1 -> 2, the diagonal, is not drawn
  EXPECT_EQ(canvas.at(29, 31), 0);
  EXPECT_TRUE(canvas.guard_intact());

  // Bits past the corner count name no edge: nothing is drawn for them.
  test_canvas empty(64, 64);
  triangle.record()->edge_mask = static_cast<std::int32_t>(0x80000008u);
  empty.target();
  raster_wire(triangle.record());
  EXPECT_EQ(empty.count_not(0), 0);
  EXPECT_TRUE(empty.guard_intact());
}

}  // namespace
