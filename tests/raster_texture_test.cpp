// The affine and perspective texture mappers: wrap-around addressing, the additive
// write, windings, the absence of sub-pixel correction, the perspective mapper on a
// polygon of constant depth, its accuracy on a steep quad, and the unrolled span
// loops against the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "render/pipeline.h"
#include "render/raster.h"
#include "render/raster_reference.h"
#include "render/texture_span.h"
#include "support/render_fixture.h"

namespace {

std::uint8_t u_texel(int u, int) { return static_cast<std::uint8_t>(u); }
std::uint8_t v_texel(int, int v) { return static_cast<std::uint8_t>(v); }

void draw(raster_routine routine, test_canvas& canvas, test_polygon& polygon, test_texture& texture) {
  canvas.target();
  polygon.record()->texture = &texture.picture();
  routine(polygon.record());
}

// u runs 250 ... 259 across row 0 (one texel per pixel): columns 250 ... 255, then 0 ... 3.
TEST(raster_tex, texture_coordinates_wrap_around) {
  test_texture texture(u_texel);
  test_canvas canvas(16, 4);
  test_polygon triangle{{0, 0, 250, 0}, {0, 10, 250, 0}, {10, 0, 260, 0}};
  draw(raster_tex, canvas, triangle, texture);
  const int expected[10] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(canvas.at(x, 0), expected[x]) << "pixel " << x;
  EXPECT_EQ(canvas.at(10, 0), 0);  // the right edge is not drawn

  // Negative coordinates wrap the same way: v = -1 is row 255.
  test_texture rows(v_texel);
  test_canvas other(16, 4);
  test_polygon below{{0, 0, 0, -1}, {0, 10, 0, -1}, {10, 0, 0, -1}};
  draw(raster_tex, other, below, rows);
  EXPECT_EQ(other.at(3, 0), 255);
}

// The additive mappers add with byte wrap-around (200 + 100 = 44) and draw both
// windings with the same pixels; the replacing mappers draw only one winding.
TEST(raster_tex, windings_and_additive_write) {
  test_texture texture([](int, int) { return std::uint8_t{100}; });
  const std::vector<test_corner> wound = {{1.5f, 1, 10, 10, 500}, {1.5f, 12, 10, 20, 500}, {13, 1.5f, 20, 10, 500}};
  const std::vector<test_corner> other_way = {wound[0], wound[2], wound[1]};
  struct {
    const char* name;
    raster_routine routine;
    bool draws_other_winding;
    int value;
  } cases[] = {
      {"raster_tex", raster_tex, false, 100},
      {"raster_tex_add", raster_tex_add, true, 44},
      {"raster_tex_persp", raster_tex_persp, false, 100},
      {"raster_tex_add_persp", raster_tex_add_persp, true, 44},
  };
  for (auto& c : cases) {
    test_canvas one(16, 16, 200), two(16, 16, 200);
    test_polygon a(wound), b(other_way);
    draw(c.routine, one, a, texture);
    draw(c.routine, two, b, texture);
    EXPECT_EQ(one.at(4, 4), c.value) << c.name;
    EXPECT_GT(one.count_not(200), 40) << c.name;
    EXPECT_EQ(two.count_not(200), c.draws_other_winding ? one.count_not(200) : 0) << c.name;
    if (c.draws_other_winding) {
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(one.at(x, y), two.at(x, y)) << c.name << " " << x << ", " << y;
    }
  }
}

// Spans of the last row that reach the right edge of a picture with no bytes after it
// (a target of its own, not a view into a larger one) touch nothing past its end; the
// sanitizer build reports the write-back of the unchanged bytes after such a span.
TEST(raster_tex, last_row_spans_stay_inside_a_picture_of_their_own) {
  test_texture texture(u_texel);
  for (raster_routine routine : {raster_tex, raster_tex_add, raster_tex_persp, raster_tex_add_persp}) {
    for (int width : {4, 7, 19, 20, 21}) {
      image8 own(width, 4);
      own.clear(3);
      set_render_target(&own, own.width, own.height);
      const float right = static_cast<float>(width) - 0.1f;
      test_polygon quad{{-0.5f, -0.5f, 0, 0, 1}, {-0.5f, 4, 0, 0, 1}, {right, 4, 20, 0, 1}, {right, -0.5f, 20, 0, 1}};
      quad.record()->texture = &texture.picture();
      routine(quad.record());
      EXPECT_NE(own.data[width * 4 - 1], 3) << width;  // the last pixel is drawn
    }
  }
}

// The gradients come from the first three corners: when they are collinear on
// screen nothing is drawn, even if a fourth corner would make an area.
TEST(raster_tex, collinear_first_corners_draw_nothing) {
  test_texture texture(u_texel);
  for (raster_routine routine : {raster_tex, raster_tex_add, raster_tex_persp, raster_tex_add_persp}) {
    test_canvas canvas(16, 16, 7);
    test_polygon quad{{2, 2, 0, 0, 1}, {2, 6, 0, 0, 1}, {2, 10, 0, 0, 1}, {10, 2, 0, 0, 1}};
    draw(routine, canvas, quad, texture);
    EXPECT_EQ(canvas.count_not(7), 0);
  }
}

// Spans start at the left edge's u without correcting for where the edge crosses
// the row: rows whose edge lies 0.9 and 0.5 left of pixel 1 both start at u = 5.5.
TEST(raster_tex, no_sub_pixel_correction_along_x) {
  test_texture texture(u_texel);
  test_canvas canvas(16, 4);
  // Left edge from (0.1, 0) to (0.9, 2) with u = 5.5 along it; u grows 1 per pixel.
  test_polygon quad{{0.1f, 0, 5.5f, 0}, {0.9f, 2, 5.5f, 0}, {12.9f, 2, 17.5f, 0}, {12.1f, 0, 17.5f, 0}};
  draw(raster_tex, canvas, quad, texture);
  EXPECT_EQ(canvas.at(1, 0), 5);
  EXPECT_EQ(canvas.at(1, 1), 5);
  EXPECT_EQ(canvas.at(2, 1), 6);
}

// With all inv_z equal, u and v are affine in screen space and the tiles' bilinear
// interpolation is exact: every pixel gets the texel of the affine functions at its
// integer position, and the pixels covered are those of raster_flat.
TEST(raster_tex_persp, constant_depth_matches_the_affine_functions) {
  // u = 0.5 x + 0.25 y + 0.125, v = 0.25 x - 0.5 y + 200.375 (never near an integer).
  auto u_of = [](float x, float y) { return 0.5f * x + 0.25f * y + 0.125f; };
  auto v_of = [](float x, float y) { return 0.25f * x - 0.5f * y + 200.375f; };
  const float xs[] = {3.25f, 20.5f, 150.75f, 90.0f};
  const float ys[] = {5.5f, 110.25f, 70.0f, 2.75f};
  std::vector<test_corner> corners;
  for (int k = 0; k < 4; ++k) corners.push_back({xs[k], ys[k], u_of(xs[k], ys[k]), v_of(xs[k], ys[k]), 1000.0f});

  for (raster_routine routine : {raster_tex_persp, raster_tex_persp_plain}) {
    test_texture us(u_texel), vs(v_texel);
    test_canvas u_canvas(160, 120, 0), v_canvas(160, 120, 0), coverage(160, 120, 0);
    test_polygon a(corners), b(corners), c(corners);
    draw(routine, u_canvas, a, us);
    draw(routine, v_canvas, b, vs);
    coverage.target();
    c.record()->colour = 1;
    raster_flat(c.record());
    int pixels = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        if (!coverage.at(x, y)) {
          ASSERT_EQ(u_canvas.at(x, y), 0) << x << ", " << y;
          continue;
        }
        ++pixels;
        ASSERT_EQ(u_canvas.at(x, y), static_cast<int>(std::floor(u_of(x, y))) & 255) << x << ", " << y;
        ASSERT_EQ(v_canvas.at(x, y), static_cast<int>(std::floor(v_of(x, y))) & 255) << x << ", " << y;
      }
    }
    EXPECT_GT(pixels, 5000);
    EXPECT_TRUE(u_canvas.guard_intact());
  }
}

