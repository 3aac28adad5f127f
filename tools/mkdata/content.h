// What mkdata makes: every picture and every .3ds scene of the data library.
// Pictures come out as 8-bit pictures with their palettes; scenes as meshes, cameras
// and key tracks in the engine's axes (y up), ready for the .3ds writer.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/mkdata/draw.h"

namespace mkdata {

// Widths of the two still panels of the hall scene; together 238 so the view is 400 wide.
constexpr int hull_width = 180;
constexpr int ramp_width = 58;

// The globe: a ringed planet, as modelled (its track, scenes.cpp's globe_track, places
// and sizes it in the scene). The planet's radius, the relief of its belts, the
// segments round it (the ring has half as many again) and the tilt of its axis from
// the spin the scene gives it; the ring reaches `globe_ring_reach` times the radius.
constexpr float globe_radius = 21;
constexpr float globe_belt_relief = 0.45f;
constexpr int globe_segments = 28;
constexpr float globe_axis_tilt = 1.0f;
constexpr float globe_ring_reach = 1.57f;
// The ring at most `globe_widest` times its distance across: the scene's wide lens
// stretches a ring that comes nearer than that into an egg.
constexpr float globe_widest = 0.62f;
constexpr int globe_frequency = 5;  // quoted by the sheet
// Its place in the runner's view: `globe_setback` further along the viewing axis than
// the point 42 units away that the view turns about (so the runner's drift turns it less
// far off the axis and it stays round), and `globe_place` left of and below that axis
// (view units at that depth), clear of the sprite at the top right and the sheet at the
// bottom right. Its scale is fitted to the picture from the runner's drift and zoom.
constexpr float globe_view_distance = 42;
constexpr float globe_setback = 100;
constexpr float globe_place_x = -9, globe_place_y = 0;

// Every picture of the library, in library order.
std::vector<picture> make_pictures();

// ---- scenes ----

struct vec3 {
  float x = 0, y = 0, z = 0;
};

// A key of a position, scale or roll track (roll in degrees in value.x).
struct vector_key {
  int frame = 0;
  vec3 value;
};
// A rotation key: angle (radians) about an axis, relative to the previous key.
struct rotation_key {
  int frame = 0;
  float angle = 0;
  vec3 axis{0, 1, 0};
};

struct mesh_object {
  std::string name;
  std::vector<vec3> vertices;                 // engine axes, world coordinates
  std::vector<std::array<int, 3>> faces;      // drawn when (v1-v0)x(v2-v0) points away from the viewer
  std::vector<std::array<float, 2>> mapping;  // optional U, V per vertex
  // An animated object: keys in world units about `origin`; vertices are stored in
  // world coordinates and the pivot is left at zero, so the object sits where its
  // vertices say at the rest pose.
  bool animated = false;
  std::vector<vector_key> position_keys, scale_keys;
  std::vector<rotation_key> rotation_keys;
};

struct camera_flight {
  std::string name;
  std::vector<vector_key> position_keys;  // world positions
  std::vector<vector_key> roll_keys;      // degrees in value.x
  std::vector<vector_key> target_keys;    // world positions of the target
  float lens_mm = 35;
};

struct scene_description {
  std::string name;  // library entry name, e.g. "hall.3ds"
  std::vector<mesh_object> objects;
  std::vector<camera_flight> cameras;
};

std::vector<scene_description> make_scenes();

// The globe scene's sphere, "geosphere0" of globe.3ds (the sheet beside it draws it).
mesh_object globe_mesh();

}  // namespace mkdata
