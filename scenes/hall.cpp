#include "scenes/hall.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/fatal.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/raster.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8 hall_hull;
image8 hall_ramp;
image8 hall_emblem;
image8 hall_thorns;
image8* hall_emblem_mask = nullptr;
image8* hall_thorns_mask = nullptr;
palette hall_palette;
scene* hall_wire = nullptr;
scene* hall_solid = nullptr;
std::uint8_t* hall_table = nullptr;
image8 hall_view;

namespace {

// The hall's surfaces: drawn flat in hall_solid, left out of hall_wire.
const char* const surface_names[] = {"cylinder01", "top01", "bund01"};

// Index of the dark separator and of the first fill of the screen (grey ramp, near black).
constexpr std::uint8_t dark_index = 129;

}  // namespace

void hall_load() {
  hall_hull.load("hull.gif");
  hall_ramp.load("ramp.gif");
  hall_emblem.load("emblem.gif");
  hall_thorns.load("thorns.gif");
  hall_emblem_mask = make_mask(hall_emblem, hall_emblem.data[0]);
  hall_thorns_mask = make_mask(hall_thorns, hall_thorns.data[0]);

  hall_palette = hall_hull.palette;
  hall_palette.gradient(0, 0, 0, 255, 255, 255, 128, 128);

  hall_wire = load_3ds("hall.3ds");
  hall_wire->set_render_mode(&render_wire);
  for (const char* name : surface_names) hall_wire->find_object(name)->set_render_mode(&render_nothing);
  hall_wire->set_texture(&placeholder_texture);

  hall_solid = load_3ds("hall.3ds");
  hall_solid->set_render_mode(&render_nothing);
  for (const char* name : surface_names) hall_solid->find_object(name)->set_render_mode(&render_flat);
  hall_solid->set_texture(&placeholder_texture);

  hall_table = make_blend_table(hall_palette, blend_mode::darken);

  // Shades fixed for the whole flight, from the first camera view: grey ramp 216..252.
  if (!hall_wire->active_camera) fatal_error("Active camera not defined");
  matrix first_view = hall_wire->active_camera->view_at(0);
  shade_scene(*hall_solid, first_view, 18, 234);
  mark_scene_feature_edges(*hall_wire, 0.1f);
}

void hall_crossfade(double now, palette& out) {
  // White until cue 0x00, then the scene's colours over 5 seconds; cue 0x02 fades them
  // out over about 2.2 seconds. During an overlap both weights may add up past 1.
  double white = 1.0;
  if (sync_cues.hall_fade_in_pending == 0) white = std::max(0.0, 1 - (now - sync_cues.hall_fade_in_time) * 0.002);
  double own = 1 - white;
  if (sync_cues.hall_fade_out) own = std::max(0.0, 1 - (now - sync_cues.hall_fade_out_time) * 0.0045);
  for (int k = 0; k < 768; ++k) {
    double v = std::trunc(white_palette.colors[k] * white + hall_palette.colors[k] * own + 0.5);
    out.colors[k] = static_cast<std::uint8_t>(std::min(255.0, v));
  }
  out.set(0, 0, 0, 0);
}

void hall_fade() {
  static palette shown;  // 768 bytes kept off the frame's stack, rebuilt every frame
  hall_crossfade(get_time(), shown);
  set_pal(shown);
}

void hall_run() {
  // Lines darken what lies under them by up to 31/32; the display keeps the title's
  // white palette until the first hall_fade.
  set_line_intensity(0.125f);
  set_line_mode(line_plot_mode::table);
  set_line_table(hall_table);

  double t0 = get_time();

  // Panels wider than the screen would leave no view: keep at least two columns, so
  // the zoom's divisor is never 0 and the view never has a negative width.
  const int view_width = std::max(2, 638 - hall_hull.width - hall_ramp.width);
  // 200 over half the view width (truncated), a float quotient: 1.0 for a 400-wide view.
  const float zoom_x = 200.0f / static_cast<float>(view_width / 2);
  hall_solid->set_zoom(zoom_x, 0.8333333f);
  hall_wire->set_zoom(zoom_x, 0.8333333f);

  // The view shares screen's pixels: rendering into it draws into the left part of screen.
  hall_view.data = screen.data;
  hall_view.owns_data = 0;
  hall_view.width = view_width;
  hall_view.height = screen_height;
  hall_view.stride = screen.stride;
  hall_view.pixel_kind = pixel_kind_plain;
  screen.clear(dark_index);

  while (music_position < scene_window_end) {
    float frame = static_cast<float>((get_time() - t0) * 0.2);
    // Not cleared: the surfaces overwrite what they cover, the lines darken the rest.
    hall_solid->render(&hall_view, frame);
    hall_wire->render(&hall_view, frame);
    fill_rect(screen, view_width - 2, 0, 4, screen_height, dark_index);
    blit(screen, hall_hull, screen_width - hall_hull.width - hall_ramp.width, 0);
    blit(screen, hall_ramp, screen_width - hall_ramp.width, 0);
    if (sync_cues.thorns_visible) {
      blit_and(screen, *hall_thorns_mask, 20, 240);
      blit_add(screen, hall_thorns, 20, 240);
    }
    blit_and(screen, *hall_emblem_mask, 20, 220);
    blit_add(screen, hall_emblem, 20, 220);
    present(screen);
    hall_fade();
    pump_messages();
    dispatch_sync_events();
  }
  clear_screens(dark_index);
}
