/*
 * Each frame blits the panels, recomputes the shown mesh from its untouched source, draws it four
 * times through a blend table, presents, and then dispatches sync events. The dispatch step sets
 * the cues that choose pictures, mesh, zoom and fade for what follows, and it moves the music
 * position that can end the loop. The loader has to run first, since the runner takes its meshes
 * and line table from there.
 */
#include "scenes/finale.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "anim/matrix.h"
#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/raster.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8 finale_walkers[4];
image8 finale_empties[4];
scene* finale_sphere_source = nullptr;
scene* finale_sphere = nullptr;
scene* finale_figure_source = nullptr;
scene* finale_figure = nullptr;
std::uint8_t* finale_table = nullptr;

namespace {

// Left edges of the four panels; 162-pixel pictures overlap their neighbours by 2 to 4.
constexpr int panel_x[4] = {0, 158, 318, 478};

// The first walker's palette times factor (0..1), truncated.
void faded_palette(palette& colours, double factor) {
  const palette& base = finale_walkers[0].palette;
  // The factor has to stay within 0..1 for the product to fit a byte, so the runner clamps the
  // fade's negative tail to 0 before calling. A component of 200 at factor 0.5 becomes 100.
  for (int i = 0; i < 768; ++i) colours.colors[i] = static_cast<std::uint8_t>(base.colors[i] * factor);
}

}  // namespace

// The net move is k * p + (k - 1) * s, so where k is 1 a vertex sits exactly at its source
// position whatever the sines are. k runs from 0.6 to 1.4, which limits the added offset to 0.4 *
// 64 = 25.6 units per axis. Reading from a separate source keeps the ripple from piling up frame
// after frame.
void finale_deform(const object& source, object& target, float tau) {
  const std::uint32_t count = std::min(source.vertex_count, target.vertex_count);
  const float p1 = 0.0040231f * tau, p2 = 0.0045234f * tau, p3 = 0.0048185f * tau, p4 = 0.006f * tau;
  for (std::uint32_t i = 0; i < count; ++i) {
    const vector& p = source.vertices[i]->pos;
    const float s1 = 64 * portable::sin(0.01f * p.y + p1);
    const float s2 = 64 * portable::sin(0.01f * p.z + p2);
    const float s3 = 64 * portable::sin(0.01f * p.x + p3);
    const float k = 1 + 0.4f * portable::sin(0.021f * p.x + p4);
    target.vertices[i]->pos = {k * (p.x + s1) - s1, k * (p.y + s2) - s2, k * (p.z + s3) - s3};
  }
}

// The gap to full size is divided by a term that grows linearly with time, so recovery is quick at
// first and never overshoots 1. With the cue's values, 100 hundredths give 1 - 0.8 / (1 + 4) =
// 0.84.
float finale_zoom_factor(double now) {
  double z = sync_cues.finale_zoom_base;
  if (sync_cues.finale_zoom)
    z = 1 - (1 - sync_cues.finale_zoom_base) / (1 + (now - sync_cues.finale_zoom_time) * sync_cues.finale_zoom_rate);
  return static_cast<float>(z);
}

// The cosine is a hump over the copy's whole life of four phases, peaking at 1.2 and cut to 1, so
// full brightness lasts about a quarter of that life. For phi 0 and k 1, a is 0.25 and the weight
// 0.6.
float finale_copy_weight(float phi, int k) {
  const float a = std::min(1.0f, (phi + static_cast<float>(k)) * 0.25f);
  constexpr float pi = static_cast<float>(std::numbers::pi);
  const float w = 0.6f * portable::cos(2 * pi * a + pi) + 0.6f;
  return std::min(1.0f, w);
}

// Deliberately not clamped at 0: the runner holds black during the negative stretch and uses it to
// time the exit. After 250 hundredths the factor is 0.6.
double finale_fade_factor(double now) {
  if (!sync_cues.final_fade) return 1;
  return 1 - (now - sync_cues.final_fade_time) * 0.0016;
}

