// test-libraries: libpng
// The goo scene: the wobble's strength and factors on a small object and on the loaded
// sphere, the palette and the pixels of shown frames (backdrop or sphere shades), a
// runner whose window has already ended, and frames written to scene_pictures/ in the
// build folder for looking at.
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
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/goo.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

constexpr float pi = 3.14159265f;

class goo_scene_test : public fatal_test {
 protected:
  goo_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) goo_load();
    loaded = true;
    set_pal(black_palette);  // what the station scene leaves on the display
    scene_window_start = 0xF00;
    scene_window_end = 0x1000;
    music_position = 0xF00;
  }

};

TEST_F(goo_scene_test, StrengthSwingsBetweenPointTwoAndPointThree) {
  struct strength_case {
    float tau, m;
  };
  const strength_case cases[] = {{0, 0.25f}, {500 * pi, 0.3f}, {1000 * pi, 0.25f}, {1500 * pi, 0.2f}, {-500 * pi, 0.2f}};
  for (const strength_case& c : cases) EXPECT_NEAR(goo_strength(c.tau), c.m, 1e-5) << c.tau;
}

TEST_F(goo_scene_test, FactorsOfHeightAndDepthWaves) {
  // Positions chosen where the sine terms are 0 or +-1: 0.05 * (10 pi) = pi / 2.
  const float quarter = 10 * pi;
  // At tau = 500 pi the strength is 0.3 and both waves are shifted by 0.013 tau.
  const float tau_max = 500 * pi, shift = 0.013f * tau_max / 0.05f;
  struct factor_case {
    const char* what;
    vector position;
    float tau;
    float factor;
  };
  const factor_case cases[] = {
      {"centre stays", {0, 0, 0}, 0, 1},
      {"both waves at zero", {10, 0, 0}, 0, 1},
      {"height crest", {0, quarter, 0}, 0, 1.25f},
      {"height and depth crests", {5, quarter, quarter}, 0, 1.5625f},
      {"height trough, depth crest", {-3, -quarter, quarter}, 0, 0.75f * 1.25f},
      {"both troughs", {7, -quarter, -quarter}, 0, 0.5625f},
      {"strongest, height crest, depth trough", {1, shift + quarter, shift - quarter}, tau_max, 1.3f * 0.7f},
      {"strongest, both crests", {0, shift + quarter, shift + quarter}, tau_max, 1.69f},
      {"strongest, both troughs", {2, shift - quarter, shift - quarter}, tau_max, 0.49f},
  };
  const int n = static_cast<int>(std::size(cases));
  object source("source", nullptr), target("target", nullptr);
  source.alloc_vertices(n);
  target.alloc_vertices(n);
  for (int i = 0; i < n; ++i) source.set_vertex(cases[i].position.x, cases[i].position.y, cases[i].position.z, i);
  for (const factor_case& c : cases) {
    goo_deform(source, target, c.tau);
    const int i = static_cast<int>(&c - cases);
    const vector moved = target.vertices[i]->pos;
    const float tolerance = 2e-4f * (1 + std::fabs(c.position.y) + std::fabs(c.position.z));
    EXPECT_NEAR(moved.x, c.position.x * c.factor, tolerance) << c.what;
    EXPECT_NEAR(moved.y, c.position.y * c.factor, tolerance) << c.what;
    EXPECT_NEAR(moved.z, c.position.z * c.factor, tolerance) << c.what;
    // The source is left as it was.
    EXPECT_EQ(source.vertices[i]->pos.y, c.position.y) << c.what;
  }
}

TEST_F(goo_scene_test, SphereVerticesMoveAlongTheirRaysWithinBounds) {
  object& source = *goo_source->find_object("geosphere0");
  object& drawn = *goo_scene->find_object("geosphere0");
  ASSERT_EQ(source.vertex_count, drawn.vertex_count);
  ASSERT_GT(source.vertex_count, 100u);
  for (float tau : {0.0f, 123.4f, 2000.0f, 9000.0f, 30000.0f}) {
    goo_deform(source, drawn, tau);
    float lowest = 10, highest = 0;
    for (std::uint32_t i = 0; i < source.vertex_count; ++i) {
      const vector p = source.vertices[i]->pos, q = drawn.vertices[i]->pos;
      const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      ASSERT_GT(length, 1.0f);
      const float f = (p.x * q.x + p.y * q.y + p.z * q.z) / (length * length);
      // Along the line through the centre: q = f p.
      ASSERT_NEAR(q.x, f * p.x, 1e-3f * length) << i;
      ASSERT_NEAR(q.y, f * p.y, 1e-3f * length) << i;
      ASSERT_NEAR(q.z, f * p.z, 1e-3f * length) << i;
      lowest = std::min(lowest, f);
      highest = std::max(highest, f);
    }
    EXPECT_GE(lowest, 0.49f - 1e-4f) << tau;
    EXPECT_LE(highest, 1.69f + 1e-4f) << tau;
    // A sphere of radius about 90 spans several wavelengths (2 pi / 0.05 = 126): it wobbles.
    EXPECT_LT(lowest, 0.8f) << tau;
    EXPECT_GT(highest, 1.2f) << tau;
  }
}

