/*
 * Draws a tumbling wire scene over a backdrop and scales the palette by flash and fade factors
 * derived from cue times. ring_load has to run first, since the runner uses its blend table,
 * palette and scene. The factors are computed afresh from the clock each frame and applied to the
 * unchanged ring_palette, so nothing accumulates between frames.
 */
#include "scenes/ring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "anim/matrix.h"
#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "render/raster.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8 ring_backdrop;
palette ring_palette;
std::uint8_t* ring_table = nullptr;
scene* ring_scene = nullptr;

double ring_flash_factor(double now) {
  if (!sync_cues.flash) return 1;
  // With 26 hundredths left the factor is 1.5; once the time is up it stays at 1.
  double left = sync_cues.flash_length - (now - sync_cues.flash_time);
  if (left < 0) left = 0;
  return 1 + left * 0.019230769;  // 1 / 52
}

// Two seconds after the cue g is 0.82 and the flicker at its low of 0.4, giving about 0.33.
double ring_fade_factor(double now) {
  if (!sync_cues.ring_fade) return 1;
  const double e = now - sync_cues.ring_fade_time;
  double g = 1 - e * 0.0009;
  if (g < 0) g = 0;
  // The flicker has a period of four seconds, between 40 % and 100 %.
  return g * (0.3 * portable::cos(e * std::numbers::pi / 200) + 0.7);
}

void ring_scaled_palette(palette& colours, double factor) {
  for (int i = 0; i < 768; ++i) {
    const double c = ring_palette.colors[i] * factor;
    // Limited before the cast, as a double beyond the byte's range has no defined conversion: 200
    // * 1.5 = 300 becomes 255.
    colours.colors[i] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(c)));
  }
}

void ring_load() {
  ring_backdrop.load("flares.gif");
  ring_palette = ring_backdrop.palette;
  ring_table = make_blend_table(ring_palette, blend_mode::lighten);

  ring_scene = load_3ds("ring.3ds");
  ring_scene->set_render_mode(&render_wire);
  ring_scene->set_zoom(0.375f, 0.5f);
  ring_scene->set_texture(&placeholder_texture);
  ring_scene->set_far(3000);
  // Comes after the scene-wide mode, as an exception to it.
  ring_scene->find_object("sphere01")->set_render_mode(&render_nothing);
  for (int i = 0; i < ring_scene->object_count; ++i) mark_feature_edges(*ring_scene->objects[i], 0);
}

void ring_run() {
  set_line_mode(line_plot_mode::table);
  set_line_table(ring_table);

  palette colours;
  const double t0 = get_time();
  while (music_position < scene_window_end) {
    // Scene time drives the motion and the glow; the cue factors below read the clock itself.
    const double t = get_time() - t0;
    ring_backdrop.copy_to(screen);
    // Between 0.1 and 0.125: line intensities up to 25 .. 31 of the table's 32 rows.
    set_line_intensity(static_cast<float>((0.1 * portable::sin(0.02 * t) + 0.9) * 0.125));
    const float ft = static_cast<float>(t);
    // The two turns about x add up to 0.005 per hundredth, half a radian per second.
    const matrix view =
        rotate_x(0.004f * ft) * rotate_x(0.001f * ft) * rotate_z(0.002f * ft) * translate(0, 0, 240);
    ring_scene->render_view(&screen, 0.5f * ft, view);

    if (sync_cues.flash) {
      // The fade only takes effect through the flash branch.
      double factor = ring_flash_factor(get_time());
      if (sync_cues.ring_fade) factor *= ring_fade_factor(get_time());
      ring_scaled_palette(colours, factor);
      set_pal(colours);
    }
    present(screen);
    pump_messages();
    dispatch_sync_events();
  }
  set_pal(black_palette);
  clear_screens(254);
}
