// Object filling and preparation: pivot space, face planes, twin rings, face links
// and smoothed normals.
#include "scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "anim/track.h"
#include "core/fatal.h"
#include "scene/scene.h"

// ---------------------------------------------------------------------------
// record_pool

namespace {
constexpr std::size_t pool_chunk_bytes = 64 * 1024;
constexpr std::size_t pool_alignment = alignof(std::max_align_t);
}  // namespace

void* record_pool::take(std::size_t bytes) {
  bytes = align_up(bytes == 0 ? 1 : bytes, pool_alignment);
  if (bytes > left_) {
    // Large requests get a block of their own; the current chunk keeps its room.
    if (bytes > pool_chunk_bytes / 4) {
      auto* block = new (std::nothrow) unsigned char[bytes + pool_alignment];
      check_alloc(block);
      blocks_.emplace_back(block);
      auto* p = reinterpret_cast<unsigned char*>(align_up(reinterpret_cast<std::uintptr_t>(block), pool_alignment));
      std::memset(p, 0, bytes);
      return p;
    }
    auto* chunk = new (std::nothrow) unsigned char[pool_chunk_bytes + pool_alignment];
    check_alloc(chunk);
    blocks_.emplace_back(chunk);
    cursor_ = reinterpret_cast<unsigned char*>(align_up(reinterpret_cast<std::uintptr_t>(chunk), pool_alignment));
    left_ = pool_chunk_bytes;
  }
  unsigned char* p = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  std::memset(p, 0, bytes);
  return p;
}

// ---------------------------------------------------------------------------
// object: construction and filling

object::object(const char* name, class scene* owner)
    : name(name), render_mode(&render_nothing), scene(owner) {
  axes = identity_matrix();
  to_pivot = identity_matrix();
  anim = identity_matrix();
  view = identity_matrix();
  to_camera = identity_matrix();
}

object::~object() = default;

void object::alloc_vertices(std::uint32_t n) {
  vertex_count = n;
  vertices = nullptr;
  if (n == 0) return;
  vertex* records = pool_.take_array<vertex>(n);
  vertices = pool_.take_array<vertex*>(n);
  for (std::uint32_t i = 0; i < n; i++) vertices[i] = &records[i];
}

void object::set_vertex(float x, float y, float z, std::uint32_t i) {
  if (i >= vertex_count) fatal_error("Point not created");
  vertices[i]->pos = {x, y, z};
}

void object::alloc_faces(std::uint32_t n) {
  face_count = n;
  faces = nullptr;
  if (n == 0) return;
  face* records = pool_.take_array<face>(n);
  faces = pool_.take_array<face*>(n);
  for (std::uint32_t i = 0; i < n; i++) faces[i] = &records[i];
}

void object::set_face(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t i) {
  if (i >= face_count) fatal_error("Face not created");
  if (!vertices) fatal_error("Vertices must be defined before faces");
  // The file format allows any 16-bit index; one past the vertex array would make
  // every later pass read outside it.
  std::uint32_t worst = std::max({a, b, c});
  if (worst >= vertex_count)
    fatal_error("Face %u of object \"%s\" uses vertex %u, but the object has %u vertices", i, name ? name : "",
                worst, vertex_count);
  face* f = faces[i];
  f->vertex_count = 3;
  f->vertices = pool_.take_array<vertex*>(3);
  f->vertices[0] = vertices[a];
  f->vertices[1] = vertices[b];
  f->vertices[2] = vertices[c];
}

void object::set_axes(const matrix& m) { axes = m; }

void object::set_centre(float x, float y, float z) { centre = {x, y, z}; }

void object::set_mapping(const float* uv, std::uint32_t n) {
  std::uint32_t count = std::min(n, vertex_count);
  for (std::uint32_t i = 0; i < count; i++) {
    vertices[i]->u = 255.0f * uv[2 * i];
    vertices[i]->v = 255.0f - 255.0f * uv[2 * i + 1];
  }
}

// ---------------------------------------------------------------------------
// Weld

namespace {

// The twin test, axis by axis as the tolerance is checked (equality counts).
inline bool within(const vector& a, const vector& b, float t2) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  float sx = dx * dx;
  if (!(sx <= t2)) return false;
  float sxy = sx + dy * dy;
  if (!(sxy <= t2)) return false;
  return sxy + dz * dz <= t2;
}