// Accuracy: floor quads seen at steep angles, mapped with the 16x16 tiles and with
// the affine mapper, each against an exact division at every pixel. The largest
// differences are reported; the tiles must beat the affine mapper by far.
struct mapping_error {
  int worst = 0;
  double mean = 0;
  int pixels = 0;
};

mapping_error measure(raster_routine routine, const std::vector<test_corner>& corners, int width, int height) {
  test_texture us(u_texel), vs(v_texel);
  test_canvas u_canvas(width, height, 0), v_canvas(width, height, 0), coverage(width, height, 0);
  test_polygon a(corners), b(corners), c(corners);
  draw(routine, u_canvas, a, us);
  draw(routine, v_canvas, b, vs);
  coverage.target();
  c.record()->colour = 1;
  raster_flat(c.record());

  // The exact plane functions of inv_z, u_z, v_z through the first three corners.
  const vertex* const* corner = a.record()->vertices;
  auto fit = [&](auto get) {
    double x0 = corner[0]->screen.x, y0 = corner[0]->screen.y, x1 = corner[1]->screen.x, y1 = corner[1]->screen.y;
    double x2 = corner[2]->screen.x, y2 = corner[2]->screen.y;
    double q0 = get(*corner[0]), q1 = get(*corner[1]), q2 = get(*corner[2]);
    double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
    double dx = ((q0 - q2) * (y1 - y2) - (q1 - q2) * (y0 - y2)) / d;
    double dy = ((q1 - q2) * (x0 - x2) - (q0 - q2) * (x1 - x2)) / d;
    double o = q0 - x0 * dx - y0 * dy;
    return [=](double x, double y) { return o + x * dx + y * dy; };
  };
  auto A = fit([](const vertex& v) { return double(v.inv_z); });
  auto U = fit([](const vertex& v) { return double(v.u_z); });
  auto V = fit([](const vertex& v) { return double(v.v_z); });
  // Circular distance: coordinates wrap modulo 256.
  auto distance = [](int p, int q) {
    int d = std::abs(p - q);
    return std::min(d, 256 - d);
  };

  mapping_error e;
  long total = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!coverage.at(x, y)) continue;
      ++e.pixels;
      int exact_u = static_cast<int>(std::floor(U(x, y) / A(x, y))) & 255;
      int exact_v = static_cast<int>(std::floor(V(x, y) / A(x, y))) & 255;
      int here = std::max(distance(u_canvas.at(x, y), exact_u), distance(v_canvas.at(x, y), exact_v));
      e.worst = std::max(e.worst, here);
      total += here;
    }
  }
  e.mean = e.pixels ? double(total) / e.pixels : 0;
  return e;
}

