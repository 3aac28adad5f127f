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
#include <set>
#include <tuple>

#include "anim/matrix.h"
#include "anim/quaternion.h"
#include "core/portable_math.h"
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
// A row vector through the rotation part of an engine matrix (p' = p M).
vec3 turned(vec3 p, const matrix& m) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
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
  // A triangle by its corners' positions, their vertices made in this order (the order
  // in which a call's arguments are evaluated is the compiler's choice).
  void tri(vec3 a, vec3 b, vec3 c) {
    const int ia = vertex(a), ib = vertex(b), ic = vertex(c);
    tri(ia, ib, ic);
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
      vec3 v = p[0] == 0 ? vec3{0, p[1], 0} : vec3{p[0] * portable::cos(a), p[1], p[0] * portable::sin(a)};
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
      vec3 inside{portable::cos(am) * left_r, left_y, portable::sin(am) * left_r};
      orient(o, first, [inside](vec3 c) { return c + inside; }, from_inside);
    }
  }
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
      ring.push_back(b.vertex(path[i] + u * (r * portable::cos(a)) + v * (r * portable::sin(a))));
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

// A flat ribbon `width` wide along a path lying in a plane whose normal is `facing`
// (closed when `loop`), seen from the side `facing` points to. Its faces lie in one
// plane, so a crease pass draws only its two long edges (and the ends of an open one):
// two fine parallel lines, like an engraver's.
void ribbon(mesh_object& o, const std::vector<vec3>& path, float width, vec3 facing, bool loop) {
  builder b(o);
  const size_t first = b.face_count(), n = path.size();
  std::vector<std::array<int, 2>> sides;
  for (size_t i = 0; i < n; ++i) {
    const vec3 ahead = (loop || i + 1 < n) ? path[(i + 1) % n] : path[i], behind = (loop || i > 0) ? path[(i + n - 1) % n] : path[i];
    const vec3 side = normalised(cross(facing, ahead - behind)) * (width / 2);
    sides.push_back({b.vertex(path[i] + side), b.vertex(path[i] - side)});
  }
  for (size_t i = 0; i + (loop ? 0 : 1) < n; ++i) {
    const auto &p = sides[i], &q = sides[(i + 1) % n];
    b.quad(p[0], q[0], q[1], p[1]);
  }
  orient(o, first, [facing](vec3 c) { return c - facing * 10; });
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

  // The wire parts are drawn as lines along their creases (edges where faces turn by
  // more than 0.1 radians) and see-through, so each is built to draw a few clean lines:
  // surfaces of revolution with `smooth` segments (0.098 radians a step) draw only their
  // rings, tubes have three sides on paths that turn less than 0.1 radians a step, so
  // only their long edges show.
  constexpr int smooth = 64;
  // Columns on a ring, with arches between them and ribs up the vault.
  const int columns = 12;
  const float column_r = 280;
  mesh_object cols = named("columns01");
  mesh_object arches = named("arches01");
  mesh_object ribs = named("ribs01");
  for (int k = 0; k < columns; ++k) {
    float a = 2 * pi * k / columns;
    vec3 c{column_r * portable::cos(a), 0, column_r * portable::sin(a)};
    // Square shafts (four long edges) on a plinth, under a capital.
    lathe(cols, c, {{14, 0}, {14, 8}, {9, 12}, {9, 150}, {13, 156}, {13, 162}}, 4, false, pi / 4 + a);
    float a2 = 2 * pi * (k + 1) / columns;
    vec3 c2{column_r * portable::cos(a2), 0, column_r * portable::sin(a2)};
    // A round arch springing from the column heads.
    vec3 mid = (c + c2) * 0.5f;
    float half = length(c2 - c) / 2;
    vec3 along = normalised(c2 - c);
    std::vector<vec3> arch;
    for (int i = 0; i <= 40; ++i) {
      float t = pi * i / 40;
      arch.push_back(mid + along * (-half * portable::cos(t)) + vec3{0, 162 + half * 0.8f * portable::sin(t), 0});
    }
    tube(arches, arch, 2.5f, 3, false);
    // A rib from the column head over the vault towards the crown.
    std::vector<vec3> rib;
    for (int i = 0; i <= 30; ++i) {
      float r = column_r * (1 - i / 30.0f) + 6;
      float y = hall_wall + vault_height(r) - 6;
      if (i == 0) y = 162;
      rib.push_back({r * portable::cos(a), y, r * portable::sin(a)});
    }
    tube(ribs, rib, 2.5f, 3, false);
  }
  // The centrepiece: a round dais of three steps with a basin on it, smooth, so it
  // draws as rings.
  mesh_object dais = named("dais01");
  lathe(dais, {0, 0, 0},
        {{0, 0.5f}, {96, 0.5f}, {96, 8}, {76, 8}, {76, 16}, {56, 16}, {56, 24}, {40, 24}, {40, 40}, {34, 40}, {34, 30}, {0, 30}},
        smooth);
  // The floor's rose, just above it, drawn as ribbons (flat strips whose two edges are
  // the lines): rings round the dais, sixteen pointed petals, a band of tiles and a
  // spoke out to every column's foot. The camera opens high over it, looking down.
  mesh_object rose = named("rose01");
  auto floor_point = [](float r, float a) { return vec3{r * portable::cos(a), 0.5f, r * portable::sin(a)}; };
  for (float r : {112.0f, 190.0f, 200.0f, 242.0f, 252.0f}) {
    std::vector<vec3> ring;
    for (int k = 0; k < 96; ++k) ring.push_back(floor_point(r, 2 * pi * k / 96));
    ribbon(rose, ring, 3, {0, 1, 0}, true);
  }
  for (int k = 0; k < 16; ++k) {
    // A petal: two arcs from the inner ring to the outer one, bulging either side.
    const float a = 2 * pi * (k + 0.5f) / 16;
    std::vector<vec3> petal;
    for (int side : {1, -1})
      for (int i = 0; i < 16; ++i) {
        const float u = static_cast<float>(i) / 16, r = 116 + 70 * (side > 0 ? u : 1 - u);
        petal.push_back(floor_point(r, a + side * 0.13f * portable::sin(pi * (side > 0 ? u : 1 - u))));
      }
    ribbon(rose, petal, 2.5f, {0, 1, 0}, true);
  }
  for (int k = 0; k < 48; ++k) {
    const float a = 2 * pi * k / 48;
    ribbon(rose, {floor_point(202, a), floor_point(221, a), floor_point(240, a)}, 2, {0, 1, 0}, false);
  }
  for (int k = 0; k < columns; ++k) {
    const float a = 2 * pi * k / columns;
    ribbon(rose, {floor_point(254, a), floor_point(264, a), floor_point(266, a)}, 3, {0, 1, 0}, false);
  }
  // Tracery on the wall behind the arcade: in every bay, on a plane a few units in front
  // of the wall, a pointed arch framing two lancets under an oculus with a quatrefoil.
  mesh_object tracery = named("tracery01");
  for (int k = 0; k < columns; ++k) {
    const float a = 2 * pi * (k + 0.5f) / columns;
    const vec3 origin{306 * portable::cos(a), 0, 306 * portable::sin(a)}, along{-portable::sin(a), 0, portable::cos(a)};
    const vec3 inward{-portable::cos(a), 0, -portable::sin(a)};
    auto at = [&](float u, float v) { return origin + along * u + vec3{0, v, 0}; };
    // A pointed arch over a span from u0 to u1 springing at height `spring`, its arcs of
    // radius `radius` drawn from the opposite springers' side, from the sill up.
    auto pointed = [&](float u0, float u1, float sill, float spring, float radius) {
      const float half = (u1 - u0) / 2, mid = (u0 + u1) / 2, off = radius - half;
      const float top = std::sqrt(radius * radius - off * off);
      std::vector<vec3> loop{at(u0, sill), at(u0, spring)};
      const float to = portable::atan2(top, half + off);  // the arc from the left springer to the apex
      const int steps = 7;
      for (int i = 1; i <= steps; ++i) {
        const float t = to * i / steps;
        loop.push_back(at(mid + off - radius * portable::cos(t), spring + radius * portable::sin(t)));
      }
      for (int i = steps - 1; i >= 0; --i) {
        const float t = to * i / steps;
        loop.push_back(at(mid - off + radius * portable::cos(t), spring + radius * portable::sin(t)));
      }
      loop.push_back(at(u1, sill));
      ribbon(tracery, loop, 2.5f, inward, true);
    };
    pointed(-58, 58, 16, 104, 86);
    pointed(-50, -4, 24, 84, 46);
    pointed(4, 50, 24, 84, 46);
    auto circle = [&](float u, float v, float r, int steps) {
      std::vector<vec3> loop;
      for (int i = 0; i < steps; ++i) loop.push_back(at(u + r * portable::cos(2 * pi * i / steps), v + r * portable::sin(2 * pi * i / steps)));
      ribbon(tracery, loop, 2, inward, true);
    };
    circle(0, 150, 21, 16);
    for (int lobe = 0; lobe < 4; ++lobe) circle(9 * portable::cos(pi * lobe / 2), 150 + 9 * portable::sin(pi * lobe / 2), 8, 8);
  }
  // The vault's star: a ring rib round the vault at two thirds of the way up, a tierceron
  // from every column head to the ring between its rib and the next, and a boss of two
  // rings at the crown where the ribs meet.
  mesh_object star = named("vault01");
  {
    auto on_vault = [](float r, float a) { return vec3{r * portable::cos(a), hall_wall + vault_height(r) - 5, r * portable::sin(a)}; };
    std::vector<vec3> ring;
    for (int k = 0; k < 2 * smooth; ++k) ring.push_back(on_vault(170, 2 * pi * k / (2 * smooth)));
    tube(star, ring, 2, 3, true);
    for (int k = 0; k < 2 * columns; ++k) {
      const float a0 = 2 * pi * (k / 2) / columns, a1 = 2 * pi * (k / 2 + (k % 2 ? 0.5f : -0.5f)) / columns;
      std::vector<vec3> rib;
      for (int i = 0; i <= 24; ++i) {
        const float u = static_cast<float>(i) / 24;
        rib.push_back(on_vault(column_r + 6 + (170 - column_r - 6) * u, a0 + (a1 - a0) * u));
      }
      tube(star, rib, 2, 3, false);
    }
    lathe(star, {0, 0, 0}, {{26, 300}, {26, 304}, {14, 306}, {14, 302}, {26, 300}}, smooth);
  }
  mesh_object gallery = named("gallery01");
  lathe(gallery, {0, 0, 0}, {{300, 96}, {318, 96}, {318, 102}, {300, 102}, {300, 96}}, smooth);
  tube(gallery, [] {
    std::vector<vec3> p;
    for (int k = 0; k < smooth * 2; ++k) {
      float a = 2 * pi * k / (smooth * 2);
      p.push_back({300 * portable::cos(a), 124, 300 * portable::sin(a)});
    }
    return p;
  }(), 1.5f, 3, true);

  for (auto* o : {&wall, &top, &floor, &cols, &arches, &ribs, &dais, &rose, &tracery, &star, &gallery}) s.objects.push_back(std::move(*o));

  // One flight (frames are fifths of the hundredths since the scene's start). It opens
  // high under the crown looking down on the floor's rose as the hall fades in from
  // white, and cranes down and round over it; about the module's cue 0x01 (frame 153.6)
  // it sweeps down in one move to a visitor's height by the arcade, its gaze rising from
  // the floor to across the hall, and swings round, the arcade and the tracery of the
  // far bays passing across the picture, to end by the dais looking up into the vault's
  // star and its boss as the hall fades out. With the window panel still beside it, a
  // cut read as a jump, not as an edit. The view is never cleared, but the flat surfaces
  // cover all of it from every place.
  camera_flight cam;
  cam.name = "camera01";
  struct flight_key {
    int frame;
    float angle, radius, height, target_angle, target_radius, target_height, roll;
    float tension = 0;
  };
  const flight_key keys[] = {{0, 0.4f, 40, 292, 2.6f, 30, 0, 0},          {60, 0.55f, 55, 275, 2.9f, 50, 0, 5},
                             {125, 0.85f, 85, 246, 3.5f, 80, 10, 8},       {182, 1.75f, 200, 106, 4.5f, 270, 110, 1},
                             {230, 2.3f, 195, 84, 5.0f, 300, 140, -4},     {300, 3.0f, 150, 64, 5.6f, 200, 250, -6},
                             {384, 3.7f, 60, 56, 6.3f, 70, 310, -10},      {400, 3.8f, 50, 56, 6.4f, 60, 310, -10}};
  auto at = [](float a, float r, float y) { return vec3{r * portable::cos(a), y, r * portable::sin(a)}; };
  for (const flight_key& k : keys) {
    cam.position_keys.push_back({k.frame, at(k.angle, k.radius, k.height), k.tension});
    cam.target_keys.push_back({k.frame, at(k.target_angle, k.target_radius, k.target_height), k.tension});
    cam.roll_keys.push_back({k.frame, {k.roll, 0, 0}, k.tension});
  }
  s.cameras.push_back(cam);
  return s;
}

