// The per-object render pass: camera-space transform, environment mapping, frustum
// outcodes, back-face culling, clipping against the four side planes, projection,
// perspective terms and depth buckets. Clipped polygons and their new vertices come
// from the render buffers; nothing is allocated on the heap per frame.
#include <cmath>
#include <cstdint>
#include <limits>

#include "anim/matrix.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/object_render.h"
#include "scene/scene.h"

namespace {

// The four side planes of the 90-degree frustum |x| <= z, |y| <= z, in clipping order.
constexpr int clip_left = 1;    // -z > x
constexpr int clip_right = 2;   // x > z
constexpr int clip_bottom = 4;  // -z > y
constexpr int clip_top = 8;     // y > z

// Depths are clamped into this range before the conversion to int, so that huge or
// non-finite camera depths cannot overflow it; any clamped value is far outside the
// buckets either way.
constexpr float depth_limit = 16777216.0f;

// Camera depth used for division at the apex of the frustum (x = y = z = 0 is inside).
constexpr float min_divide_z = 1e-6f;

// Shared by all objects of a frame (one object rendered at a time).
matrix normal_matrix;

inline vector times(const vector& p, const matrix& m) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

inline vector times_direction(const vector& p, const matrix& m) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

inline float crossing(int plane, const vector& a, const vector& b) {
  switch (plane) {
    case clip_left: return (-a.z - a.x) / ((b.x - a.x) + (b.z - a.z));
    case clip_right: return (a.z - a.x) / ((b.x - a.x) - (b.z - a.z));
    case clip_bottom: return (-a.z - a.y) / ((b.y - a.y) + (b.z - a.z));
    default: return (a.z - a.y) / ((b.y - a.y) - (b.z - a.z));
  }
}

// All three coordinates finite: x - x is 0 for a finite x and NaN for an infinity or a
// NaN, and a sum with a NaN is NaN (one comparison, no branch per coordinate).
inline bool finite_position(const vector& p) { return (p.x - p.x) + (p.y - p.y) + (p.z - p.z) == 0.0f; }

// Each bit is set unless the point is on the inside of its plane, so that a coordinate
// that is NaN (huge or damaged data) sets the bits of both planes it takes part in; an
// infinite x or y lies beyond a plane anyway, and an infinite z (or any NaN z) is put
// outside all four. No position that is not finite has the code 0: such corners are
// never projected, and clipping cuts faces back to their finite corners.
[[gnu::always_inline]] inline std::int32_t outcode(const vector& c) {
  std::int32_t code = 0;
  if (!(c.x >= -c.z)) code |= clip_left;
  if (!(c.x <= c.z)) code |= clip_right;
  if (!(c.y >= -c.z)) code |= clip_bottom;
  if (!(c.y <= c.z)) code |= clip_top;
  return c.z < std::numeric_limits<float>::infinity() ? code : clip_left | clip_right | clip_bottom | clip_top;
}

inline std::int32_t to_depth(float d) {
  if (!(d > -depth_limit)) d = -depth_limit;
  if (!(d < depth_limit)) d = depth_limit;
  return static_cast<std::int32_t>(d);  // toward zero
}

}  // namespace

std::int32_t outcode_of(const vector& c) { return outcode(c); }

std::int32_t depth_bucket_index(const face* record) {
  std::int64_t sum = std::int64_t(record->vertices[0]->depth) + record->vertices[1]->depth + record->vertices[2]->depth;
  return static_cast<std::int32_t>(sum / 3);
}

// Clips the polygon against the four planes in turn (Sutherland-Hodgman). Corner
// arrays come from render buffer 1, crossing vertices from buffer 2; each crossing
// vertex is pushed onto *vertex_list. Returns the corner count (0..2 means nothing left).
int clip_polygon(vertex** corners, int n, std::int32_t mask, vertex*** out_corners, std::int32_t* out_mask,
                 vertex** vertex_list) {
  for (int plane : {clip_left, clip_right, clip_bottom, clip_top}) {
    // Each edge adds at most two corners.
    vertex** next = take_from_render_buffer_1<vertex*>(2 * static_cast<std::size_t>(n) + 1);
    std::int32_t next_mask = 0;
    int m = 0;
    auto add = [&](vertex* v, int edge) {
      if (edge < 32 && m < 32 && ((mask >> edge) & 1)) next_mask |= std::int32_t(1u << m);
      next[m++] = v;
    };
    for (int k = 0; k < n; k++) {
      vertex* a = corners[k];
      vertex* b = corners[(k + 1) % n];
      bool a_in = !(a->outcode & plane), b_in = !(b->outcode & plane);
      if (a_in) add(a, k);
      if (a_in != b_in) {
        // Interpolated from the inside corner towards the outside one, so that two
        // faces sharing this edge (in either direction) get bit-identical crossings and
        // no crack opens between them.
        const vertex* from = a_in ? a : b;
        const vertex* to = a_in ? b : a;
        vertex* v = take_from_render_buffer_2<vertex>(1);
        *v = vertex{};
        // The crossing lies on the edge: where cancellation at huge magnitudes puts t
        // outside 0 ... 1 (or makes it NaN) it is kept at the nearer end, and an outside
        // corner that is not finite gives way to the inside one.
        set_between(*v, *from, *to, finite_position(to->cam) ? on_edge(crossing(plane, from->cam, to->cam)) : 0.0f);
        v->twin = v;
        v->outcode = outcode(v->cam);
        v->next = *vertex_list;
        *vertex_list = v;
        add(v, k);
      }
    }
    corners = next;
    n = m;
    mask = next_mask;
  }
  *out_corners = corners;
  *out_mask = mask;
  return n;
}

