// BSP objects: the tree built once from a source object's faces (splitter choice,
// splitting, cleaning of split polygons) and the back-to-front walk of every frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "anim/matrix.h"
#include "core/bit_cast.h"
#include "core/fatal.h"
#include "scene/mesh.h"
#include "scene/scene.h"

namespace {

inline float plane_distance(const float* plane, const vector& p) {
  return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z - plane[3];
}

// Sides of a face against a plane: bit 0 some corner behind (d < 0), bit 1 some in front.
inline int sides(const face* f, const float* plane) {
  int s = 0;
  for (int k = 0; k < f->vertex_count; k++) s |= plane_distance(plane, f->vertices[k]->pos) < 0 ? 1 : 2;
  return s;
}

// The crossings made while a tree is built, by edge (corner behind, corner in front)
// and the two corners' plane distances: the crossing is a function of exactly these,
// so both parts of a split face, and the faces on either side of a cut edge, take one
// shared vertex record instead of making bit-identical copies. Fewer vertex records
// mean less per-vertex work in every frame's render pass.
struct crossing_key {
  const vertex* behind;
  const vertex* front;
  std::uint32_t behind_distance;  // float bits
  std::uint32_t front_distance;
  bool operator==(const crossing_key&) const = default;
};

struct crossing_key_hash {
  std::size_t operator()(const crossing_key& k) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.behind) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<std::uintptr_t>(k.front) * 0xC2B2AE3D27D4EB4Full;
    h ^= (std::uint64_t{k.behind_distance} << 32 | k.front_distance) * 0x165667B19E3779F9ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Live only while bsp_object::build runs (main thread, one build at a time).
std::unordered_map<crossing_key, vertex*, crossing_key_hash> crossings_made;

}  // namespace

bsp_object::bsp_object(std::unique_ptr<object> source)
    : object(source->name, source->scene), source_(std::move(source)) {
  no_sort = 1;
  render_mode = source_->render_mode;
  texture = source_->texture;
  balance = 0.2f;
  tolerance = 0.005f;

  source_->link_lists();
  root = build(source_->face_list);

  // faces = the node faces in pre-order: node, back subtree, front subtree.
  if (root) {
    face_count = static_cast<std::uint32_t>(node_count_);
    faces = pool_.take_array<face*>(node_count_);
    std::uint32_t count = 0;
    std::vector<const bsp_node*> stack{root};
    while (!stack.empty()) {
      const bsp_node* n = stack.back();
      stack.pop_back();
      faces[count++] = n->splitter;
      if (n->front) stack.push_back(n->front);
      if (n->back) stack.push_back(n->back);
    }
  }
  collect_vertices();
  raw = source_->raw;
  prepare();
  eye = {};
  walk_stack_.reserve(2 * node_count_ + 1);
}

bsp_object::~bsp_object() = default;

// Builds the subtree of every pending list with an explicit work list, so a tree as
// deep as the face count does not exhaust the call stack.
bsp_node* bsp_object::build(face* list) {
  struct pending {
    face* list;
    bsp_node** slot;
  };
  bsp_node* result = nullptr;
  crossings_made.clear();
  std::vector<pending> work{{list, &result}};
  while (!work.empty()) {
    pending job = work.back();
    work.pop_back();
    if (!job.list) {
      *job.slot = nullptr;
      continue;
    }
    face* s = choose_splitter(job.list);
    bsp_node* node = pool_.take_array<bsp_node>(1);
    node->splitter = s;
    node_count_++;
    *job.slot = node;

    face *back_head = nullptr, *front_head = nullptr;
    face **back_tail = &back_head, **front_tail = &front_head;
    auto append = [](face**& tail, face* f) {
      *tail = f;
      f->next = nullptr;
      tail = &f->next;
    };
    for (face* f = job.list; f;) {
      face* following = f->next;
      if (f != s) {
        int side = sides(f, s->plane);
        if (!(side & 2)) {
          append(back_tail, f);
        } else if (!(side & 1)) {
          append(front_tail, f);
        } else {
          face *back_part = nullptr, *front_part = nullptr;
          split(f, s->plane, back_part, front_part);
          if (back_part) append(back_tail, back_part);
          if (front_part) append(front_tail, front_part);
        }
      }
      f = following;
    }
    work.push_back({front_head, &node->front});
    work.push_back({back_head, &node->back});
  }
  crossings_made.clear();
  return result;
}

