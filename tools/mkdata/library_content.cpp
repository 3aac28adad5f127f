/*
 * Converts the generator's own pictures and scenes into the engine's structures and encodes them
 * in memory as named library entries. A picture passes through to_image8 to one of two encoders, a
 * scene through to_file_3ds to the .3ds writer. The same two conversions also serve the frame
 * renderer, so a change here shows in its pictures as well.
 */
#include "tools/mkdata/library_content.h"

#include <cstring>

#include "image/gif_writer.h"
#include "image/pcx_writer.h"

namespace mkdata {

namespace {

vector to_vector(vec3 v) { return {v.x, v.y, v.z}; }

// Carries frame, value and tension over in the given order; angle and axis keep their defaults, as
// only rotation keys use them.
std::vector<key_3ds> vector_keys(const std::vector<vector_key>& keys) {
  std::vector<key_3ds> out;
  for (const vector_key& k : keys) {
    key_3ds key;
    key.frame = k.frame;
    key.value = to_vector(k.value);
    key.tension = k.tension;
    out.push_back(key);
  }
  return out;
}

// The length test comes first because the sizes are unsigned: for a name shorter than the suffix
// the subtraction would wrap.
bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

std::unique_ptr<image8> to_image8(const picture& p) {
  auto img = std::make_unique<image8>(p.width, p.height);
  // Copied row by row because the image's stride may be larger than the picture's width.
  for (int y = 0; y < p.height; ++y) std::memcpy(img->data + static_cast<size_t>(y) * img->stride, &p.pixels[static_cast<size_t>(y) * p.width], static_cast<size_t>(p.width));
  std::memcpy(img->palette.colors, p.palette.data(), 768);
  return img;
}

file_3ds to_file_3ds(const scene_description& s) {
  file_3ds f;
  for (const mesh_object& o : s.objects) {
    mesh_3ds m;
    m.name = o.name;
    for (const vec3& v : o.vertices) m.vertices.push_back(to_vector(v));
    // Vertex numbers are narrowed to 16 bits, so a mesh can address vertices 0 to 65535.
    for (const auto& face : o.faces)
      m.faces.push_back({static_cast<std::uint16_t>(face[0]), static_cast<std::uint16_t>(face[1]), static_cast<std::uint16_t>(face[2])});
    for (const auto& uv : o.mapping) m.mapping.push_back({uv[0], uv[1]});
    f.meshes.push_back(std::move(m));
    // Objects that are not animated get a mesh but no track; a track carries the name of its
    // object.
    if (o.animated) {
      track_3ds t;
      t.kind = track_object;
      t.name = o.name;
      t.position = vector_keys(o.position_keys);
      t.scale = vector_keys(o.scale_keys);
      for (const rotation_key& r : o.rotation_keys) {
        key_3ds key;
        key.frame = r.frame;
        key.angle = r.angle;
        key.axis = to_vector(r.axis);
        t.rotation.push_back(key);
      }
      f.tracks.push_back(std::move(t));
    }
  }
  for (const camera_flight& c : s.cameras) {
    camera_3ds cam;
    cam.name = c.name;
    // The camera's resting pose is its first keys, so a flight needs at least one position and one
    // target key. Roll may be empty, which gives a bank of 0; otherwise the angle is in x.
    cam.position = to_vector(c.position_keys.front().value);
    cam.target = to_vector(c.target_keys.front().value);
    cam.bank = c.roll_keys.empty() ? 0 : c.roll_keys.front().value.x;
    cam.lens = c.lens_mm;
    f.cameras.push_back(cam);
    track_3ds pos;
    pos.kind = track_camera;
    pos.name = c.name;
    pos.position = vector_keys(c.position_keys);
    pos.roll = vector_keys(c.roll_keys);
    f.tracks.push_back(std::move(pos));
    track_3ds target;
    target.kind = track_camera_target;
    target.name = c.name;
    target.position = vector_keys(c.target_keys);
    f.tracks.push_back(std::move(target));
  }
  return f;
}

std::vector<library_source> library_entries(const std::vector<picture>& pictures,
                                            const std::vector<scene_description>& scenes) {
  std::vector<library_source> out;
  for (const picture& p : pictures) {
    auto img = to_image8(p);
    // The test is case-sensitive, and any name not ending in .pcx becomes a GIF. Pictures come
    // before scenes, each in the order given.
    out.push_back({p.name, ends_with(p.name, ".pcx") ? encode_pcx(*img) : encode_gif(*img)});
  }
  for (const scene_description& s : scenes) out.push_back({s.name, write_3ds(to_file_3ds(s))});
  return out;
}

}  // namespace mkdata