TEST(raster_tex_persp, accuracy_on_steep_quads) {
  // A floor quad x in [-1, 1], z in [near, far] at height -h below the eye, projected
  // with focal length 256 into 512x384; u = 255 (x + 1) / 2, v = 255 (z - near) / (far - near).
  struct {
    float h, z_near, z_far;
  } quads[] = {{1.0f, 1.5f, 4.0f}, {0.5f, 1.0f, 6.0f}, {0.25f, 1.0f, 12.0f}};
  for (auto& q : quads) {
    const float focal = 256, cx = 255.5f, cy = 191.5f;
    auto project = [&](float x, float z) {
      return test_corner{cx + focal * x / z, cy + focal * q.h / z, 255 * (x + 1) / 2,
                         255 * (z - q.z_near) / (q.z_far - q.z_near), 65535.0f * 0.1f / z};
    };
    // Far edge first so that the corners wind the drawing way round.
    std::vector<test_corner> corners = {project(-1, q.z_far), project(-1, q.z_near), project(1, q.z_near),
                                        project(1, q.z_far)};
    mapping_error tiles = measure(raster_tex_persp, corners, 512, 384);
    mapping_error affine = measure(raster_tex, corners, 512, 384);
    std::printf("floor h %.2f z %.1f..%.1f (%d pixels): tiles worst %d mean %.3f texels; affine worst %d mean %.3f\n",
                q.h, q.z_near, q.z_far, tiles.pixels, tiles.worst, tiles.mean, affine.worst, affine.mean);
    EXPECT_GT(tiles.pixels, 3000);
    EXPECT_LT(tiles.mean * 4, affine.mean);
  }
}

