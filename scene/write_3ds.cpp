// The .3ds writer (see write_3ds.h); the layout mirrors the reader's chunk table.
#include "scene/write_3ds.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "platform/system.h"
#include "scene/chunks_3ds.h"

// Serialises a scene description into nested .3ds chunks held in one growing byte buffer, and can
// save the result to disk. A chunk's length is unknown until its contents are written, so opening
// one remembers its start offset and leaves a zero length, which closing it fills in. Open chunks
// form a stack: calls must pair up, and the innermost closes first. The mesh, light, camera and
// track writers append to the same buffer, so call order is file order.
void chunk_writer::begin(std::uint16_t id) {
  open_.push_back(out_.size());
  u16(id);
  u32(0);  // length, filled in by end()
}

// Needs an open chunk. The length counts the 6 header bytes and all nested chunks: a chunk holding
// a single u16 gets 8, stored low byte first at start + 2.
void chunk_writer::end() {
  std::size_t start = open_.back();
  open_.pop_back();
  std::uint32_t length = std::uint32_t(out_.size() - start);
  for (int i = 0; i < 4; i++) out_[start + 2 + i] = std::uint8_t(length >> (8 * i));
}

void chunk_writer::u16(std::uint16_t v) {
  out_.push_back(std::uint8_t(v));
  out_.push_back(std::uint8_t(v >> 8));
}

void chunk_writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; i++) out_.push_back(std::uint8_t(v >> (8 * i)));
}

// Copies the bit pattern, so the value goes out exactly, in the byte order u32 gives it.
void chunk_writer::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u32(bits);
}

// The extra byte is the terminating zero that c_str() guarantees.
void chunk_writer::string(const std::string& s) { raw(s.c_str(), s.size() + 1); }

