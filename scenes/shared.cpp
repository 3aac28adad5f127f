#include "scenes/shared.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/fatal.h"
#include "scene/mesh.h"
#include "scene/scene.h"

void shade_faces(object& target, const matrix& m, float a, float b) {
  vector axis{m.m[0][2], m.m[1][2], m.m[2][2]};
  float axis_length = length(axis);
  // A degenerate matrix has no viewing axis: every face then counts as side-on (b)
  // instead of taking a NaN colour.
  axis = axis_length > 0 ? axis * (1.0f / axis_length) : vector{};
  const double half_pi = M_PI / 2;
  for (std::uint32_t i = 0; i < target.face_count; ++i) {
    face* f = target.faces[i];
    double c = dot(f->normal, axis);
    // Rounding can push a unit normal's product just past 1, where acos has no value.
    c = std::fmin(1.0, std::fmax(-1.0, c));
    double v = b + a * (2 / M_PI) * (half_pi - std::acos(c));
    v = std::fmin(255.0, std::fmax(0.0, std::round(v)));
    f->colour = static_cast<std::int32_t>(v);
  }
}

void shade_scene(scene& target, const matrix& m, float a, float b) {
  for (int i = 0; i < target.object_count; ++i) shade_faces(*target.objects[i], m, a, b);
}

namespace {

// Angle in radians between two plane normals; 0 when either is zero or both are equal.
// atan2 of the cross and dot products equals acos(n1 . n2 / (|n1| |n2|)) but keeps its
// precision near 0, so normals a rounding step apart still count as different.
double normal_angle(const float* n1, const float* n2) {
  if (n1[0] == n2[0] && n1[1] == n2[1] && n1[2] == n2[2]) return 0;
  const double ax = n1[0], ay = n1[1], az = n1[2], bx = n2[0], by = n2[1], bz = n2[2];
  double lengths = std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(bx * bx + by * by + bz * bz);
  if (lengths == 0) return 0;
  double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz);
}

}  // namespace

void mark_feature_edges(object& target, float threshold) {
  // Face index by record, to decide which of two neighbours owns a shared edge.
  std::unordered_map<const face*, std::uint32_t> index;
  index.reserve(target.face_count);
  for (std::uint32_t i = 0; i < target.face_count; ++i) index.emplace(target.faces[i], i);

  for (std::uint32_t i = 0; i < target.face_count; ++i) {
    face* f = target.faces[i];
    std::int32_t mask = 0;
    for (int k = 0; k < f->vertex_count; ++k) {
      const face* other = f->neighbours ? f->neighbours[k] : nullptr;
      if (!other) {
        mask |= 1 << k;
        continue;
      }
      auto found = index.find(other);
      // A neighbour outside this object's face list has no index; this face draws the edge.
      bool owner = found == index.end() || i < found->second;
      if (owner && normal_angle(f->plane, other->plane) > threshold) mask |= 1 << k;
    }
    f->edge_mask = mask;
  }
}

void mark_scene_feature_edges(scene& target, float threshold) {
  for (int i = 0; i < target.object_count; ++i) mark_feature_edges(*target.objects[i], threshold);
}

std::uint8_t* make_blend_table(const palette& colours, blend_mode mode) {
  auto* table = static_cast<std::uint8_t*>(alloc_aligned(65536, 65536));
  std::memset(table, 0, 65536);
  for (int j = 0; j < 32; ++j) {
    const int s = 32 - j;
    const int add = mode == blend_mode::lighten ? 8 * j : 0;
    for (int i = 0; i < 256; ++i) {
      int r = colours.colors[3 * i] * s / 32 + add;
      int g = colours.colors[3 * i + 1] * s / 32 + add;
      int b = colours.colors[3 * i + 2] * s / 32 + add;
      table[j * 256 + i] = static_cast<std::uint8_t>(colours.nearest(r, g, b));
    }
  }
  return table;
}