void object::render() {
  if (render_mode == &render_nothing) return;
  const struct render_mode& mode = *render_mode;

  // Normals first: the environment mapping needs them before the per-vertex pass
  // below computes the perspective terms from u and v.
  cam_position = times(position, view);
  if (vertex_count) {
    normal_matrix = remove_scale(rotation_part(to_camera));
    if (mode.vertex_normals)
      for (std::uint32_t i = 0; i < vertex_count; i++)
        vertices[i]->cam_normal = times_direction(vertices[i]->normal, normal_matrix);
    if (mode.face_normals)
      for (std::uint32_t i = 0; i < face_count; i++)
        faces[i]->cam_normal = times_direction(faces[i]->normal, normal_matrix);
  }
  if (mode.env_uv) env_mapping();

  // Projection, perspective terms and integer depth of one listed vertex. Inside
  // vertices get them in the same pass that transforms and classifies them, while
  // their record is in cache; crossing vertices once clipping has made them.
  const float half_width = render_target ? float(render_target->width / 2) : 0.0f;
  const float half_height = render_target ? float(render_target->height / 2) : 0.0f;
  const float inv_z_scale = 65535.0f * (scene ? scene->near : 0.1f);
  const float far = scene ? scene->far : 5000.0f;
  const bool sort = !no_sort;
  auto finish = [&](vertex* v) {
    if (mode.project) {
      float z = v->cam.z > min_divide_z ? v->cam.z : min_divide_z;
      float inv = 1.0f / z;
      v->screen.x = screen_centre.x + half_width * v->cam.x * inv;
      v->screen.y = screen_centre.y - half_height * v->cam.y * inv;
    }
    if (mode.inverse_z) {
      float z = v->cam.z > min_divide_z ? v->cam.z : min_divide_z;
      v->inv_z = inv_z_scale / z;
      if (mode.perspective_uv) {
        v->u_z = v->inv_z * v->u;
        v->v_z = v->inv_z * v->v;
      }
    }
    // Depth buckets: bucket 0 at z = far, 4095 at z = 0; 4095 - (4096 / far) z, with
    // the division last so that z = far gives exactly -1.
    if (sort) v->depth = to_depth(4095.0f - 4096.0f * v->cam.z / far);
  };

  // Transform and classify; inside vertices are listed in array order.
  vertex* vlist = nullptr;
  vertex** vtail = &vlist;
  for (std::uint32_t i = 0; i < vertex_count; i++) {
    vertex* v = vertices[i];
    if (mode.transform) v->cam = times(v->pos, to_camera);
    v->outcode = outcode(v->cam);
    if (v->outcode == 0) {
      *vtail = v;
      vtail = &v->next;
      finish(v);
    }
  }
  *vtail = nullptr;
  // Crossing vertices are pushed in front of the list head while faces are clipped.
  vertex* clipped_vertices = nullptr;

  // Cull and clip.
  face* flist = nullptr;
  face** ftail = &flist;
  for (std::uint32_t i = 0; i < face_count; i++) {
    face* f = faces[i];
    f->drawable = nullptr;
    const int n = f->vertex_count;
    if (n < 3) continue;
    // The wire routine draws only a face's marked edges: a face without any draws
    // nothing, so it is neither clipped nor filed (the pylons' ring copy is half such faces).
    if (f->raster == raster_wire && f->edge_mask == 0) continue;
    if (!mode.no_cull) {
      vector p0 = f->vertices[0]->cam;
      vector normal = cross(f->vertices[1]->cam - p0, f->vertices[2]->cam - p0);
      if (dot(normal, p0) < 0) continue;
    }
    std::int32_t all = ~0, any = 0;
    for (int k = 0; k < n; k++) {
      all &= f->vertices[k]->outcode;
      any |= f->vertices[k]->outcode;
    }
    if (all) continue;  // every corner outside one plane
    if (!any) {
      f->drawable = f;
      *ftail = f;
      ftail = &f->next;
      continue;
    }
    vertex** corners;
    std::int32_t mask;
    int m = clip_polygon(f->vertices, n, f->edge_mask, &corners, &mask, &clipped_vertices);
    if (m < 3) continue;
    face* record = take_from_render_buffer_1<face>(1);
    *record = face{};
    record->raster = f->raster;
    record->texture = f->texture;
    record->colour = f->colour;
    record->vertex_count = m;
    record->vertices = corners;
    record->edge_mask = mask;
    f->drawable = record;
    *ftail = record;
    ftail = &record->next;
  }
  *ftail = nullptr;
  if (clipped_vertices) {
    vertex* last = clipped_vertices;
    finish(last);
    while (last->next) {
      last = last->next;
      finish(last);
    }
    last->next = vlist;
    vlist = clipped_vertices;
  }
  vertex_list = vlist;
  face_list = flist;

  if (sort) {
    for (face* f = face_list; f;) {
      face* following = f->next;
      file_in_depth_bucket(f, depth_bucket_index(f));
      f = following;
    }
  }
}
