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

// The globe: a ringed planet with a moon among stars, all one object (scenes.cpp's
// globe_solid). The planet's radius, its segments round and the relief of its belts (a
// share of the radius), the ring's reach (times
// the radius), its segments round and its axis, as an angle from the spin the scene
// gives it and an azimuth about that spin (as the light's, below).
constexpr float globe_radius = 40;
constexpr int globe_planet_segments = 56;
constexpr float globe_belt_relief = 0.004f;
constexpr float globe_ring_reach = 1.62f;
constexpr int globe_ring_segments = 80;
constexpr float globe_axis_tilt = 0.9f, globe_axis_azimuth = -1.8f;
// Where the runner's view shows the planet's middle at the scene's start and at its end
// (it moves evenly between them): left of, above and along the viewing axis, in units
// (the runner turns the world about the point `globe_view_distance` ahead and drifts
// it by up to 20 units either way): a slow push in. From the sprite's cue on, the
// planet, its ring and its moon keep left of x = `globe_body_right`, so the sprite at
// the top right and the sheet at the bottom right have the picture's right side.
constexpr float globe_view_distance = 42;
constexpr float globe_place_first[3] = {-14, -2, 88}, globe_place_last[3] = {-22, 4, 84};
constexpr float globe_body_right = 412;
// The shading's light, as an angle from the spin axis and an azimuth about it (the eye
// looks along azimuth 0 at the scene's start and along -0.0064 t radians at t).
constexpr float globe_light_from_pole = 0.8f, globe_light_azimuth = -0.9f;
// The sky: stars scattered between these distances from the planet's middle.
constexpr int globe_stars = 420;
constexpr float globe_sky_near = 200, globe_sky_far = 250;

// Every picture of the library, in library order.
std::vector<picture> make_pictures();

// ---- scenes ----

struct vec3 {
  float x = 0, y = 0, z = 0;
};

// A key of a position, scale or roll track (roll in degrees in value.x). Tension 1 gives
// the key no tangent, so the track neither overshoots it nor leaves it with speed: two
// such keys a frame apart make a cut.
struct vector_key {
  int frame = 0;
  vec3 value;
  float tension = 0;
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

// The goo's drop: its geodesic frequency and the depth of its swells, as a share of
// its radius (scenes.cpp's goo_scene).
constexpr int goo_frequency = 12;
constexpr float goo_swell = 0.03f;

std::vector<scene_description> make_scenes();

}  // namespace mkdata
