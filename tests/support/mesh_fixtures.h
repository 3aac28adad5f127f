// Small meshes for the scene-model tests and benchmarks: objects filled through the
// same operations the .3ds reader uses.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "anim/vector.h"
#include "scene/mesh.h"
#include "scene/scene.h"

struct triangle_indices {
  std::uint32_t a, b, c;
};

// Fills `o` with the given vertices and triangles (faces in the order given).
inline void fill_object(object& o, const std::vector<vector>& points, const std::vector<triangle_indices>& triangles) {
  o.alloc_vertices(static_cast<std::uint32_t>(points.size()));
  for (std::uint32_t i = 0; i < points.size(); i++) o.set_vertex(points[i].x, points[i].y, points[i].z, i);
  o.alloc_faces(static_cast<std::uint32_t>(triangles.size()));
  for (std::uint32_t i = 0; i < triangles.size(); i++) o.set_face(triangles[i].a, triangles[i].b, triangles[i].c, i);
}

// A torus around the y axis: `rings` around the tube, `segments` around the axis,
// two triangles per quad (2 * rings * segments faces), vertices shared, outward
// winding. Concave, closed.
inline void fill_torus(object& o, int segments, int rings, float major, float minor) {
  std::vector<vector> points;
  std::vector<triangle_indices> triangles;
  const float two_pi = 6.2831853f;
  for (int s = 0; s < segments; s++)
    for (int r = 0; r < rings; r++) {
      float a = two_pi * s / segments, b = two_pi * r / rings;
      float radius = major + minor * std::cos(b);
      points.push_back({radius * std::cos(a), minor * std::sin(b), radius * std::sin(a)});
    }
  auto at = [&](int s, int r) { return static_cast<std::uint32_t>((s % segments) * rings + (r % rings)); };
  for (int s = 0; s < segments; s++)
    for (int r = 0; r < rings; r++) {
      triangles.push_back({at(s, r), at(s, r + 1), at(s + 1, r)});
      triangles.push_back({at(s + 1, r), at(s, r + 1), at(s + 1, r + 1)});
    }
  fill_object(o, points, triangles);
}

// A latitude-longitude grid sphere of 2 * bands * segments faces in which every face
// has its own three vertices, as files exported with per-face mapping often are; the
// weld joins them again.
inline void fill_unshared_sphere(object& o, int segments, int bands, float radius) {
  std::vector<vector> points;
  std::vector<triangle_indices> triangles;
  const float pi = 3.14159265f;
  auto point = [&](int s, int b) {
    // Poles and the seam must repeat their positions exactly for the weld to join them.
    if (b == 0) return vector{0, radius, 0};
    if (b == bands) return vector{0, -radius, 0};
    s %= segments;
    float lon = 2 * pi * s / segments, lat = pi * b / bands;
    return vector{radius * std::sin(lat) * std::cos(lon), radius * std::cos(lat), radius * std::sin(lat) * std::sin(lon)};
  };
  auto add = [&](vector p, vector q, vector r) {
    std::uint32_t base = static_cast<std::uint32_t>(points.size());
    points.push_back(p);
    points.push_back(q);
    points.push_back(r);
    triangles.push_back({base, base + 1, base + 2});
  };
  for (int b = 0; b < bands; b++)
    for (int s = 0; s < segments; s++) {
      add(point(s, b), point(s + 1, b), point(s, b + 1));
      add(point(s + 1, b), point(s + 1, b + 1), point(s, b + 1));
    }
  fill_object(o, points, triangles);
}
