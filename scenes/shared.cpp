#include "scenes/shared.h"

#include <cmath>
#include <numbers>
#include <cstring>
#include <unordered_map>

#include "core/fatal.h"
#include "core/portable_math.h"
#include "scene/mesh.h"
#include "scene/scene.h"

namespace {

// acos(x) for 0 <= x <= 1 as sqrt(1 - x) times a degree-7 polynomial; the error is
// below 2e-8 radians (checked against std::acos by the shared-routine tests).
inline double acos_approx(double x) {
  double p = -0.0012624911;
  p = p * x + 0.0066700901;
  p = p * x - 0.0170881256;
  p = p * x + 0.0308918810;
  p = p * x - 0.0501743046;
  p = p * x + 0.0889789874;
  p = p * x - 0.2145988016;
  p = p * x + 1.5707963050;
  return std::sqrt(1 - x) * p;
}

// The shade b + a * (2/pi) * (pi/2 - acos(c)) rounded half away from zero, for c in
// -1 ... 1, with the library's acos.
inline double exact_shade(double c, float a, float b) {
  const double half_pi = std::numbers::pi / 2;
  return std::round(b + a * (2 / std::numbers::pi) * (half_pi - portable::acos(c)));
}

}  // namespace

void shade_faces(object& target, const matrix& m, float a, float b) {
  vector axis{m.m[0][2], m.m[1][2], m.m[2][2]};
  float axis_length = length(axis);
  // A degenerate matrix has no viewing axis: every face then counts as side-on (b)
  // instead of taking a NaN colour.
  axis = axis_length > 0 ? axis * (1.0f / axis_length) : vector{};
  const double half_pi = std::numbers::pi / 2;
  // The polynomial's shade lies within |a| * (2/pi) * 2e-8 of the exact one (plus
  // rounding noise far below that); whenever it is that close to a half-way point,
  // where the two could round apart, the library's acos decides. So every colour is
  // the one the exact formula gives.
  const double margin = 1e-9 + std::fabs(static_cast<double>(a)) * 2e-8;
  const bool fast = std::fabs(a) < 1e6f && std::fabs(b) < 1e6f;
  for (std::uint32_t i = 0; i < target.face_count; ++i) {
    face* f = target.faces[i];
    double c = dot(f->normal, axis);
    // Rounding can push a unit normal's product just past 1, where acos has no value.
    // The comparisons are fmin(1, fmax(-1, c)) without the library calls (a NaN
    // becomes -1, as with fmax).
    c = c > -1.0 ? c : -1.0;
    c = c < 1.0 ? c : 1.0;
    double v;
    if (fast) {
      double angle = c >= 0 ? acos_approx(c) : std::numbers::pi - acos_approx(-c);
      double approx = b + a * (2 / std::numbers::pi) * (half_pi - angle);
      // floor by conversion: |approx| < 2^31 here.
      auto whole = static_cast<std::int64_t>(approx);
      double below = static_cast<double>(whole - (static_cast<double>(whole) > approx));
      double fraction = approx - below;
      v = std::fabs(fraction - 0.5) > margin ? below + (fraction > 0.5) : exact_shade(c, a, b);
    } else {
      v = exact_shade(c, a, b);
    }
    v = v > 0.0 ? v : 0.0;  // fmin(255, fmax(0, v)); a NaN becomes 0
    v = v < 255.0 ? v : 255.0;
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
  return portable::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz);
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