// ---- pylons ----

// The pylon's framing: its place in the runner's view (units left or right, up or down
// and nearer or farther than the point 120 units ahead that the view turns about) at
// the music's bar lines (a bar is 192 hundredths of a second; the scene starts on one).
// The backdrop is one still picture, so a jump of the pylon alone reads as a skipped
// frame rather than a cut: the pylon glides from place to place instead, one smooth
// curve through them all. It opens right of the middle beside the sun, pushes in, sweeps
// close across to the left, pulls back far and low, drifts in on the right, eases back
// and ends close on the left. It never comes nearer than 133 units (13 beyond the point
// the scene first showed it at), where it fills the picture from top to bottom with its
// mound, and keeps clear of the picture's edges.
struct pylon_waypoint {
  float t;     // hundredths of a second
  vec3 place;
};
const pylon_waypoint pylon_path[] = {{0, {24, 1, 40}},      {384, {12, 2, 18}},   {576, {-16, 3, 14}}, {768, {-6, -3, 60}},
                                     {1152, {18, -2, 22}},  {1344, {-2, 2, 40}},  {1540, {-12, 3, 15}}};

// The place on that curve at t: a Catmull-Rom spline through the waypoints (the ends
// repeated), so the pylon moves without a stop or a kink.
vec3 pylon_place(float t) {
  const int n = static_cast<int>(std::size(pylon_path));
  int k = 0;
  while (k + 2 < n && t >= pylon_path[k + 1].t) ++k;
  const float u = std::clamp((t - pylon_path[k].t) / (pylon_path[k + 1].t - pylon_path[k].t), 0.0f, 1.0f);
  const vec3 p0 = pylon_path[std::max(0, k - 1)].place, p1 = pylon_path[k].place, p2 = pylon_path[k + 1].place,
             p3 = pylon_path[std::min(n - 1, k + 2)].place;
  const float u2 = u * u, u3 = u2 * u;
  return (p1 * 2 + (p2 - p0) * u + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * u2 + (p1 * 3 - p0 - p2 * 3 + p3) * u3) * 0.5f;
}

// A track that keeps every part of the pylon where the framing puts it while the
// runner's view, rotate_x(0.00021 t) rotate_z(0.00012 t) rotate_y(0.003 t), turns the
// world about the point it looks at: its place follows that turn back, so the pylon
// still spins and tilts as the view gives it but stands off the middle. No rotation
// and no scale: the deformation and the surface normals stay the mesh's own. Keys every
// six frames.
void pylon_track(mesh_object& o) {
  o.animated = true;
  o.rotation_keys = {{0, 0, {0, 1, 0}}};
  o.scale_keys = {{0, {1, 1, 1}}};
  o.position_keys.clear();
  for (int f = 0; f <= 770; f += 6) {
    const float t = 2.0f * static_cast<float>(f);
    const matrix back = rotate_y(-0.003f * t) * rotate_z(-0.00012f * t) * rotate_x(-0.00021f * t);
    o.position_keys.push_back({f, turned(pylon_place(t), back)});
  }
}

// The pylon: a flared foot, a slim shaft with two collars and a bulb under a short
// spire, 90 units high so that it stays in the view while the scene tilts it; 45 rings
// of 48 segments, so the wire copy's rings (its only drawn edges) make a dense cage. The
// base is a mound kept just below the pylon's foot, so the two never cut through each
// other as both bulge.
scene_description pylons() {
  scene_description s;
  s.name = "pylons.3ds";
  mesh_object cone = named("cone01");
  std::vector<std::array<float, 2>> profile;
  const int rings = 44;
  const float bottom = -39, top = 49;  // a little above the middle: tilted towards the view, the foot looms larger
  auto bump = [](float t, float at, float width) { return portable::exp(-portable::pow((t - at) / width, 2.0f)); };
  profile.push_back({0, bottom - 1});
  for (int k = 0; k <= rings; ++k) {
    float t = static_cast<float>(k) / rings;
    float r = 4.5f + 11.5f * portable::pow(1 - t, 1.8f) + 3.0f * bump(t, 0.8f, 0.05f) + 1.8f * bump(t, 0.28f, 0.035f) +
              1.4f * bump(t, 0.52f, 0.03f);
    if (k == rings) r = 2.5f;
    profile.push_back({r, bottom + (top - bottom) * t});
  }
  profile.push_back({0, top + 1});
  lathe(cone, {0, 0, 0}, profile, 48);
  mesh_object wire = cone;
  wire.name = "cone02";
  mesh_object base = named("bund01");
  // The base: a plinth under the pylon's foot, a little wider than it, whose steep
  // flanks face the viewer, so the environment map lights it in the pylon's own warm
  // colours and the pylon stands on it instead of over a dark pool (the flat mound this
  // replaces faced the map's night sky); its small top lies under the foot, and it
  // wobbles with the foot.
  lathe(base, {0, 0, 0}, {{0, -45.5f}, {19, -45.5f}, {17.6f, -43}, {16.4f, -41.2f}, {11, -40.6f}, {0, -40.4f}}, 32);
  for (mesh_object* part : {&cone, &wire, &base}) {
    pylon_track(*part);
    s.objects.push_back(std::move(*part));
  }
  return s;
}

// The goo: a smooth drop, a fine geodesic sphere of `radius` under soft swells. The
// runner wobbles it (scaling every vertex along the line through the middle) and shades
// it every frame against its view's axis with the undeformed drop's normals, so its
// facets shade as a smooth ball, lit in the middle of its disc; the swells, a few
// hundredths of its radius, tip its facets a little this way and that, so the lit
// middle's edge runs in fingers of light into the shaded rim.
// The drop's track. The runner turns the world by R = rotate_y(0.003 t) rotate_x(0.001 t)
// rotate_z(0.002 t) and looks at it from 300 units (t in hundredths of a second from
// the scene's start, the track's frame t / 2); the drop's place follows R back, so it
// moves on the picture as `goo_place` says while it still turns and wobbles as the
// scene makes it. Scaled by `goo_size` (the shading takes the mesh's normals, which
// a uniform scale leaves alone), so the water shows round it and the seabed stays clear.
// No rotation: the shading's light is the view's axis.
constexpr float goo_size = 0.78f;
// Where the drop's middle is in the view (units left-right and up-down at its distance):
// it sinks in from the upper right and drifts down to the left in one slow arc over the
// scene, and bounces on every beat (48 hundredths, the scene starting on one), a hop of
// up to 8 units that lands hard and floats up softly.
vec3 goo_place(float t) {
  const float u = std::clamp(t / 768, 0.0f, 1.0f);  // the scene's 7.68 s
  const float x = 48 - 96 * u + 8 * portable::sin(2 * pi * u);
  const float y = 16 - 18 * u * u + 9 * portable::sin(pi * u);
  const float beat = std::fmod(t, 48.0f) / 48;
  const float hop = 8 * portable::sin(pi * std::sqrt(beat));
  return {x, y + hop, 0};
}
void orientation_track(mesh_object& o, const std::function<matrix(int)>& turn, int step, int last);  // with the mask's
// The tilt, in the view, that carries the drop's lit side from the middle of its disc
// up towards the water's surface.
constexpr float goo_light_tilt = 0.6f;
void goo_track(mesh_object& o) {
  o.animated = true;
  o.scale_keys = {{0, {goo_size, goo_size, goo_size}}};
  // The scene shades the drop against its view's axis with the mesh's own normals, so
  // its lit side is the one the untracked mesh would turn to the eye. Turned by
  // R T R^-1 (R the view's turn at t, T a tilt about the view's x axis), the drop still
  // tumbles as the view turns it, but that lit side always faces up.
  orientation_track(
      o,
      [](int f) {
        const float t = 2.0f * static_cast<float>(f);
        const matrix turn = rotate_y(0.003f * t) * rotate_x(0.001f * t) * rotate_z(0.002f * t);
        const matrix back = rotate_z(-0.002f * t) * rotate_x(-0.001f * t) * rotate_y(-0.003f * t);
        return turn * rotate_x(goo_light_tilt) * back;
      },
      4, 400);
  o.position_keys.clear();
  for (int f = 0; f <= 400; f += 2) {
    const float t = 2.0f * static_cast<float>(f);
    const matrix back = rotate_z(-0.002f * t) * rotate_x(-0.001f * t) * rotate_y(-0.003f * t);
    o.position_keys.push_back({f, turned(goo_place(t), back)});
  }
}

scene_description goo_scene(const char* name, float radius) {
  scene_description s;
  s.name = name;
  mesh_object g = named("geosphere0");
  geosphere(g, {0, 0, 0}, radius, goo_frequency);
  for (vec3& v : g.vertices) {
    const vec3 n = normalised(v);
    const float swell = portable::sin(5 * n.x + 1.3f) * portable::sin(4 * n.y + 0.4f) * portable::sin(6 * n.z + 2.1f) +
                        0.6f * portable::sin(7 * n.y - 3 * n.x + 0.8f);
    v = n * (radius * (1 + goo_swell * swell));
  }
  goo_track(g);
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
// cheekbones, lips and a chin; the inside is the same surface 3 units back, and a rim
// joins the two along the outline and around the eyes and the mouth. The
// lattice is finer over the features than over the forehead and the rim, and its border
// corners are pulled onto the true curves. Modelled 38 units across and 50 high, and
// written `mask_scale` times that size.
constexpr float mask_scale = 1.3f;
// The rotation a matrix's upper 3x3 makes, as the quaternion quat_to_matrix3 turns back
// into it (the largest of w, x, y and z is found first, so no division is by a small one).
quaternion matrix_quat(const matrix& r) {
  const auto& m = r.m;
  const float tr = m[0][0] + m[1][1] + m[2][2];
  quaternion q;
  if (tr > 0) {
    q.w = std::sqrt(1 + tr) / 2;
    q.x = (m[1][2] - m[2][1]) / (4 * q.w), q.y = (m[2][0] - m[0][2]) / (4 * q.w), q.z = (m[0][1] - m[1][0]) / (4 * q.w);
  } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
    q.x = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) / 2;
    q.w = (m[1][2] - m[2][1]) / (4 * q.x), q.y = (m[0][1] + m[1][0]) / (4 * q.x), q.z = (m[2][0] + m[0][2]) / (4 * q.x);
  } else if (m[1][1] >= m[2][2]) {
    q.y = std::sqrt(1 - m[0][0] + m[1][1] - m[2][2]) / 2;
    q.w = (m[2][0] - m[0][2]) / (4 * q.y), q.x = (m[0][1] + m[1][0]) / (4 * q.y), q.z = (m[1][2] + m[2][1]) / (4 * q.y);
  } else {
    q.z = std::sqrt(1 - m[0][0] - m[1][1] + m[2][2]) / 2;
    q.w = (m[0][1] - m[1][0]) / (4 * q.z), q.x = (m[2][0] + m[0][2]) / (4 * q.z), q.y = (m[1][2] + m[2][1]) / (4 * q.z);
  }
  return q;
}

