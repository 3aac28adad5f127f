// The .3ds reader, driven by a static table of chunk nodes: each node names a chunk id,
// the handler that reads it and the child nodes honoured inside it. Every handler gets
// the end of its chunk, already clamped to the end of the chunk around it (and so to the
// end of the file), and never reads past it: a count larger than the data present is
// cut to the entries present (a face list's is fatal), a value missing from a short
// chunk reads as 0.
#include "scene/load_3ds.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "anim/track.h"
#include "core/fatal.h"
#include "files/file_system.h"
#include "scene/chunks_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"

namespace {

// ---- string pool ----

char string_pool[string_pool_bytes];
std::size_t string_pool_used = 0;                        // running total, overflowed names included
std::vector<std::unique_ptr<char[]>> string_heap_blocks;  // names that did not fit

// ---- reader state, valid while load_3ds runs ----

struct reader_state {
  file_system* files = nullptr;
  std::FILE* file = nullptr;
  long pos = 0;  // current position, kept here so bounds checks need no ftell
  scene* current_scene = nullptr;
  object* current_object = nullptr;  // set by the named-object chunk
  const char* current_name = nullptr;  // likewise
  light* current_light = nullptr;
  camera* current_camera = nullptr;
  track* current_track = nullptr;  // set by the keyframer node chunks
  key* current_key = nullptr;
};
reader_state reader;

void seek_to(long p) {
  if (p != reader.pos) reader.files->fseek(reader.file, p, 0);
  reader.pos = p;
}

// Reads up to n bytes, never past `end`; returns how many were read.
std::size_t read_bytes(void* buffer, std::size_t n, long end) {
  long room = end - reader.pos;
  if (room <= 0) return 0;
  n = std::min<std::size_t>(n, std::size_t(room));
  std::size_t got = reader.files->fread(buffer, 1, n, reader.file);
  reader.pos += long(got);
  return got;
}

// The rest of the chunk, from the current position to `end`. The buffer grows with the
// bytes that arrive, a piece at a time, so a length the file cannot back (a claimed
// entry size, a chunk length of 4 GB) costs no more memory than the file holds.
std::vector<std::uint8_t> read_rest(long end) {
  constexpr std::size_t first_piece = 64 * 1024;
  std::vector<std::uint8_t> bytes;
  while (reader.pos < end) {
    const std::size_t want = std::min(std::size_t(end - reader.pos), std::max(first_piece, bytes.size()));
    const std::size_t had = bytes.size();
    bytes.resize(had + want);
    const std::size_t got = read_bytes(bytes.data() + had, want, end);
    bytes.resize(had + got);
    if (got < want) break;
  }
  return bytes;
}

// Little-endian values from a buffer; past its end every value reads as 0.
class cursor {
 public:
  explicit cursor(std::span<const std::uint8_t> bytes) : p_(bytes.data()), left_(bytes.size()) {}

