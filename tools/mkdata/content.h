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

// The globe's sphere: an icosahedron (a geodesic of frequency 1) whose twenty faces
// are sunk into pits `globe_pit_depth` times their edge deep, so it is cut into sixty
// large facets, each turned about 37 degrees from its face and far from its neighbours:
// flat shading gives broad bright facets and dark ones side by side, like a cut stone,
// instead of the fine even dimpling of a denser geodesic, and its outline stays a
// polygon, which hides how the scene's wide view stretches it off-centre. The scene
// shows it from 42 units away, and after its first zoom cue at well under its normal
// size, so its corners lie on a sphere larger than the 14 units the scene was first
// drawn for (the faces between them lie at 0.8 of it). Its turn decides where its
// corners stand while the scene opens with the sphere high and close, and which facets
// meet the light the scene shades it with: of the turns in steps of 1/24 of a half
// turn that keep the outline least far past the picture's edges, this one also gives
// large facets the brightest tones (most of the others leave a tenth of that bright
// area). The sheet beside it quotes these figures.
constexpr float globe_radius = 22;
constexpr int globe_frequency = 1;
constexpr float globe_pit_depth = 0.22f;
constexpr float globe_turn_x = 1.1781f;  // 3/8 of a half turn
constexpr float globe_turn_z = 2.7489f;  // 7/8 of a half turn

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