// Rotation keys (each relative to the one before, as the keyframer chains them) that
// give the object the orientation `turn(frame)` at every `step` frames up to `last`.
void orientation_track(mesh_object& o, const std::function<matrix(int)>& turn, int step, int last) {
  o.rotation_keys.clear();
  quaternion before{1, 0, 0, 0};
  for (int f = 0; f <= last; f += step) {
    quaternion q = matrix_quat(turn(f));
    if (quat_dot(q, before) < 0) q = {-q.w, -q.x, -q.y, -q.z};
    const quaternion d = quat_mul(q, {before.w, -before.x, -before.y, -before.z});
    const float half = portable::acos(std::clamp(d.w, -1.0f, 1.0f));
    const vec3 axis{d.x, d.y, d.z};
    o.rotation_keys.push_back(length(axis) > 1e-7f ? rotation_key{f, 2 * half, normalised(axis)} : rotation_key{f, 0, {0, 1, 0}});
    before = q;
  }
}

// The mask's track. The runner draws the mask twice through views that turn the world
// alike, R = rotate_x(0.001 t) rotate_y(0.008 t) (t in hundredths of a second from the
// scene's start, the track's frame t / 2), one 42 units away for the halftone, one 252
// (later 232) away for the small mask. Set `mask_setback` further along the viewing
// axis (its place follows R back, so it stays there) and scaled up by (42 + setback) /
// 42, the mask keeps its size in the halftone while the small mask grows by (42 +
// setback) / 42 x 252 / (252 + setback). Its rotation undoes R too and adds a sway of its
// own (`mask_sway`): the face looks at the viewer all through the scene, turning its
// head a little left and right, nodding and tilting, so it always reads as a face and
// its halftone shadow always has a face's outline. The BSP walk takes the eye from the
// view alone, which within the sway's few tens of degrees keeps the front's own order
// (a height field seen along its axis hides nothing of itself).
// Raised `mask_lift` units, so the small mask's chin clears the stage front.
constexpr float mask_setback = 150, mask_lift = 20;
matrix mask_sway(float t) {
  const float u = 2 * pi * t / 1536;  // one turn over the scene
  return rotate_z(0.10f * portable::sin(1.5f * u + 0.4f)) * rotate_x(0.16f * portable::sin(2.5f * u + 1.0f)) *
         rotate_y(0.42f * portable::sin(2.0f * u));
}
// The half turns that show the lit side. The scene shades the mask by the view's turn,
// not by the turn the track shows it at: the view's turn about y, 0.008 t, lights the
// front while it is within a quarter turn of the start and the hollow inside otherwise.
// So the mask spins round by half a turn, over 40 hundredths, each time the view passes
// a quarter, and always shows the lit side; the mask is symmetric left to right, and
// its hollow inside seen from behind reads as a face as well.
float mask_spin(float t) {
  float spin = 0;
  for (int k = 0; k < 4; ++k) {
    const float at = (pi / 2 + pi * static_cast<float>(k)) / 0.008f;
    const float u = std::clamp((t - at) / 40 + 0.5f, 0.0f, 1.0f);
    spin += pi * u * u * (3 - 2 * u);
  }
  return spin;
}
void mask_track(mesh_object& o) {
  o.animated = true;
  const float k = (42 + mask_setback) / 42;
  o.scale_keys = {{0, {k, k, k}}};
  o.position_keys.clear();
  for (int f = 0; f <= 800; f += 8) {
    const float t = 2.0f * f;
    const matrix back = rotate_y(-0.008f * t) * rotate_x(-0.001f * t);
    o.position_keys.push_back({f, turned({0, mask_lift, mask_setback}, back)});
  }
  orientation_track(
      o,
      [](int f) {
        const float t = 2.0f * static_cast<float>(f);
        return rotate_y(mask_spin(t)) * mask_sway(t) * rotate_y(-0.008f * t) * rotate_x(-0.001f * t);
      },
      8, 800);
}

scene_description mask() {
  scene_description s;
  s.name = "mask.3ds";
  mesh_object o = named("box02");
  const float half_w = 19, half_h = 25, thickness = 3.0f;

  // The outline: a face, widest at the cheekbones, tapering to the chin.
  auto outline = [&](float x, float y) {
    float yn = y / half_h;
    float width = half_w * (1 - 0.34f * portable::pow(std::max(0.0f, -yn), 2.2f)) * (1 - 0.06f * std::max(0.0f, yn));
    return portable::pow(std::fabs(x) / width, 2.4f) + portable::pow(std::fabs(yn), 2.2f);
  };
  // Holes: almond eyes turned up at their outer corners, and a wide mouth between the
  // lips whose corners turn up in a smile (the halftone draws the mask as a dark face
  // and its holes in the light field, so they are cut large enough to stay open through
  // its blur). In a hole's own axes (u along it, v across) its middle line bends up by
  // `bend` at its ends and its rim lies at v = bend u^2 / hx^2 +- half_height(u).
  struct hole {
    float cx, cy, hx, hy, tilt, taper, bend;
    float half_height(float u) const {
      float un = std::clamp(u / hx, -1.0f, 1.0f);
      return hy * std::sqrt(1 - un * un) * (1 - taper * un * un);
    }
    float middle(float u) const {
      float un = std::clamp(u / hx, -1.0f, 1.0f);
      return bend * un * un;
    }
    std::array<float, 2> local(float x, float y) const {
      float dx = x - cx, dy = y - cy;
      return {dx * portable::cos(tilt) + dy * portable::sin(tilt), -dx * portable::sin(tilt) + dy * portable::cos(tilt)};
    }
    bool inside(float x, float y) const {
      auto [u, v] = local(x, y);
      return std::fabs(u) < hx && std::fabs(v - middle(u)) < half_height(u);
    }
    // A rim corner moves across the hole's axis onto the rim; past the hole's ends both
    // rims meet on the axis.
    std::array<float, 2> onto_rim(float x, float y) const {
      auto [u, v] = local(x, y);
      float w = middle(u) + (v > middle(u) ? half_height(u) : -half_height(u));
      return {cx + u * portable::cos(tilt) - w * portable::sin(tilt), cy + u * portable::sin(tilt) + w * portable::cos(tilt)};
    }
  };
  const hole holes[] = {{-7.4f, 3.4f, 5.4f, 3.4f, -0.16f, 0.25f, 0},
                        {7.4f, 3.4f, 5.4f, 3.4f, 0.16f, 0.25f, 0},
                        {0, -12.6f, 8.0f, 2.6f, 0, 0.45f, 3.2f}};
  // The carving, as depth towards the viewer (units).
  auto bump = [](float x, float y, float cx, float cy, float sx, float sy) {
    float dx = (x - cx) / sx, dy = (y - cy) / sy;
    return portable::exp(-(dx * dx + dy * dy));
  };
  auto depth = [&](float x, float y) {
    float ax = std::fabs(x);
    float xn = x / (half_w + 1.0f), yn = y / half_h;
    float d = 11 * std::sqrt(std::max(0.0f, 1 - xn * xn)) - 5.0f * yn * yn - 2.0f * std::max(0.0f, yn) * std::max(0.0f, yn);
    // Every feature is at least a lattice cell wide (about 2.4 units), so neighbouring
    // faces turn smoothly and take near shades instead of a crumpled patchwork.
    // Brow ridge, arching over each eye, and the sockets sunk under it.
    float brow_y = 8.4f - 0.035f * (ax - 7) * (ax - 7);
    d += 3.6f * portable::exp(-(y - brow_y) * (y - brow_y) / 6.0f) * portable::exp(-x * x / 170);
    d -= 4.4f * bump(ax, y, 7.4f, 3.2f, 5.4f, 3.6f);
    // Nose: a ridge from the brow to the tip, narrow at the bridge, wide at the wings.
    if (y < 7.5f && y > -9) {
      float t = std::clamp((7 - y) / 12.5f, 0.0f, 1.0f);
      float height = 2.0f + 8.5f * portable::pow(t, 1.5f);
      float width = 2.4f + 2.2f * t;
      float under = y < -5.5f ? portable::exp(-(y + 5.5f) * (y + 5.5f) / 3.0f) : 1.0f;  // the tip turns under
      d += height * portable::exp(-x * x / (2 * width * width)) * under;
    }
    d += 1.4f * bump(ax, y, 3.2f, -5.6f, 2.4f, 2.2f);   // wings
    d += 3.0f * bump(ax, y, 10.4f, -1.5f, 3.6f, 3.0f);  // cheekbones
    d -= 1.8f * bump(ax, y, 8.8f, -9.0f, 3.0f, 3.2f);   // hollow cheeks
    d += 1.6f * bump(x, y, 0, -10.6f, 5.4f, 2.2f);      // upper lip
    d += 1.8f * bump(x, y, 0, -14.6f, 4.4f, 2.2f);      // lower lip
    d -= 0.9f * bump(x, y, 0, -17.4f, 4.0f, 2.0f);      // the fold under the lip
    d += 4.0f * bump(x, y, 0, -20.4f, 4.4f, 2.8f);      // chin
    return d;
  };

  // The lattice, finer over the features, and mirrored exactly about x = 0 so both
  // halves of the face are cut alike.
  auto density_x = [](float x) { return 0.45f + 0.55f * portable::exp(-x * x / 90); };
  auto density_y = [](float y) { return 0.45f + 0.55f * portable::exp(-(y + 4) * (y + 4) / 150); };
  std::vector<float> xs;
  const std::vector<float> right = graded_edges(0, half_w, 8, density_x);
  for (size_t k = right.size(); k-- > 1;) xs.push_back(-right[k]);
  xs.insert(xs.end(), right.begin(), right.end());
  const std::vector<float> ys = graded_edges(-half_h, half_h, 20, density_y);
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
  // The shell is `thickness` deep everywhere, and a band round the outline and round
  // every hole joins its front to its inside, so the mask has a rim: seen edge-on it
  // shows as a solid profile, not a sliver. Its inside is the front's relief hollowed
  // out, which seen from behind reads as a face too (a hollow mask looks convex).
  builder bld(o);
  std::map<std::pair<int, int>, std::pair<int, int>> made;  // corner -> front, back vertex
  auto vertices_at = [&](int i, int j) {
    auto found = made.find({i, j});
    if (found != made.end()) return found->second;
    corner_info c = corner(i, j);
    float d = depth(c.x, c.y);
    int front = bld.vertex({c.x, c.y, -d});
    int back = bld.vertex({c.x, c.y, -d + thickness});
    return made[{i, j}] = {front, back};
  };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (!included(i, j)) continue;
      auto a = vertices_at(i, j), b = vertices_at(i + 1, j), c = vertices_at(i + 1, j + 1), e = vertices_at(i, j + 1);
      // Each cell left of the middle is cut along the diagonal that leaves its two
      // triangles the nearer to one plane (so the carving shades smoothly, not in creases
      // across it), and its mirror image right of the middle along the mirrored one.
      const int mi = cell_centre(i, j)[0] < 0 ? i : nx - 1 - i;
      auto fold = [&](int ca, int cb, int cc, int cd) {
        const vec3 pa = o.vertices[static_cast<size_t>(vertices_at(mi, j).first)], pb = o.vertices[static_cast<size_t>(vertices_at(mi + 1, j).first)],
                   pc = o.vertices[static_cast<size_t>(vertices_at(mi + 1, j + 1).first)], pd = o.vertices[static_cast<size_t>(vertices_at(mi, j + 1).first)];
        const vec3 p[4] = {pa, pb, pc, pd};
        const vec3 n1 = normalised(cross(p[cb] - p[ca], p[cc] - p[ca])), n2 = normalised(cross(p[cc] - p[ca], p[cd] - p[ca]));
        return dot(n1, n2);
      };
      const bool ac = fold(0, 1, 2, 3) >= fold(1, 2, 3, 0);  // in the left-hand cell
      const bool left = (cell_centre(i, j)[0] < 0) == ac;
      size_t f0 = bld.face_count();
      if (left) bld.quad(a.first, b.first, c.first, e.first);
      else bld.quad(b.first, c.first, e.first, a.first);
      // The front is seen from -z: its normals must point to +z.
      orient(o, f0, [](vec3 p) { return vec3{p.x, p.y, p.z + 10}; });
      size_t f1 = bld.face_count();
      if (left) bld.quad(a.second, b.second, c.second, e.second);
      else bld.quad(b.second, c.second, e.second, a.second);
      orient(o, f1, [](vec3 p) { return vec3{p.x, p.y, p.z - 10}; });
      // The rim along every side the cell shares with no other cell of the mask.
      const std::pair<int, int> sides[4][2] = {{{i, j}, {i + 1, j}}, {{i + 1, j}, {i + 1, j + 1}}, {{i + 1, j + 1}, {i, j + 1}}, {{i, j + 1}, {i, j}}};
      const bool open[4] = {!included(i, j - 1), !included(i + 1, j), !included(i, j + 1), !included(i - 1, j)};
      const auto centre = cell_centre(i, j);
      const vec3 inside{centre[0], centre[1], -depth(centre[0], centre[1]) + thickness / 2};
      for (int k = 0; k < 4; ++k) {
        if (!open[k]) continue;
        auto p = vertices_at(sides[k][0].first, sides[k][0].second), q = vertices_at(sides[k][1].first, sides[k][1].second);
        size_t f2 = bld.face_count();
        bld.quad(p.first, q.first, q.second, p.second);
        orient(o, f2, at_point(inside));
      }
    }
  for (vec3& v : o.vertices) v = v * mask_scale;
  mask_track(o);
  s.objects.push_back(std::move(o));
  return s;
}