  std::size_t left() const { return left_; }
  void skip(std::size_t n) {
    n = std::min(n, left_);
    p_ += n;
    left_ -= n;
  }
  std::uint16_t u16() {
    if (left_ < 2) return exhaust(), 0;
    std::uint16_t v = std::uint16_t(p_[0] | p_[1] << 8);
    skip(2);
    return v;
  }
  std::uint32_t u32() {
    if (left_ < 4) return exhaust(), 0;
    std::uint32_t v = std::uint32_t(p_[0]) | std::uint32_t(p_[1]) << 8 | std::uint32_t(p_[2]) << 16 |
                      std::uint32_t(p_[3]) << 24;
    skip(4);
    return v;
  }
  float f32() {
    std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  void exhaust() { skip(left_); }
  const std::uint8_t* p_;
  std::size_t left_;
};

// A fixed-size block of chunk data (zero-filled where the chunk is short).
template <std::size_t N>
cursor read_fixed(std::uint8_t (&buffer)[N], long end) {
  std::memset(buffer, 0, N);
  read_bytes(buffer, N, end);
  return cursor({buffer, N});
}

// A zero-terminated string from the current position into the string pool. A string
// that runs to the end of its chunk unterminated gets a terminator added.
const char* read_string(long end) {
  long start = reader.pos;
  std::size_t n = 0;
  bool terminated = false;
  while (start + long(n) < end) {
    int c = reader.files->fgetc(reader.file);
    if (c < 0) break;
    n++;
    if (c == 0) {
      terminated = true;
      break;
    }
  }
  reader.files->fseek(reader.file, start, 0);
  reader.pos = start;
  std::size_t text = terminated ? n - 1 : n;
  char* s = string_pool_take(text + 1);
  std::memset(s, 0, text + 1);
  read_bytes(s, terminated ? n : text, end);
  s[text] = 0;
  return s;
}

// ---- the chunk table ----

struct chunk_node {
  std::uint16_t id;
  void (*handler)(long end, const chunk_node& node);
  std::span<const chunk_node* const> children;
};

// Walks the subchunks from the current position to `end`: each is handed to the child
// node of its id, or skipped whole, and left at its end whatever its handler read.
// A header that does not fit, or a length below 6, ends the level.
void walk(long end, std::span<const chunk_node* const> children) {
  while (reader.pos < end) {
    long p = reader.pos;
    std::uint8_t header[chunk_3ds::header_bytes];
    if (read_bytes(header, sizeof header, end) != sizeof header) return;
    cursor c(header);
    std::uint16_t id = c.u16();
    std::uint32_t length = c.u32();
    if (length < chunk_3ds::header_bytes) return;
    // A length running past the chunk around it is cut there: the loop always advances
    // and never leaves its parent.
    long chunk_end = long(std::min<std::uint64_t>(std::uint64_t(p) + length, std::uint64_t(end)));
    for (const chunk_node* child : children)
      if (child->id == id) {
        child->handler(chunk_end, *child);
        break;
      }
    seek_to(chunk_end);
  }
}

void container(long end, const chunk_node& node) { walk(end, node.children); }

void named_object(long end, const chunk_node& node) {
  reader.current_name = read_string(end);
  reader.current_object = reader.current_scene->add_object(reader.current_name);
  walk(end, node.children);
}

// A second vertex list after the object's faces would leave those faces pointing at
// vertices the object no longer holds, so it is skipped.
void vertex_list(long end, const chunk_node&) {
  if (reader.current_object->face_count > 0) return;
  std::vector<std::uint8_t> bytes = read_rest(end);
  cursor c(bytes);
  std::uint32_t n = std::min<std::uint32_t>(c.u16(), std::uint32_t(c.left() / 12));
  reader.current_object->alloc_vertices(n);
  for (std::uint32_t i = 0; i < n; i++) {
    float x = c.f32(), y = c.f32(), z = c.f32();
    reader.current_object->set_vertex(x, z, y, i);
  }
}

// The flags of each face are not used; the material and smoothing subchunks after the
// list are skipped with the rest of the chunk. Unlike the other lists, a face list that
// cannot hold the faces it counts is refused: dropping faces changes the shape.
void face_list(long end, const chunk_node&) {
  std::vector<std::uint8_t> bytes = read_rest(end);
  cursor c(bytes);
  const std::uint32_t n = c.u16();
  const std::uint32_t room = std::uint32_t(c.left() / 8);
  if (n > room)
    fatal_error("Face list of object \"%s\" in %s is cut short: its count is %u, its chunk holds %u",
                reader.current_name ? reader.current_name : "", reader.current_scene->name, n, room);
  reader.current_object->alloc_faces(n);
  for (std::uint32_t i = 0; i < n; i++) {
    std::uint16_t a = c.u16(), b = c.u16(), v = c.u16();
    c.skip(2);
    reader.current_object->set_face(a, b, v, i);
  }
}

void mapping(long end, const chunk_node&) {
  std::vector<std::uint8_t> bytes = read_rest(end);
  cursor c(bytes);
  std::uint32_t n = std::min<std::uint32_t>(c.u16(), std::uint32_t(c.left() / 8));
  std::vector<float> uv(2 * std::size_t(n));
  for (float& value : uv) value = c.f32();
  reader.current_object->set_mapping(uv.data(), n);
}

// Rows X, Y, Z and the origin; rows and columns both exchange y and z.
void local_axes(long end, const chunk_node&) {
  std::uint8_t buffer[48];
  cursor c = read_fixed(buffer, end);
  static constexpr int t[4] = {0, 2, 1, 3};
  matrix m{};
  for (int r = 0; r < 4; r++)
    for (int col = 0; col < 3; col++) m.m[t[r]][t[col]] = c.f32();
  m.m[3][3] = 1;
  reader.current_object->set_axes(m);
  reader.current_object->set_centre(m.m[3][0], m.m[3][1], m.m[3][2]);
}

void light_chunk(long end, const chunk_node& node) {
  std::uint8_t buffer[12];
  cursor c = read_fixed(buffer, end);
  float x = c.f32(), y = c.f32(), z = c.f32();
  reader.current_light = reader.current_scene->add_light(reader.current_name);
  reader.current_object->set_centre(x, z, y);
  walk(end, node.children);
}

void camera_chunk(long end, const chunk_node& node) {
  std::uint8_t buffer[28];
  cursor c = read_fixed(buffer, end);
  float x = c.f32(), y = c.f32(), z = c.f32();
  float tx = c.f32(), ty = c.f32(), tz = c.f32();
  float bank = c.f32();
  camera* cam = reader.current_camera = reader.current_scene->add_camera(reader.current_name);
  reader.current_object->set_centre(x, z, y);
  cam->position = {x, z, y};
  cam->target = {tx, tz, ty};
  cam->roll = bank;
  seek_to(std::min(reader.pos + 4, end));  // the lens value is not used
  walk(end, node.children);
}

void track_node(long end, const chunk_node& node) {
  reader.current_track = reader.current_scene->add_track(chunk_3ds::track_kind_of(node.id));
  walk(end, node.children);
}

void node_header(long end, const chunk_node&) { reader.current_track->name = read_string(end); }

void pivot(long end, const chunk_node&) {
  std::uint8_t buffer[12];
  cursor c = read_fixed(buffer, end);
  float x = c.f32(), y = c.f32(), z = c.f32();
  reader.current_track->set_pivot({x, z, y});
}

// Key value sizes in bytes, after the key header.
int value_bytes(std::uint16_t chunk) {
  switch (chunk) {
    case chunk_3ds::rotation_track: return 16;
    case chunk_3ds::roll_track: return 4;
    default: return 12;
  }
}

int spline_floats(std::uint16_t flags) { return std::popcount(flags); }

// Track header, then the keys. Only keys present whole in the chunk are created.
void key_track(long end, const chunk_node& node) {
  std::vector<std::uint8_t> bytes = read_rest(end);
  cursor c(bytes);
  c.skip(10);  // flags and reserved bytes
  std::uint32_t declared = c.u32() & 0xFFFF;
  const int value_size = value_bytes(node.id);

  int n = 0;
  for (cursor scan = c; n < int(declared); n++) {
    if (scan.left() < std::size_t(chunk_3ds::key_header_bytes)) break;
    scan.skip(4);
    std::size_t rest = std::size_t(4 * spline_floats(scan.u16()) + value_size);
    if (scan.left() < rest) break;
    scan.skip(rest);
  }

  track& t = *reader.current_track;
  switch (node.id) {
    case chunk_3ds::position_track: t.create_position_keys(n); break;
    case chunk_3ds::rotation_track: t.create_rotation_keys(n); break;
    case chunk_3ds::scale_track: t.create_scale_keys(n); break;
    default: t.create_roll_keys(n); break;
  }
  for (int i = 0; i < n; i++) {
    switch (node.id) {
      case chunk_3ds::position_track: reader.current_key = &t.position_key(i); break;
      case chunk_3ds::rotation_track: reader.current_key = &t.rotation_key(i); break;
      case chunk_3ds::scale_track: reader.current_key = &t.scale_key(i); break;
      default: reader.current_key = &t.roll_key(i); break;
    }
    key& k = *reader.current_key;
    k.set_frame(float(std::int16_t(c.u32() & 0xFFFF)));
    std::uint16_t flags = c.u16();
    for (int bit = 0; bit < 16; bit++) {
      if (!(flags & (1u << bit))) continue;
      float value = c.f32();
      switch (1u << bit) {
        case chunk_3ds::spline_tension: k.set_tension(value); break;
        case chunk_3ds::spline_continuity: k.set_continuity(value); break;
        case chunk_3ds::spline_bias: k.set_bias(value); break;
        case chunk_3ds::spline_ease_to: k.set_ease_to(value); break;
        case chunk_3ds::spline_ease_from: k.set_ease_from(value); break;
        default: break;  // read and dropped
      }
    }
    if (node.id == chunk_3ds::rotation_track) {
      float angle = c.f32(), x = c.f32(), y = c.f32(), z = c.f32();
      k.set_axis_angle({x, z, y}, angle);
    } else if (node.id == chunk_3ds::roll_track) {
      k.set_roll(c.f32());
    } else {
      float x = c.f32(), y = c.f32(), z = c.f32();
      k.set_vector(x, z, y);
    }
  }
}

using chunk_list = const chunk_node* const[];

const chunk_node vertex_node{chunk_3ds::vertex_list, vertex_list, {}};
const chunk_node face_node{chunk_3ds::face_list, face_list, {}};
const chunk_node mapping_node{chunk_3ds::mapping, mapping, {}};
const chunk_node axes_node{chunk_3ds::local_axes, local_axes, {}};
constexpr chunk_list mesh_children = {&vertex_node, &face_node, &mapping_node, &axes_node};
const chunk_node mesh_node{chunk_3ds::triangle_mesh, container, mesh_children};
const chunk_node light_node{chunk_3ds::light, light_chunk, {}};
const chunk_node camera_node{chunk_3ds::camera, camera_chunk, {}};
constexpr chunk_list object_children = {&mesh_node, &light_node, &camera_node};
const chunk_node object_node{chunk_3ds::named_object, named_object, object_children};
constexpr chunk_list editor_children = {&object_node};
const chunk_node editor_node{chunk_3ds::editor, container, editor_children};

const chunk_node node_header_node{chunk_3ds::node_header, node_header, {}};
const chunk_node pivot_node{chunk_3ds::pivot, pivot, {}};
const chunk_node position_node{chunk_3ds::position_track, key_track, {}};
const chunk_node rotation_node{chunk_3ds::rotation_track, key_track, {}};
const chunk_node scale_node{chunk_3ds::scale_track, key_track, {}};
const chunk_node roll_node{chunk_3ds::roll_track, key_track, {}};
constexpr chunk_list object_track_children = {&node_header_node, &pivot_node, &position_node, &rotation_node,
                                              &scale_node};
constexpr chunk_list camera_track_children = {&node_header_node, &position_node, &roll_node};
constexpr chunk_list other_track_children = {&node_header_node, &position_node};
const chunk_node track_nodes[] = {
    {chunk_3ds::object_node, track_node, object_track_children},
    {chunk_3ds::camera_node, track_node, camera_track_children},
    {chunk_3ds::target_node, track_node, other_track_children},
    {chunk_3ds::light_node, track_node, other_track_children},
    {chunk_3ds::light_target_node, track_node, other_track_children},
    {chunk_3ds::spotlight_node, track_node, other_track_children},
};
constexpr chunk_list keyframer_children = {&track_nodes[0], &track_nodes[1], &track_nodes[2],
                                           &track_nodes[3], &track_nodes[4], &track_nodes[5]};
const chunk_node keyframer_node{chunk_3ds::keyframer, container, keyframer_children};
constexpr chunk_list main_children = {&editor_node, &keyframer_node};
const chunk_node main_node{chunk_3ds::main, container, main_children};
constexpr chunk_list file_children = {&main_node, &editor_node};

// Closes the file however the read ends (a fatal error in a test throws through here).
struct file_closer {
  ~file_closer() {
    if (reader.file) reader.files->fclose(reader.file);
    reader = {};
  }
};

}  // namespace

char* string_pool_take(std::size_t n) {
  string_pool_used += n;
  if (string_pool_used <= string_pool_bytes) return string_pool + (string_pool_used - n);
  string_heap_blocks.emplace_back(check_alloc(new (std::nothrow) char[n]));
  return string_heap_blocks.back().get();
}

std::size_t string_pool_total() { return string_pool_used; }

void reset_string_pool_for_tests() {
  string_pool_used = 0;
  string_heap_blocks.clear();
}

scene* load_3ds(const char* name) {
  auto built = std::make_unique<scene>(name);
  {
    file_closer closer;
    reader = {};
    reader.current_scene = built.get();
    reader.files = active_file_system;
    reader.file = reader.files->fopen(name, "rb");
    long length = reader.files->filesize(reader.file);
    walk(length, file_children);
  }
  built->prepare();
  return built.release();
}
