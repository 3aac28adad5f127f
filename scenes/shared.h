// Routines several scenes share: flat shades stored in face records from the angle to
// a viewing axis, the choice of which face edges the wire raster routine draws, and
// the 64 KiB blend tables through which table-mode lines darken or lighten a picture
// in its own colours. Loaders call them once (two runners re-shade every frame); they
// allocate nothing except the blend table, which is never freed. Main thread only.
#pragma once

#include <cstdint>

#include "anim/matrix.h"
#include "image/image.h"

class object;
class scene;

// face::colour of every face = round(b + a * (2/pi) * (pi/2 - acos(normal . d))),
// limited to 0..255, where d is the unit third column of M's 3x3 part (for a view matrix
// the world direction M turns into +z). A face facing along d gets b + a, a face at right
// angles b, a face facing away b - a. The object's animation is not applied.
void shade_faces(object& target, const matrix& m, float a, float b);
// shade_faces on every object of the scene, in object order.
void shade_scene(scene& target, const matrix& m, float a, float b);

// face::edge_mask: bit k is set for a border edge (no neighbour across it) and for an edge
// whose two faces' plane normals are more than `threshold` radians apart, on the face of
// the smaller index only, so each shared edge is drawn once. Faces with a zero plane
// normal count as parallel to everything.
void mark_feature_edges(object& target, float threshold);
void mark_scene_feature_edges(scene& target, float threshold);

enum class blend_mode {
  darken,   // row j: every colour scaled by (32 - j) / 32
  lighten,  // and 8j added
};

// A new table of 65536 bytes aligned to 65536 (for set_line_table): entry i of row j
// (offset j * 256 + i, j = 0..31) is the nearest colour of the palette to entry i
// darkened or lightened by row j. Rows 32..255 are zero. Never freed.
std::uint8_t* make_blend_table(const palette& colours, blend_mode mode);