// The candidate with the smallest balance * |front - behind| + spanning; the earliest
// wins ties. A candidate is abandoned as soon as its score can no longer drop below
// the best one (spanning only grows, and the imbalance can shrink by at most the
// faces not yet classified), which leaves the choice unchanged.
// The candidate with the smallest balance * |front - behind| + spanning; the earliest
// wins ties. Every candidate classifies the whole list, so the list's corners are laid
// out once in arrays per corner slot (x, y, z of corner k of every face), padded to
// whole blocks of faces: classifying a block is then a few plain loops the compiler
// vectorises. A face with fewer corners than the longest repeats its corner 0, which
// changes none of its sides. A candidate is abandoned as soon as its score can no
// longer drop below the best one (spanning only grows, and the imbalance shrinks by
// at most the faces not yet classified), which leaves the choice unchanged.
face* bsp_object::choose_splitter(face* list) const {
  constexpr int block = 16;
  int total = 0, slots = 1;
  for (face* f = list; f; f = f->next) {
    total++;
    slots = std::max(slots, static_cast<int>(f->vertex_count));
  }
  const int padded = (total + block - 1) / block * block;
  // Padding (and faces without corners) is NaN: no comparison holds, so it counts as
  // in front; the padding is taken off again at the end.
  std::vector<float> soa(3 * static_cast<std::size_t>(slots) * padded, std::nanf(""));
  auto coord = [&](int slot, int axis) { return soa.data() + (static_cast<std::size_t>(slot) * 3 + axis) * padded; };
  std::vector<face*> faces_in;
  faces_in.reserve(total);
  for (face* f = list; f; f = f->next) {
    const int i = static_cast<int>(faces_in.size());
    faces_in.push_back(f);
    if (f->vertex_count == 0) continue;
    for (int k = 0; k < slots; k++) {
      const vector& p = f->vertices[k < f->vertex_count ? k : 0]->pos;
      coord(k, 0)[i] = p.x;
      coord(k, 1)[i] = p.y;
      coord(k, 2)[i] = p.z;
    }
  }
  const int pad = padded - total;

  face* best = nullptr;
  float best_score = 0;
  for (face* cand : faces_in) {
    // The same expression as plane_distance, so that choosing and splitting agree.
    const float nx = cand->plane[0], ny = cand->plane[1], nz = cand->plane[2], d = cand->plane[3];
    int front = 0, behind = 0;
    bool abandoned = false;
    for (int b0 = 0; b0 < padded; b0 += block) {
      int corners_behind[block] = {};
      for (int k = 0; k < slots; k++) {
        const float* x = coord(k, 0) + b0;
        const float* y = coord(k, 1) + b0;
        const float* z = coord(k, 2) + b0;
        for (int i = 0; i < block; i++) corners_behind[i] += nx * x[i] + ny * y[i] + nz * z[i] - d < 0;
      }
      for (int i = 0; i < block; i++) {
        front += corners_behind[i] == 0;
        behind += corners_behind[i] == slots;
      }
      const int seen = b0 + block;
      if (best && seen < padded) {
        const int spanning = seen - front - behind;
        int imbalance = std::abs(front - behind) - (total - seen);
        float bound = balance * static_cast<float>(imbalance > 0 ? imbalance : 0) + static_cast<float>(spanning);
        if (bound >= best_score) {
          abandoned = true;
          break;
        }
      }
    }
    if (abandoned) continue;
    front -= pad;
    const int spanning = total - front - behind;
    float score = balance * static_cast<float>(std::abs(front - behind)) + static_cast<float>(spanning);
    if (!best || score < best_score) {
      best = cand;
      best_score = score;
    }
  }
  return best;
}