void finale_load() {
  for (int k = 0; k < 4; ++k) {
    finale_walkers[k].load(("walker" + std::to_string(k + 1) + ".gif").c_str());
    finale_empties[k].load(("empty" + std::to_string(k + 1) + ".gif").c_str());
  }

  finale_sphere_source = load_3ds("chooser.3ds");
  finale_sphere = load_3ds("chooser.3ds");
  finale_sphere->set_render_mode(&render_wire);
  finale_sphere->set_texture(&placeholder_texture);
  mark_feature_edges(*finale_sphere->find_object("geosphere0"), 0.1f);

  finale_figure_source = load_3ds("figure.3ds");
  finale_figure = load_3ds("figure.3ds");
  finale_figure->set_render_mode(&render_wire);
  finale_figure->set_texture(&placeholder_texture);
  mark_feature_edges(*finale_figure->find_object("box01"), 0.16f);

  palette colours = finale_walkers[0].palette;
  // One table serves all four panels, because the runner shows the whole screen with the first
  // walker's palette.
  finale_table = make_blend_table(colours, blend_mode::lighten);
}

void finale_run() {
  set_line_mode(line_plot_mode::table);
  set_line_table(finale_table);

  const object& sphere_source = *finale_sphere_source->find_object("geosphere0");
  object& sphere = *finale_sphere->find_object("geosphere0");
  const object& figure_source = *finale_figure_source->find_object("box01");
  object& figure = *finale_figure->find_object("box01");

  bool palette_set = false;
  palette colours;
  const double t0 = get_time();
  // The only runner that still draws when the music has reached its window end.
  while (music_position <= scene_window_end) {
    const double t = get_time() - t0;
    const bool alt = sync_cues.finale_alternate != 0;
    // Zoom and fade take the absolute clock, as their cue times are clock readings, while the
    // motion below uses t, counted from the scene's start.
    const float z = finale_zoom_factor(get_time());

    // Only the panels are redrawn; below them the lines of earlier frames stay.
    for (int k = 0; k < 4; ++k)
      blit(screen, sync_cues.walker_visible[k] ? finale_walkers[k] : finale_empties[k], panel_x[k], 0);

    const float ft = static_cast<float>(t);
    const matrix view = rotate_y(0.002f * ft) * rotate_x(0.001f * ft) * rotate_z(0.002f * ft) *
                        rotate_y(0.008f * ft) * translate(0, 0, 600);
    if (alt)
      finale_deform(figure_source, figure, 2 * ft);
    else
      finale_deform(sphere_source, sphere, 2 * ft);

    // Four copies at scales 0.9z (phi + k): each grows into the next every 200 hundredths.
    const float phi = static_cast<float>(std::fmod(0.005 * t, 1.0));
    scene& shown = alt ? *finale_figure : *finale_sphere;
    for (int k = 0; k < 4; ++k) {
      // The weight is 0 both where copy 0 starts and where copy 3 ends, so the wrap of phi shows
      // no copy popping in or out.
      set_line_intensity(0.125f * finale_copy_weight(phi, k));
      // As phi reaches 1, copy k arrives at the scale copy k + 1 has at phi 0, which makes the
      // loop seamless. With phi 0.5, k 2 and z 1 the scale is 2.25.
      const matrix copy = scale_uniform(0.9f * (phi + static_cast<float>(k)) * z) * view;
      shown.render_view(&screen, 0.5f * ft, copy);
    }

    present(screen);
    pump_messages();
    dispatch_sync_events();

    // The first frame shows with the palette the ring scene left.
    if (!palette_set) {
      set_pal(finale_walkers[0].palette);
      palette_set = true;
    }
    // Tested after the dispatch, so a fade cue applied in this frame already acts on the palette
    // here.
    if (sync_cues.final_fade) {
      const double f = finale_fade_factor(get_time());
      if (f <= -0.1) return;  // the end of the run: no epilogue
      faded_palette(colours, std::max(0.0, f));
      set_pal(colours);
    }
  }
}
