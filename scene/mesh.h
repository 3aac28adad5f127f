// Meshes: vertex, face and object records, how the .3ds reader fills an object, and
// the one-time preparation (pivot space, face planes, twin rings, face links, normals).
// The same records carry the per-frame working values of the object render pass and
// of the raster routines, so a frame allocates nothing per vertex or per face.
// An object owns every record and array it creates (they live in its record pool and
// are released with the object); a bsp_object shares records with the object it was
// made from and keeps that object alive. Fatal errors: "Point not created", "Face not
// created", "Vertices must be defined before faces", and a face naming a vertex index
// not below vertex_count. Main thread only.
//
// Note for code outside this class: `render_mode`, `scene` and `track` are both member
// names and type names here, so inside object (and in out-of-class member definitions)
// spell the types with their keyword: `const struct render_mode*`, `class scene*`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "anim/matrix.h"
#include "anim/vector.h"
#include "render/face.h"
#include "render/render_mode.h"

class image;
class scene;
class track;

// Bump allocator for the records and pointer arrays of one object: memory is zeroed,
// aligned for any record, and released only when the pool is destroyed.
class record_pool {
 public:
  record_pool() = default;
  record_pool(const record_pool&) = delete;
  record_pool& operator=(const record_pool&) = delete;

  void* take(std::size_t bytes);
  template <class T>
  T* take_array(std::size_t count) {
    return static_cast<T*>(take(count * sizeof(T)));
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

class object {
 public:
  // render_mode = render_nothing, raw = 1, axes = identity, everything else zero.
  // The name is kept by pointer (the reader's string pool lives for the whole run).
  object(const char* name, class scene* owner);
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  virtual ~object();

  // The per-frame render pass: transform, classify, cull, clip, project, depth buckets.
  virtual void render();

  const char* name;
  const struct render_mode* render_mode;  // initially &render_nothing
  std::int32_t no_sort = 0;               // nonzero: faces are not filed into depth buckets
  image* texture = nullptr;
  std::uint32_t vertex_count = 0;
  vertex** vertices = nullptr;            // file order
  vertex* vertex_list = nullptr;          // this frame's vertices to project
  std::uint32_t face_count = 0;
  face** faces = nullptr;                 // file order
  face* face_list = nullptr;              // this frame's records to draw
  class scene* scene;
  std::int32_t raw = 1;                   // 1 until prepare has moved the vertices into pivot space
  matrix axes;                            // local axes from the file; identity until set
  matrix to_pivot;                        // what prepare applied to the vertices
  matrix anim;                            // object to world, this frame
  matrix view;                            // world to camera with the projection scale, this frame
  matrix to_camera;                       // object to camera, this frame
  vector centre;                          // origin of the local axes
  vector pivot;                           // from the bound track
  class track* track = nullptr;           // bound by prepare, or null
  vector position;                        // world position, this frame
  vector cam_position;                    // position in camera space, this frame

  // Filling, used by the .3ds reader.
  // n vertices (fresh records and the array); n = 0 creates nothing.
  void alloc_vertices(std::uint32_t n);
  // pos of vertex i; fatal "Point not created" for i not below vertex_count.
  void set_vertex(float x, float y, float z, std::uint32_t i);
  void alloc_faces(std::uint32_t n);
  // Face i gets corners a, b, c. Fatal "Face not created", then "Vertices must be
  // defined before faces", then a corner index not below vertex_count.
  void set_face(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t i);
  void set_axes(const matrix& m);
  void set_centre(float x, float y, float z);
  // uv holds n (U, V) pairs; vertex i below both n and vertex_count gets
  // u = 255 U, v = 255 - 255 V.
  void set_mapping(const float* uv, std::uint32_t n);

  // Preparation steps (object::prepare runs them all, in order).
  // Builds the twin rings: vertices within `tolerance` on every axis test become twins.
  void weld(float tolerance);
  // Builds vertex::faces and face::neighbours from the twin rings.
  void link_faces();
  // Bit 0 (1): unit face normals; bit 1 (2): area-weighted vertex normals.
  // Face normals are always recomputed (unnormalised unless bit 0 is set).
  static constexpr int unit_face_normals = 1;
  static constexpr int vertex_normals = 2;
  void compute_normals(int flags);
  // Exchanges corners 1 and 2 of every face (reverses every winding).
  void flip_faces();
  // Track binding, pivot space (once), planes, weld(0), links, normals(3), bucket links.
  void prepare();

  // Render support.
  // u = 128 + 128 cam_normal.x, v = 128 + 128 cam_normal.y for every vertex.
  void env_mapping();
  // Threads every vertex (array order) into vertex_list and every face into face_list.
  void link_lists();
  // vertices = the distinct corners of faces, in order of first use.
  void collect_vertices();

  // Store the mode or texture and bind every face to its raster routine (bind.cpp).
  void set_render_mode(const struct render_mode* mode);
  void set_texture(image* picture);
  // position, anim and to_camera for frame t; view must be set (scene_render.cpp).
  void animate(float t);

 protected:
  // Records and arrays made by this object; released with it.
  record_pool pool_;
};

// Binds every face of the object to find_renderer(its mode, its texture's pixel kind,
// its scene's target kind) and gives each face the object's texture. An object without
// a texture is left as it is. Run by object::set_render_mode, object::set_texture and,
// for a whole scene, when the target's pixel kind changes.
void bind_renderer(object& o);

// One node of a BSP tree.
struct bsp_node {
  face* splitter = nullptr;
  bsp_node* back = nullptr;   // faces with a corner behind the splitter's plane
  bsp_node* front = nullptr;  // faces with no corner behind it (in-plane faces too)
};

// An object drawn in exact back-to-front order from a BSP tree built once from a
// source object (scene::make_bsp). Unsplit faces and their vertices are shared with
// the source, which this object keeps alive. no_sort is 1: no depth buckets.
class bsp_object : public object {
 public:
  // Builds the tree from the source's faces and prepares the result. Takes ownership
  // of the source (its records stay in use).
  explicit bsp_object(std::unique_ptr<object> source);
  ~bsp_object() override;

  // The object render pass without buckets, then the tree walk from the viewpoint.
  void render() override;

  bsp_node* root = nullptr;
  float balance = 0.2f;      // weight of front/back imbalance when choosing a splitter
  float tolerance = 0.005f;  // corners closer than this are merged after a split
  vector eye;                // viewpoint in object coordinates, this frame

  // Calls `draw` for every splitter whose drawable is set, in back-to-front order as
  // seen from `viewpoint` (object coordinates). Iterative: deep trees are safe.
  template <class F>
  void walk(vector viewpoint, F&& draw) const;

  std::size_t node_count() const { return node_count_; }

 private:
  bsp_node* build(face* list);
  face* choose_splitter(face* list) const;
  void split(face* f, const float* plane, face*& back, face*& front);
  vertex* crossing_vertex(vertex* a, vertex* b, float da, float db);
  int clean(vertex** corners, int n) const;

  std::unique_ptr<object> source_;
  std::size_t node_count_ = 0;
  mutable std::vector<const bsp_node*> walk_stack_;
};

template <class F>
void bsp_object::walk(vector viewpoint, F&& draw) const {
  // Each entry is a node to visit, or (tagged by the low bit) a node whose face is due.
  auto& stack = walk_stack_;
  stack.clear();
  auto push_visit = [&](const bsp_node* n) {
    if (n) stack.push_back(n);
  };
  auto push_draw = [&](const bsp_node* n) {
    stack.push_back(reinterpret_cast<const bsp_node*>(reinterpret_cast<std::uintptr_t>(n) | 1));
  };
  push_visit(root);
  while (!stack.empty()) {
    const bsp_node* top = stack.back();
    stack.pop_back();
    auto bits = reinterpret_cast<std::uintptr_t>(top);
    if (bits & 1) {
      const bsp_node* n = reinterpret_cast<const bsp_node*>(bits & ~std::uintptr_t{1});
      if (n->splitter->drawable) draw(n->splitter->drawable);
      continue;
    }
    const float* p = top->splitter->plane;
    float e = p[0] * viewpoint.x + p[1] * viewpoint.y + p[2] * viewpoint.z - p[3];
    // Last pushed is visited first: the far side, then the face, then the near side.
    if (e > 0) {
      push_visit(top->front);
      push_draw(top);
      push_visit(top->back);
    } else {
      push_visit(top->back);
      push_draw(top);
      push_visit(top->front);
    }
  }
}
