// Keys and tracks: one track animates one scene node (object, camera, camera target,
// light...) with up to four key lists read from a .3ds file. track::prepare computes
// spline tangents and Bezier control rotations once after loading; the evaluators then
// give a Kochanek-Bartels interpolated, eased value at any (fractional) frame.
// Main thread only. Key access past a list's count and evaluating an empty list are fatal.
#pragma once

#include <memory>

#include "anim/matrix.h"
#include "anim/quaternion.h"
#include "anim/vector.h"

// Rotation as read from a file: angle in radians about an axis (not normalised).
struct axis_angle_value {
  float angle = 0;
  vector axis;
};

// One key record serves all four lists; only the fields a list uses are meaningful.
// A new key has every field zero.
struct key {
  float frame = 0;
  vector value;        // position or scale; a roll key keeps degrees in x
  vector tangent_in;   // used by the segment that ends at this key
  vector tangent_out;  // used by the segment that starts at this key
  axis_angle_value axis_angle;
  quaternion rotation;     // relative to the previous key
  quaternion orientation;  // absolute (computed by track::prepare)
  quaternion control_in;   // Bezier controls on the sphere (computed)
  quaternion control_out;
  float tension = 0;
  float continuity = 0;
  float bias = 0;
  float ease_to = 0;
  float ease_from = 0;

  void set_frame(float f) { frame = f; }
  void set_vector(float x, float y, float z) { value = {x, y, z}; }
  void set_roll(float degrees) { value.x = degrees; }
  // Stores the axis-angle pair and the matching quaternion; the axis is used as given.
  void set_axis_angle(vector axis, float angle);
  void set_tension(float t) { tension = t; }
  void set_continuity(float c) { continuity = c; }
  void set_bias(float b) { bias = b; }
  void set_ease_to(float e) { ease_to = e; }
  void set_ease_from(float e) { ease_from = e; }
};

// Keys of one list, contiguous, in frame order as read (never sorted).
struct key_list {
  int count = 0;
  std::unique_ptr<key[]> keys;
};

// Track kinds by the keyframer node that creates them.
enum track_kind : int {
  track_object = 1,
  track_camera = 2,
  track_camera_target = 3,
  track_light = 4,
  track_light_target = 5,
  track_spotlight = 6,
};

class track {
 public:
  explicit track(int kind = track_object) : kind(kind) {}
  track(const track&) = delete;
  track& operator=(const track&) = delete;
  track(track&&) = default;
  track& operator=(track&&) = default;

  const char* name = "";  // node name (kept in the reader's string pool)
  int kind;

  key_list position_keys;
  key_list rotation_keys;
  key_list scale_keys;
  key_list roll_keys;

  // Set the count to n and, when n is not 0, allocate n fresh keys (replacing any old ones).
  void create_position_keys(int n);
  void create_rotation_keys(int n);
  void create_scale_keys(int n);
  void create_roll_keys(int n);

  // The i-th key; an index not below the count is fatal ("Position key not created"...).
  key& position_key(int i);
  key& rotation_key(int i);
  key& scale_key(int i);
  key& roll_key(int i);

  void set_pivot(vector v) { pivot_ = v; }
  vector pivot() const { return pivot_; }

  // Position, rotation, scale and roll preparation, in that order. Call again after
  // changing keys.
  void prepare();

  // Values at frame t, held before the first and after the last key. An empty list
  // is fatal ("No keys in track").
  vector position_at(float t) const;
  vector scale_at(float t) const;
  float roll_at(float t) const;     // degrees
  matrix rotation_at(float t) const;  // rotation only, zero translation

 private:
  vector pivot_;
};

// Remaps the segment parameter u (0..1) for easing out of the first key (a = its
// ease_from) and into the second (b = its ease_to).
float ease(float u, float a, float b);
