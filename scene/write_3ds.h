// The .3ds writer: meshes with mapping coordinates, material groups and local axes,
// cameras, lights and keyframer tracks with spline values, in the chunk layout the
// reader honours. The content generator writes the demo's scenes with it and the tests
// write fixtures. Values are given in engine axes (y up) and stored with y and z
// exchanged, so reading a written file gives back the values given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/matrix.h"
#include "anim/track.h"
#include "anim/vector.h"

// Little-endian chunk builder: begin() opens a chunk, end() closes the innermost one and
// fills in its length. Writes values as given (no axis exchange); the tests build
// malformed files with it.
class chunk_writer {
 public:
  void begin(std::uint16_t id);
  void end();
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void f32(float v);
  void string(const std::string& s);  // with its terminator
  void raw(const void* data, std::size_t n);
  // A point in file axes from one in engine axes: (x, z, y).
  void point(vector v) {
    f32(v.x);
    f32(v.z);
    f32(v.y);
  }

  // The bytes so far; every chunk must be closed.
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
  std::vector<std::size_t> open_;  // start offsets of the open chunks
};

struct mesh_3ds {
  struct face {
    std::uint16_t a, b, c;
    std::uint16_t flags = 7;  // edge visibility bits; readers ignore them
  };
  std::string name;
  std::vector<vector> vertices;
  std::vector<face> faces;
  // (U, V) per vertex, as stored: readers turn them into u = 255 U, v = 255 - 255 V.
  // May hold fewer pairs than there are vertices.
  std::vector<std::pair<float, float>> mapping;
  // When not empty: a material group naming every face (readers skip it).
  std::string material;
  bool has_axes = false;
  matrix axes = identity_matrix();  // rows X, Y, Z and the origin in row 3
};

struct camera_3ds {
  std::string name;
  vector position;
  vector target;
  float bank = 0;  // degrees
  float lens = 50;
};

struct light_3ds {
  std::string name;
  vector position;
};

struct key_3ds {
  std::int32_t frame = 0;  // written as 32 bits; readers keep the low 16
  // Each non-zero value is written with its spline flag bit.
  float tension = 0, continuity = 0, bias = 0, ease_to = 0, ease_from = 0;
  // More flag bits (5..15), each followed by a float 0 that readers drop.
  std::uint16_t extra_flags = 0;
  vector value{};      // position or scale; a roll key keeps degrees in x
  float angle = 0;     // rotation keys: radians about `axis`, relative to the previous key
  vector axis{};
};

struct track_3ds {
  int kind = track_object;  // 1..6: object, camera, camera target, light, light target, spotlight
  std::string name;
  bool has_pivot = false;
  vector pivot;
  std::int16_t parent = -1;  // node header link (readers ignore it)
  std::vector<key_3ds> position, rotation, scale, roll;
};

struct file_3ds {
  std::vector<mesh_3ds> meshes;   // written first, in order,
  std::vector<light_3ds> lights;  // then the lights,
  std::vector<camera_3ds> cameras;  // then the cameras (the first one is the active camera)
  std::vector<track_3ds> tracks;
  // Only the editor chunk: no main chunk around it and no keyframer data.
  bool editor_only = false;
};

std::vector<std::uint8_t> write_3ds(const file_3ds& file);
// Writes to disk; a file that cannot be written is fatal ("Unable to write file %s").
void write_3ds_file(const char* path, const file_3ds& file);