struct cell_key {
  std::int64_t x, y, z;
  bool operator==(const cell_key&) const = default;
};
struct cell_hash {
  std::size_t operator()(const cell_key& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// Bits of a coordinate with -0 folded into +0 (they compare equal).
inline std::uint32_t coordinate_bits(float f) {
  if (f == 0) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

inline bool finite_position(const vector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// With tolerance 0 and no finite coordinate below 1e-15 in magnitude (other than 0), the
// twin test holds exactly for equal finite positions: two different floats of that
// size differ by more than 1e-22, whose square does not round to 0.
bool exact_weld_applies(vertex* const* vertices, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; i++) {
    const vector& p = vertices[i]->pos;
    for (float c : {p.x, p.y, p.z}) {
      float a = std::fabs(c);
      if (a != 0 && a < 1e-15f) return false;
    }
  }
  return true;
}

}  // namespace

// For every vertex i the twin partner is the lowest j < i that passes the test, and
// i joins j's ring just before j. At tolerance 0 (what prepare uses) the partner is
// the first vertex at the same position, found through a hash table. Otherwise the
// candidates come from a uniform grid whose cells are at least twice the tolerance,
// so every j that can pass lies in the 27 cells around i. Both give the same rings as
// trying every pair, at near-linear cost. A vertex with an infinite or NaN coordinate
// passes the test with no vertex while the squared tolerance is finite (its difference
// squares to infinity or NaN), so it stays alone without being tried.
void object::weld(float tolerance) {
  const std::uint32_t n = vertex_count;
  for (std::uint32_t i = 0; i < n; i++) vertices[i]->twin = vertices[i];
  if (n < 2) return;
  const float t2 = tolerance * tolerance;

  // prev[k] is the ring member whose twin is vertex k (O(1) insertion).
  std::vector<std::uint32_t> prev(n);
  for (std::uint32_t i = 0; i < n; i++) prev[i] = i;
  auto join = [&](std::uint32_t i, std::uint32_t j) {
    std::uint32_t p = prev[j];
    vertices[p]->twin = vertices[i];
    vertices[i]->twin = vertices[j];
    prev[i] = p;
    prev[j] = i;
  };

  if (tolerance == 0 && exact_weld_applies(vertices, n)) {
    // Open addressing; slots hold index + 1 of the first vertex at a position.
    std::size_t size = 1;
    while (size < 2 * std::size_t(n)) size <<= 1;
    std::vector<std::uint32_t> slots(size, 0);
    for (std::uint32_t i = 0; i < n; i++) {
      const vector& p = vertices[i]->pos;
      if (!finite_position(p)) continue;
      std::uint32_t x = coordinate_bits(p.x), y = coordinate_bits(p.y), z = coordinate_bits(p.z);
      std::uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full) ^ (z * 0x165667B19E3779F9ull);
      h ^= h >> 29;
      for (std::size_t slot = h & (size - 1);; slot = (slot + 1) & (size - 1)) {
        if (slots[slot] == 0) {
          slots[slot] = i + 1;
          break;
        }
        std::uint32_t j = slots[slot] - 1;
        const vector& q = vertices[j]->pos;
        if (q.x == p.x && q.y == p.y && q.z == p.z) {
          join(i, j);
          break;
        }
      }
    }
    return;
  }

  if (!(tolerance >= 0) || !std::isfinite(t2)) {
    // A tolerance whose square is not finite defeats the grid; try every pair.
    for (std::uint32_t i = 1; i < n; i++)
      for (std::uint32_t j = 0; j < i; j++)
        if (within(vertices[i]->pos, vertices[j]->pos, t2)) {
          join(i, j);
          break;
        }
    return;
  }

  // The grid spans the finite positions; the others stay alone (see above).
  vector lo{}, hi{};
  bool any_finite = false;
  for (std::uint32_t i = 0; i < n; i++) {
    vector p = vertices[i]->pos;
    if (!finite_position(p)) continue;
    if (!any_finite) lo = hi = p;
    any_finite = true;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  if (!any_finite) return;

  double extent = std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
  // Cells sized for points on a surface: about one point per occupied cell.
  double cell = std::max({2.0 * tolerance, extent / std::sqrt(double(n)), 1e-30});
  auto key_of = [&](const vector& p) {
    return cell_key{static_cast<std::int64_t>(std::floor((double(p.x) - lo.x) / cell)),
                    static_cast<std::int64_t>(std::floor((double(p.y) - lo.y) / cell)),
                    static_cast<std::int64_t>(std::floor((double(p.z) - lo.z) / cell))};
  };
  // Cell members in index order, as a linked list through next_in_cell.
  std::unordered_map<cell_key, std::uint32_t, cell_hash> first_in_cell;
  first_in_cell.reserve(n);
  std::vector<std::uint32_t> next_in_cell(n, UINT32_MAX);
  std::unordered_map<cell_key, std::uint32_t, cell_hash> last_in_cell;
  last_in_cell.reserve(n);

  for (std::uint32_t i = 0; i < n; i++) {
    const vector p = vertices[i]->pos;
    if (!finite_position(p)) continue;
    const cell_key k = key_of(p);
    std::uint32_t best = UINT32_MAX;
    for (int dx = -1; dx <= 1; dx++)
      for (int dy = -1; dy <= 1; dy++)
        for (int dz = -1; dz <= 1; dz++) {
          auto it = first_in_cell.find({k.x + dx, k.y + dy, k.z + dz});
          if (it == first_in_cell.end()) continue;
          for (std::uint32_t j = it->second; j != UINT32_MAX && j < best; j = next_in_cell[j])
            if (within(p, vertices[j]->pos, t2)) {
              best = j;
              break;
            }
        }
    if (best != UINT32_MAX) join(i, best);
    auto [last, inserted] = last_in_cell.try_emplace(k, i);
    if (inserted) {
      first_in_cell.emplace(k, i);
    } else {
      next_in_cell[last->second] = i;
      last->second = i;
    }
  }
}

// ---------------------------------------------------------------------------
// Face links

namespace {

// Numbers the twin rings: every vertex's `depth` (free outside the render pass) becomes
// the array index of its ring's first member, the ring's leader. Rings are closed and
// lie inside the vertex array (weld builds them there).
void number_rings(vertex* const* vertices, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; i++) vertices[i]->depth = -1;
  for (std::uint32_t i = 0; i < count; i++) {
    vertex* v = vertices[i];
    if (v->depth != -1) continue;
    vertex* m = v;
    do {
      m->depth = static_cast<std::int32_t>(i);
      m = m->twin;
    } while (m != v);
  }
}

void clear_ring_numbers(vertex* const* vertices, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; i++) vertices[i]->depth = 0;
}

}  // namespace