TEST_F(goo_scene_test, FramesShowTheBackdropAndTheShadedSphere) {
  std::vector<headless_frame> shown;
  scene_test_frames(goo_run, 3, 400, [&](int, const headless_frame& f) { shown.push_back(f); });
  ASSERT_EQ(shown.size(), 3u);

  // The palette: the dark ramp to (40, 60, 80) at 94, on to near white at 127, then the
  // backdrop's own colours.
  const headless_frame& f = shown[2];
  EXPECT_EQ(f.colours[0].red | f.colours[0].green | f.colours[0].blue, 0);
  EXPECT_EQ(f.colours[94].red, 40);
  EXPECT_EQ(f.colours[94].green, 60);
  EXPECT_EQ(f.colours[94].blue, 80);
  EXPECT_GT(f.colours[127].red, 240);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(f.colours[128 + i].red, goo_backdrop.palette.colors[3 * i]) << i;
    EXPECT_EQ(f.colours[128 + i].blue, goo_backdrop.palette.colors[3 * i + 2]) << i;
  }

  // Each pixel is the backdrop's (128..255) or a sphere shade (4..124); the sphere covers
  // a good part of the middle and changes its outline from frame to frame.
  std::vector<int> sphere(3, 0);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t v = shown[k].at(x, y);
        if (v == goo_backdrop.data[static_cast<std::size_t>(y) * goo_backdrop.stride + x]) continue;
        ASSERT_TRUE(v >= 4 && v <= 124) << "frame " << k << " at " << x << "," << y << " = " << int(v);
        ++sphere[k];
      }
  for (int k = 0; k < 3; ++k) EXPECT_GT(sphere[k], 640 * 480 / 10) << k;
  EXPECT_NE(sphere[0], sphere[1]);
  EXPECT_NE(sphere[1], sphere[2]);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_GE(goo_backdrop.data[static_cast<std::size_t>(y) * goo_backdrop.stride + x], 128) << x << "," << y;
}

// The whole window at 25 frames a second: the blob keeps inside the picture as it
// wobbles (once it was cut off at the top and the bottom), and it is lit from above, as
// the water's light falls: its lit facets (entry 94 up) lie above its middle in every
// frame (lit from the front, its top was its darkest part), while its shading still
// leaves no flat dark silhouette. A dark pixel counts as deep when no lit pixel of the
// blob lies within 24 pixels across or down; with the lit side turned up its underside
// holds about half the blob at worst (lit from the front it held 29 per cent).
TEST_F(goo_scene_test, BlobStaysInThePictureLitFromAbove) {
  int cut = 0, nearest_edge = 640, deepest_share = 0, lit_low = 0;
  std::vector<std::uint8_t> shade(640 * 480);
  scene_test_frames(goo_run, 192, 40, [&](int, const headless_frame& shown) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t v = shown.at(x, y);
        shade[static_cast<std::size_t>(y) * 640 + x] = v;
        if (v < 128) nearest_edge = std::min({nearest_edge, x, y, 639 - x, 479 - y});
      }
    cut += nearest_edge == 0;
    auto lit = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= 640 || y >= 480) return false;
      const std::uint8_t v = shade[static_cast<std::size_t>(y) * 640 + x];
      return v >= 94 && v < 128;
    };
    int blob = 0, deep = 0, lit_count = 0;
    long blob_y = 0, lit_y = 0;
    for (int y = 0; y < 480; y += 4)
      for (int x = 0; x < 640; x += 4) {
        const std::uint8_t v = shade[static_cast<std::size_t>(y) * 640 + x];
        if (v >= 128) continue;
        ++blob, blob_y += y;
        if (v >= 94) {
          ++lit_count, lit_y += y;
          continue;
        }
        bool near_light = false;
        for (int d = -24; d <= 24 && !near_light; d += 2) near_light = lit(x + d, y) || lit(x, y + d);
        deep += !near_light;
      }
    if (blob) deepest_share = std::max(deepest_share, 100 * deep / blob);
    // The lit side faces up, towards the water's surface: the lit facets lie above
    // the blob's middle.
    if (lit_count == 0 || lit_y * blob >= blob_y * lit_count) ++lit_low;
  });
  EXPECT_EQ(cut, 0);
  EXPECT_GT(nearest_edge, 4);
  EXPECT_LT(deepest_share, 55);
  EXPECT_EQ(lit_low, 0);
}

TEST_F(goo_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  music_position = 0x1000;
  EXPECT_EQ(scene_test_frames(goo_run, 0), 0);
  EXPECT_TRUE(current_palette.equals(black_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 0);
}

TEST_F(goo_scene_test, FramesForLooking) {
  image8 picture(640, 480);
  int written = 0;
  scene_test_frames(goo_run, 200, 40, [&](int frame, const headless_frame& shown) {
    for (int at : {0, 60, 130, 199}) {
      if (frame != at) continue;
      scene_frame_picture(shown, picture);
      write_png(scene_picture_path("goo_" + std::to_string(at) + ".png"), picture);
      ++written;
    }
  });
  EXPECT_EQ(written, 4);
}

}  // namespace
