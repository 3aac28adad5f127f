// Procedural test objects for the renderer's picture tests and benchmarks: a torus
// whose faces are wound the way the object pass keeps them when seen from outside.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/mesh.h"
#include "scene/scene.h"

// Adds and prepares a torus around the y axis: `around` x `tube` quads, two triangles
// each (2 * around * tube faces). u repeats twice around, v once around the tube.
// Triangle edges along the grid have their bits in edge_mask, the diagonals do not.
inline object* add_test_torus(scene& world, const char* name, int around, int tube, float major, float minor) {
  object* o = world.add_object(name);
  const int columns = around + 1, rows = tube + 1;  // the seams get their own vertices
  o->alloc_vertices(static_cast<std::uint32_t>(columns * rows));
  std::vector<float> uv;
  auto point = [&](int i, int j, float& x, float& y, float& z) {
    float a = 2 * 3.14159265f * i / around, b = 2 * 3.14159265f * j / tube;
    x = (major + minor * std::cos(b)) * std::cos(a);
    y = minor * std::sin(b);
    z = (major + minor * std::cos(b)) * std::sin(a);
  };
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      float x, y, z;
      point(i, j, x, y, z);
      o->set_vertex(x, y, z, static_cast<std::uint32_t>(i * rows + j));
      uv.push_back(2.0f * i / around);       // U, later u = 255 U
      uv.push_back(1.0f - 1.0f * j / tube);  // V, later v = 255 - 255 V
    }
  }
  o->set_mapping(uv.data(), static_cast<std::uint32_t>(columns * rows));
  o->alloc_faces(static_cast<std::uint32_t>(2 * around * tube));
  std::uint32_t f = 0;
  auto index = [&](int i, int j) { return static_cast<std::uint32_t>(i * rows + j); };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      // Corner order (i, j), (i+1, j+1), (i, j+1) and (i, j), (i+1, j), (i+1, j+1):
      // the cross product points into the tube, the winding the pass keeps from outside.
      o->set_face(index(i, j), index(i + 1, j + 1), index(i, j + 1), f);
      o->faces[f++]->edge_mask = 6;  // edges 1 and 2; edge 0 is the diagonal
      o->set_face(index(i, j), index(i + 1, j), index(i + 1, j + 1), f);
      o->faces[f++]->edge_mask = 3;  // edges 0 and 1; edge 2 is the diagonal
    }
  }
  o->prepare();
  return o;
}