void chunk_writer::raw(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

namespace {

void write_mesh(chunk_writer& w, const mesh_3ds& mesh) {
  w.begin(chunk_3ds::named_object);
  w.string(mesh.name);
  w.begin(chunk_3ds::triangle_mesh);

  w.begin(chunk_3ds::vertex_list);
  w.u16(std::uint16_t(mesh.vertices.size()));
  for (vector v : mesh.vertices) w.point(v);
  w.end();

  if (!mesh.mapping.empty()) {
    w.begin(chunk_3ds::mapping);
    w.u16(std::uint16_t(mesh.mapping.size()));
    for (auto [u, v] : mesh.mapping) {
      w.f32(u);
      w.f32(v);
    }
    w.end();
  }

  if (mesh.has_axes) {
    // File row r, column c is engine row t(r), column t(c): y and z exchanged both ways.
    static constexpr int t[4] = {0, 2, 1, 3};
    w.begin(chunk_3ds::local_axes);
    // Row 1 goes out as m[2][0], m[2][2], m[2][1]; row 3 stays in place, with its last two columns
    // exchanged.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 3; c++) w.f32(mesh.axes.m[t[r]][t[c]]);
    w.end();
  }

  w.begin(chunk_3ds::face_list);
  w.u16(std::uint16_t(mesh.faces.size()));
  for (const mesh_3ds::face& f : mesh.faces) {
    w.u16(f.a);
    w.u16(f.b);
    w.u16(f.c);
    w.u16(f.flags);
  }
  if (!mesh.material.empty()) {
    // Opened before the face list is closed, so it is nested there and counted in its length. It
    // names every face index, giving the whole mesh one material.
    w.begin(chunk_3ds::face_material);
    w.string(mesh.material);
    w.u16(std::uint16_t(mesh.faces.size()));
    for (std::size_t i = 0; i < mesh.faces.size(); i++) w.u16(std::uint16_t(i));
    w.end();
  }
  w.end();

  w.end();  // triangle mesh
  w.end();  // named object
}

void write_light(chunk_writer& w, const light_3ds& light) {
  w.begin(chunk_3ds::named_object);
  w.string(light.name);
  w.begin(chunk_3ds::light);
  w.point(light.position);
  // The colour is a chunk nested in the light, always written as 1, 1, 1.
  w.begin(chunk_3ds::colour_f32);
  for (int i = 0; i < 3; i++) w.f32(1);
  w.end();
  w.end();
  w.end();
}

void write_camera(chunk_writer& w, const camera_3ds& camera) {
  w.begin(chunk_3ds::named_object);
  w.string(camera.name);
  w.begin(chunk_3ds::camera);
  w.point(camera.position);
  w.point(camera.target);
  w.f32(camera.bank);
  w.f32(camera.lens);
  w.end();
  w.end();
}

// An empty key list writes no chunk at all, so write_track can pass all four lists whatever the
// track's kind.
void write_keys(chunk_writer& w, std::uint16_t id, const std::vector<key_3ds>& keys) {
  if (keys.empty()) return;
  w.begin(id);
  w.u16(0);  // track flags
  w.u32(0);  // reserved
  w.u32(0);
  w.u32(std::uint32_t(keys.size()));
  for (const key_3ds& k : keys) {
    w.u32(std::uint32_t(k.frame));
    const float values[5] = {k.tension, k.continuity, k.bias, k.ease_to, k.ease_from};
    // The low five bits are rebuilt from the values, so flags and floats cannot disagree: tension
    // 0.5 and bias 1 with the rest zero give 5.
    std::uint16_t flags = std::uint16_t(k.extra_flags & ~0x1F);
    for (int bit = 0; bit < 5; bit++)
      if (values[bit] != 0) flags |= std::uint16_t(1 << bit);
    w.u16(flags);
    // One float follows per set flag, lowest bit first. Extra flags 0x20 with a nonzero ease_to
    // give 0x28: ease_to, then a 0 for bit 5.
    for (int bit = 0; bit < 16; bit++)
      if (flags & (1 << bit)) w.f32(bit < 5 ? values[bit] : 0.0f);
    switch (id) {
      case chunk_3ds::rotation_track:
        w.f32(k.angle);
        w.point(k.axis);
        break;
      case chunk_3ds::roll_track: w.f32(k.value.x); break;
      default: w.point(k.value); break;
    }
  }
  w.end();
}

void write_track(chunk_writer& w, const track_3ds& t, int node) {
  // Kinds count from 1: kind 1 gives object_node itself, and each later kind the next id.
  w.begin(std::uint16_t(chunk_3ds::object_node + t.kind - 1));
  w.begin(chunk_3ds::node_id);
  w.u16(std::uint16_t(node));
  w.end();
  w.begin(chunk_3ds::node_header);
  w.string(t.name);
  w.u16(0);
  w.u16(0);
  // A parent of -1 is stored as 0xFFFF.
  w.u16(std::uint16_t(t.parent));
  w.end();
  if (t.has_pivot) {
    w.begin(chunk_3ds::pivot);
    w.point(t.pivot);
    w.end();
  }
  write_keys(w, chunk_3ds::position_track, t.position);
  write_keys(w, chunk_3ds::rotation_track, t.rotation);
  write_keys(w, chunk_3ds::scale_track, t.scale);
  write_keys(w, chunk_3ds::roll_track, t.roll);
  w.end();
}

void write_editor(chunk_writer& w, const file_3ds& file) {
  w.begin(chunk_3ds::editor);
  w.begin(chunk_3ds::mesh_version);
  w.u32(3);
  w.end();
  for (const mesh_3ds& m : file.meshes) write_mesh(w, m);
  for (const light_3ds& l : file.lights) write_light(w, l);
  for (const camera_3ds& c : file.cameras) write_camera(w, c);
  w.end();
}

}  // namespace

std::vector<std::uint8_t> write_3ds(const file_3ds& file) {
  chunk_writer w;
  // Here the editor chunk is the outermost one, and the file's tracks are not written.
  if (file.editor_only) {
    write_editor(w, file);
    return w.bytes();
  }
  w.begin(chunk_3ds::main);
  w.begin(chunk_3ds::version);
  w.u32(3);
  w.end();
  write_editor(w, file);
  w.begin(chunk_3ds::keyframer);
  w.begin(chunk_3ds::keyframer_header);
  w.u16(5);
  w.string("");
  w.u32(100);
  w.end();
  // Node ids are positions in file.tracks, from 0.
  int node = 0;
  for (const track_3ds& t : file.tracks) write_track(w, t, node++);
  w.end();
  w.end();
  return w.bytes();
}

void write_3ds_file(const char* path, const file_3ds& file) {
  // Encoded completely before the file is opened, so the disk is touched only once all bytes
  // exist.
  std::vector<std::uint8_t> bytes = write_3ds(file);
  std::FILE* out = open_file(path, "wb");
  if (out == nullptr) fatal_error("Unable to write file %s", path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closing flushes buffered data, so a full disk may show up only here; the file is closed even
  // after a short write.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) fatal_error("Unable to write file %s", path);
}