// ---- station ----

// The station is a round reactor hall drawn by a depth-sorted renderer without a depth
// buffer: faces are painted in the order of their centroids' depths. So every surface
// is cut into faces no longer than a few dozen units (a face's centroid then stands for
// all of it), no two parts pass through each other, parts that meet share exact
// vertices, and nothing thin enough to fall between pixels is built.

constexpr int station_bays = 16;
constexpr float station_radius = 480;  // the wall polygon's circumradius

// Joins two closed rings of points that start at the same angle, with any counts of
// points: the band between them is zipped up by always advancing on the ring whose next
// point comes first, so it has no T-junctions. `emit` receives every triangle.
using triangle_sink = std::function<void(vec3, vec3, vec3)>;
void join_rings(const std::vector<vec3>& outer, const std::vector<vec3>& inner, const triangle_sink& emit) {
  const size_t m = outer.size(), n = inner.size();
  size_t i = 0, j = 0;
  while (i < m || j < n) {
    if (j == n || (i < m && (i + 1) * n <= (j + 1) * m)) {
      emit(outer[i], outer[(i + 1) % m], inner[j % n]);
      ++i;
    } else {
      emit(outer[i % m], inner[(j + 1) % n], inner[j]);
      ++j;
    }
  }
}

// A sink that adds the triangles to one of two objects, chosen by `first(centroid)`.
triangle_sink split_sink(builder& first, builder& second, const std::function<bool(vec3)>& to_first) {
  return [&first, &second, to_first](vec3 a, vec3 b, vec3 c) {
    builder& to = to_first((a + b + c) * (1.0f / 3)) ? first : second;
    to.tri(a, b, c);
  };
}

// Quads over a grid of vertex indices (rows of equal length; closed rows wrap).
void grid_quads(builder& b, const std::vector<std::vector<int>>& rows, bool closed) {
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    const size_t n = rows[r].size(), cells = closed ? n : n - 1;
    for (size_t i = 0; i < cells; ++i)
      b.quad(rows[r][i], rows[r][(i + 1) % n], rows[r + 1][(i + 1) % n], rows[r + 1][i]);
  }
}

// A square-section bar from a to b (half width h, one side facing `up` as far as
// possible), its long sides cut into pieces no longer than `piece`, so each face's
// centroid stays close to all of it; `caps` closes the ends.
void strut(mesh_object& o, vec3 a, vec3 b, float h, vec3 up, float piece, bool caps = true) {
  builder bld(o);
  const size_t first = bld.face_count();
  vec3 w = normalised(b - a);
  vec3 u = cross(up, w);
  if (length(u) < 1e-4f) u = cross({1, 0, 0}, w);
  u = normalised(u);
  vec3 v = cross(w, u);
  const int pieces = std::max(1, static_cast<int>(std::ceil(length(b - a) / piece)));
  std::vector<std::vector<int>> rings;
  for (int i = 0; i <= pieces; ++i) {
    vec3 c = a + (b - a) * (static_cast<float>(i) / pieces);
    rings.push_back({bld.vertex(c + u * h + v * h), bld.vertex(c - u * h + v * h), bld.vertex(c - u * h - v * h),
                     bld.vertex(c + u * h - v * h)});
  }
  grid_quads(bld, rings, true);
  if (caps) {
    bld.quad(rings.front()[0], rings.front()[1], rings.front()[2], rings.front()[3]);
    bld.quad(rings.back()[0], rings.back()[1], rings.back()[2], rings.back()[3]);
  }
  orient(o, first, [a, b](vec3 c) {
    vec3 d = b - a;
    float t = std::clamp(dot(c - a, d) / dot(d, d), 0.25f, 0.75f);  // strictly inside, for the caps
    return a + d * t;
  });
}

// Normals away from `eye(centroid)`: the faces are seen from there.
void seen_from(mesh_object& o, size_t first, const std::function<vec3(vec3)>& eye) { orient(o, first, eye, true); }

// The wall: 16 bays, each a coffer of flat panels framed by ridged pilasters at the
// corners and by a plinth, a middle band and a cornice that stand 12 units into the
// hall. Columns and rows of the grid: fractions along a bay and heights, with the relief
// (outward positive) at each; a vertex takes the smaller of its column's and its row's
// relief. Few columns: tall narrow faces cost the flat filler a row each.
struct relief_step {
  float at, relief;
};
const std::vector<relief_step> bay_columns = {{0, -12}, {0.07f, 0}, {0.93f, 0}};
const std::vector<relief_step> wall_rows = {{0, -12},  {30, -12},  {38, 0},   {185, 0},   {193, -12},
                                            {215, -12}, {223, 0}, {362, 0}, {370, -12}, {400, -12}};

vec3 bay_corner(int k, float radius) {
  const float a = 2 * pi * static_cast<float>(k % station_bays) / station_bays;
  return {radius * portable::cos(a), 0, radius * portable::sin(a)};
}

// A point of the wall polygon moved by `relief` along the wall's outward normal, at
// fraction u of bay k (corners are moved along their bisector so both bays agree).
vec3 wall_point(int k, float u, float relief, float y) {
  const float inset = portable::cos(pi / station_bays);
  if (u == 0) return bay_corner(k, station_radius + relief / inset) + vec3{0, y, 0};
  vec3 a = bay_corner(k, station_radius), b = bay_corner(k + 1, station_radius);
  vec3 mid = (a + b) * 0.5f;
  vec3 out = normalised(mid);
  return a + (b - a) * u + out * relief + vec3{0, y, 0};
}

// Every vertex of the wall's ring at row r (its bottom row 0 is the floor's rim and its
// top row the ceiling's).
std::vector<vec3> wall_ring(size_t row) {
  std::vector<vec3> ring;
  for (int k = 0; k < station_bays; ++k)
    for (const relief_step& c : bay_columns)
      ring.push_back(wall_point(k, c.at, std::min(c.relief, wall_rows[row].relief), wall_rows[row].at));
  return ring;
}

// Rings of a surface of revolution in `segments` steps, lined up with the wall's corners.
std::vector<vec3> round_ring(float radius, float y, int segments) {
  std::vector<vec3> ring;
  for (int s = 0; s < segments; ++s) {
    const float a = 2 * pi * static_cast<float>(s) / segments;
    ring.push_back({radius * portable::cos(a), y, radius * portable::sin(a)});
  }
  return ring;
}

// The core's profile (radius, height), from the pit's floor to the dome: a flanged
// foot, a ribbed shaft, the reactor chamber at the walkway's height and a collar under
// the dome.
const std::vector<std::array<float, 2>> core_profile = {
    {70, -30},  {70, 14},   {52, 22},   {46, 22},   {46, 70},   {52, 74},   {52, 84},   {46, 88},   {46, 146},
    {62, 152},  {78, 166},  {78, 236},  {62, 254},  {46, 264},  {46, 330},  {52, 334},
    {52, 344},  {46, 348},  {46, 420},  {56, 428},  {56, 440},  {70, 448}};
constexpr int core_segments = 20;
// Dome profile (radius, height) from the wall's cornice to the core's collar.
const std::vector<std::array<float, 2>> dome_profile = {{420, 400}, {420, 418}, {380, 418}, {380, 432}, {320, 432}, {320, 442},
                                                        {240, 442}, {240, 448}, {150, 448}, {70, 448}};

