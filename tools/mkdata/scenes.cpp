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

// The pylon: a flared foot, a slim shaft with two collars and a bulb under a short
// spire, 90 units high so that it stays in the view while the scene tilts it; 50 rings
// of 48 segments, so the wire copy's rings (its only drawn edges) make a dense cage. The
// base is a small plinth kept just below the pylon's foot and inside its radius, so the
// two never cut through each other as both bulge.
scene_description pylons() {
  scene_description s;
  s.name = "pylons.3ds";
  mesh_object cone = named("cone01");
  std::vector<std::array<float, 2>> profile;
  const int rings = 49;
  const float bottom = -39, top = 49;  // a little above the middle: tilted towards the view, the foot looms larger
  auto bump = [](float t, float at, float width) { return std::exp(-std::pow((t - at) / width, 2.0f)); };
  profile.push_back({0, bottom - 1});
  for (int k = 0; k <= rings; ++k) {
    float t = static_cast<float>(k) / rings;
    float r = 4.5f + 11.5f * std::pow(1 - t, 1.8f) + 3.0f * bump(t, 0.8f, 0.05f) + 1.8f * bump(t, 0.28f, 0.035f) +
              1.4f * bump(t, 0.52f, 0.03f);
    if (k == rings) r = 2.5f;
    profile.push_back({r, bottom + (top - bottom) * t});
  }
  profile.push_back({0, top + 1});
  lathe(cone, {0, 0, 0}, profile, 48);
  mesh_object wire = cone;
  wire.name = "cone02";
  mesh_object base = named("bund01");
  lathe(base, {0, 0, 0}, {{0, -45}, {17, -45}, {17, -43.5f}, {14.5f, -43.5f}, {14.5f, -41.5f}, {0, -41.5f}}, 48);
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

// Edges of a lattice along one axis from lo to hi: `cells` cells whose widths follow
// 1 / density(x), so the lattice is finer where the density is higher.
std::vector<float> graded_edges(float lo, float hi, int cells, const std::function<float(float)>& density) {
  const int steps = 4000;
  std::vector<float> cumulative(steps + 1, 0);
  for (int i = 0; i < steps; ++i) {
    float x = lo + (hi - lo) * (i + 0.5f) / steps;
    cumulative[static_cast<size_t>(i) + 1] = cumulative[static_cast<size_t>(i)] + density(x);
  }
  std::vector<float> edges{lo};
  int i = 0;
  for (int k = 1; k < cells; ++k) {
    float target = cumulative[steps] * k / cells;
    while (cumulative[static_cast<size_t>(i) + 1] < target) ++i;
    float f = (target - cumulative[static_cast<size_t>(i)]) / (cumulative[static_cast<size_t>(i) + 1] - cumulative[static_cast<size_t>(i)]);
    edges.push_back(lo + (hi - lo) * (i + f) / steps);
  }
  edges.push_back(hi);
  return edges;
}

// A carved face mask as a shell: the front (facing -z, towards a viewer on -z) is a
// height field sculpted with a brow ridge, deep eye sockets, a nose with its wings,
// cheekbones, lips and a chin; the inside is the same surface 2.5 units back, meeting
// the front in a sharp edge along the outline and around the eyes and the mouth. The
// lattice is finer over the features than over the forehead and the rim, and its border
// corners are pulled onto the true curves. About 38 units across and 50 high.
scene_description mask() {
  scene_description s;
  s.name = "mask.3ds";
  mesh_object o = named("box02");
  const float half_w = 19, half_h = 25, thickness = 2.5f;

  // The outline: a face, widest at the cheekbones, tapering to the chin.
  auto outline = [&](float x, float y) {
    float yn = y / half_h;
    float width = half_w * (1 - 0.34f * std::pow(std::max(0.0f, -yn), 2.2f)) * (1 - 0.06f * std::max(0.0f, yn));
    return std::pow(std::fabs(x) / width, 2.4f) + std::pow(std::fabs(yn), 2.2f);
  };
  // Holes: almond eyes turned up at their outer corners, and the mouth between the lips.
  // In a hole's own axes (u along it, v across) its rim lies at v = +-half_height(u).
  struct hole {
    float cx, cy, hx, hy, tilt, taper;
    float half_height(float u) const {
      float un = std::clamp(u / hx, -1.0f, 1.0f);
      return hy * std::sqrt(1 - un * un) * (1 - taper * un * un);
    }
    std::array<float, 2> local(float x, float y) const {
      float dx = x - cx, dy = y - cy;
      return {dx * std::cos(tilt) + dy * std::sin(tilt), -dx * std::sin(tilt) + dy * std::cos(tilt)};
    }
    bool inside(float x, float y) const {
      auto [u, v] = local(x, y);
      return std::fabs(u) < hx && std::fabs(v) < half_height(u);
    }
    // A rim corner moves across the hole's axis onto the rim; past the hole's ends both
    // rims meet on the axis.
    std::array<float, 2> onto_rim(float x, float y) const {
      auto [u, v] = local(x, y);
      float w = v > 0 ? half_height(u) : -half_height(u);
      return {cx + u * std::cos(tilt) - w * std::sin(tilt), cy + u * std::sin(tilt) + w * std::cos(tilt)};
    }
  };
  const hole holes[] = {{-7.4f, 3.4f, 5.0f, 2.8f, -0.16f, 0.25f}, {7.4f, 3.4f, 5.0f, 2.8f, 0.16f, 0.25f}, {0, -12.6f, 6.2f, 1.6f, 0, 0}};

  // The carving, as depth towards the viewer (units).
  auto bump = [](float x, float y, float cx, float cy, float sx, float sy) {
    float dx = (x - cx) / sx, dy = (y - cy) / sy;
    return std::exp(-(dx * dx + dy * dy));
  };
  auto depth = [&](float x, float y) {
    float ax = std::fabs(x);
    float xn = x / (half_w + 1.0f), yn = y / half_h;
    float d = 17 * std::sqrt(std::max(0.0f, 1 - xn * xn)) - 7.0f * yn * yn - 3.0f * std::max(0.0f, yn) * std::max(0.0f, yn);
    // Brow ridge, arching over each eye, and the sockets sunk under it.
    float brow_y = 8.4f - 0.035f * (ax - 7) * (ax - 7);
    d += 3.2f * std::exp(-(y - brow_y) * (y - brow_y) / 2.0f) * std::exp(-x * x / 170);
    d -= 4.4f * bump(ax, y, 7.4f, 3.2f, 5.4f, 3.6f);
    // Nose: a ridge from the brow to the tip, narrow at the bridge, wide at the wings.
    if (y < 7.5f && y > -9) {
      float t = std::clamp((7 - y) / 12.5f, 0.0f, 1.0f);
      float height = 1.5f + 7.0f * std::pow(t, 1.5f);
      float width = 0.9f + 1.5f * t;
      float under = y < -5.5f ? std::exp(-(y + 5.5f) * (y + 5.5f) / 1.1f) : 1.0f;  // the tip turns under
      d += height * std::exp(-x * x / (2 * width * width)) * under;
    }
    d += 2.0f * bump(ax, y, 3.0f, -5.6f, 1.5f, 1.4f);   // wings
    d += 3.0f * bump(ax, y, 10.4f, -1.5f, 3.6f, 3.0f);  // cheekbones
    d -= 1.8f * bump(ax, y, 8.8f, -9.0f, 3.0f, 3.2f);   // hollow cheeks
    d += 2.0f * bump(x, y, 0, -10.6f, 5.4f, 1.2f);      // upper lip
    d += 2.2f * bump(x, y, 0, -14.6f, 4.4f, 1.3f);      // lower lip
    d -= 1.6f * bump(x, y, 0, -17.0f, 4.0f, 1.1f);      // the fold under the lip
    d += 2.6f * bump(x, y, 0, -20.4f, 4.4f, 2.8f);      // chin
    return d;
  };

  // The lattice, finer over the features, and mirrored exactly about x = 0 so both
  // halves of the face are cut alike.
  auto density_x = [](float x) { return 0.45f + 0.55f * std::exp(-x * x / 90); };
  auto density_y = [](float y) { return 0.45f + 0.55f * std::exp(-(y + 4) * (y + 4) / 150); };
  std::vector<float> xs;
  const std::vector<float> right = graded_edges(0, half_w, 9, density_x);
  for (size_t k = right.size(); k-- > 1;) xs.push_back(-right[k]);
  xs.insert(xs.end(), right.begin(), right.end());
  const std::vector<float> ys = graded_edges(-half_h, half_h, 23, density_y);
  const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1;
  auto cell_centre = [&](int i, int j) { return std::array<float, 2>{(xs[static_cast<size_t>(i)] + xs[static_cast<size_t>(i) + 1]) / 2, (ys[static_cast<size_t>(j)] + ys[static_cast<size_t>(j) + 1]) / 2}; };
  auto in_hole = [&](int i, int j) {
    auto c = cell_centre(i, j);
    for (size_t k = 0; k < std::size(holes); ++k)
      if (holes[k].inside(c[0], c[1])) return static_cast<int>(k);
    return -1;
  };
  auto included = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= nx || j >= ny) return false;
    auto c = cell_centre(i, j);
    return outline(c[0], c[1]) < 1 && in_hole(i, j) < 0;
  };
  // Moves (x, y) along the ray from (cx, cy) until f reaches 1 (f < 1 inside).
  auto onto = [](float cx, float cy, float x, float y, const std::function<float(float, float)>& f) {
    float lo = 0, hi = 4;
    for (int k = 0; k < 40; ++k) {
      float m = (lo + hi) / 2;
      (f(cx + (x - cx) * m, cy + (y - cy) * m) < 1 ? lo : hi) = m;
    }
    return std::array<float, 2>{cx + (x - cx) * lo, cy + (y - cy) * lo};
  };
  // Lattice corner (i, j), on the outline or on a hole's rim when it borders one; rim
  // corners get no thickness.
  struct corner_info {
    float x, y;
    bool rim;
  };
  auto corner = [&](int i, int j) {
    float x = xs[static_cast<size_t>(i)], y = ys[static_cast<size_t>(j)];
    bool in_any = false, out_any = false;
    int hole_index = -1;
    for (int di = -1; di <= 0; ++di)
      for (int dj = -1; dj <= 0; ++dj) {
        bool inc = included(i + di, j + dj);
        in_any |= inc;
        out_any |= !inc;
        if (!inc && i + di >= 0 && j + dj >= 0 && i + di < nx && j + dj < ny) {
          int hk = in_hole(i + di, j + dj);
          if (hk >= 0) hole_index = hk;
        }
      }
    if (in_any && hole_index >= 0) {
      auto p = holes[hole_index].onto_rim(x, y);
      return corner_info{p[0], p[1], true};
    }
    if (in_any && out_any) {
      auto p = onto(0, 0, x, y, outline);
      return corner_info{p[0], p[1], true};
    }
    return corner_info{x, y, false};
  };
  // Thickness grows from the rim over two lattice steps, so the inside meets the front
  // at a sharp edge.
  auto rim_distance = [&](int i, int j) {
    int best = 3;
    for (int di = -2; di <= 2; ++di)
      for (int dj = -2; dj <= 2; ++dj) {
        int ci = i + di, cj = j + dj;
        if (ci < 0 || cj < 0 || ci > nx || cj > ny) continue;
        if (corner(ci, cj).rim) best = std::min(best, std::max(std::abs(di), std::abs(dj)));
      }
    return best;
  };
  builder bld(o);
  std::map<std::pair<int, int>, std::pair<int, int>> made;  // corner -> front, back vertex
  auto vertices_at = [&](int i, int j) {
    auto found = made.find({i, j});
    if (found != made.end()) return found->second;
    corner_info c = corner(i, j);
    float d = depth(c.x, c.y);
    float t = std::min(1.0f, rim_distance(i, j) / 2.0f);
    int front = bld.vertex({c.x, c.y, -d});
    int back = bld.vertex({c.x, c.y, -d + thickness * t});
    return made[{i, j}] = {front, back};
  };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (!included(i, j)) continue;
      auto a = vertices_at(i, j), b = vertices_at(i + 1, j), c = vertices_at(i + 1, j + 1), e = vertices_at(i, j + 1);
      // Cells left of the middle are cut along one diagonal, those right of it along the
      // mirrored one.
      const bool left = cell_centre(i, j)[0] < 0;
      size_t f0 = bld.face_count();
      if (left) bld.quad(a.first, b.first, c.first, e.first);
      else bld.quad(b.first, c.first, e.first, a.first);
      // The front is seen from -z: its normals must point to +z.
      orient(o, f0, [](vec3 p) { return vec3{p.x, p.y, p.z + 10}; });
      size_t f1 = bld.face_count();
      if (left) bld.quad(a.second, b.second, c.second, e.second);
      else bld.quad(b.second, c.second, e.second, a.second);
      orient(o, f1, [](vec3 p) { return vec3{p.x, p.y, p.z - 10}; });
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

mesh_object globe_mesh() { return sphere_scene("globe.3ds", globe_radius, globe_frequency).objects[0]; }

std::vector<scene_description> make_scenes() {
  std::vector<scene_description> out;
  out.push_back(hall());
  out.push_back(pylons());
  out.push_back(sphere_scene("globe.3ds", globe_radius, globe_frequency));
  out.push_back(mask());
  out.push_back(station());
  out.push_back(sphere_scene("goo.3ds", 90, 10));
  out.push_back(ring());
  out.push_back(sphere_scene("chooser.3ds", 110, 4));
  out.push_back(figure());
  return out;
}

}  // namespace mkdata
