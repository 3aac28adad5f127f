// Pieces of the object render pass (object::render, scene/object_render.cpp) that the
// BSP walk and the tests use directly. Main thread only; clipping takes memory from the
// render buffers, which must be allocated and are rewound by the render pipeline.
#pragma once

#include <cstdint>

#include "anim/vector.h"
#include "scene/mesh.h"

// Frustum bits of a camera-space point: 1 when -z > x, 2 when x > z, 4 when -z > y,
// 8 when y > z. 0 means inside the pyramid |x| <= z, |y| <= z. A point that is not
// finite is never inside: a NaN sets the bits of the planes it takes part in, an
// infinite or NaN z all four.
std::int32_t outcode_of(const vector& cam);

// (depth of corner 0 + corner 1 + corner 2) / 3, truncated toward zero; a record is
// filed only when this lies in 0 ... 4095.
std::int32_t depth_bucket_index(const face* record);

// Sutherland-Hodgman against the planes of bits 1, 2, 4, 8 in that order, using the
// corners' outcodes and camera positions. A crossing stays on its edge (its parameter
// is kept in 0 ... 1) and gives way to the inside corner where the outside one is not
// finite, so every corner that comes out is finite. Corner arrays come from render buffer 1, one
// new vertex per crossing from buffer 2, each pushed onto *vertex_list. Writes the
// final corner array and edge mask; returns the final corner count.
int clip_polygon(vertex** corners, int n, std::int32_t mask, vertex*** out_corners, std::int32_t* out_mask,
                 vertex** vertex_list);
