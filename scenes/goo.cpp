/*
 * Shows a flat-shaded sphere rippling and turning over a still backdrop. The mesh is loaded twice:
 * each frame the drawn sphere's vertices are computed from the untouched one, shaded, and rendered
 * with the same view. The loader must run before the runner, as it fills the two sphere pointers
 * used in every frame.
 */
#include "scenes/goo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8 goo_backdrop;
scene* goo_source = nullptr;
scene* goo_scene = nullptr;

namespace {

// Shading of the sphere: b - a .. b + a = colours 4..124 of the ramps.
constexpr float shade_a = 60;
constexpr float shade_b = 64;

object* source_sphere = nullptr;
object* drawn_sphere = nullptr;

}  // namespace

void goo_load() {
  goo_backdrop.load("backdrop.gif");
  // Backdrop pixels 0..127 become 128..255, the backdrop half of the palette.
  clamp_pixels_in_place(goo_backdrop, 128, 0, 255);

  goo_source = load_3ds("goo.3ds");
  goo_scene = load_3ds("goo.3ds");
  goo_scene->set_render_mode(&render_flat);
  goo_scene->set_texture(&placeholder_texture);
  goo_scene->set_far(3000);
  source_sphere = goo_source->find_object("geosphere0");
  drawn_sphere = goo_scene->find_object("geosphere0");
}

// Swings between 0.20 and 0.30, so the ripple never dies out completely.
float goo_strength(float tau) { return 0.05f * portable::sin(0.001f * tau) + 0.25f; }

// Each vertex is scaled along its line from the origin by the product of two waves travelling
// toward larger z and y. At strength 0.3 each factor lies in 0.7..1.3 and the product in
// 0.49..1.69. The floor at 0 would keep a stronger wave from pushing vertices through the centre.
void goo_deform(const object& source, object& target, float tau) {
  const float m = goo_strength(tau);
  const float phase = 0.013f * tau;
  // Both objects come from the same file, so their vertex lists correspond one to one.
  const std::uint32_t count = std::min(source.vertex_count, target.vertex_count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const vector& p = source.vertices[i]->pos;
    const float fz = std::max(0.0f, 1 + m * portable::sin(0.05f * p.z - phase));
    const float fy = std::max(0.0f, 1 + m * portable::sin(0.05f * p.y - phase));
    const float f = fz * fy;
    target.vertices[i]->pos = vector{p.x * f, p.y * f, p.z * f};
  }
}

matrix goo_view(double t) {
  return rotate_y(static_cast<float>(0.003 * t)) * rotate_x(static_cast<float>(0.001 * t)) *
         rotate_z(static_cast<float>(0.002 * t)) * translate(0, 0, 300);
}

// The last argument is a count: entries 0..93, then 94..127, since 94 + 34 = 128, where the
// backdrop's colours begin.
void goo_palette(palette& colours) {
  colours.gradient(0, 0, 0, 40, 60, 80, 0, 94);
  colours.gradient(40, 60, 80, 255, 255, 255, 94, 34);
  std::memcpy(colours.colors + 3 * 128, goo_backdrop.palette.colors, 3 * 128);
}

void goo_run() {
  palette colours;
  goo_palette(colours);
  set_pal(colours);
  const double t0 = get_time();
  while (music_position < scene_window_end) {
    const double t = get_time() - t0;
    // Covers the previous frame's sphere, so no separate clear is needed.
    goo_backdrop.copy_to(screen);
    goo_deform(*source_sphere, *drawn_sphere, static_cast<float>(1.2 * t));
    const matrix view = goo_view(t);
    // Shades from the undeformed sphere's normals; the deformation does not recompute them.
    shade_faces(*drawn_sphere, view, shade_a, shade_b);
    goo_scene->render_view(&screen, static_cast<float>(0.5 * t), view);
    present(screen);
    pump_messages();
    // Also advances the music position, without which the loop would not end.
    dispatch_sync_events();
  }
  set_pal(black_palette);
  clear_screens(0);
}
