#include "scenes/station.h"

#include "anim/matrix.h"
#include "core/clock.h"
#include "display/display.h"
#include "display/present.h"
#include "render/raster.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

scene* station_scene = nullptr;
camera* station_cameras[3] = {};
palette station_palette;
std::uint8_t* station_table = nullptr;

namespace {

// Each band runs from a dark tone to its full colour, then from the full colour to
// white. The sixth band's colour is the mean of the first and fifth, its dark tone 0.2
// times that.
struct band {
  float dark[3];
  float full[3];
};
constexpr band bands[6] = {
    {{0, 0, 0}, {19, 71, 84}},
    {{34.8f, 30.6f, 13.4f}, {174, 153, 67}},
    {{30, 11.6f, 2}, {150, 58, 10}},
    {{40, 16, 2}, {200, 80, 10}},
    {{10, 10.8f, 12.8f}, {50, 54, 64}},
    {{6.9f, 12.5f, 14.8f}, {34.5f, 62.5f, 74}},
};
constexpr float white[3] = {255, 255, 255};
constexpr int band_steps = 21;

// The named parts that get a band of their own, in shading order.
struct named_band {
  const char* name;
  int band;
};
constexpr named_band named_bands[] = {{"star01", 5}, {"top01", 1}, {"tube04", 2}, {"walls01", 3}, {"l-ext08", 4}};


// The fixed viewing axis the faces are shaded from (angles in radians).
matrix shading_matrix() { return rotate_x(1323.0f) * rotate_y(321.0f); }

}  // namespace

void station_build_palette(palette& colours) {
  colours.fill(0, 0, 0);
  for (int k = 0; k < 6; ++k) {
    colours.gradient(bands[k].dark, bands[k].full, 42 * k, band_steps);
    colours.gradient(bands[k].full, white, 42 * k + band_steps, band_steps);
  }
}

void shade_named_object(const char* name, int k) {
  shade_faces(*station_scene->find_object(name), shading_matrix(), 20, static_cast<float>(42 * k + 21));
}

station_shot station_shot_at(std::int32_t position, std::int32_t start) {
  // The last test that holds wins, so a jump back before the first cut returns to the
  // opening shot.
  station_shot shot{3, 472};
  if (position >= start + 0x100) shot = {2, -200};
  if (position >= start + 0x120) shot = {1, -400};
  if (position >= start + 0x200) shot = {2, 50};
  return shot;
}

void station_load() {
  station_scene = load_3ds("station.3ds");
  station_scene->set_render_mode(&render_flat);
  station_scene->set_texture(&placeholder_texture);
  station_scene->find_object("tube02")->set_render_mode(&render_wire);
  station_scene->find_object("tube03")->set_render_mode(&render_wire);
  station_scene->set_far(2000);

  station_cameras[0] = station_scene->find_camera("camera01");
  station_cameras[1] = station_scene->find_camera("camera02");
  station_cameras[2] = station_scene->find_camera("camera03");

  mark_scene_feature_edges(*station_scene, 0.1f);
  station_build_palette(station_palette);

  // Every face in band 0 (colours 1..41) first, then the named parts in their own bands.
  shade_scene(*station_scene, shading_matrix(), 20, 21);
  for (const named_band& part : named_bands) shade_named_object(part.name, part.band);

  station_table = make_blend_table(station_palette, blend_mode::lighten);
}

void station_run() {
  set_pal(station_palette);
  set_line_intensity(0.125f);
  set_line_mode(line_plot_mode::table);
  set_line_table(station_table);

  const double t0 = get_time();
  while (music_position < scene_window_end) {
    const double t = get_time() - t0;
    const station_shot shot = station_shot_at(music_position, scene_window_start);
    station_scene->set_active_camera(station_cameras[shot.camera - 1]);
    // The screen is not cleared: the enclosure's surfaces cover every pixel.
    station_scene->render(&screen, static_cast<float>((shot.offset + t) * 0.2));
    present(screen);
    pump_messages();
    dispatch_sync_events();
  }
  set_pal(black_palette);
  clear_screens(0);
}
