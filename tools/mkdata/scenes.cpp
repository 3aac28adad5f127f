// The .3ds scenes of the data library, built from procedural parts in the engine's axes
// (y up). A face is drawn when its normal (v1 - v0) x (v2 - v0) points away from the
// viewer, so every part is oriented explicitly: solids are visible from outside,
// enclosures from inside.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "tools/mkdata/content.h"

namespace mkdata {

namespace {

constexpr float pi = 3.14159265f;

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(vec3 a) { return std::sqrt(dot(a, a)); }
vec3 normalised(vec3 a) {
  float l = length(a);
  return l > 0 ? a * (1 / l) : a;
}

// Adds vertices and faces to one object; vertices at the same position (to within
// `weld` units) are shared, so the engine links faces across them.
class builder {
 public:
  explicit builder(mesh_object& o, float weld = 0) : o_(o), weld_(weld) {
    for (size_t i = 0; i < o.vertices.size(); ++i) index_.emplace(key(o.vertices[i]), static_cast<int>(i));
  }
  int vertex(vec3 v) {
    auto k = key(v);
    auto it = index_.find(k);
    if (it != index_.end()) return it->second;
    o_.vertices.push_back(v);
    int i = static_cast<int>(o_.vertices.size()) - 1;
    index_.emplace(k, i);
    return i;
  }
  void tri(int a, int b, int c) {
    if (a != b && b != c && a != c) o_.faces.push_back({a, b, c});
  }
  // Two triangles a b c and a c d: for a parallelogram both get exactly the same normal.
  void quad(int a, int b, int c, int d) {
    tri(a, b, c);
    tri(a, c, d);
  }
  size_t face_count() const { return o_.faces.size(); }

