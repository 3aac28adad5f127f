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