// The tile algorithm worked out pixel by pixel, in double precision and apart from the
// mapper's code, on a quad that starts mid-tile (its leftmost column in the first band
// is 27, so tiles start at 24) and whose last band has 8 rows. Depth changes across and
// down the quad, so the row gradient grows from row to row (ddu, ddv are not zero) and
// a tile's inside differs from its corners' straight line. Every pixel must hold the
// texel the algorithm names, within one texel for the fixed-point rounding.
TEST(raster_tex_persp, tiles_and_rows_against_a_per_pixel_reference) {
  // Flat top and bottom (rows 3 to 42: bands of 16, 16 and 8 rows); edge slopes 1/2 and
  // 5/16 and x 26.5 and 120 at the top, so the chains' x are exact in float. Without
  // the growth of the row gradient the texels go wrong by up to 22, and with tiles
  // starting at column 27 by up to 33.
  const std::vector<test_corner> corners = {
      {26.5f, 3, 0, 0, 42358}, {46.5f, 43, 128, 120, 17447}, {132.5f, 43, 0, 120, 48506}, {120, 3, 0, 0, 36287}};
  const float top = 3, left_x = 26.5f, left_slope = 0.5f, right_x = 120, right_slope = 0.3125f;
  const int first_row = 3, end_row = 43, width = 160, height = 48;

  // The plane functions of inv_z, u_z and v_z through the first three corners.
  auto fit = [&](auto get) {
    double x0 = corners[0].x, y0 = corners[0].y, x1 = corners[1].x, y1 = corners[1].y, x2 = corners[2].x, y2 = corners[2].y;
    double q0 = get(corners[0]), q1 = get(corners[1]), q2 = get(corners[2]);
    double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
    double dx = ((q0 - q2) * (y1 - y2) - (q1 - q2) * (y0 - y2)) / d;
    double dy = ((q1 - q2) * (x0 - x2) - (q0 - q2) * (x1 - x2)) / d;
    double o = q0 - x0 * dx - y0 * dy;
    return [=](double x, double y) { return o + x * dx + y * dy; };
  };
  auto A = fit([](const test_corner& c) { return double(c.inv_z); });
  auto U = fit([](const test_corner& c) { return double(c.u) * c.inv_z; });
  auto V = fit([](const test_corner& c) { return double(c.v) * c.inv_z; });

  // The texel the tile algorithm names at (x, y), for U or V.
  auto expected = [&](auto Q, int x, int y) {
    const int band_row = first_row + (y - first_row) / 16 * 16;
    const int rows = std::min(16, end_row - band_row), r = y - band_row;
    const double xl_band = left_x + (band_row - top) * left_slope;
    const int l_min = int(std::ceil(xl_band));  // the left chain moves right
    const int first_column = std::max(0, l_min) / 4 * 4;
    EXPECT_LE(rows, 16);
    const int tx = first_column + (x - first_column) / 16 * 16;
    auto q = [&](int cx, int cy) { return Q(cx, cy) / A(cx, cy); };
    const double qt = q(tx, band_row), q_right = q(tx + 16, band_row);
    const double q_down = q(tx, band_row + 16), q_diag = q(tx + 16, band_row + 16);
    const double dq_row = (q_right - qt) / 16, dq_col = (q_down - qt) / 16;
    const double ddq = ((q_diag - q_down) / 16 - dq_row) / 16;
    const int skip_left = std::max(0, int(std::ceil(xl_band + r * left_slope)) - tx);
    const double value = qt + r * dq_col + skip_left * (dq_row + r * ddq) + (x - tx - skip_left) * dq_row;
    return int(std::floor(value)) & 255;
  };
  auto distance = [](int p, int q) {
    int d = std::abs(p - q);
    return std::min(d, 256 - d);
  };

  for (raster_routine routine : {raster_tex_persp, raster_tex_persp_plain, raster_tex_add_persp, raster_tex_add_persp_plain}) {
    test_texture us(u_texel), vs(v_texel);
    test_canvas u_canvas(width, height, 0), v_canvas(width, height, 0);
    test_polygon a(corners), b(corners);
    draw(routine, u_canvas, a, us);
    draw(routine, v_canvas, b, vs);
    int pixels = 0;
    for (int y = first_row; y < end_row; ++y) {
      const int from = int(std::ceil(left_x + (y - top) * left_slope)), to = int(std::ceil(right_x + (y - top) * right_slope));
      for (int x = from; x < to; ++x, ++pixels) {
        ASSERT_LE(distance(u_canvas.at(x, y), expected(U, x, y)), 1) << "u at " << x << ", " << y;
        ASSERT_LE(distance(v_canvas.at(x, y), expected(V, x, y)), 1) << "v at " << x << ", " << y;
      }
    }
    EXPECT_GT(pixels, 3000);
    EXPECT_TRUE(u_canvas.guard_intact());
  }
}

