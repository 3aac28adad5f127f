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

// The globe's sphere, as modelled (its track below places and sizes it in the scene).
// The scene shows it after its first zoom cue at well under its normal size, so it is
// larger than the 14 units the scene was first drawn for. Its triangles are sunk into
// pits `globe_pit_depth` times their edge deep, so the facets turn far from one another
// and read like a cut stone's (deeper pits hide one another near the outline, where
// the painter's order of their large facets goes wrong). The sheet beside it quotes
// these figures.
constexpr float globe_radius = 21;
constexpr int globe_frequency = 2;
constexpr float globe_pit_depth = 0.16f;
// Its track (scenes.cpp, globe_track): the rocking that keeps its lit side in view,
// one swing each way per order of the module (7.68 seconds); its place, `globe_setback`
// further along the runner's viewing axis than the point 42 units away that its view
// turns about, so the runner's drift turns it less far off the axis (less of the wide
// lens's egg shape); and its radius over the scene, hundredths of a second from the
// scene's start against the radius of its corners as seen from 42 units (the track
// scales it up by the setback). The radii keep it about 9 pixels inside the picture at
// the runner's drift and zoom: smallest while the scene opens with the sphere high and
// at the close zoom, growing as it sinks, shrinking again as the zoom grows before
// each cue.
constexpr float globe_rock = 0.7f;
constexpr float globe_rock_period = 768;
constexpr float globe_view_distance = 42;
constexpr float globe_setback = 42;
constexpr std::array<std::array<float, 2>, 22> globe_sizes = {{
    {0, 16.8f},   {60, 17.3f},   {120, 19.4f}, {180, 22.8f}, {240, 25.8f},  {300, 26.4f},  {350, 25.2f},  {384, 23.8f},
    {430, 28.8f}, {520, 30.6f},  {600, 28.8f}, {680, 27.6f}, {768, 28.2f},  {840, 32.4f},  {1000, 32.4f}, {1100, 30},
    {1180, 25.8f}, {1248, 23.8f}, {1300, 30},   {1400, 31.8f}, {1536, 32.4f}, {1600, 32.4f},
}};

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
