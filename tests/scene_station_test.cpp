// test-libraries: libpng
// The station scene: its six colour bands, which band each part's shades fall into, the
// camera and animation offset at each window position (with a jump back), frames that
// overdraw the whole screen and lighten only under the tubes, an ended window, and
// frames of each shot written to scene_pictures/ in the build folder for looking at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/headless.h"
#include "render/raster.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/station.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/scene_setup.h"

namespace {

constexpr std::int32_t window_start = 0x0C00, window_end = 0x0F00;

class station_scene_test : public fatal_test {
 protected:
  station_scene_test() {
    scene_test_setup();
    static bool loaded = false;  // the loader's assets live for the whole process
    if (!loaded) station_load();
    loaded = true;
    set_pal(black_palette);  // what the credits scene leaves on the display
    scene_window_start = window_start;
    scene_window_end = window_end;
    music_position = window_start;
  }

  static int band_of(const char* name) {
    static const std::pair<const char*, int> parts[] = {
        {"star01", 5}, {"top01", 1}, {"tube04", 2}, {"walls01", 3}, {"l-ext08", 4}};
    for (const auto& part : parts)
      if (std::strcmp(part.first, name) == 0) return part.second;
    return 0;
  }
};

TEST_F(station_scene_test, PaletteBands) {
  // Dark end, full colour (entry 42k + 21) of each band; fractional components truncate.
  struct band_case {
    int k;
    int dark[3];
    int full[3];
  };
  const band_case bands[] = {
      {0, {0, 0, 0}, {19, 71, 84}},    {1, {34, 30, 13}, {174, 153, 67}}, {2, {30, 11, 2}, {150, 58, 10}},
      {3, {40, 16, 2}, {200, 80, 10}}, {4, {10, 10, 12}, {50, 54, 64}},   {5, {6, 12, 14}, {34, 62, 74}},
  };
  const std::uint8_t* c = station_palette.colors;
  for (const band_case& b : bands) {
    const int first = 42 * b.k;
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(c[3 * first + n], b.dark[n]) << "band " << b.k;
      EXPECT_EQ(c[3 * (first + 21) + n], b.full[n]) << "band " << b.k;
      // Each half climbs steadily; the last entry is one step short of white.
      for (int i = first + 1; i < first + 42; ++i) ASSERT_GE(c[3 * i + n], c[3 * (i - 1) + n]) << i;
      EXPECT_GE(c[3 * (first + 41) + n], 243) << "band " << b.k;
      EXPECT_LT(c[3 * (first + 41) + n], 255) << "band " << b.k;
    }
  }
  // Band 1 entry 1: 34.8 + (174 - 34.8) / 21 = 41.43 truncated.
  EXPECT_EQ(c[3 * 43], 41);
  for (int i = 252; i < 256; ++i) EXPECT_EQ(c[3 * i] | c[3 * i + 1] | c[3 * i + 2], 0) << i;
}

TEST_F(station_scene_test, EveryPartShadesInsideItsOwnBand) {
  // The whole scene is shaded into band 0 first; the named parts must end in their own
  // band, so shading order matters. With a = 20 no shade leaves its band.
  int named = 0, faces = 0;
  for (int i = 0; i < station_scene->object_count; ++i) {
    const object& o = *station_scene->objects[i];
    const int k = band_of(o.name);
    named += k != 0;
    int lowest = 255, highest = 0;
    for (std::uint32_t f = 0; f < o.face_count; ++f) {
      lowest = std::min(lowest, o.faces[f]->colour);
      highest = std::max(highest, o.faces[f]->colour);
    }
    faces += o.face_count;
    if (o.face_count == 0) continue;
    EXPECT_GE(lowest, 42 * k + 1) << o.name;
    EXPECT_LE(highest, 42 * k + 41) << o.name;
    // Faces turned different ways get different shades (the unnamed parts may be flat,
    // like the floor).
    if (k != 0) {
      EXPECT_GT(highest - lowest, 4) << o.name;
    }
  }
  EXPECT_EQ(named, 5);
  EXPECT_GT(faces, 500);
  // The tubes are wire, everything else flat.
  EXPECT_EQ(station_scene->find_object("tube02")->render_mode, &render_wire);
  EXPECT_EQ(station_scene->find_object("tube03")->render_mode, &render_wire);
  EXPECT_EQ(station_scene->find_object("walls01")->render_mode, &render_flat);
}