// The unrolled span loops (four pixels per store, masked words, full-tile fast path)
// give the same bytes as the plain one-pixel loops, over random polygons of every
// size, and write nothing past the picture.
TEST(raster_tex, unrolled_spans_match_the_plain_loops) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> position(0.0f, 1.0f), small(-300.0f, 600.0f), large(-7e5f, 7e5f),
      depth(50.0f, 5000.0f);
  test_texture texture([](int u, int v) { return static_cast<std::uint8_t>(u * 7 + v * 13 + (u ^ v)); });
  struct {
    raster_routine fast, plain;
  } pairs[] = {{raster_tex, raster_tex_plain},
               {raster_tex_add, raster_tex_add_plain},
               {raster_tex_persp, raster_tex_persp_plain},
               {raster_tex_add_persp, raster_tex_add_persp_plain}};
  for (int i = 0; i < 200; ++i) {
    float scale = i % 4 == 0 ? 200.0f : 40.0f;
    std::vector<test_corner> corners;
    // Every fifth polygon reaches the canvas's last rows and columns, where a span's
    // end lies within a word of the end of the picture.
    const bool at_end = i % 5 == 1;
    // Every seventh has texture coordinates around 2^18 and 2^19, where the mappers
    // change between the conversion with the range test and the one without.
    auto coordinate = [&] { return i % 7 == 3 ? large(random) : small(random); };
    for (int k = 0; k < 3; ++k)
      if (at_end)
        corners.push_back({220 - position(random) * 30, 160 - position(random) * 12, coordinate(), coordinate(),
                           depth(random)});
      else
        corners.push_back({5 + position(random) * scale, 5 + position(random) * scale * 0.7f, coordinate(), coordinate(),
                           depth(random)});
    for (auto& pair : pairs) {
      test_canvas fast(220, 160, 9), plain(220, 160, 9);
      test_polygon a(corners), b(corners);
      draw(pair.fast, fast, a, texture);
      draw(pair.plain, plain, b, texture);
      for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 220; ++x) ASSERT_EQ(fast.at(x, y), plain.at(x, y)) << "polygon " << i << " " << x << ", " << y;
      ASSERT_TRUE(fast.guard_intact()) << "polygon " << i;
    }
  }
}

// The conversions the SSE4.1 copies of the mappers inline: one value, and a span's
// start u and v together.
[[SSE41_TARGET]] raster_detail::fixed_8_32 fixed_with_rounding_instruction(float f) {
  return raster_detail::to_fixed_rounded(f);
}
[[SSE41_TARGET]] raster_detail::fixed_lanes fixed_pair_with_rounding_instruction(float u, float v) {
  return raster_detail::to_fixed_lanes_rounded(raster_detail::coordinate_pair{u, v});
}
[[SSE41_TARGET]] raster_detail::fixed_lanes small_pair_with_rounding_instruction(raster_detail::coordinate_pair uv) {
  return raster_detail::to_fixed_lanes_small(uv);
}