scene_description station() {
  scene_description s;
  s.name = "station.3ds";
  const float inset = portable::cos(pi / station_bays);

  // walls01: the coffered wall, seen from the hall's axis. Its panels are orange, the
  // pilasters and the bands standing out of it steel (l-ext08), the upper panels dark
  // glass.
  mesh_object walls = named("walls01");
  mesh_object windows = named("windows01");
  mesh_object steel = named("l-ext08");
  {
    std::vector<std::vector<vec3>> rings;
    for (size_t r = 0; r < wall_rows.size(); ++r) rings.push_back(wall_ring(r));
    const size_t n = rings[0].size(), columns = bay_columns.size();
    builder bw(walls), bg(windows), bs(steel);
    for (size_t r = 0; r + 1 < rings.size(); ++r)
      for (size_t i = 0; i < n; ++i) {
        const size_t c0 = i % columns;
        const bool band = wall_rows[r].relief < 0 && wall_rows[r + 1].relief < 0;
        const bool panel = c0 == 1;
        const bool glass = panel && wall_rows[r].at >= 223 && wall_rows[r + 1].at <= 362;
        builder& b = (band || !panel) ? bs : (glass ? bg : bw);
        const int v0 = b.vertex(rings[r][i]), v1 = b.vertex(rings[r][(i + 1) % n]), v2 = b.vertex(rings[r + 1][(i + 1) % n]),
                  v3 = b.vertex(rings[r + 1][i]);
        b.quad(v0, v1, v2, v3);
      }
    for (mesh_object* o : {&walls, &windows, &steel}) seen_from(*o, 0, [](vec3 c) { return vec3{0, c.y, 0}; });
  }

  // floor01: from the wall's foot in three terraces down to the core's foot: teal
  // plates, steel steps and borders, and a steel sunburst in the outer ring.
  mesh_object floor = named("floor01");
  {
    builder bf(floor), bs(steel);
    const size_t steel_first = bs.face_count();
    struct floor_ring {
      float radius, height;
      int segments;
      int band;  // of the band from the previous ring: 0 teal, 1 steel, 2 sunburst
    };
    constexpr int c = core_segments;
    const std::vector<floor_ring> rings = {{402, 0, 32, 2},  {350, 0, 32, 0},  {350, -10, 32, 1}, {330, -10, 32, 1},
                                           {250, -10, c, 0}, {250, -20, c, 1}, {230, -20, c, 1},  {150, -20, c, 0},
                                           {150, -30, c, 1}, {130, -30, c, 1}, {70, -30, c, 0}};
    std::vector<vec3> prev = wall_ring(0);
    for (const floor_ring& r : rings) {
      std::vector<vec3> ring = round_ring(r.radius, r.height, r.segments);
      join_rings(prev, ring, split_sink(bs, bf, [&r](vec3 c) {
                   if (r.band != 2) return r.band == 1;
                   const float a = portable::atan2(c.z, c.x) + 2 * pi;
                   return static_cast<int>(a / (2 * pi / 16)) % 2 == 0;
                 }));
      prev = ring;
    }
    seen_from(floor, 0, [](vec3) { return vec3{0, 200, 0}; });
    seen_from(steel, steel_first, [](vec3) { return vec3{0, 200, 0}; });
  }

  // tube04: the reactor core, floor to dome, 20 sides; its foot ring is the floor's
  // innermost ring and its collar the dome's. Every other side of the chamber is a dark
  // window slot.
  mesh_object core = named("tube04");
  const size_t core_windows = windows.faces.size();
  {
    builder bc(core), bw(windows);
    for (size_t k = 0; k + 1 < core_profile.size(); ++k) {
      const auto &lo = core_profile[k], &hi = core_profile[k + 1];
      const bool chamber = lo[0] == hi[0] && lo[0] > 70;
      join_rings(round_ring(lo[0], lo[1], core_segments), round_ring(hi[0], hi[1], core_segments),
                 split_sink(bw, bc, [chamber](vec3 c) {
                   const float a = portable::atan2(c.z, c.x) + 2 * pi;
                   return chamber && static_cast<int>(a / (2 * pi / core_segments)) % 2 == 1;
                 }));
    }
    auto axis = [](vec3 c) { return vec3{0, c.y, 0}; };
    orient(core, 0, axis);
    orient(windows, core_windows, axis);
  }
  // top01: the stepped dome, gold, from the cornice to the core's collar.
  mesh_object dome = named("top01");
  {
    builder b(dome);
    std::vector<vec3> prev = wall_ring(wall_rows.size() - 1);
    for (const auto& p : dome_profile) {
      std::vector<vec3> ring = round_ring(p[0], p[1], p[0] > 400 ? 32 : core_segments);
      join_rings(prev, ring, [&b](vec3 x, vec3 y, vec3 z) { b.tri(x, y, z); });
      prev = ring;
    }
    seen_from(dome, 0, [](vec3) { return vec3{0, 200, 0}; });
  }

  // star01: a halo ring floating round the core under the dome, a broad annulus with
  // bevelled rims, so from below it reads as one clean ring in bands of light.
  mesh_object star = named("star01");
  lathe(star, {0, 0, 0},
        {{150, 372}, {158, 362}, {250, 362}, {268, 368}, {268, 376}, {250, 382}, {158, 382}, {150, 372}}, 32);

  // The walkway, part of top01 (brass like the dome, warm where the steel's slate made
  // large grey planes of it close up): a deck ring with a parapet, held from the wall
  // by sixteen cantilever arms.
  mesh_object& walkway = dome;
  {
    const int segments = 64;
    const float inner = 330, outer = 400, deck_top = 200, deck_bottom = 190, mid = 369;
    // One section, run anticlockwise (down the inner side first, so the solid is on the
    // profile's left): the deck with a parapet along its inner edge, a bevelled cap on
    // top. A single closed surface: nothing meets it that the painter could misorder;
    // 64 segments round and the deck in two bands, so the walkway run's camera just
    // above it sees a round curve and no face much larger than its distance.
    const float wall_top = deck_top + 34;
    lathe(walkway, {0, 0, 0},
          {{inner, wall_top}, {inner, deck_bottom}, {mid, deck_bottom}, {outer, deck_bottom}, {outer, deck_top}, {mid, deck_top},
           {inner + 8, deck_top}, {inner + 8, wall_top}, {inner, wall_top}},
          segments, false, pi / segments);
    for (int k = 0; k < station_bays; ++k) {
      const float a = 2 * pi * k / station_bays;
      vec3 out{portable::cos(a), 0, portable::sin(a)};
      // The band's face at the bay's corner, less what the faces either side recede
      // within the arm's half width, so the arm's end stays clear of them.
      const float wall = station_radius - 12 / inset - 7 * portable::tan(pi / station_bays) - 0.1f;
      // From the deck's outer edge to the wall's middle band, never under the deck,
      // where its top would be painted over the deck; one piece, and no ends, which
      // lie against the deck and the wall.
      strut(walkway, out * outer + vec3{0, 201, 0}, out * wall + vec3{0, 201, 0}, 7, {0, 1, 0}, 60, false);
    }
  }

  // Glowing conduits, drawn as lines along their creases and rims only: tube02 collars
  // round the core below and above the chamber, tube03 neon round the halo. Each turns
  // by under 0.09 radians a step, below the scene's 0.1 crease threshold, so no ring of
  // edges across it is drawn.
  mesh_object tube2 = named("tube02");
  {
    // Glowing trim on the core's two raised rings (radius 52, under and over the
    // chamber): each a short open cylinder just outside the ring's corners, so its lines
    // lie on the ring itself and read as lit seams of the column, not as hoops floating
    // round it. Its segments turn by less than the crease threshold, so only its two rims
    // are drawn.
    auto collar = [&tube2](float r, float y) { lathe(tube2, {0, 0, 0}, {{r, y - 3}, {r, y + 3}}, 80); };
    for (float y : {79.0f, 339.0f}) collar(53, y);
  }
  // tube03: two neon rings that edge the halo, inside its inner rim and outside its
  // outer one, in open air where nothing passes in front of them (along the wall they
  // ran behind the walkway's rail, and the painter's order broke them into crawling
  // dashes there).
  mesh_object tube3 = named("tube03");
  for (float r : {144.0f, 274.0f}) {
    std::vector<vec3> ring;
    const int steps = r < 200 ? 80 : 120;
    for (int k = 0; k < steps; ++k) ring.push_back({r * portable::cos(2 * pi * k / steps), 372, r * portable::sin(2 * pi * k / steps)});
    tube(tube3, ring, 2.5f, 3, true);
  }

  s.objects.push_back(std::move(walls));
  s.objects.push_back(std::move(windows));
  s.objects.push_back(std::move(floor));
  s.objects.push_back(std::move(core));
  s.objects.push_back(std::move(dome));
  for (auto* o : {&star, &steel, &tube2, &tube3}) s.objects.push_back(std::move(*o));
  // The cameras, as keys in the hall's cylindrical coordinates: the scene shows camera03
  // over frames 94 to 248, camera02 over 113 to 190 and 317 to 471, camera01 over 150 to
  // 227; the keys outside those spans only carry the curves smoothly through them.
  struct shot_key {
    int frame;
    float angle, radius, height;                      // the camera
    float target_angle, target_radius, target_height;  // what it looks at
    float roll;                                        // degrees
  };
  auto flight = [](const char* name, const std::vector<shot_key>& keys) {
    camera_flight c;
    c.name = name;
    auto at = [](float a, float r, float y) { return vec3{r * portable::cos(a), y, r * portable::sin(a)}; };
    for (const shot_key& k : keys) {
      c.position_keys.push_back({k.frame, at(k.angle, k.radius, k.height)});
      c.target_keys.push_back({k.frame, at(k.target_angle, k.target_radius, k.target_height)});
      c.roll_keys.push_back({k.frame, {k.roll, 0, 0}});
    }
    return c;
  };
  // Four shots under a driving build, each with one purpose. camera03 (frames 94 to 248,
  // the quiet opening): the establishing shot, from high by the wall under the dome's
  // rim across the whole hall, the core right of the middle with the walkway's ring curving
  // in from the left over the terraces, under the halo's rim, arcing slowly round as it sinks. camera02, first
  // (frames 113 to 190): a fast swoop from high on the far side over the walkway down to
  // the terraces by the core's foot, looking at the core as it looms. camera01 (frames 150 to 227): the
  // view down the shaft, from under the dome between the core and the halo's inner rim,
  // looking steeply down past the chamber to the terraces, turning and rolling. camera02 again (frames 317 to 471): the dive, from
  // by the halo down a wide spiral round the core, always looking at the core's chamber
  // a little to its far side, so the core stands in the picture with the far walkway
  // and wall wheeling behind it, to end low by the floor looking up at it under the
  // halo.
  s.cameras.push_back(flight("camera01", {{0, -1.6f, 104, 436, -1.2f, 150, 0, -40},
                                          {100, -1.0f, 104, 436, -0.6f, 150, 0, -30},
                                          {150, -0.7f, 104, 436, -0.3f, 150, 0, -20},
                                          {190, -0.3f, 102, 432, 0.1f, 150, 0, 0},
                                          {227, 0.1f, 104, 428, 0.5f, 150, 0, 20},
                                          {300, 0.7f, 104, 428, 1.1f, 150, 0, 40},
                                          {500, 2.1f, 104, 428, 2.5f, 150, 0, 60}}));
  s.cameras.push_back(flight("camera02", {{0, 2.1f, 436, 374, 5.2f, 80, 140, 0},
                                          {113, 2.5f, 430, 360, 5.6f, 60, 150, 4},
                                          {135, 2.7f, 320, 300, 5.8f, 40, 150, 8},
                                          {160, 2.9f, 230, 170, 6.0f, 30, 170, 8},
                                          {190, 3.1f, 170, 60, 6.2f, 30, 220, 4},
                                          {250, 3.5f, 170, 60, 6.6f, 30, 220, 0},
                                          {317, 3.4f, 292, 352, 4.9f, 75, 210, -6},
                                          {360, 4.2f, 288, 290, 5.7f, 75, 200, -10},
                                          {400, 5.0f, 282, 210, 6.5f, 75, 196, -8},
                                          {440, 5.8f, 288, 130, 7.3f, 75, 214, -4},
                                          {471, 6.5f, 300, 70, 8.0f, 75, 250, 2},
                                          {500, 6.8f, 302, 66, 8.3f, 75, 256, 4}}));
  s.cameras.push_back(flight("camera03", {{0, -1.9f, 440, 386, 1.94f, 230, 100, 0},
                                          {94, -1.4f, 440, 384, 2.44f, 230, 100, 0},
                                          {170, -0.85f, 440, 372, 2.99f, 240, 105, 3},
                                          {248, -0.3f, 436, 350, 3.54f, 250, 110, 0},
                                          {330, 0.25f, 430, 340, 4.09f, 250, 110, 0},
                                          {500, 1.3f, 430, 340, 5.14f, 250, 110, 0}}));
  return s;
}