// Every member of a ring has the same face list (each face once for each of its corners
// on the ring, in face order), so the members share one array, built once per ring:
// time and memory grow with the corners, whatever the size of the rings.
void object::link_faces() {
  number_rings(vertices, vertex_count);
  auto leader = [this](const vertex* v) { return vertices[v->depth]; };
  for (std::uint32_t i = 0; i < vertex_count; i++) vertices[i]->face_count = 0;
  std::size_t total = 0;
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    for (int k = 0; k < f->vertex_count; k++) leader(f->vertices[k])->face_count++;
    total += static_cast<std::size_t>(f->vertex_count);
  }
  face** storage = total ? pool_.take_array<face*>(total) : nullptr;
  for (std::uint32_t i = 0; i < vertex_count; i++) {
    vertex* v = vertices[i];
    if (v->depth != static_cast<std::int32_t>(i)) continue;  // the leader's slice serves its ring
    v->faces = v->face_count ? storage : nullptr;
    storage += v->face_count;
    v->face_count = 0;
  }
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    for (int k = 0; k < f->vertex_count; k++) {
      vertex* l = leader(f->vertices[k]);
      l->faces[l->face_count++] = f;
    }
  }
  for (std::uint32_t i = 0; i < vertex_count; i++) {
    vertex* v = vertices[i];
    const vertex* l = leader(v);
    v->faces = l->faces;
    v->face_count = l->face_count;
  }

  // The ring numbers make "face g touches ring R" a test of g's corners instead of a
  // search of R's face list.
  auto touches = [](const face* g, std::int32_t ring) {
    for (int k = 0; k < g->vertex_count; k++)
      if (g->vertices[k]->depth == ring) return true;
    return false;
  };

  // The neighbour across edge (a, b) is the last face, in a's face list, that is also
  // in b's list and is not f. Face lists are in face order, so that is the latest face
  // in face order found on both rings: search the shorter list from its end.
  std::size_t corners = 0;
  for (std::uint32_t fi = 0; fi < face_count; fi++) corners += faces[fi]->vertex_count;
  face** links = corners ? pool_.take_array<face*>(corners) : nullptr;
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    const int n = f->vertex_count;
    f->neighbours = n ? links : nullptr;
    links += n;
    for (int k = 0; k < n; k++) {
      vertex* a = f->vertices[k];
      vertex* b = f->vertices[(k + 1) % n];
      vertex* shorter = a->face_count <= b->face_count ? a : b;
      std::int32_t other_ring = (shorter == a ? b : a)->depth;
      face* found = nullptr;
      for (std::int32_t q = shorter->face_count - 1; q >= 0; q--) {
        face* g = shorter->faces[q];
        if (g != f && touches(g, other_ring)) {
          found = g;
          break;
        }
      }
      f->neighbours[k] = found;
    }
  }
  clear_ring_numbers(vertices, vertex_count);
}

// ---------------------------------------------------------------------------
// Normals

