// test-libraries: libpng
// The pylons scene: vertex azimuths, ring-edge selection, the radial deformation (on
// the axis, the wire copy's offset, the collapse onto the axis), the runner's state and
// frames written to scene_pictures/ in the build folder for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "image/image.h"
#include "platform/headless.h"
#include "render/raster.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/pylons.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

class pylons_parts : public fatal_test {};

TEST_F(pylons_parts, AzimuthsAroundTheVerticalAxis) {
  struct azimuth_case {
    vector p;
    float expected;
  };
  const float pi = 3.1415927f;
  const azimuth_case cases[] = {
      {{0, 5, 0}, 0},                 // on the axis
      {{0, 0, 3}, 0},                 // x exactly 0 but off the axis: still 0
      {{0, 0, -3}, 0},
      {{2, 1, 0}, pi},                // +x
      {{-2, 1, 0}, 0},                // -x
      {{1, 0, 1}, pi / 4 + pi},
      {{-1, 0, 1}, -pi / 4},
      {{1, 0, -1}, -pi / 4 + pi},
      {{-1e-3f, 7, -1e-3f}, pi / 4},  // tiny radius: same angle as a large one
  };
  object o("points", nullptr);
  o.alloc_vertices(std::size(cases));
  for (std::uint32_t i = 0; i < std::size(cases); ++i) o.set_vertex(cases[i].p.x, cases[i].p.y, cases[i].p.z, i);
  EXPECT_EQ(vertex_azimuths(o), nullptr);
  store_azimuths(o);
  const float* angles = vertex_azimuths(o);
  ASSERT_NE(angles, nullptr);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(angles[i], cases[i].expected, 1e-6) << i;
    // Off the z axis this is atan2(z, x) + pi up to whole turns.
    if (cases[i].p.x != 0) {
      double turns = (angles[i] - (std::atan2(cases[i].p.z, cases[i].p.x) + M_PI)) / (2 * M_PI);
      EXPECT_NEAR(turns, std::round(turns), 1e-6) << i;
    }
  }
  EXPECT_EQ(o.vertices[5]->pos.x, 1);  // the object itself is unchanged
}

TEST_F(pylons_parts, RingEdgesAreNearlyHorizontalLongAndDrawnOnce) {
  // A cylinder of 4 rings at heights 0, 10, 20, 30 with 8 segments, two triangles per quad.
  object cylinder("cylinder", nullptr);
  std::vector<vector> points;
  std::vector<triangle_indices> triangles;
  const int segments = 8, rings = 4;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      float a = 6.2831853f * s / segments;
      points.push_back({20 * std::cos(a), 10.0f * r, 20 * std::sin(a)});
    }
  auto at = [&](int r, int s) { return static_cast<std::uint32_t>(r * segments + s % segments); };
  for (int r = 0; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      triangles.push_back({at(r, s), at(r + 1, s), at(r, s + 1)});
      triangles.push_back({at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)});
    }
  fill_object(cylinder, points, triangles);
  cylinder.prepare();
  mark_ring_edges(cylinder);

  std::vector<int> index_of_face;
  int marked = 0;
  for (std::uint32_t i = 0; i < cylinder.face_count; ++i) {
    face* f = cylinder.faces[i];
    for (int k = 0; k < 3; ++k) {
      vector a = f->vertices[k]->pos, b = f->vertices[(k + 1) % 3]->pos;
      bool ring = a.y == b.y;
      bool mine = f->edge_mask >> k & 1;
      if (!ring) {
        EXPECT_FALSE(mine) << "face " << i << " edge " << k << " is not horizontal";
        continue;
      }
      marked += mine;
      face* other = f->neighbours[k];
      if (!other) {
        EXPECT_TRUE(mine) << "border ring edge of face " << i;
        continue;
      }
      std::uint32_t j = std::find(cylinder.faces, cylinder.faces + cylinder.face_count, other) - cylinder.faces;
      EXPECT_EQ(mine, i > j) << "shared ring edge of faces " << i << " and " << j << " belongs to the larger index";
    }
  }
  EXPECT_EQ(marked, rings * segments);  // every ring segment exactly once

  // The limits: a slope of 0.05 counts as horizontal, 0.15 does not, nor an edge of 0.05.
  object limits("limits", nullptr);
  fill_object(limits, {{0, 0, 0}, {1, 0.05f, 0}, {1.05f, 0.05f, 0}, {0, 5, 0}, {1, 5.15f, 0}, {0.5f, 6, 0}}, {{0, 1, 2}, {3, 4, 5}});
  limits.prepare();
  mark_ring_edges(limits);
  EXPECT_EQ(limits.faces[0]->edge_mask, 0b101);
  EXPECT_EQ(limits.faces[1]->edge_mask, 0);
}