// The mappers convert per-row float coordinates without widening them to double (with
// or without the rounding instruction); that must give exactly the double one's bits.
TEST(raster_tex, float_fixed_point_conversion_matches_the_double_one) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 255.99998f, 256.0f, -256.0f,
                               1e-12f, -1e-12f, 0x1p-9f, -0x1p-9f, 0x1.fffffep-10f, -0x1.fffffep-10f,
                               0x1p-33f, -0x1p-33f, 1e-45f, -1e-45f, 0x1p20f, -0x1p20f, 0x1.fffffep19f,
                               -0x1.fffffep19f, 0x1p19f, -0x1p19f, 0x1.fffffep18f, -0x1.fffffep18f,
                               -0x1p-40f, 0x1.000002p-32f, 3e38f, -3e38f, inf, -inf, std::nanf("")};
  std::mt19937 random(5);
  std::uniform_real_distribution<float> wide(-2e6f, 2e6f), narrow(-300.0f, 600.0f), tiny(-0.01f, 0.01f);
  for (int i = 0; i < 100000; ++i) values.insert(values.end(), {wide(random), narrow(random), tiny(random)});
  const bool rounding_instruction = raster_detail::has_sse41;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float f = values[i];
    const raster_detail::fixed_8_32 exact = raster_detail::to_fixed(static_cast<double>(f));
    ASSERT_EQ(raster_detail::to_fixed(f), exact) << std::hexfloat << f;
    // The pair conversion, with each value once as u and once as v beside another one
    // of the table, so that a lane on the slow path meets one on the fast path.
    const float other = values[(i * 7919 + 1) % values.size()];
    const raster_detail::fixed_8_32 exact_other = raster_detail::to_fixed(static_cast<double>(other));
    const raster_detail::fixed_lanes plain = raster_detail::plain_rounding::fixed(raster_detail::coordinate_pair{f, other});
    ASSERT_TRUE(plain[0] == exact && plain[1] == exact_other) << std::hexfloat << f << " " << other;
    if (rounding_instruction) {
      ASSERT_EQ(fixed_with_rounding_instruction(f), exact) << std::hexfloat << f;
      const raster_detail::fixed_lanes uv = fixed_pair_with_rounding_instruction(f, other);
      const raster_detail::fixed_lanes vu = fixed_pair_with_rounding_instruction(other, f);
      ASSERT_TRUE(uv[0] == exact && uv[1] == exact_other && vu[0] == exact_other && vu[1] == exact)
          << std::hexfloat << f << " " << other;
    }
  }
}

// The affine mapper drops the per-row range test for runs that pair_run_small accepts:
// every value such a run takes by float additions must convert exactly without it.
TEST(raster_tex, runs_accepted_without_the_range_test_stay_in_range) {
  using raster_detail::coordinate_pair;
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct run {
    coordinate_pair start, step;
    int rows;
    bool accepted;
  };
  const run table[] = {
      {{0, 0}, {1, 1}, 480, true},
      {{0x1.fffffep17f, -0x1.fffffep17f}, {0, 0}, 4096, true},
      {{0x1p18f, 0}, {0, 0}, 1, false},                   // start at the limit
      {{0, 0}, {0x1p9f, 0}, 513, false},                  // end at the limit
      {{0, 0}, {0, -0x1p9f}, 512, true},                  // end just inside
      {{-0x1.fep17f, 5}, {0x1p10f, 1}, 256, true},        // through zero to the other side
      {{1, 2}, {3, 4}, 4097, false},                      // too many rows to bound the rounding
      {{nan, 0}, {0, 0}, 10, false},
      {{0, 0}, {0, inf}, 2, false},
      {{0, 0}, {0, inf}, 1, false},                       // 0 * inf is NaN: refused though unused
      {{0, 0}, {3e38f, 0}, 3, false},
  };
  for (const run& r : table)
    EXPECT_EQ(raster_detail::pair_run_small(r.start, r.step, r.rows), r.accepted)
        << r.start[0] << " " << r.start[1] << " " << r.step[0] << " " << r.step[1] << " " << r.rows;

  // Random runs near the limit: every value an accepted run reaches converts as the
  // double conversion does.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> start(-0x1p18f, 0x1p18f), step(-600.0f, 600.0f);
  std::uniform_int_distribution<int> rows(1, 4096);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    coordinate_pair uv{start(random), start(random)};
    const coordinate_pair duv{step(random), step(random)};
    const int count = rows(random);
    if (!raster_detail::pair_run_small(uv, duv, count)) continue;
    ++accepted;
    for (int k = 0; k < count; ++k, uv += duv) {
      ASSERT_TRUE(std::fabs(uv[0]) < 0x1p19f && std::fabs(uv[1]) < 0x1p19f) << i << " row " << k;
      if (raster_detail::has_sse41) {
        const raster_detail::fixed_lanes fixed = small_pair_with_rounding_instruction(uv);
        ASSERT_TRUE(fixed[0] == raster_detail::to_fixed(static_cast<double>(uv[0])) &&
                    fixed[1] == raster_detail::to_fixed(static_cast<double>(uv[1])))
            << std::hexfloat << uv[0] << " " << uv[1];
      }
    }
  }
  EXPECT_GT(accepted, 300);  // the random runs do reach the limit
}

}  // namespace