 private:
  std::tuple<long, long, long> key(vec3 v) const {
    if (weld_ <= 0) {
      // Exact positions only: the float's bits.
      std::uint32_t x, y, z;
      float fx = v.x + 0.0f, fy = v.y + 0.0f, fz = v.z + 0.0f;  // -0 and +0 alike
      std::memcpy(&x, &fx, 4);
      std::memcpy(&y, &fy, 4);
      std::memcpy(&z, &fz, 4);
      return {x, y, z};
    }
    return {std::lround(v.x / weld_), std::lround(v.y / weld_), std::lround(v.z / weld_)};
  }
  mesh_object& o_;
  float weld_;
  std::map<std::tuple<long, long, long>, int> index_;
};

// Turns faces first.. of o so they are visible from outside a solid (normal towards
// `inside(centroid)`) or, with from_inside, from inside an enclosure.
void orient(mesh_object& o, size_t first, const std::function<vec3(vec3)>& inside, bool from_inside = false) {
  for (size_t i = first; i < o.faces.size(); ++i) {
    auto& f = o.faces[i];
    vec3 a = o.vertices[static_cast<size_t>(f[0])], b = o.vertices[static_cast<size_t>(f[1])],
         c = o.vertices[static_cast<size_t>(f[2])];
    vec3 n = cross(b - a, c - a);
    vec3 centroid = (a + b + c) * (1.0f / 3);
    float towards_inside = dot(n, inside(centroid) - centroid);
    if ((towards_inside < 0) != from_inside) std::swap(f[1], f[2]);
  }
}

std::function<vec3(vec3)> at_point(vec3 p) {
  return [p](vec3) { return p; };
}

// ---- generic parts ----

// Icosahedron subdivided `freq` times along each edge, projected onto a sphere.
void geosphere(mesh_object& o, vec3 centre, float radius, int freq) {
  const float t = (1 + std::sqrt(5.0f)) / 2;
  const vec3 ico[12] = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                        {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  const int tri[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                          {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  builder b(o, radius * 1e-4f);
  size_t first = b.face_count();
  for (auto& f : tri) {
    vec3 A = ico[f[0]], B = ico[f[1]], C = ico[f[2]];
    auto point = [&](int i, int j) {
      // Barycentric lattice point i along A->B, j along A->C.
      vec3 p = A + (B - A) * (static_cast<float>(i) / freq) + (C - A) * (static_cast<float>(j) / freq);
      return b.vertex(centre + normalised(p) * radius);
    };
    for (int i = 0; i < freq; ++i)
      for (int j = 0; i + j < freq; ++j) {
        b.tri(point(i, j), point(i + 1, j), point(i, j + 1));
        if (i + j + 1 < freq) b.tri(point(i + 1, j), point(i + 1, j + 1), point(i, j + 1));
      }
  }
  orient(o, first, at_point(centre));
}

// A surface of revolution about the vertical axis through `base`: profile points
// (radius, height); walking along the profile (radius to the right, height up) the
// solid lies on the left. A radius of 0 is a single point on the axis. Rings lie at
// exactly the profile's heights. from_inside: seen from the left side (an enclosure).
void lathe(mesh_object& o, vec3 base, const std::vector<std::array<float, 2>>& profile, int segments, bool from_inside = false,
           float start_angle = 0) {
  builder b(o);
  std::vector<std::vector<int>> rings;
  for (auto& p : profile) {
    std::vector<int> ring;
    for (int s = 0; s < segments; ++s) {
      float a = start_angle + 2 * pi * s / segments;
      vec3 v = p[0] == 0 ? vec3{0, p[1], 0} : vec3{p[0] * std::cos(a), p[1], p[0] * std::sin(a)};
      ring.push_back(b.vertex(base + v));
    }
    rings.push_back(ring);
  }
  for (size_t r = 0; r + 1 < rings.size(); ++r) {
    float left_r = -(profile[r + 1][1] - profile[r][1]), left_y = profile[r + 1][0] - profile[r][0];
    for (int s = 0; s < segments; ++s) {
      int n = (s + 1) % segments;
      size_t first = b.face_count();
      b.quad(rings[r][static_cast<size_t>(s)], rings[r][static_cast<size_t>(n)], rings[r + 1][static_cast<size_t>(n)],
             rings[r + 1][static_cast<size_t>(s)]);
      float am = start_angle + 2 * pi * (s + 0.5f) / segments;
      vec3 inside{std::cos(am) * left_r, left_y, std::sin(am) * left_r};
      orient(o, first, [inside](vec3 c) { return c + inside; }, from_inside);
    }
  }
}

// A box with centre c, unit axes u, v, w and half extents.
void box(mesh_object& o, vec3 c, vec3 u, vec3 v, vec3 w, float hu, float hv, float hw) {
  builder b(o);
  size_t first = b.face_count();
  int idx[8];
  for (int i = 0; i < 8; ++i)
    idx[i] = b.vertex(c + u * ((i & 1) ? hu : -hu) + v * ((i & 2) ? hv : -hv) + w * ((i & 4) ? hw : -hw));
  const int q[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (auto& f : q) b.quad(idx[f[0]], idx[f[1]], idx[f[2]], idx[f[3]]);
  orient(o, first, at_point(c));
}
// A box from a to b (its long axis) with a square section of half width h, turned so
// one side faces `up` as far as possible.
void beam(mesh_object& o, vec3 a, vec3 b, float h, vec3 up = {0, 1, 0}) {
  vec3 w = normalised(b - a);
  vec3 u = cross(up, w);
  if (length(u) < 1e-4f) u = cross({1, 0, 0}, w);
  u = normalised(u);
  vec3 v = cross(w, u);
  box(o, (a + b) * 0.5f, u, v, w, h, h, length(b - a) / 2);
}

// A tube of `sides` sides and radius r along a polyline (closed when `loop`).
void tube(mesh_object& o, const std::vector<vec3>& path, float r, int sides, bool loop) {
  builder b(o);
  size_t first = b.face_count();
  size_t n = path.size();
  std::vector<std::vector<int>> rings;
  vec3 prev_u{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    vec3 ahead = path[(i + 1) % n], behind = path[(i + n - 1) % n];
    if (!loop && i == 0) behind = path[0];
    if (!loop && i == n - 1) ahead = path[n - 1];
    vec3 t = normalised(ahead - behind);
    vec3 u = i == 0 ? cross(t, std::fabs(t.y) < 0.9f ? vec3{0, 1, 0} : vec3{1, 0, 0}) : prev_u - t * dot(prev_u, t);
    u = normalised(u);
    prev_u = u;
    vec3 v = cross(t, u);
    std::vector<int> ring;
    for (int s = 0; s < sides; ++s) {
      float a = 2 * pi * s / sides;
      ring.push_back(b.vertex(path[i] + u * (r * std::cos(a)) + v * (r * std::sin(a))));
    }
    rings.push_back(ring);
  }
  size_t segs = loop ? n : n - 1;
  for (size_t i = 0; i < segs; ++i)
    for (int s = 0; s < sides; ++s) {
      int s2 = (s + 1) % sides;
      auto& r0 = rings[i];
      auto& r1 = rings[(i + 1) % n];
      b.quad(r0[static_cast<size_t>(s)], r0[static_cast<size_t>(s2)], r1[static_cast<size_t>(s2)], r1[static_cast<size_t>(s)]);
    }
  // Each face's inside is the nearest path point.
  orient(o, first, [&path](vec3 c) {
    vec3 best = path[0];
    float bd = 1e30f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      vec3 d = path[i + 1] - path[i];
      float l2 = dot(d, d);
      float t = l2 > 0 ? std::clamp(dot(c - path[i], d) / l2, 0.0f, 1.0f) : 0;
      vec3 p = path[i] + d * t;
      float dist = dot(c - p, c - p);
      if (dist < bd) {
        bd = dist;
        best = p;
      }
    }
    return best;
  });
}

mesh_object named(const std::string& name) {
  mesh_object o;
  o.name = name;
  return o;
}

// A track that holds the object still: one position, rotation and scale key.
void still_track(mesh_object& o) {
  o.animated = true;
  o.position_keys = {{0, {0, 0, 0}}};
  o.scale_keys = {{0, {1, 1, 1}}};
  o.rotation_keys = {{0, 0, {0, 1, 0}}};
}
// A steady spin about `axis`: a key every `step` frames turning by `angle`.
void spin_track(mesh_object& o, vec3 axis, float angle_per_step, int step, int last_frame) {
  still_track(o);
  for (int f = step; f <= last_frame; f += step) o.rotation_keys.push_back({f, angle_per_step, axis});
}

// ---- hall ----

constexpr float hall_radius = 320, hall_wall = 200, hall_rise = 110;
constexpr int hall_segments = 48;

// Height of the vault above the wall top at radius r: a shallow spherical cap.
float vault_height(float r) {
  float big_r = (hall_radius * hall_radius + hall_rise * hall_rise) / (2 * hall_rise);
  return std::sqrt(std::max(0.0f, big_r * big_r - r * r)) - (big_r - hall_rise);
}

scene_description hall() {
  scene_description s;
  s.name = "hall.3ds";
  // The enclosure: wall, vault and floor share the rim vertices exactly.
  mesh_object wall = named("cylinder01");
  std::vector<std::array<float, 2>> wall_profile;
  for (int k = 0; k <= 5; ++k) wall_profile.push_back({hall_radius, hall_wall * k / 5});
  lathe(wall, {0, 0, 0}, wall_profile, hall_segments, true);
  mesh_object top = named("top01");
  std::vector<std::array<float, 2>> vault;
  for (int k = 0; k <= 8; ++k) {
    float r = hall_radius * (1 - k / 8.0f);
    vault.push_back({r, hall_wall + (k == 0 ? 0 : vault_height(r))});
  }
  lathe(top, {0, 0, 0}, vault, hall_segments, true);
  mesh_object floor = named("bund01");
  std::vector<std::array<float, 2>> disc;
  for (int k = 6; k >= 0; --k) disc.push_back({hall_radius * (1 - k / 6.0f), 0});
  lathe(floor, {0, 0, 0}, disc, hall_segments, true);

  // Columns on a ring, with arches between them and ribs up the vault.
  const int columns = 12;
  const float column_r = 280;
  mesh_object cols = named("columns01");
  mesh_object arches = named("arches01");
  mesh_object ribs = named("ribs01");
  for (int k = 0; k < columns; ++k) {
    float a = 2 * pi * k / columns;
    vec3 c{column_r * std::cos(a), 0, column_r * std::sin(a)};
    lathe(cols, c, {{14, 0}, {14, 8}, {9, 12}, {9, 150}, {13, 156}, {13, 162}}, 8, false, pi / 8);
    float a2 = 2 * pi * (k + 1) / columns;
    vec3 c2{column_r * std::cos(a2), 0, column_r * std::sin(a2)};
    // A round arch springing from the column heads.
    vec3 mid = (c + c2) * 0.5f;
    float half = length(c2 - c) / 2;
    vec3 along = normalised(c2 - c);
    std::vector<vec3> arch;
    for (int i = 0; i <= 12; ++i) {
      float t = pi * i / 12;
      arch.push_back(mid + along * (-half * std::cos(t)) + vec3{0, 162 + half * 0.8f * std::sin(t), 0});
    }
    tube(arches, arch, 4, 4, false);
    // A rib from the column head over the vault towards the crown.
    std::vector<vec3> rib;
    for (int i = 0; i <= 10; ++i) {
      float r = column_r * (1 - i / 10.0f) + 6;
      float y = i == 0 ? 162 : hall_wall + vault_height(r) - 6;
      rib.push_back({r * std::cos(a), y, r * std::sin(a)});
    }
    tube(ribs, rib, 3.5f, 4, false);
  }
  // A spiral stair around a central newel, with a handrail.
  mesh_object stairs = named("stairs01");
  lathe(stairs, {0, 0, 0}, {{0, 0}, {10, 0}, {10, 190}, {0, 190}}, 12);
  std::vector<vec3> rail;
  for (int k = 0; k < 30; ++k) {
    float a = k * 0.42f, y = 6 + k * 6.2f;
    vec3 dir{std::cos(a), 0, std::sin(a)};
    beam(stairs, dir * 12 + vec3{0, y, 0}, dir * 70 + vec3{0, y, 0}, 3);
    rail.push_back(dir * 68 + vec3{0, y + 34, 0});
  }
  tube(stairs, rail, 1.5f, 4, false);
  mesh_object gallery = named("gallery01");
  lathe(gallery, {0, 0, 0}, {{300, 96}, {318, 96}, {318, 102}, {300, 102}, {300, 96}}, hall_segments);
  tube(gallery, [] {
    std::vector<vec3> p;
    for (int k = 0; k < hall_segments; ++k) {
      float a = 2 * pi * k / hall_segments;
      p.push_back({300 * std::cos(a), 124, 300 * std::sin(a)});
    }
    return p;
  }(), 1.5f, 4, true);

  for (auto* o : {&wall, &top, &floor, &cols, &arches, &ribs, &stairs, &gallery}) s.objects.push_back(std::move(*o));

  // One slow flight: a rising spiral around the stair, looking ahead and inwards.
  camera_flight cam;
  cam.name = "camera01";
  for (int k = 0; k <= 8; ++k) {
    int frame = k * 50;
    float a = 0.3f + k * 0.62f;
    float r = 185 + 25 * std::sin(k * 0.9f);
    float y = 45 + 105 * (0.5f - 0.5f * std::cos(k * pi / 8)) + 10 * std::sin(k * 1.7f);
    cam.position_keys.push_back({frame, {r * std::cos(a), y, r * std::sin(a)}});
    float ta = a + 0.9f;
    float tr = 120 + 60 * std::cos(k * 0.7f);
    cam.target_keys.push_back({frame, {tr * std::cos(ta), y + 30 - 50 * std::sin(k * 0.8f), tr * std::sin(ta)}});
    cam.roll_keys.push_back({frame, {8 * std::sin(k * 1.1f), 0, 0}});
  }
  s.cameras.push_back(cam);
  return s;
}

// ---- pylons ----

scene_description pylons() {
  scene_description s;
  s.name = "pylons.3ds";
  mesh_object cone = named("cone01");
  std::vector<std::array<float, 2>> profile;
  const int rings = 39;
  profile.push_back({0, -50});
  for (int k = 0; k <= rings; ++k) {
    float t = static_cast<float>(k) / rings;
    float r = 5 + 15 * std::pow(1 - t, 1.6f) + 3.5f * std::exp(-std::pow((t - 0.8f) / 0.05f, 2.0f)) +
              2.0f * std::exp(-std::pow((t - 0.25f) / 0.04f, 2.0f));
    if (k == rings) r = 3;
    profile.push_back({r, -49 + 98 * t});
  }
  profile.push_back({0, 50});
  lathe(cone, {0, 0, 0}, profile, 48);
  mesh_object wire = cone;
  wire.name = "cone02";
  mesh_object base = named("bund01");
  lathe(base, {0, 0, 0}, {{0, -58}, {34, -58}, {34, -55}, {28, -55}, {28, -52}, {22, -52}, {22, -50}, {0, -50}}, 48);
  s.objects.push_back(std::move(cone));
  s.objects.push_back(std::move(wire));
  s.objects.push_back(std::move(base));
  return s;
}

scene_description sphere_scene(const char* name, float radius, int freq) {
  scene_description s;
  s.name = name;
  mesh_object g = named("geosphere0");
  geosphere(g, {0, 0, 0}, radius, freq);
  s.objects.push_back(std::move(g));
  return s;
}

// ---- mask ----

// A face mask as a solid shell: a front surface (facing -z, towards a viewer on -z),
// the same surface moved back as its concave inside, and walls along the outline and
// around the eye holes. The outline vertices are pulled onto the true curves.
scene_description mask() {
  scene_description s;
  s.name = "mask.3ds";
  mesh_object o = named("box02");
  const float a = 17, b = 22, thickness = 2.5f;
  const int nx = 16, ny = 20;
  const float cell_x = 2 * a / nx, cell_y = 2 * b / ny;
  auto outline = [&](float x, float y) { return (x / a) * (x / a) + (y / b) * (y / b); };
  // Eye holes are whole cells (four across, two high) whose rim corners are then moved
  // radially onto an ellipse: every move stays inside its own lattice cell, so no face
  // folds over.
  const float eye_x = -a + 5 * cell_x, eye_y = -b + 12 * cell_y;
  const float eye_rx = 2 * cell_x * 1.05f, eye_ry = cell_y * 1.15f;
  auto eye_cell = [&](int i, int j) { return (j == 11 || j == 12) && ((i >= 3 && i <= 6) || (i >= 9 && i <= 12)); };
  auto included = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= nx || j >= ny) return false;
    float x = -a + (i + 0.5f) * cell_x, y = -b + (j + 0.5f) * cell_y;
    return outline(x, y) < 1 && !eye_cell(i, j);
  };
  auto depth = [&](float x, float y) {
    float ex = std::fabs(x) - std::fabs(eye_x), ey = y - eye_y;
    float d = 9 * (1 - 0.8f * (x / a) * (x / a) - 0.45f * (y / b) * (y / b));
    d += 4.0f * std::exp(-(x * x) / 9 - (y + 2) * (y + 2) / 30) * (y < 4 ? 1.0f : 0.4f);  // nose
    d += 2.0f * std::exp(-(y - 8.5f) * (y - 8.5f) / 3) * std::exp(-x * x / 160);          // brow
    d -= 1.6f * std::exp(-(ex * ex + ey * ey) / 12);                                     // sockets
    d += 1.2f * std::exp(-((std::fabs(x) - 8) * (std::fabs(x) - 8) + (y + 7) * (y + 7)) / 14);  // cheeks
    d -= 1.0f * std::exp(-(x * x) / 20 - (y + 13) * (y + 13) / 1.5f);                    // lips
    return d;
  };
  // Lattice corner (i, j), pulled onto the outline or an eye rim when it lies on the
  // boundary of the included cells.
  auto corner = [&](int i, int j) {
    float x = -a + i * cell_x, y = -b + j * cell_y;
    bool in_any = included(i - 1, j - 1) || included(i, j - 1) || included(i - 1, j) || included(i, j);
    bool out_any = !included(i - 1, j - 1) || !included(i, j - 1) || !included(i - 1, j) || !included(i, j);
    bool at_eye = eye_cell(i - 1, j - 1) || eye_cell(i, j - 1) || eye_cell(i - 1, j) || eye_cell(i, j);
    if (in_any && at_eye) {
      float cx = x > 0 ? -eye_x : eye_x;
      float dx = (x - cx) / eye_rx, dy = (y - eye_y) / eye_ry;
      float e = std::sqrt(dx * dx + dy * dy);
      if (e > 0) {
        x = cx + (x - cx) / e;
        y = eye_y + (y - eye_y) / e;
      }
    } else if (in_any && out_any) {
      float r = std::sqrt(outline(x, y));
      if (r > 0) {
        x /= r;
        y /= r;
      }
    }
    return std::array<float, 2>{x, y};
  };
  builder bld(o);
  auto front = [&](int i, int j) {
    auto p = corner(i, j);
    return bld.vertex({p[0], p[1], -depth(p[0], p[1])});
  };
  auto back = [&](int i, int j) {
    auto p = corner(i, j);
    return bld.vertex({p[0], p[1], -depth(p[0], p[1]) + thickness});
  };
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      if (!included(i, j)) continue;
      size_t f0 = bld.face_count();
      bld.quad(front(i, j), front(i + 1, j), front(i + 1, j + 1), front(i, j + 1));
      // The front is seen from -z: its normals must point to +z.
      orient(o, f0, [](vec3 c) { return vec3{c.x, c.y, c.z + 10}; });
      size_t f1 = bld.face_count();
      bld.quad(back(i, j), back(i + 1, j), back(i + 1, j + 1), back(i, j + 1));
      orient(o, f1, [](vec3 c) { return vec3{c.x, c.y, c.z - 10}; });
      // Walls where the neighbouring cell is left out.
      const int nb[4][6] = {{-1, 0, 0, 0, 0, 1}, {1, 0, 1, 0, 1, 1}, {0, -1, 0, 0, 1, 0}, {0, 1, 0, 1, 1, 1}};
      for (auto& n : nb) {
        if (included(i + n[0], j + n[1])) continue;
        int ai = i + n[2], aj = j + n[3], bi = i + n[4], bj = j + n[5];
        size_t fw = bld.face_count();
        bld.quad(front(ai, aj), front(bi, bj), back(bi, bj), back(ai, aj));
        auto cc = corner(i, j), cc2 = corner(i + 1, j + 1);
        vec3 centre{(cc[0] + cc2[0]) / 2, (cc[1] + cc2[1]) / 2, 0};
        orient(o, fw, [&, centre](vec3 c) { return vec3{centre.x, centre.y, c.z}; });
      }
    }
  s.objects.push_back(std::move(o));
  return s;
}

// ---- station ----

scene_description station() {
  scene_description s;
  s.name = "station.3ds";
  // The enclosure: an octagonal hall with floor and ceiling, seen from inside.
  const float wall_r = 500, floor_y = 0, ceiling_y = 420;
  mesh_object walls = named("walls01");
  std::vector<std::array<float, 2>> prism;
  prism.push_back({0, floor_y});
  prism.push_back({wall_r * 0.5f, floor_y});
  for (int k = 0; k <= 4; ++k) prism.push_back({wall_r, floor_y + (ceiling_y - floor_y) * k / 4});
  prism.push_back({wall_r * 0.5f, ceiling_y});
  prism.push_back({0, ceiling_y});
  lathe(walls, {0, 0, 0}, prism, 8, true, pi / 8);

  // Pilasters in the corners and a cornice ring give the walls their rhythm.
  mesh_object pilasters = named("ribs01");
  for (int k = 0; k < 8; ++k) {
    float a = pi / 8 + 2 * pi * k / 8;  // the octagon's corners
    vec3 out{std::cos(a), 0, std::sin(a)};
    beam(pilasters, out * (wall_r - 22), out * (wall_r - 22) + vec3{0, ceiling_y, 0}, 16, out);
  }
  lathe(pilasters, {0, 0, 0}, {{440, 300}, {470, 300}, {470, 316}, {440, 316}, {440, 300}}, 8, false, pi / 8);
  // The central column and the hub that rings it.
  mesh_object column = named("tube04");
  lathe(column, {0, 0, 0}, {{0, 0}, {70, 0}, {70, 20}, {52, 30}, {52, 390}, {70, 400}, {70, 420}, {0, 420}}, 16);
  mesh_object star = named("star01");
  {
    builder b(star);
    const int points = 8;
    std::vector<int> top, bot;
    for (int k = 0; k < 2 * points; ++k) {
      float a = pi * k / points, r = (k % 2) ? 110 : 210;
      top.push_back(b.vertex({r * std::cos(a), 232, r * std::sin(a)}));
      bot.push_back(b.vertex({r * std::cos(a), 208, r * std::sin(a)}));
    }
    int ct = b.vertex({0, 232, 0}), cb = b.vertex({0, 208, 0});
    for (int k = 0; k < 2 * points; ++k) {
      int n = (k + 1) % (2 * points);
      b.tri(ct, top[static_cast<size_t>(k)], top[static_cast<size_t>(n)]);
      b.tri(cb, bot[static_cast<size_t>(n)], bot[static_cast<size_t>(k)]);
      b.quad(bot[static_cast<size_t>(k)], bot[static_cast<size_t>(n)], top[static_cast<size_t>(n)], top[static_cast<size_t>(k)]);
    }
    orient(star, 0, [](vec3 c) { return vec3{c.x * 0.5f, 220, c.z * 0.5f}; });
  }
  // A coffered ceiling panel under the roof.
  mesh_object top = named("top01");
  for (int k = 0; k < 8; ++k) {
    float a = pi / 8 + 2 * pi * k / 8;
    vec3 dir{std::cos(a), 0, std::sin(a)};
    beam(top, dir * 80 + vec3{0, 395, 0}, dir * 440 + vec3{0, 395, 0}, 14);
  }
  lathe(top, {0, 0, 0}, {{300, 382}, {330, 382}, {330, 408}, {300, 408}, {300, 382}}, 32);
  // L-shaped brackets on every wall, holding a walkway ring.
  mesh_object brackets = named("l-ext08");
  for (int k = 0; k < 8; ++k) {
    float a = 2 * pi * k / 8;
    vec3 out{std::cos(a), 0, std::sin(a)};
    float inner = 410;
    beam(brackets, out * inner + vec3{0, 150, 0}, out * (wall_r * 0.92f) + vec3{0, 150, 0}, 9);
    beam(brackets, out * (wall_r * 0.9f) + vec3{0, 150, 0}, out * (wall_r * 0.9f) + vec3{0, 60, 0}, 9);
  }
  lathe(brackets, {0, 0, 0}, {{380, 156}, {430, 156}, {430, 162}, {380, 162}, {380, 156}}, 32);
  // Spokes from the column to the walkway.
  mesh_object spokes = named("spokes01");
  for (int k = 0; k < 4; ++k) {
    float a = pi / 4 + pi * k / 2;
    vec3 dir{std::cos(a), 0, std::sin(a)};
    beam(spokes, dir * 60 + vec3{0, 370, 0}, dir * 400 + vec3{0, 370, 0}, 10);
  }
  // Glowing conduits: a helix round the column and a loop along the walls.
  mesh_object tube2 = named("tube02");
  std::vector<vec3> helix;
  for (int k = 0; k <= 96; ++k) {
    float a = k * 0.26f;
    helix.push_back({95 * std::cos(a), 20 + k * 3.9f, 95 * std::sin(a)});
  }
  tube(tube2, helix, 6, 5, false);
  mesh_object tube3 = named("tube03");
  std::vector<vec3> loop;
  for (int k = 0; k < 64; ++k) {
    float a = 2 * pi * k / 64;
    loop.push_back({455 * std::cos(a), 110 + 30 * std::sin(4 * a), 455 * std::sin(a)});
  }
  tube(tube3, loop, 7, 5, true);
  for (auto* o : {&walls, &pilasters, &column, &star, &top, &brackets, &spokes, &tube2, &tube3}) s.objects.push_back(std::move(*o));

  // Three flights that stay between the column (70) and the walls (about 460).
  auto flight = [](const char* name, float a0, float turn, float r0, float r1, float y0, float y1, float look, float reach) {
    camera_flight c;
    c.name = name;
    for (int k = 0; k <= 10; ++k) {
      int frame = k * 50;
      float t = k / 10.0f;
      float a = a0 + turn * t;
      float r = r0 + (r1 - r0) * t + 20 * std::sin(k * 1.3f);
      float y = y0 + (y1 - y0) * t + 15 * std::sin(k * 0.9f);
      c.position_keys.push_back({frame, {r * std::cos(a), y, r * std::sin(a)}});
      // The target runs ahead of (or behind) the camera on a tighter circle.
      float ta = a + look, tr = r * reach;
      c.target_keys.push_back({frame, {tr * std::cos(ta), 210 + 70 * std::sin(k * 0.6f), tr * std::sin(ta)}});
      c.roll_keys.push_back({frame, {10 * std::sin(k * 0.8f), 0, 0}});
    }
    return c;
  };
  s.cameras.push_back(flight("camera01", 0.2f, 2.4f, 330, 280, 90, 320, 0.7f, 0.85f));   // ahead along the walkway
  s.cameras.push_back(flight("camera02", 2.5f, -2.8f, 260, 340, 330, 110, -0.9f, 0.5f));  // spiralling down, looking in
  s.cameras.push_back(flight("camera03", 4.4f, 1.9f, 320, 300, 190, 250, 1.7f, 0.35f));   // across the hall
  return s;
}

// ---- ring ----

// A ring about the y axis whose section is made of straight runs only (vertical bands
// and flat annuli): both triangles of every quad are then exactly coplanar, so a
// threshold-0 edge pass draws the quad grid without diagonals.
void flat_ring(mesh_object& o, float r, float scale_section) {
  std::vector<std::array<float, 2>> section = {{-40, -24}, {0, -24}, {0, -10}, {16, -10}, {16, 10}, {0, 10}, {0, 24}, {-40, 24}, {-40, 8}, {-52, 8}, {-52, -8}, {-40, -8}, {-40, -24}};
  std::vector<std::array<float, 2>> profile;
  for (auto& p : section) profile.push_back({r + p[0] * scale_section, p[1] * scale_section});
  lathe(o, {0, 0, 0}, profile, 48);
}

// Exchanges axes exactly (no rounding), to stand a ring in another plane.
void swap_axes(mesh_object& o, int mode) {
  for (vec3& v : o.vertices) v = mode == 0 ? vec3{v.y, v.x, v.z} : vec3{v.x, v.z, v.y};
  for (auto& f : o.faces) std::swap(f[1], f[2]);  // a reflection: keep the winding's meaning
}

scene_description ring() {
  scene_description s;
  s.name = "ring.3ds";
  mesh_object outer = named("ring01");
  flat_ring(outer, 400, 1);
  mesh_object middle = named("ring02");
  flat_ring(middle, 330, 0.8f);
  swap_axes(middle, 0);  // axis along x: stands in the yz plane
  spin_track(middle, {0, 1, 0}, 0.9f, 100, 900);
  mesh_object inner = named("ring03");
  flat_ring(inner, 270, 0.65f);
  swap_axes(inner, 1);  // axis along z
  spin_track(inner, {1, 0, 0}, -1.3f, 100, 900);
  mesh_object core = named("sphere01");
  geosphere(core, {0, 0, 0}, 60, 3);
  s.objects.push_back(std::move(outer));
  s.objects.push_back(std::move(middle));
  s.objects.push_back(std::move(inner));
  s.objects.push_back(std::move(core));
  return s;
}

// ---- figure ----

// A lofted limb from a to b: sections at fractions t of the way with half widths rx
// (along `side`) and rz; a section of width 0 closes the end in a point.
struct section {
  float t, rx, rz;
};
void loft(mesh_object& o, vec3 a, vec3 b, const std::vector<section>& sections, int sides, vec3 side = {1, 0, 0}) {
  builder bld(o);
  size_t first = bld.face_count();
  vec3 w = normalised(b - a);
  vec3 u = normalised(side - w * dot(side, w));
  vec3 v = cross(w, u);
  std::vector<std::vector<int>> rings;
  for (const section& sc : sections) {
    std::vector<int> ring;
    vec3 c = a + (b - a) * sc.t;
    for (int k = 0; k < sides; ++k) {
      float ang = 2 * pi * (k + 0.5f) / sides;
      ring.push_back(bld.vertex(c + u * (sc.rx * std::cos(ang)) + v * (sc.rz * std::sin(ang))));
    }
    rings.push_back(ring);
  }
  for (size_t r = 0; r + 1 < rings.size(); ++r)
    for (int k = 0; k < sides; ++k) {
      int n = (k + 1) % sides;
      bld.quad(rings[r][static_cast<size_t>(k)], rings[r][static_cast<size_t>(n)], rings[r + 1][static_cast<size_t>(n)],
               rings[r + 1][static_cast<size_t>(k)]);
    }
  orient(o, first, [a, b](vec3 c) {
    vec3 d = b - a;
    float t = std::clamp(dot(c - a, d) / dot(d, d), 0.0f, 1.0f);
    return a + d * t;
  });
}

// A limb that tapers from r0 to r1 and closes both ends with short chamfers.
void limb(mesh_object& o, vec3 a, vec3 b, float r0, float r1, vec3 side = {1, 0, 0}) {
  float len = length(b - a), c0 = std::min(0.3f, r0 * 0.6f / len), c1 = std::min(0.3f, r1 * 0.6f / len);
  loft(o, a, b, {{0, 0, 0}, {c0 * 0.4f, r0 * 0.7f, r0 * 0.7f}, {c0, r0, r0}, {1 - c1, r1, r1}, {1 - c1 * 0.4f, r1 * 0.7f, r1 * 0.7f}, {1, 0, 0}}, 6, side);
}

scene_description figure() {
  scene_description s;
  s.name = "figure.3ds";
  mesh_object o = named("box01");
  // A standing figure, 220 high from the soles (y = -110) to the crown, one foot
  // forward and the arms swinging a little, built of lofted sections so its creases
  // read as a figure in wireframe.
  loft(o, {0, -34, 0}, {0, 66, 0},
       {{0, 0, 0}, {0.04f, 17, 11}, {0.18f, 19, 12}, {0.42f, 15, 10}, {0.7f, 21, 13}, {0.9f, 24, 12}, {0.97f, 14, 8}, {1, 0, 0}}, 8);
  limb(o, {0, 63, 0}, {0, 76, 1}, 6, 5);                         // neck
  loft(o, {0, 72, 2}, {0, 110, 2}, {{0, 0, 0}, {0.1f, 9, 10}, {0.35f, 12, 13}, {0.7f, 11, 12}, {0.92f, 7, 8}, {1, 0, 0}}, 8);  // head
  limb(o, {-11, -30, 0}, {-14, -70, 6}, 9, 7);                  // thighs
  limb(o, {11, -30, 0}, {15, -70, -5}, 9, 7);
  limb(o, {-14, -70, 6}, {-15, -104, -2}, 7, 5);                // shins
  limb(o, {15, -70, -5}, {17, -104, -8}, 7, 5);
  loft(o, {-15, -107, -8}, {-15, -107, 14}, {{0, 0, 0}, {0.1f, 6, 3}, {0.7f, 6, 3}, {1, 0, 0}}, 6);  // feet
  loft(o, {17, -107, -14}, {17, -107, 8}, {{0, 0, 0}, {0.1f, 6, 3}, {0.7f, 6, 3}, {1, 0, 0}}, 6);
  limb(o, {-25, 58, 0}, {-33, 22, -6}, 7, 5.5f, {0, 0, 1});     // upper arms
  limb(o, {25, 58, 0}, {33, 22, 6}, 7, 5.5f, {0, 0, 1});
  limb(o, {-33, 22, -6}, {-36, -10, 4}, 5.5f, 4.5f, {0, 0, 1}); // forearms
  limb(o, {33, 22, 6}, {38, -8, 14}, 5.5f, 4.5f, {0, 0, 1});
  limb(o, {-36, -10, 4}, {-37, -24, 6}, 5, 3.5f, {0, 0, 1});     // hands
  limb(o, {38, -8, 14}, {40, -22, 17}, 5, 3.5f, {0, 0, 1});
  s.objects.push_back(std::move(o));
  return s;
}

}  // namespace

std::vector<scene_description> make_scenes() {
  std::vector<scene_description> out;
  out.push_back(hall());
  out.push_back(pylons());
  out.push_back(sphere_scene("globe.3ds", 14, 8));
  out.push_back(mask());
  out.push_back(station());
  out.push_back(sphere_scene("goo.3ds", 90, 10));
  out.push_back(ring());
  out.push_back(sphere_scene("chooser.3ds", 110, 4));
  out.push_back(figure());
  return out;
}

}  // namespace mkdata