TEST_F(pylons_parts, DeformScalesTheRadiusAndOffsetsTheWireCopy) {
  // Source vertices: one on the axis, others around it at several heights.
  const std::vector<vector> points = {{0, 10, 0}, {10, 0, 0}, {0, 20, 8}, {-6, -30, 6}, {3, 45, -4}};
  object source("src", nullptr), target("dst", nullptr), wire("wire", nullptr);
  for (object* o : {&source, &target, &wire}) {
    o->alloc_vertices(static_cast<std::uint32_t>(points.size()));
    for (std::uint32_t i = 0; i < points.size(); ++i) o->set_vertex(points[i].x, points[i].y, points[i].z, i);
  }
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    vector p = points[i];
    float r = std::sqrt(p.x * p.x + p.z * p.z);
    source.vertices[i]->normal = r > 0 ? vector{p.x / r, 0, p.z / r} : vector{0, 1, 0};
  }
  store_azimuths(source);
  const float* angles = vertex_azimuths(source);

  for (float t : {0.0f, 137.0f, 5000.0f}) {
    pylons_deform(source, target, &wire, t);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
      vector p = points[i], n = source.vertices[i]->normal;
      double tau = 0.013 * t, a = angles[i];
      double f = (1 + 0.2 * std::sin(5 * a - 0.05 * p.y - tau)) * (1 + 0.2 * std::sin(0.05 * p.y + a + tau)) *
                 (1 + 0.5 * std::sin(0.06 * p.y - tau));
      vector got = target.vertices[i]->pos, line = wire.vertices[i]->pos;
      EXPECT_NEAR(got.x, p.x * f, 1e-3) << i << " at " << t;
      EXPECT_EQ(got.y, p.y);
      EXPECT_NEAR(got.z, p.z * f, 1e-3) << i << " at " << t;
      EXPECT_NEAR(line.x, p.x * f - 12 * n.x, 1e-3) << i << " at " << t;
      EXPECT_EQ(line.y, p.y);
      EXPECT_NEAR(line.z, p.z * f - 12 * n.z, 1e-3) << i << " at " << t;
    }
    // On the axis the vertex stays there, whatever the waves do.
    EXPECT_EQ(target.vertices[0]->pos.x, 0);
    EXPECT_EQ(target.vertices[0]->pos.z, 0);
  }
  for (std::uint32_t i = 0; i < points.size(); ++i) EXPECT_EQ(source.vertices[i]->pos, points[i]) << "source moved";

  // Without a wire object only the target moves; a shorter target limits the vertices touched.
  object short_target("short", nullptr);
  short_target.alloc_vertices(2);
  pylons_deform(source, short_target, nullptr, 50);
  EXPECT_NE(short_target.vertices[1]->pos.x, 0);
}

TEST_F(pylons_parts, DeformGivesTheRadiusFactorsBitsForRingsAndLoneHeights) {
  // Rings at one height in a row, a height met again later, signed zeros and lone
  // vertices: the deformation reuses the height wave only where it must be the same.
  std::vector<vector> points;
  for (float y : {0.0f, 12.5f, -7.25f})
    for (int k = 0; k < 6; ++k) points.push_back({std::cos(k * 1.1f) * 9, y, std::sin(k * 1.1f) * 9});
  for (vector p : {vector{4, -0.0f, 1}, vector{-3, 0.0f, 2}, vector{5, 12.5f, -5}, vector{1, 33, 1}, vector{2, 0, 7}})
    points.push_back(p);
  object source("src", nullptr), target("dst", nullptr);
  for (object* o : {&source, &target}) {
    o->alloc_vertices(static_cast<std::uint32_t>(points.size()));
    for (std::uint32_t i = 0; i < points.size(); ++i) o->set_vertex(points[i].x, points[i].y, points[i].z, i);
  }
  store_azimuths(source);
  const float* angles = vertex_azimuths(source);
  for (float t : {0.0f, 61.0f, 2900.0f, 123456.0f}) {
    pylons_deform(source, target, nullptr, t);
    for (std::uint32_t i = 0; i < points.size(); ++i) {
      float f = pylons_radius_factor(angles[i], points[i].y, t);
      EXPECT_EQ(target.vertices[i]->pos.x, points[i].x * f) << i << " at " << t;
      EXPECT_EQ(target.vertices[i]->pos.z, points[i].z * f) << i << " at " << t;
    }
  }
}

TEST_F(pylons_parts, RadiusFactorNeverTurnsThroughTheAxis) {
  // The waves' amplitudes keep their product at 0.8 * 0.8 * 0.5 = 0.32 or above; across
  // a sweep of azimuths, heights and times the factor stays in 0.32 .. 2.16.
  float low = 10, high = 0;
  for (float alpha = -3.2f; alpha < 3.2f; alpha += 0.05f)
    for (float y = -60; y <= 60; y += 1.5f)
      for (float t = 0; t < 2000; t += 97) {
        float f = pylons_radius_factor(alpha, y, t);
        low = std::min(low, f);
        high = std::max(high, f);
      }
  EXPECT_GE(low, 0.32f - 1e-5f);
  EXPECT_LE(high, 2.16f + 1e-5f);
  EXPECT_LT(low, 0.5f);  // the sweep reaches deep troughs
}

class pylons_scene_test : public fatal_test {
 protected:
  pylons_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) pylons_load();
    loaded = true;
    music_position = 0x400;
    scene_window_start = 0x400;
    scene_window_end = 0x600;
  }

};