// ---- ring ----

// A ring about the y axis: a lathe of a closed section (radius, height) in `segments`
// steps. With a section of vertical and horizontal runs only, both triangles of every
// quad get exactly the same normal, so a threshold-0 edge pass draws the quad grid
// without diagonals (a sloped run is planar too, but rounding tilts its triangles apart).
void section_ring(mesh_object& o, const std::vector<std::array<float, 2>>& section, int segments) {
  lathe(o, {0, 0, 0}, section, segments);
}

// Exchanges axes exactly (no rounding), to stand a ring in another plane.
void swap_axes(mesh_object& o, int mode) {
  for (vec3& v : o.vertices) v = mode == 0 ? vec3{v.y, v.x, v.z} : vec3{v.x, v.z, v.y};
  for (auto& f : o.faces) std::swap(f[1], f[2]);  // a reflection: keep the winding's meaning
}

// A ring's track: first a fixed tilt (`tilt` radians about `tilt_axis`), then a steady
// spin of `per_step` radians every `step` frames about `spin_axis`, through the scene's
// 768 frames (15.36 seconds at a frame every two hundredths) and on.
void tilted_spin_track(mesh_object& o, vec3 tilt_axis, float tilt, vec3 spin_axis, float per_step, int step) {
  o.animated = true;
  o.position_keys = {{0, {0, 0, 0}}};
  o.scale_keys = {{0, {1, 1, 1}}};
  o.rotation_keys = {{0, tilt, tilt_axis}};
  for (int f = step; f <= 900; f += step) o.rotation_keys.push_back({f, per_step, spin_axis});
}

// An engraved ring about the y axis, radii r0 to r1: two fine flat bands in its plane,
// one along each rim, `w` units wide. An annulus's faces all have exactly the normal
// (0, -1, 0), so the edge pass draws only its rims (and the wire routine keeps back
// faces, so they show from either side): four clean concentric circles, no rungs, like
// the rings of an orrery drawn in light (a ladder's rungs read as a mesh's wireframe).
void engraved_ring(mesh_object& o, float r0, float r1, float w, int segments) {
  w = std::min(w, (r1 - r0) / 3);  // the bands never meet (where they did, the rims between them would vanish)
  for (auto [a, b] : {std::array<float, 2>{r0, r0 + w}, std::array<float, 2>{r1 - w, r1}}) section_ring(o, {{a, 0}, {b, 0}}, segments);
}

// The climax seen from inside a great armillary. The viewer sits 240 units from the
// centre, in every direction as the view tumbles, so every ring keeps clear of that
// sphere: four great rings outside 316 units, sweeping their arcs right across the
// picture, and a gyroscope of four rings inside 180 units at the middle of it, each on
// its own tilt and spin, the inner ones fastest.
scene_description ring() {
  scene_description s;
  s.name = "ring.3ds";
  // Sections run anticlockwise (radius right, height up), the solid on their left.
  mesh_object outer = named("ring01");  // a broad ring with a fine one inside it
  engraved_ring(outer, 384, 420, 4, 84);
  engraved_ring(outer, 362, 368, 2, 84);
  tilted_spin_track(outer, {1, 0, 0}, 0.25f, {0, 1, 0}, 0.25f, 50);
  mesh_object middle = named("ring02");
  engraved_ring(middle, 318, 346, 3, 60);
  swap_axes(middle, 0);  // axis along x: stands in the yz plane
  spin_track(middle, {0, 1, 0}, 0.9f, 100, 900);
  mesh_object wide = named("ring04");
  engraved_ring(wide, 470, 510, 3, 96);
  swap_axes(wide, 1);  // axis along z
  tilted_spin_track(wide, {1, 0, 0}, 0.6f, {0, 0, 1}, -0.35f, 50);
  mesh_object far = named("ring05");
  engraved_ring(far, 580, 600, 3, 108);
  tilted_spin_track(far, {0, 0, 1}, 1.1f, {0, 1, 0}, 0.3f, 50);
  // The gyroscope at the middle.
  mesh_object gyro = named("ring03");
  engraved_ring(gyro, 92, 120, 3, 48);
  swap_axes(gyro, 1);  // axis along z
  spin_track(gyro, {1, 0, 0}, -1.3f, 100, 900);
  mesh_object gimbal = named("ring06");
  engraved_ring(gimbal, 140, 168, 3, 60);
  tilted_spin_track(gimbal, {0, 0, 1}, 0.7f, {1, 0, 0}, 1.0f, 50);
  mesh_object inner = named("ring08");
  engraved_ring(inner, 68, 82, 3, 42);
  tilted_spin_track(inner, {1, 0, 0}, 1.2f, {0, 0, 1}, -2.2f, 50);
  mesh_object heart = named("ring07");
  engraved_ring(heart, 38, 60, 3, 30);
  swap_axes(heart, 0);  // axis along x
  tilted_spin_track(heart, {0, 1, 0}, 0.4f, {0, 1, 0}, 1.6f, 50);
  // More of the armillary for the climax: a fine ring round the heart and two more
  // round the gyroscope, each on its own tilt and fast spin, so the middle of the
  // picture is a ball of turning rings round the flare's core; a thin great ring between
  // the middle and the wide ones, and a last one far out whose arcs sweep the corners.
  mesh_object spark = named("ring09");
  engraved_ring(spark, 22, 30, 3, 24);
  tilted_spin_track(spark, {1, 1, 0}, 0.9f, {0, 1, 0}, 2.6f, 50);
  mesh_object orbit1 = named("ring10");
  engraved_ring(orbit1, 124, 132, 3, 60);
  tilted_spin_track(orbit1, {1, 0, 1}, 1.0f, {0, 1, 0}, -1.5f, 50);
  mesh_object orbit2 = named("ring11");
  engraved_ring(orbit2, 172, 178, 3, 72);
  swap_axes(orbit2, 0);
  tilted_spin_track(orbit2, {0, 1, 1}, 0.5f, {1, 0, 0}, 1.2f, 50);
  mesh_object thin = named("ring12");
  engraved_ring(thin, 420, 428, 3, 84);
  swap_axes(thin, 1);
  tilted_spin_track(thin, {0, 1, 0}, 0.8f, {0, 0, 1}, 0.5f, 50);
  mesh_object outmost = named("ring13");
  engraved_ring(outmost, 660, 684, 3, 126);
  tilted_spin_track(outmost, {1, 0, 1}, 0.5f, {0, 1, 0}, -0.22f, 50);
  mesh_object core = named("sphere01");
  geosphere(core, {0, 0, 0}, 60, 3);
  for (auto* o : {&outer, &middle, &gyro, &wide, &far, &gimbal, &inner, &heart, &spark, &orbit1, &orbit2, &thin, &outmost, &core})
    s.objects.push_back(std::move(*o));
  return s;
}

// ---- figure ----

bool crossing_needed(bool a, bool b) { return a != b; }

// The outline where a field f(x, y) crosses 0 (negative inside), traced on a grid of
// `step` units over the box [x0, x1] x [y0, y1] with the crossings placed by linear
// interpolation, as closed loops of points in order.
std::vector<std::vector<std::array<float, 2>>> contour(const std::function<float(float, float)>& f, float x0, float x1, float y0, float y1,
                                                       float step) {
  const int nx = static_cast<int>((x1 - x0) / step) + 1, ny = static_cast<int>((y1 - y0) / step) + 1;
  std::vector<float> v(static_cast<size_t>(nx * ny));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) v[static_cast<size_t>(j * nx + i)] = f(x0 + i * step, y0 + j * step);
  auto at = [&](int i, int j) { return v[static_cast<size_t>(j * nx + i)]; };
  // Every cell edge the outline crosses gets one point, keyed by the edge; segments join
  // the points of a cell, the inside always on their left.
  auto edge_key = [&](int i, int j, int dir) { return (j * nx + i) * 2 + dir; };  // dir 0: to (i+1, j), 1: to (i, j+1)
  std::map<int, std::array<float, 2>> point;
  auto crossing = [&](int i, int j, int dir) {
    const int key = edge_key(i, j, dir);
    if (!point.count(key)) {
      const float a = at(i, j), b = dir == 0 ? at(i + 1, j) : at(i, j + 1), u = a / (a - b);
      point[key] = {x0 + (i + (dir == 0 ? u : 0)) * step, y0 + (j + (dir == 1 ? u : 0)) * step};
    }
    return key;
  };
  std::map<int, int> next;  // point -> the point after it
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // Corners anticlockwise from the bottom left; the edges between them.
      const bool in[4] = {at(i, j) < 0, at(i + 1, j) < 0, at(i + 1, j + 1) < 0, at(i, j + 1) < 0};
      const int edges[4] = {crossing_needed(in[0], in[1]) ? crossing(i, j, 0) : -1, crossing_needed(in[1], in[2]) ? crossing(i + 1, j, 1) : -1,
                            crossing_needed(in[3], in[2]) ? crossing(i, j + 1, 0) : -1, crossing_needed(in[0], in[3]) ? crossing(i, j, 1) : -1};
      // Walking the cell's edges anticlockwise, the outline leaves the inside where an
      // edge runs from an inside corner to an outside one and enters where it runs in.
      std::vector<int> leaving, entering;
      for (int k = 0; k < 4; ++k) {
        if (edges[k] < 0) continue;
        const bool from_inside = in[k];
        (from_inside ? leaving : entering).push_back(edges[k]);
      }
      // Along the cell's border anticlockwise the crossings alternate; join each entering
      // crossing to the next leaving one (the saddle case joins the nearest pair).
      std::vector<int> order;
      for (int k = 0; k < 4; ++k)
        if (edges[k] >= 0) order.push_back(k);
      for (size_t m = 0; m < order.size(); ++m) {
        const int k = order[m];
        if (in[k]) continue;  // this edge runs out to in: the outline enters here
        const int k2 = order[(m + 1) % order.size()];
        next[edges[k]] = edges[k2];
      }
    }
  std::vector<std::vector<std::array<float, 2>>> loops;
  std::set<int> used;
  for (const auto& [start, unused] : next) {
    if (used.count(start)) continue;
    std::vector<std::array<float, 2>> loop;
    for (int p = start; !used.count(p); p = next.at(p)) {
      used.insert(p);
      loop.push_back(point.at(p));
    }
    loops.push_back(loop);
  }
  return loops;
}