TEST_F(station_scene_test, CameraAndOffsetAtEachWindowPosition) {
  struct shot_case {
    std::int32_t position;
    int camera;
    float offset;
  };
  const shot_case cases[] = {
      {window_start, 3, 472},         {window_start + 0xFF, 3, 472}, {window_start + 0x100, 2, -200},
      {window_start + 0x11F, 2, -200}, {window_start + 0x120, 1, -400}, {window_start + 0x1FF, 1, -400},
      {window_start + 0x200, 2, 50},  {window_end, 2, 50},           {window_start - 0x40, 3, 472},
  };
  for (const shot_case& c : cases) {
    station_shot shot = station_shot_at(c.position, window_start);
    EXPECT_EQ(shot.camera, c.camera) << std::hex << c.position;
    EXPECT_EQ(shot.offset, c.offset) << std::hex << c.position;
  }

  // In the runner: each frame's camera stands where its track puts it at frame
  // (o + t) * 0.2; the music position set during a frame chooses the next frame's shot.
  // The last position jumps back before the first cut, to the opening shot.
  const std::int32_t positions[] = {window_start, window_start + 0x100, window_start + 0x120, window_start + 0x200,
                                    window_start + 0x80};
  const int expected_camera[] = {3, 2, 1, 2, 3};
  const float expected_offset[] = {472, -200, -400, 50, 472};
  std::vector<camera*> used;
  std::vector<vector> where;
  scene_test_frames(station_run, 5, 100, [&](int frame, const headless_frame&) {
    used.push_back(station_scene->active_camera);
    where.push_back(station_scene->active_camera->position);
    if (frame + 1 < 5) music_position = positions[frame + 1];
  });
  ASSERT_EQ(used.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(used[i], station_cameras[expected_camera[i] - 1]) << "frame " << i;
    const float t = 10.0f * i;  // 100 ms a frame
    used[i]->view_at((expected_offset[i] + t) * 0.2f);
    EXPECT_NEAR(length(used[i]->position - where[i]), 0, 1e-3) << "frame " << i;
  }
  EXPECT_STREQ(station_cameras[0]->name, "camera01");
  EXPECT_STREQ(station_cameras[2]->name, "camera03");
}

TEST_F(station_scene_test, FramesOverdrawTheScreenAndTheTubesLighten) {
  // Every shot at a few moments: the enclosure covers every pixel (nothing of an
  // unused black index survives), and the line state is the station's.
  for (std::int32_t offset : {0x000, 0x100, 0x120, 0x200, 0x2C0}) {
    music_position = window_start + offset;
    screen.clear(253);
    int covered = 0, pixels = 0;
    scene_test_frames(station_run, 3, 1500, [&](int, const headless_frame& shown) {
      for (std::uint8_t v : shown.pixels) {
        covered += v < 252;
        ++pixels;
      }
    });
    EXPECT_EQ(covered, pixels) << std::hex << offset;
  }
  EXPECT_EQ(line_mode(), line_plot_mode::table);
  EXPECT_EQ(line_blend_table(), station_table);
  EXPECT_EQ(line_intensity_table()[255], 31);
  EXPECT_TRUE(current_palette.equals(station_palette));

  // Lightening a band colour stays a band colour or goes toward white; it never darkens.
  for (int j = 1; j < 32; ++j)
    for (int i = 0; i < 252; ++i) {
      const std::uint8_t* from = station_palette.colors + 3 * i;
      const std::uint8_t* to = station_palette.colors + 3 * station_table[j * 256 + i];
      ASSERT_GE(to[0] + to[1] + to[2] + 24, from[0] + from[1] + from[2]) << "row " << j << " entry " << i;
    }
}

TEST_F(station_scene_test, EndedWindowRunsOnlyPrologueAndEpilogue) {
  // Full screen, where clear_screens fills the display pages; something else on show first.
  set_fullscreen(1);
  screen.clear(7);
  present(screen);
  music_position = window_end;
  scene_test_frames(station_run, 0, 40, [&](int, const headless_frame& shown) {
    for (std::uint8_t v : shown.pixels) ASSERT_EQ(v, 0);  // only the epilogue's cleared pages
  });
  EXPECT_TRUE(current_palette.equals(black_palette));
  const headless_frame& shown = headless_visible();
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(shown.at(x, y), 0);
}

TEST_F(station_scene_test, ShotFramesForLooking) {
  image8 picture(640, 480);
  int written = 0;
  for (std::int32_t offset : {0x000, 0x100, 0x120, 0x200}) {
    music_position = window_start + offset;
    scene_test_frames(station_run, 30, 200, [&](int frame, const headless_frame& shown) {
      if (frame != 0 && frame != 29) return;
      scene_frame_picture(shown, picture);
      char name[64];
      std::snprintf(name, sizeof name, "station_%03x_%d.png", offset, frame);
      write_png(scene_picture_path(name), picture);
      ++written;
    });
  }
  EXPECT_EQ(written, 8);
}

}  // namespace