TEST_F(pylons_scene_test, LoaderBuildsPaletteTextureAndRings) {
  EXPECT_EQ(pylons_reflect.pixel_kind, pixel_kind_texture);
  int below = 0;
  for (int i = 0; i < 65536; ++i) below += pylons_reflect.data[i] < 128;
  EXPECT_EQ(below, 0) << "reflection texels must use entries 128..255";
  EXPECT_EQ(pylons_palette.colors[0] | pylons_palette.colors[1] | pylons_palette.colors[2], 0);
  for (int k = 3; k < 384; ++k) ASSERT_EQ(pylons_palette.colors[k], pylons_backdrop.palette.colors[k]) << k;
  for (int k = 384; k < 768; ++k) ASSERT_EQ(pylons_palette.colors[k], pylons_reflect.palette.colors[k - 384]) << k;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pylons_table) % 65536, 0u);
  EXPECT_EQ(pylons_scene->far, 200);
  int rings = 0;
  object* wire = pylons_scene->find_object("cone02");
  for (std::uint32_t i = 0; i < wire->face_count; ++i) rings += __builtin_popcount(wire->faces[i]->edge_mask);
  EXPECT_GT(rings, 40 * 48 / 2) << "the wire copy shows its rings";
  EXPECT_NE(vertex_azimuths(*pylons_source->find_object("bund01")), nullptr);
}

TEST_F(pylons_scene_test, FramesShowTheBackdropAndTheMovingPylon) {
  image8 picture(640, 480);
  std::vector<double> frame_ms;
  auto last = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> first_frame;
  int changed = 0;
  int frames = scene_test_frames(pylons_run, 250, 40, [&](int frame, const headless_frame& shown) {
    frame_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count());
    struct restart {
      std::chrono::steady_clock::time_point& at;
      ~restart() { at = std::chrono::steady_clock::now(); }
    } restart_clock{last};

    if (frame == 0) {
      EXPECT_TRUE(current_palette.equals(pylons_palette));
      EXPECT_EQ(line_intensity_table()[255], 12) << "at t = 0 the intensity factor is 0.05";
      // The corners show the backdrop; the pylon (right of the middle as the scene opens)
      // shows in the reflection's entries over a good part of the picture.
      for (int x = 0; x < 8; ++x) EXPECT_EQ(shown.at(x, 0), pylons_backdrop.data[x]);
      int reflection = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) reflection += shown.at(x, y) >= 128;
      EXPECT_GT(reflection, 200 * 100 / 2);
      first_frame = shown.pixels;
    }
    if (frame == 100) {
      for (std::size_t i = 0; i < shown.pixels.size(); ++i) changed += shown.pixels[i] != first_frame[i];
    }
    if (frame % 50 == 0 || frame == 25) {
      scene_frame_picture(shown, picture);
      char name[32];
      std::snprintf(name, sizeof name, "pylons_%03d.png", frame);
      write_png(scene_picture_path(name), picture);
    }
  });
  EXPECT_EQ(frames, 250);
  EXPECT_GT(changed, 5000) << "the pylon turns and deforms";
  std::sort(frame_ms.begin() + 1, frame_ms.end());
  std::printf("pylons frame time: median %.3f ms, 99th percentile %.3f ms\n", frame_ms[frame_ms.size() / 2],
              frame_ms[frame_ms.size() * 99 / 100]);
}

// The whole window at 25 frames a second: the pylon moves about the picture (its track
// frames it off the middle at times, nearer and farther) but neither its surface (the
// reflection's entries, 128 and up) nor its glowing rings (any change to the backdrop)
// ever reach the picture's border; once the rings touched the top edge at their widest.
TEST_F(pylons_scene_test, PylonMovesAboutThePictureAndStaysInsideIt) {
  int touching = 0, nearest = 640, left = 640, right = 0;
  scene_test_frames(pylons_run, 384, 40, [&](int, const headless_frame& shown) {
    bool touches = false;
    int lo = 640, hi = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t v = shown.at(x, y);
        if (v == pylons_backdrop.data[static_cast<std::size_t>(y) * pylons_backdrop.stride + x]) continue;
        touches |= x == 0 || y == 0 || x == 639 || y == 479;
        nearest = std::min({nearest, x, y, 639 - x, 479 - y});
        if (v >= 128) lo = std::min(lo, x), hi = std::max(hi, x);
      }
    touching += touches;
    if (hi >= lo) left = std::min(left, (lo + hi) / 2), right = std::max(right, (lo + hi) / 2);
  });
  EXPECT_EQ(touching, 0) << "nearest " << nearest;
  // The middle of the surface's span ranges over a good part of the picture's width.
  EXPECT_LT(left, 240);
  EXPECT_GT(right, 400);
}

TEST_F(pylons_scene_test, WindowAlreadyOverSetsStateAndEndsBlack) {
  music_position = 0x600;
  EXPECT_EQ(scene_test_frames(pylons_run, 0), 0);
  EXPECT_EQ(headless_presents(), 0);
  EXPECT_EQ(line_mode(), line_plot_mode::table);
  EXPECT_EQ(line_blend_table(), pylons_table);
  EXPECT_TRUE(current_palette.equals(black_palette));
}

}  // namespace