vertex* bsp_object::crossing_vertex(vertex* a, vertex* b, float da, float db) {
  // Interpolated from the corner behind the plane towards the one in front, so that
  // the two faces on either side of a split edge get bit-identical crossings (the weld
  // then joins them and no crack opens along the cut).
  if (!(da < 0)) {  // a NaN distance is no corner behind the plane
    std::swap(a, b);
    std::swap(da, db);
  }
  vertex*& shared = crossings_made[{a, b, portable::bit_cast<std::uint32_t>(da), portable::bit_cast<std::uint32_t>(db)}];
  if (shared) return shared;
  // Distances that are not finite (damaged or huge coordinates) can put t outside
  // 0 ... 1 or make it NaN: the crossing is then kept at the nearer end of the edge.
  const float t = on_edge(da / (da - db));
  vertex* v = pool_.take_array<vertex>(1);
  set_between(*v, *a, *b, t);
  v->twin = v;
  shared = v;
  return v;
}

// Splits f by the plane into a back part and a front part (each null when it cleans
// down to fewer than 3 corners). The parts share their crossing vertices.
void bsp_object::split(face* f, const float* plane, face*& back, face*& front) {
  const int n = f->vertex_count;
  for (int k = 0; k < n; k++) f->vertices[k]->inv_z = plane_distance(plane, f->vertices[k]->pos);
  for (int k = 0; k < n; k++) f->vertices[k]->outcode = f->vertices[k]->inv_z < 0 ? 1 : 2;

  auto make_part = [&](int keep_side) -> face* {
    vertex** corners = check_alloc(pool_.take_array<vertex*>(2 * static_cast<std::size_t>(n)));
    int m = 0;
    for (int k = 0; k < n; k++) {
      vertex* a = f->vertices[k];
      vertex* b = f->vertices[(k + 1) % n];
      if (a->outcode == keep_side) corners[m++] = a;
      if (a->outcode != b->outcode) corners[m++] = crossing_vertex(a, b, a->inv_z, b->inv_z);
    }
    m = clean(corners, m);
    if (m < 3) return nullptr;
    face* part = pool_.take_array<face>(1);
    *part = *f;
    part->vertex_count = m;
    part->vertices = corners;
    part->neighbours = nullptr;
    part->next = nullptr;
    part->bucket_next = nullptr;
    part->drawable = nullptr;
    part->compute_plane();
    return part;
  };
  back = make_part(1);
  front = make_part(2);
}

// Drops corners closer than tolerance to the corner before them, then corners where
// the polygon does not turn (collinear with their kept neighbours). Returns the count.
int bsp_object::clean(vertex** corners, int n) const {
  if (n == 0) return 0;
  std::vector<vertex*> kept;
  kept.reserve(n);
  const vertex* prev = corners[n - 1];
  for (int k = 0; k < n; k++) {
    if (length(corners[k]->pos - prev->pos) >= tolerance) kept.push_back(corners[k]);
    prev = corners[k];
  }
  const int m = static_cast<int>(kept.size());
  if (m == 0) return 0;
  std::vector<char> drop(m, 0);
  prev = kept[m - 1];
  const float limit = tolerance * tolerance;
  for (int k = 0; k < m; k++) {
    const vertex* cur = kept[k];
    const vertex* next = kept[(k + 1) % m];
    if (length(cross(prev->pos - cur->pos, next->pos - cur->pos)) < limit) drop[k] = 1;
    prev = cur;
  }
  int count = 0;
  for (int k = 0; k < m; k++)
    if (!drop[k]) corners[count++] = kept[k];
  return count;
}

void bsp_object::render() {
  object::render();
  if (render_mode == &render_nothing) return;
  // The camera's world position in object coordinates: minus the view's translation
  // row through the transposed, unscaled rotation.
  const matrix& v = scene->view;
  vector t{v.m[3][0], v.m[3][1], v.m[3][2]};
  eye = transform_direction(-t, remove_scale(transpose_rotation(v)));
  walk(eye, [](face* record) {
    if (record->raster) record->raster(record);
  });
}
