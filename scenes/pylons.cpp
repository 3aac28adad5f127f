#include "scenes/pylons.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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

image8 pylons_reflect;
image8 pylons_backdrop;
palette pylons_palette;
std::uint8_t* pylons_table = nullptr;
scene* pylons_source = nullptr;
scene* pylons_scene = nullptr;

namespace {

// Azimuths of source objects' vertices, in vertex order; filled by the loader.
std::unordered_map<const object*, std::vector<float>> azimuths;

}  // namespace

void store_azimuths(object& target) {
  std::vector<float>& angles = azimuths[&target];
  angles.assign(target.vertex_count, 0.0f);
  for (std::uint32_t i = 0; i < target.vertex_count; ++i) {
    float x = target.vertices[i]->pos.x, z = target.vertices[i]->pos.z;
    if (x == 0) continue;  // on the axis, or straight along z: 0
    float radius = std::sqrt(x * x + z * z);
    if (radius > 0) {
      x /= radius;
      z /= radius;
    }
    float angle = portable::atan(z / x);
    if (x > 0) angle += 3.1415927f;
    angles[i] = angle;
  }
}

const float* vertex_azimuths(const object& target) {
  auto found = azimuths.find(&target);
  return found == azimuths.end() ? nullptr : found->second.data();
}

void mark_ring_edges(object& target) {
  std::unordered_map<const face*, std::uint32_t> index;
  index.reserve(target.face_count);
  for (std::uint32_t i = 0; i < target.face_count; ++i) index.emplace(target.faces[i], i);

  for (std::uint32_t i = 0; i < target.face_count; ++i) {
    face* f = target.faces[i];
    std::int32_t mask = 0;
    const int n = f->vertex_count;
    for (int k = 0; k < n; ++k) {
      const face* other = f->neighbours ? f->neighbours[k] : nullptr;
      auto found = other ? index.find(other) : index.end();
      bool owner = !other || found == index.end() || i > found->second;
      vector d = f->vertices[(k + 1) % n]->pos - f->vertices[k]->pos;
      if (owner && std::fabs(d.y) < 0.1f && length(d) > 0.1f) mask |= 1 << k;
    }
    f->edge_mask = mask;
  }
}

float pylons_radius_factor(float alpha, float y, float t) {
  const float tau = 0.013f * t;
  // Five bulges around the axis travelling with tau, times waves running up the height.
  float f1 = 1 + 0.2f * portable::sin(5 * alpha - 0.05f * y - tau);
  float f2 = 1 + 0.2f * portable::sin(0.05f * y + alpha + tau);
  float f3 = 1 + 0.5f * portable::sin(0.06f * y - tau);
  float f = f1 * f2 * f3;
  return f < 0 ? 0 : f;  // a negative factor would turn the vertex through the axis
}

void pylons_deform(object& source, object& target, object* wire, float t) {
  const float* angles = vertex_azimuths(source);
  if (!angles) {
    store_azimuths(source);
    angles = vertex_azimuths(source);
  }
  // Objects of different lengths deform only their common vertices.
  std::uint32_t count = std::min(source.vertex_count, target.vertex_count);
  if (wire) count = std::min(count, wire->vertex_count);
  // pylons_radius_factor, with its height wave f3 (a function of y alone) evaluated
  // again only when y differs from the previous vertex's: the vertices of one ring
  // come in a row at one height. Same operations in the same order, so same floats.
  const float tau = 0.013f * t;
  float wave_y = 0, f3 = 1 + 0.5f * portable::sin(0.06f * wave_y - tau);
  for (std::uint32_t i = 0; i < count; ++i) {
    const vertex& v = *source.vertices[i];
    const float alpha = angles[i], y = v.pos.y;
    if (!(y == wave_y && std::signbit(y) == std::signbit(wave_y))) {
      wave_y = y;
      f3 = 1 + 0.5f * portable::sin(0.06f * y - tau);
    }
    const float f1 = 1 + 0.2f * portable::sin(5 * alpha - 0.05f * y - tau);
    const float f2 = 1 + 0.2f * portable::sin(0.05f * y + alpha + tau);
    float f = f1 * f2 * f3;
    if (f < 0) f = 0;
    target.vertices[i]->pos = {v.pos.x * f, v.pos.y, v.pos.z * f};
    if (wire) wire->vertices[i]->pos = {v.pos.x * f - 12 * v.normal.x, v.pos.y, v.pos.z * f - 12 * v.normal.z};
  }
}

void pylons_load() {
  pylons_reflect.load("reflect.gif");
  pylons_reflect.make_texture();
  clamp_pixels_in_place(pylons_reflect, 128, 0, 255);
  pylons_backdrop.load("dune.gif");

  pylons_palette = pylons_backdrop.palette;
  std::copy(pylons_reflect.palette.colors, pylons_reflect.palette.colors + 384, pylons_palette.colors + 384);
  pylons_table = make_blend_table(pylons_palette, blend_mode::lighten);
  pylons_palette.set(0, 0, 0, 0);

  pylons_source = load_3ds("pylons.3ds");
  pylons_scene = load_3ds("pylons.3ds");
  pylons_scene->set_render_mode(&render_env);
  pylons_scene->find_object("cone02")->set_render_mode(&render_wire);
  pylons_scene->set_texture(&pylons_reflect);
  pylons_scene->set_far(200);

  for (const char* name : {"cone01", "cone02", "bund01"}) store_azimuths(*pylons_source->find_object(name));
  mark_ring_edges(*pylons_scene->find_object("cone02"));
}

void pylons_run() {
  set_pal(pylons_palette);
  set_line_mode(line_plot_mode::table);
  set_line_table(pylons_table);

  object& surface_source = *pylons_source->find_object("cone01");
  object& base_source = *pylons_source->find_object("bund01");
  object& surface = *pylons_scene->find_object("cone01");
  object& rings = *pylons_scene->find_object("cone02");
  object& base = *pylons_scene->find_object("bund01");

  double t0 = get_time();
  while (music_position < scene_window_end) {
    float t = static_cast<float>(get_time() - t0);
    pylons_backdrop.copy_to(screen);
    // The glow pulses between 0.01 and 0.09: lines lighten by at most 22/32.
    set_line_intensity((0.4f * portable::sin(0.02f * t) + 0.5f) * 0.1f);
    pylons_deform(surface_source, surface, &rings, t);
    pylons_deform(base_source, base, nullptr, t);
    surface.compute_normals(object::vertex_normals);  // for the environment mapping of the new shape
    matrix view = rotate_x(0.00021f * t) * rotate_z(0.00012f * t) * rotate_y(0.003f * t) * translate(0, 0, 120);
    pylons_scene->render_view(&screen, 0.5f * t, view);
    present(screen);
    pump_messages();
    dispatch_sync_events();
  }
  set_pal(black_palette);
  clear_screens(255);
}