// Drops the points of a closed outline that lie within `tolerance` of the line through
// their neighbours, so its straight runs keep few points and its curves enough.
std::vector<std::array<float, 2>> simplified(const std::vector<std::array<float, 2>>& loop, float tolerance) {
  std::vector<std::array<float, 2>> out = loop;
  for (bool changed = true; changed && out.size() > 8;) {
    changed = false;
    for (size_t i = 0; i < out.size() && out.size() > 8; ++i) {
      const auto &a = out[(i + out.size() - 1) % out.size()], &p = out[i], &b = out[(i + 1) % out.size()];
      const float dx = b[0] - a[0], dy = b[1] - a[1], len = std::sqrt(dx * dx + dy * dy);
      const float off = len > 0 ? std::fabs((p[0] - a[0]) * dy - (p[1] - a[1]) * dx) / len : 0;
      if (off < tolerance && len < 24) {
        out.erase(out.begin() + static_cast<long>(i));
        changed = true;
      }
    }
  }
  return out;
}

// The finale's figure: a walker in mid-stride seen from the side, drawn as its outline
// only, a flat ribbon round the silhouette seen from both sides (two fine lines of
// light), about 220 high, the walk of the panels behind it. However the scene tumbles,
// ripples and nests it, it reads as a figure from any side but edge on, with few lines.
void finale_track(mesh_object& o, const matrix& facing, float size = 1, float drop = 0);  // below, with the ring's

constexpr float finale_figure_size = 0.62f, finale_figure_drop = 70;
constexpr float finale_chooser_size = 0.6f, finale_chooser_drop = 50;

scene_description figure() {
  scene_description s;
  s.name = "figure.3ds";
  mesh_object o = named("box01");
  // The pose as capsules (x forward, y up, in units) and a head.
  struct capsule {
    float x0, y0, x1, y1, r0, r1;
  };
  const capsule parts[] = {
      {0, 62, -2, 2, 15, 13},      // torso
      {-1, 70, 2, 80, 6, 6},       // neck
      {4, 60, 20, 30, 6, 5},       // front upper arm
      {20, 30, 34, 8, 5, 4.5f},    // front forearm
      {34, 8, 38, 1, 5.5f, 4},     // front hand
      {-6, 60, -18, 32, 6, 5},     // back upper arm
      {-18, 32, -22, 8, 5, 4.5f},  // back forearm
      {-22, 8, -23, 1, 5.5f, 4},   // back hand
      {2, -2, 18, -52, 11, 8},     // front thigh
      {18, -52, 24, -100, 8, 6},   // front shin
      {22, -104, 44, -106, 5, 4},  // front foot
      {-4, -2, -20, -52, 11, 8},   // back thigh
      {-20, -52, -40, -96, 8, 6},  // back shin
      {-42, -100, -26, -108, 5, 4} // back foot, heel raised
  };
  auto field = [&](float x, float y) {
    float d = std::sqrt((x - 6) * (x - 6) + (y - 94) * (y - 94)) - 15;  // the head
    for (const capsule& c : parts) {
      const float dx = c.x1 - c.x0, dy = c.y1 - c.y0, l2 = dx * dx + dy * dy;
      const float u = std::clamp(((x - c.x0) * dx + (y - c.y0) * dy) / l2, 0.0f, 1.0f);
      const float px = c.x0 + dx * u - x, py = c.y0 + dy * u - y;
      d = std::min(d, std::sqrt(px * px + py * py) - (c.r0 + (c.r1 - c.r0) * u));
    }
    return d;
  };
  for (const auto& loop : contour(field, -64.5f, 64.5f, -118.5f, 118.5f, 1.0f)) {
    if (loop.size() < 12) continue;
    std::vector<vec3> path;
    for (const auto& p : simplified(loop, 0.35f)) path.push_back({0.05f, p[1], -p[0]});
    ribbon(o, path, 3, {1, 0, 0}, true);
    // The other side's ribbon a hair behind, so the two share no vertex (sharing them,
    // every edge would be a crease between faces turned apart, rungs and all).
    for (vec3& p : path) p.x = -0.05f;
    ribbon(o, path, 3, {-1, 0, 0}, true);
  }
  // The outline lies in the yz plane; turned a quarter about y it faces the viewer.
  // Drawn at `finale_figure_size` and `finale_figure_drop` units below the middle of
  // the view: the nesting grows every copy about the middle, so a lowered figure grows
  // down and out of the bottom, under the walkers' heads and clear of the title band
  // at the top, instead of up through it.
  finale_track(o, rotate_y(pi / 2), finale_figure_size, finale_figure_drop);
  s.objects.push_back(std::move(o));
  return s;
}

// The finale's track, for the ring and the figure alike. The runner draws the object
// four times through views V_k = scale_uniform(0.9 (phi + k) z) V0 with V0 =
// rotate_y(0.002 t) rotate_x(0.001 t) rotate_z(0.002 t) rotate_y(0.008 t) and 600 units
// back (t in hundredths of a second from the scene's start, the track's frame t / 2).
// The track turns the object by `facing` (which turns it face-on to a view that does
// not turn), then by a slow sway of its own, then back against V0's turn, so the four
// nested copies always show it face-on: rings that ripple out from the middle of the
// picture, or a walker's outline that grows out of it, rocking a little, instead of a
// tumbling knot of loops.
void finale_track(mesh_object& o, const matrix& facing, float size, float drop) {
  o.animated = true;
  o.scale_keys = {{0, {size, size, size}}};
  o.position_keys.clear();
  // The drop follows V0's turn back, so it stays straight down on the picture.
  for (int f = 0; f <= 1960; f += drop == 0 ? 1961 : 8) {
    const float t = 2.0f * static_cast<float>(f);
    const matrix back = rotate_y(-0.008f * t) * rotate_z(-0.002f * t) * rotate_x(-0.001f * t) * rotate_y(-0.002f * t);
    o.position_keys.push_back({f, turned({0, -drop, 0}, back)});
  }
  orientation_track(
      o,
      [facing](int f) {
        const float t = 2.0f * static_cast<float>(f);
        const float u = 2 * pi * t / 1536;  // two orders
        const matrix sway = rotate_z(0.12f * portable::sin(u)) * rotate_x(0.35f * portable::sin(0.5f * u + 0.7f));
        const matrix back = rotate_y(-0.008f * t) * rotate_z(-0.002f * t) * rotate_x(-0.001f * t) * rotate_y(-0.002f * t);
        return facing * sway * back;
      },
      8, 1960);
}

// The finale's chooser: rings on a sphere of `radius`, `meridians` great circles
// through the poles and the equator, each a flat band 3 units wide in 112 segments. A
// band's faces lie in one plane, so the crease pass draws only its two rims. The show
// uses the equator alone: with its track holding it face-on, the four nested
// copies are four double circles rippling out from the middle, not a knot.
scene_description chooser_scene(const char* name, float radius, int meridians) {
  scene_description s;
  s.name = name;
  mesh_object g = named("geosphere0");
  auto band = [&](float r, float y, const matrix& turn) {
    mesh_object ring = named("band");
    lathe(ring, {0, y, 0}, {{r + 1.5f, 0}, {r - 1.5f, 0}}, 112);
    builder b(g);
    for (const auto& f : ring.faces)
      b.tri(turned(ring.vertices[static_cast<size_t>(f[0])], turn), turned(ring.vertices[static_cast<size_t>(f[1])], turn),
            turned(ring.vertices[static_cast<size_t>(f[2])], turn));
  };
  for (int k = 0; k < meridians; ++k) band(radius, 0, rotate_x(pi / 2) * rotate_y(pi * k / meridians));
  band(radius, 0, identity_matrix());
  // The band lies about the y axis; turned a quarter about x it faces the viewer.
  // Smaller and lowered as the figure is, so its largest copies pass under the title
  // band instead of looping through it.
  finale_track(g, rotate_x(pi / 2), finale_chooser_size, finale_chooser_drop);
  s.objects.push_back(std::move(g));
  return s;
}

// ---- globe ----

