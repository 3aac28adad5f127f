// The vertex and face records the object render pass fills and the raster routines
// draw: corners with their per-frame camera, screen and texture values, and faces with
// their bound raster routine and depth-bucket link. Meshes (scene/mesh.h) own them; the
// raster side sees these records and the render target, never objects or scenes.
// Main thread only.
#pragma once

#include <cstdint>

#include "anim/vector.h"
#include "render/pipeline.h"
#include "render/render_mode.h"

class image;
struct face;

struct vertex {
  vector pos;               // object space (relative to the pivot after object::prepare)
  vector cam;               // camera space, this frame
  screen_point screen{};    // projected x, y in pixels, this frame
  vector normal;            // unit vertex normal, object space
  vector cam_normal;        // normal in camera space, this frame
  float u = 0, v = 0;       // texels of a 256x256 texture, 0..255
  float u_z = 0, v_z = 0;   // u and v times inv_z, this frame
  float inv_z = 0;          // 65535 * near / z this frame; signed plane distance while a BSP is built
  std::int32_t outcode = 0; // frustum bits this frame; side or drop mark while a BSP is built
  std::int32_t depth = 0;   // integer depth for bucket sorting
  vertex* next = nullptr;   // next vertex of the object's per-frame vertex_list
  std::int32_t face_count = 0;  // faces touching this vertex or one of its twins
  face** faces = nullptr;       // those faces, in the object's face order
  vertex* twin = nullptr;       // next member of the ring of coincident vertices (itself when alone)
};

// t kept on an edge: 0 ... 1, NaN giving 0 (a crossing parameter that cancellation or
// coordinates that are not finite put off the edge).
inline float on_edge(float t) { return t > 0 ? (t < 1 ? t : 1) : 0; }

// The vertex of the edge from a to b at t, for the crossings clipping and splitting
// make: pos, cam, normal, cam_normal, u and v become a (1 - t) + b t; at t = 0 or 1
// they are a's or b's own, so that an end that is not finite does not spread its NaN
// into a crossing at the other. The other fields are left as they are.
inline void set_between(vertex& v, const vertex& a, const vertex& b, float t) {
  if (t == 0 || t == 1) {
    const vertex& end = t == 0 ? a : b;
    v.pos = end.pos;
    v.cam = end.cam;
    v.normal = end.normal;
    v.cam_normal = end.cam_normal;
    v.u = end.u;
    v.v = end.v;
    return;
  }
  auto mix = [t](const vector& p, const vector& q) { return p * (1 - t) + q * t; };
  v.pos = mix(a.pos, b.pos);
  v.cam = mix(a.cam, b.cam);
  v.normal = mix(a.normal, b.normal);
  v.cam_normal = mix(a.cam_normal, b.cam_normal);
  v.u = a.u * (1 - t) + b.u * t;
  v.v = a.v * (1 - t) + b.v * t;
}

struct face {
  raster_routine raster = nullptr;  // bound from the object's render mode; draws a record
  face* bucket_next = nullptr;      // next record of the same depth bucket
  std::int32_t vertex_count = 0;    // corners: 3 when loaded, more when clipped or split
  vertex** vertices = nullptr;      // the corners, in order
  vector normal;                    // object space; unit length after preparation
  vector cam_normal;                // camera space, this frame
  image* texture = nullptr;         // copied from the object when it is bound
  face* next = nullptr;             // next face of the object's per-frame face_list
  face* drawable = nullptr;         // this frame: the face, its clipped copy, or null
  float plane[4] = {0, 0, 0, 0};    // unit normal (x, y, z) and distance d = n . v0
  std::int32_t colour = 0;          // fill value of the flat raster routine
  std::int32_t edge_mask = 0;       // bit k: edge from corner k to k+1 drawn by the wire routine
  face** neighbours = nullptr;      // per edge k, the other face sharing it, or null

  // plane from the first three corners; (0, 0, 0, 0) for a degenerate face.
  void compute_plane();
};