namespace {

// Face normals (unnormalised), and with `smooth` their sums into every corner's ring,
// in face order, in the same pass: each ring gets the same additions in the same order
// as when all face normals come first. The sums go to the ring's leader (numbered in
// `depth`, see number_rings), which hands them to the other members afterwards: the
// same values as adding into every member, at a cost that does not grow with the rings.
template <bool smooth>
void face_normals(face* const* faces, std::uint32_t face_count, vertex* const* vertices) {
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    if (f->vertex_count < 3) {
      f->normal = {};
      continue;
    }
    vertex* const* corners = f->vertices;
    const vector v0 = corners[0]->pos;
    const vector n = cross(corners[1]->pos - v0, corners[2]->pos - v0);
    f->normal = n;
    if constexpr (smooth) {
      vertices[corners[0]->depth]->normal += n;
      vertices[corners[1]->depth]->normal += n;
      vertices[corners[2]->depth]->normal += n;
    }
  }
}

inline void normalise(vector& n) {
  float len = length(n);
  if (len > 0) n = n * (1.0f / len);
}

}  // namespace

void object::compute_normals(int flags) {
  if (flags & vertex_normals) {
    number_rings(vertices, vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; i++) vertices[i]->normal = {};
    face_normals<true>(faces, face_count, vertices);
    for (std::uint32_t i = 0; i < vertex_count; i++) {
      vertex* v = vertices[i];
      if (v->depth != static_cast<std::int32_t>(i)) v->normal = vertices[v->depth]->normal;
    }
    for (std::uint32_t i = 0; i < vertex_count; i++) normalise(vertices[i]->normal);
    clear_ring_numbers(vertices, vertex_count);
  } else {
    face_normals<false>(faces, face_count, vertices);
  }
  if (flags & unit_face_normals)
    for (std::uint32_t fi = 0; fi < face_count; fi++) normalise(faces[fi]->normal);
}

void object::flip_faces() {
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    if (f->vertex_count >= 3) std::swap(f->vertices[1], f->vertices[2]);
  }
}

// ---------------------------------------------------------------------------
// Preparation

void object::prepare() {
  track = nullptr;
  if (scene) {
    for (int kind : {track_object, track_camera, track_light, track_spotlight}) {
      track = scene->find_track(name, kind);
      if (track) break;
    }
  }
  if (track) pivot = track->pivot();

  if (raw) {
    // to_pivot = T(-centre) . R^T . D . T(-pivot): into the local axes, each divided by
    // its squared length (so an axis of length 2 halves that coordinate).
    matrix d = identity_matrix();
    for (int r = 0; r < 3; r++) {
      float rr = axes.m[r][0] * axes.m[r][0] + axes.m[r][1] * axes.m[r][1] + axes.m[r][2] * axes.m[r][2];
      d.m[r][r] = rr > 0 ? 1.0f / rr : 1.0f;  // a zero axis must not turn positions into NaN
    }
    to_pivot = translate(-centre) * transpose_rotation(axes) * d * translate(-pivot);
    for (std::uint32_t i = 0; i < vertex_count; i++) vertices[i]->pos = transform_point(vertices[i]->pos, to_pivot);
    raw = 0;
  }

  for (std::uint32_t fi = 0; fi < face_count; fi++) faces[fi]->compute_plane();
  weld(0);
  link_faces();
  compute_normals(unit_face_normals | vertex_normals);
  for (std::uint32_t fi = 0; fi < face_count; fi++) faces[fi]->bucket_next = nullptr;
}

// ---------------------------------------------------------------------------
// Render support

void object::env_mapping() {
  for (std::uint32_t i = 0; i < vertex_count; i++) {
    vertex* v = vertices[i];
    v->u = 128.0f + 128.0f * v->cam_normal.x;
    v->v = 128.0f + 128.0f * v->cam_normal.y;
  }
}

void object::link_lists() {
  vertex_list = vertex_count ? vertices[0] : nullptr;
  for (std::uint32_t i = 0; i < vertex_count; i++) vertices[i]->next = i + 1 < vertex_count ? vertices[i + 1] : nullptr;
  face_list = face_count ? faces[0] : nullptr;
  for (std::uint32_t i = 0; i < face_count; i++) faces[i]->next = i + 1 < face_count ? faces[i + 1] : nullptr;
}

void object::collect_vertices() {
  // outcode marks vertices already gathered (scratch; the render pass rewrites it).
  std::size_t corners = 0;
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    corners += f->vertex_count;
    for (int k = 0; k < f->vertex_count; k++) f->vertices[k]->outcode = 0;
  }
  vertex** list = corners ? pool_.take_array<vertex*>(corners) : nullptr;
  std::uint32_t count = 0;
  for (std::uint32_t fi = 0; fi < face_count; fi++) {
    face* f = faces[fi];
    for (int k = 0; k < f->vertex_count; k++) {
      vertex* v = f->vertices[k];
      if (v->outcode) continue;
      v->outcode = 1;
      list[count++] = v;
    }
  }
  for (std::uint32_t i = 0; i < count; i++) list[i]->outcode = 0;
  vertex_count = count;
  vertices = count ? list : nullptr;
}