// Scattered parts (the globe's stars) from a fixed sequence, the same on every machine.
class scatter {
 public:
  explicit scatter(std::uint32_t seed) : state_(seed) {}
  float next() {  // 0 <= value < 1
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_;
};

// Copies the faces of `part` into o, each corner turned by `turn` and then moved by
// `offset` (positions met before are shared).
void add_turned(mesh_object& o, const mesh_object& part, const matrix& turn, vec3 offset = {}) {
  builder b(o);
  for (const auto& f : part.faces)
    b.tri(turned(part.vertices[static_cast<size_t>(f[0])], turn) + offset, turned(part.vertices[static_cast<size_t>(f[1])], turn) + offset,
          turned(part.vertices[static_cast<size_t>(f[2])], turn) + offset);
}

// The turn from `from` onto `to` (unit vectors): its axis, its angle, and the matrix the
// engine makes of them for a rotation key.
struct turn_onto {
  vec3 axis;
  float angle;
  turn_onto(vec3 from, vec3 to)
      : axis(normalised(cross(from, to))), angle(portable::acos(std::clamp(dot(from, to), -1.0f, 1.0f))) {}
  matrix forward() const { return about(angle); }
  matrix back() const { return about(-angle); }
  matrix about(float a) const {
    const float s = portable::sin(a / 2);
    return matrix3_to_matrix(quat_to_matrix3({portable::cos(a / 2), s * axis.x, s * axis.y, s * axis.z}));
  }
};

// The globe scene: a ringed planet with a moon among stars, all one object, because the
// scene shades only "geosphere0" (once, against a light fixed in the object) and
// tumbles it: rotate_x(0.0001 t) rotate_y(0.0064 t) rotate_z(0.004 t), t in hundredths
// of a second from the scene's start (the track's frame is t / 2), a spin about the
// world's y axis and a roll of the picture, then a drift of up to 20 units either way.
// So the eye circles the planet in the world's xz plane and the stars wheel past as if
// the camera flew round it, under a light that stays put among them. The track keeps
// that tumble: one fixed rotation that aims the light, a place that follows the tumble
// back so the planet stays where the framing puts it, and scale 1 throughout, so the
// sky keeps its distance from the eye.

// A direction from the spin axis (angle `from_pole`) and an azimuth about it; the eye
// looks along azimuth 0 at the scene's start and along -0.0064 t at t.
vec3 globe_direction(float from_pole, float azimuth) {
  return {portable::sin(from_pole) * portable::sin(azimuth), portable::cos(from_pole), portable::sin(from_pole) * portable::cos(azimuth)};
}

// The shading's light. The scene shades against (0, sin 0.32, cos 0.32) in the object's
// axes; seen inside out (the scene reverses every face) a face shows lit where that
// direction, turned into the world as `globe_light`, lies along the normal of its far
// side: the planet's disc is lit in full while the eye looks along globe_light and
// shows a lit rim round a dark face while it looks against it, and the ring shows its
// lit side while the eye looks across it towards the light. Every part is built in the
// world's axes and turned back by the track's rotation first.
const vec3 globe_shading_axis{0, portable::sin(0.32f), portable::cos(0.32f)};
const turn_onto globe_light_turn(globe_shading_axis, globe_direction(globe_light_from_pole, globe_light_azimuth));

// The planet, its ring and its moon in the world's axes.
mesh_object globe_body() {
  mesh_object g = named("geosphere0");
  // The planet: a sphere about the ring's axis in fine latitude rows, its surface rising
  // and falling by a hundredth of its radius in belts and zones, so flat shading draws
  // soft bands along its latitudes, like a gas giant's.
  {
    mesh_object planet = named("planet");
    std::vector<std::array<float, 2>> profile;
    const int rows = 34;
    for (int k = 0; k <= rows; ++k) {
      const float lat = pi * (static_cast<float>(k) / rows - 0.5f);
      const float belt = portable::sin(7.0f * lat + 0.6f) + 0.5f * portable::sin(13.0f * lat + 2.0f);
      const float r = globe_radius * (1 + globe_belt_relief * belt);
      profile.push_back({(k == 0 || k == rows) ? 0 : r * portable::cos(lat), r * portable::sin(lat)});
    }
    lathe(planet, {0, 0, 0}, profile, globe_planet_segments);
    add_turned(g, planet, turn_onto({0, 1, 0}, globe_direction(globe_axis_tilt, globe_axis_azimuth)).forward());
  }
  // The ring about the planet's axis, tipped `globe_axis_tilt` from the spin axis so it
  // opens and closes as the planet turns: two broad sheets with a dark division between
  // them, each a run of ringlets whose surfaces tip alternately up and down (a shallow
  // zigzag in section), so each ringlet takes its own shade. Ringlets share their edges,
  // so nothing opens between them; every sheet is a top and an underside 0.4 units
  // apart, so it shows from both sides.
  const matrix axis = turn_onto({0, 1, 0}, globe_direction(globe_axis_tilt, globe_axis_azimuth)).forward();
  const std::vector<std::vector<std::array<float, 2>>> sheets = {
      {{1.22f, 0}, {1.27f, 0.35f}, {1.36f, -0.45f}, {1.42f, 0.5f}, {1.47f, 0}},
      {{1.51f, 0}, {1.56f, 0.5f}, {1.59f, -0.3f}, {globe_ring_reach, 0.2f}}};
  for (const auto& sheet : sheets) {
    std::vector<std::array<float, 2>> top, under;
    for (const auto& [r, h] : sheet) {
      top.push_back({r * globe_radius, h + 0.2f});
      under.push_back({r * globe_radius, h - 0.2f});
    }
    std::reverse(top.begin(), top.end());
    mesh_object band = named("band");
    lathe(band, {0, 0, 0}, under, globe_ring_segments);
    lathe(band, {0, 0, 0}, top, globe_ring_segments);
    add_turned(g, band, axis);
  }
  // A moon over the ring's inner edge, on an orbit tipped out of its plane, within 0.7
  // of the eye's least distance from the planet's middle (nearer, the wide lens blows
  // it up).
  mesh_object moon = named("moon");
  geosphere(moon, {0, 0, 0}, 0.11f * globe_radius, 4);
  const float a = 2.4f, r = 1.1f * globe_radius;
  add_turned(g, moon, identity_matrix(), turned({r * portable::cos(a), 0.55f * globe_radius, r * portable::sin(a)}, axis));
  return g;
}

// The sky, into o: small tetrahedra scattered over a shell round the planet, far enough
// out that the eye never comes near one, each turned its own way so each shows its own
// shade.
void globe_sky(mesh_object& o) {
  scatter rng(1977);
  builder b(o);
  for (int k = 0; k < globe_stars; ++k) {
    const float u = 2 * rng.next() - 1, a = 2 * pi * rng.next();
    const float r = globe_sky_near + (globe_sky_far - globe_sky_near) * rng.next();
    const float size = 0.8f + 0.9f * rng.next() * rng.next();
    const float c = std::sqrt(std::max(0.0f, 1 - u * u));
    const vec3 at{r * c * portable::cos(a), r * u, r * c * portable::sin(a)};
    const matrix turn = rotate_x(2 * pi * rng.next()) * rotate_y(2 * pi * rng.next());
    const vec3 corners[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    int tips[4];
    for (int i = 0; i < 4; ++i) tips[i] = b.vertex(at + turned(corners[i], turn) * size);
    const size_t first = b.face_count();
    b.tri(tips[0], tips[1], tips[2]);
    b.tri(tips[0], tips[3], tips[1]);
    b.tri(tips[0], tips[2], tips[3]);
    b.tri(tips[1], tips[3], tips[2]);
    orient(o, first, at_point(at));
  }
}

// The runner's zoom factor at t: 256 until the module's first zoom cue, then 120 and
// growing by 15 a second from each cue (6:32, 7:0 and 7:40: 3.84, 7.68 and 12.48 s).
float globe_zoom_at(float t) {
  float zoom = 256;
  for (float cue : {384.0f, 768.0f, 1248.0f})
    if (t >= cue) zoom = 120 + 0.15f * (t - cue);
  return zoom;
}

// The runner's turn of the world and its drift at t.
matrix globe_tumble(float t) { return rotate_x(0.0001f * t) * rotate_y(0.0064f * t) * rotate_z(0.004f * t); }
vec3 globe_drift(float t) { return {20 * portable::sin(0.012f * t), 20 * portable::cos(0.005f * t), globe_view_distance}; }

// The framing: where the view shows the planet's middle (x, y and distance in units)
// at the track's keys, every 16 hundredths. Wanted: from `globe_place_first` to
// `globe_place_last`, a slow push in through the opening close-up and on through the
// zoom cues (each drops the zoom to 120, which then grows back), so between the cues the
// planet keeps growing. Kept: the planet, the ring and the moon `margin` pixels inside
// the picture, and left of x = globe_body_right, clear of the sprite at the top right
// and the sheet at the bottom right, from the sprite's cue (6:8) on. Where the wanted
// place breaks a bound, it moves (in x and y only) by what the worst frame within a
// second needs, eased in and out, so the planet slides clear instead of jumping.
std::vector<vec3> globe_framing(const mesh_object& planet, const mesh_object& body) {
  const float margin = 8;
  const int keys = 101;
  struct bound {
    float lo = -1e9f, hi = 1e9f;
  };
  std::vector<vec3> wanted(keys);
  std::vector<bound> bx(keys), by(keys);
  for (int k = 0; k < keys; ++k) {
    const float t = 16.0f * k, u = std::clamp(t / 1536, 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) (&wanted[static_cast<size_t>(k)].x)[i] = globe_place_first[i] + (globe_place_last[i] - globe_place_first[i]) * u;
    const matrix turn = globe_tumble(t);
    const vec3 drift = globe_drift(t);
    const float zoom = globe_zoom_at(t), right = t >= 96 ? globe_body_right : 640 - margin;
    // The body's extent on the picture with its middle at the wanted place, and what
    // moving it by a unit does there.
    vec3 p = wanted[static_cast<size_t>(k)];
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const vec3& w : planet.vertices) {
      const vec3 v = turned(w, turn) + p + drift - vec3{0, 0, globe_view_distance};
      const float sx = 319.5f + zoom * v.x / v.z, sy = 239.5f - zoom * v.y / v.z;
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    // The ring and the moon may leave the picture on the left, the top and the bottom,
    // but never pass under the sprite or the sheet on the right.
    if (t >= 96)
      for (const vec3& w : body.vertices) {
        const vec3 v = turned(w, turn) + p + drift - vec3{0, 0, globe_view_distance};
        x1 = std::max(x1, 319.5f + zoom * v.x / v.z);
      }
    const float per_unit = zoom / (p.z + drift.z - globe_view_distance);
    if (x0 < margin) bx[static_cast<size_t>(k)].lo = p.x + (margin - x0) / per_unit;
    if (x1 > right) bx[static_cast<size_t>(k)].hi = p.x - (x1 - right) / per_unit;
    if (y1 > 479 - margin) by[static_cast<size_t>(k)].hi = p.y + (y1 - (479 - margin)) / per_unit;  // screen y runs down
    if (y0 < margin) by[static_cast<size_t>(k)].lo = p.y - (margin - y0) / per_unit;
  }
  // Each key takes the tightest bound within a second either side, then the moves are
  // smoothed over the same span.
  const int reach = 6;
  std::vector<vec3> moved = wanted;
  for (int k = 0; k < keys; ++k) {
    bound x, y;
    for (int j = std::max(0, k - reach); j <= std::min(keys - 1, k + reach); ++j) {
      x.lo = std::max(x.lo, bx[static_cast<size_t>(j)].lo), x.hi = std::min(x.hi, bx[static_cast<size_t>(j)].hi);
      y.lo = std::max(y.lo, by[static_cast<size_t>(j)].lo), y.hi = std::min(y.hi, by[static_cast<size_t>(j)].hi);
    }
    vec3& m = moved[static_cast<size_t>(k)];
    m.x = x.lo > x.hi ? (x.lo + x.hi) / 2 : std::clamp(m.x, x.lo, x.hi);
    m.y = y.lo > y.hi ? (y.lo + y.hi) / 2 : std::clamp(m.y, y.lo, y.hi);
  }
  std::vector<vec3> framed = moved;
  for (int k = 0; k < keys; ++k) {
    float sx = 0, sy = 0, weight = 0;
    for (int j = k - reach; j <= k + reach; ++j) {
      const vec3& m = moved[static_cast<size_t>(std::clamp(j, 0, keys - 1))];
      const float w = 1 + portable::cos(pi * static_cast<float>(j - k) / (reach + 1));
      sx += w * (m.x - wanted[static_cast<size_t>(std::clamp(j, 0, keys - 1))].x);
      sy += w * (m.y - wanted[static_cast<size_t>(std::clamp(j, 0, keys - 1))].y);
      weight += w;
    }
    framed[static_cast<size_t>(k)].x = wanted[static_cast<size_t>(k)].x + sx / weight;
    framed[static_cast<size_t>(k)].y = wanted[static_cast<size_t>(k)].y + sy / weight;
  }
  return framed;
}

void globe_track(mesh_object& g, const std::vector<vec3>& framing) {
  g.animated = true;
  g.rotation_keys = {{0, globe_light_turn.angle, globe_light_turn.axis}};
  g.scale_keys = {{0, {1, 1, 1}}};
  g.position_keys.clear();
  for (size_t k = 0; k < framing.size(); ++k) {
    const float t = 16.0f * static_cast<float>(k);
    const matrix back = rotate_z(-0.004f * t) * rotate_y(-0.0064f * t) * rotate_x(-0.0001f * t);
    const vec3 place = framing[k] - vec3{0, 0, globe_view_distance};
    g.position_keys.push_back({static_cast<int>(8 * k), turned(place, back)});
  }
}

scene_description globe_solid() {
  scene_description s;
  s.name = "globe.3ds";
  mesh_object g = globe_body();
  // Framed by the planet alone: the ring may sweep out of the picture, as it would
  // past a lens this close.
  mesh_object planet = named("planet");
  for (const vec3& v : g.vertices)
    if (std::fabs(length(v) - globe_radius) <= 0.05f * globe_radius) planet.vertices.push_back(v);
  const std::vector<vec3> framing = globe_framing(planet, g);
  globe_sky(g);
  // Everything into the object's axes, which the track's fixed rotation turns back.
  const matrix into = globe_light_turn.back();
  for (vec3& v : g.vertices) v = turned(v, into);
  globe_track(g, framing);
  s.objects.push_back(std::move(g));
  return s;
}

}  // namespace

std::vector<scene_description> make_scenes() {
  std::vector<scene_description> out;
  out.push_back(hall());
  out.push_back(pylons());
  out.push_back(globe_solid());
  out.push_back(mask());
  out.push_back(station());
  // The goo's drop at 72 units (the scene's wobble scales it by up to 1.69, and at the
  // brief's 90 units it was cut off at the top and the bottom of the picture).
  out.push_back(goo_scene("goo.3ds", 72));
  out.push_back(ring());
  out.push_back(chooser_scene("chooser.3ds", 110, 0));
  out.push_back(figure());
  return out;
}

}  // namespace mkdata
