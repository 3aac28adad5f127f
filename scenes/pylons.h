// The pylons scene: in front of a full-screen backdrop a pylon turns slowly while its
// environment-mapped surface bulges in waves travelling around and along its axis; a
// wire copy of the mesh, held a fixed distance inside the surface along the undeformed
// normals, shows only its horizontal rings as lines that lighten the picture, with a
// pulsing glow. Main thread only; everything is built by pylons_load and kept for the run.
#pragma once

#include <cstdint>

#include "image/image.h"

class object;
class scene;

extern image8 pylons_reflect;    // reflect.gif as a texture, pixels shifted into 128..255
extern image8 pylons_backdrop;   // dune.gif, copied onto screen every frame (640x480)
// Entries 0..127 from dune.gif, 128..255 from reflect.gif's entries 0..127; entry 0 black.
extern palette pylons_palette;
extern std::uint8_t* pylons_table;  // lightening blend table, built before entry 0 turned black
extern scene* pylons_source;     // pylons.3ds as loaded, never drawn: shape and azimuths
extern scene* pylons_scene;      // the drawn copy: env-mapped, "cone02" as wire lines

void pylons_load();
void pylons_run();

// Stores, for every vertex of the object, its angle around the vertical axis: 0 when x
// is exactly 0, else atan(z / x), plus pi when x > 0. The object itself is not changed.
void store_azimuths(object& target);
// The azimuths stored for the object, in vertex order, or null if none were stored.
const float* vertex_azimuths(const object& target);

// face::edge_mask: bit k is set for the edge from corner k to corner k + 1 when it is
// nearly horizontal (|dy| < 0.1) and longer than 0.1, on the face of the larger index
// when two faces share it (a border edge is always its face's).
void mark_ring_edges(object& target);

// Scales the radius of every vertex of `source` around the vertical axis by
// F = max(0, f1 f2 f3) of travelling waves at time t (hundredths of a second) and stores
// the result in the same vertex of `target`; `wire` (optional) gets the same points
// moved 12 units inward along the source's vertex normal, horizontally. Vertices beyond
// the shortest of the objects are left alone. Azimuths are stored first if missing.
void pylons_deform(object& source, object& target, object* wire, float t);
// The radius factor F for a vertex at azimuth alpha and height y, at time t.
float pylons_radius_factor(float alpha, float y, float t);
