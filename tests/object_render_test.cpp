// The object render pass: mode flags, culling, clipping against the frustum, the
// render buffers it draws on, projection, perspective terms and depth buckets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/matrix.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/object_render.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"

namespace {

void record_nothing(const face*) {}

// An object whose vertices are given in camera space (identity matrices), rendered
// into a 640x480 target with fresh render buffers and empty buckets.
class object_render_test : public fatal_test {
 protected:
  object_render_test() : sc("render.3ds"), target(640, 480) {
    alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
    reset_render_buffers();
    set_render_target(&target, 640, 480);
    clear_depth_buckets();
  }
  ~object_render_test() override {
    clear_depth_buckets();
    free_render_buffers_for_tests();
  }

  object* triangle(vector a, vector b, vector c, const struct render_mode* mode = &render_flat) {
    object* o = sc.add_object("tri");
    fill_object(*o, {a, b, c}, {{0, 1, 2}});
    o->prepare();
    o->render_mode = mode;
    o->faces[0]->raster = record_nothing;
    return o;
  }

  static std::size_t used(const render_buffer& b) { return static_cast<std::size_t>(b.cursor - b.start); }

  static int list_length(const vertex* v) {
    int n = 0;
    for (; v; v = v->next) n++;
    return n;
  }

  scene sc;
  image8 target;
};

TEST_F(object_render_test, render_nothing_touches_nothing) {
  object* o = triangle({-1, -1, 5}, {1, -1, 5}, {-1, 1, 5}, &render_nothing);
  face sentinel;
  o->face_list = &sentinel;
  o->faces[0]->drawable = &sentinel;
  o->cam_position = {9, 9, 9};
  o->position = {1, 2, 3};
  o->render();
  EXPECT_EQ(o->face_list, &sentinel);
  EXPECT_EQ(o->faces[0]->drawable, &sentinel);
  EXPECT_EQ(o->cam_position, (vector{9, 9, 9}));
}

TEST_F(object_render_test, an_object_without_vertices_only_moves_its_position) {
  object* o = sc.add_object("empty");
  o->render_mode = &render_flat;
  o->position = {1, 2, 3};
  o->view = translate(0, 0, 10);
  o->render();
  EXPECT_EQ(o->cam_position, (vector{1, 2, 13}));
  EXPECT_EQ(o->vertex_list, nullptr);
  EXPECT_EQ(o->face_list, nullptr);
}

TEST_F(object_render_test, wholly_inside_faces_are_drawn_from_the_face_itself) {
  object* o = triangle({-1, -1, 5}, {1, -1, 5}, {-1, 1, 5});
  o->render();
  face* f = o->faces[0];
  EXPECT_EQ(f->drawable, f);
  EXPECT_EQ(o->face_list, f);
  EXPECT_EQ(list_length(o->vertex_list), 3);
  EXPECT_EQ(used(render_buffer_1), 0u);  // nothing clipped, nothing taken
  EXPECT_EQ(used(render_buffer_2), 0u);
  // Focal length 320 on x and 240 on y with identity matrices; centre (319.5, 239.5).
  EXPECT_FLOAT_EQ(o->vertices[1]->screen.x, 319.5f + 320.0f / 5);
  EXPECT_FLOAT_EQ(o->vertices[2]->screen.y, 239.5f - 240.0f / 5);
}

TEST_F(object_render_test, back_faces_are_culled_unless_the_mode_keeps_them) {
  struct cull_case {
    const struct render_mode* mode;
    bool drawn;
  };
  for (cull_case c : {cull_case{&render_flat, false}, cull_case{&render_tex, false}, cull_case{&render_wire, true},
                      cull_case{&render_tex_add, true}, cull_case{&render_tex_add_persp, true}}) {
    // Clockwise on screen seen from the origin: turned away.
    object* o = triangle({-1, -1, 5}, {-1, 1, 5}, {1, -1, 5}, c.mode);
    o->render();
    EXPECT_EQ(o->faces[0]->drawable != nullptr, c.drawn) << c.mode->name;
  }
}

TEST_F(object_render_test, faces_outside_one_plane_are_dropped_without_clipping) {
  object* o = triangle({-10, 0, 5}, {-8, 0, 5}, {-10, 1, 5}, &render_wire);  // x < -z everywhere
  o->render();
  EXPECT_EQ(o->faces[0]->drawable, nullptr);
  EXPECT_EQ(o->face_list, nullptr);
  EXPECT_EQ(o->vertex_list, nullptr);
  EXPECT_EQ(used(render_buffer_1), 0u);
  EXPECT_EQ(used(render_buffer_2), 0u);
}

TEST_F(object_render_test, a_corner_behind_the_camera_is_clipped_to_the_frustum) {
  vector behind{0, 1, -5};
  object* o = triangle({1, -2, 5}, {-1, -2, 5}, behind, &render_tex);
  face* f = o->faces[0];
  f->colour = 77;
  f->edge_mask = 7;
  image8 texture(256, 256);
  f->texture = &texture;
  o->render();
  face* record = f->drawable;
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record, f);
  EXPECT_EQ(o->face_list, record);
  EXPECT_EQ(record->raster, f->raster);
  EXPECT_EQ(record->texture, &texture);
  EXPECT_EQ(record->colour, 77);
  EXPECT_EQ(record->bucket_next, nullptr);
  EXPECT_EQ(record->edge_mask & 0b11, 0b11);  // edges on the original triangle stay drawn
  EXPECT_GT(used(render_buffer_1), 0u);
  ASSERT_GE(record->vertex_count, 4);

  std::vector<vertex*> listed;
  for (vertex* v = o->vertex_list; v; v = v->next) listed.push_back(v);
  auto is_listed = [&](vertex* v) { return std::find(listed.begin(), listed.end(), v) != listed.end(); };
  EXPECT_FALSE(is_listed(o->vertices[2]));
  int original = 0;
  const float eps = 1e-4f;
  for (int k = 0; k < record->vertex_count; k++) {
    vertex* v = record->vertices[k];
    EXPECT_TRUE(is_listed(v)) << k;
    vector c = v->cam;
    EXPECT_LE(std::fabs(c.x), c.z + eps) << k;
    EXPECT_LE(std::fabs(c.y), c.z + eps) << k;
    if (v == o->vertices[0] || v == o->vertices[1]) {
      original++;
      continue;
    }
    // A new corner lies on a side plane and on the segment towards the hidden corner.
    float on_plane = std::fmin(std::fabs(std::fabs(c.x) - c.z), std::fabs(std::fabs(c.y) - c.z));
    EXPECT_LT(on_plane, eps) << k;
    EXPECT_GE(v->screen.x, -0.5f - 1e-2f);
    EXPECT_LE(v->screen.x, 639.5f + 1e-2f);
    EXPECT_GE(v->screen.y, -0.5f - 1e-2f);
    EXPECT_LE(v->screen.y, 479.5f + 1e-2f);
    // Projected with the same formula as the original corners.
    EXPECT_NEAR(v->screen.x, 319.5f + 320 * c.x / c.z, 1e-3f);
  }
  EXPECT_EQ(original, 2);
  // The clipped polygon is filed with the depth of its first three corners.
  int index = depth_bucket_index(record);
  ASSERT_GE(index, 0);
  ASSERT_LT(index, depth_bucket_count);
  EXPECT_EQ(depth_buckets[index], record);
}

TEST_F(object_render_test, clipping_carries_the_edge_mask_and_interpolates_attributes) {
  // Corner 1 lies right of the frustum (x > z); only edge 0 is marked.
  vertex a, b, c;
  a.cam = {0, 0, 1};
  b.cam = {3, 0, 1};
  c.cam = {0, 0.5f, 1};
  a.u = 0, b.u = 30, c.u = 0;
  for (vertex* v : {&a, &b, &c}) v->outcode = outcode_of(v->cam);
  ASSERT_EQ(b.outcode, 2);
  vertex* corners[] = {&a, &b, &c};
  vertex** out = nullptr;
  std::int32_t mask = 0;
  vertex* made = nullptr;
  int n = clip_polygon(corners, 3, 0b001, &out, &mask, &made);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], &a);
  EXPECT_EQ(out[3], &c);
  // Both crossings are on x = z; the first splits edge 0 at t = 1/3.
  EXPECT_FLOAT_EQ(out[1]->cam.x, 1.0f);
  EXPECT_FLOAT_EQ(out[1]->u, 10.0f);
  EXPECT_FLOAT_EQ(out[2]->cam.x, out[2]->cam.z);
  EXPECT_EQ(mask, 0b0011);  // corner 0 and the crossing on edge 0 carry edge 0's bit
  EXPECT_EQ(list_length(made), 2);
}

// Positions that are not finite (damaged data, overflowing transforms) are outside every
// frustum test, and clipping keeps its crossings on their edges where cancellation at
// large magnitudes makes the crossing parameter infinite or NaN: every corner that comes
// out is finite and lies within the box of the finite corners that went in.
TEST_F(object_render_test, clipping_keeps_corners_finite_and_on_their_edges) {
  const float inf = INFINITY, nan = NAN;
  for (vector odd : {vector{nan, 0, 1}, vector{0, nan, 1}, vector{0, 0, nan}, vector{inf, 0, 1}, vector{0, -inf, 1},
                     vector{0, 0, inf}, vector{inf, inf, inf}, vector{-inf, 0, -inf}})
    EXPECT_NE(outcode_of(odd), 0) << odd.x << " " << odd.y << " " << odd.z;
  EXPECT_EQ(outcode_of({0, 0, inf}), 15);

  struct clip_case {
    const char* what;
    vector a, b, c;
  };
  const clip_case cases[] = {
      // (z0 - x0) / ((x1 - x0) - (z1 - z0)) against x = z rounds to a division by 0.
      {"cancellation at 1e7", {13620089, 0, 13620090}, {-59341348, 0, -59341352}, {0, 0.5f, 1}},
      {"cancellation at 1e8", {-99425936, 0, -99425936}, {23428990, 1, 23428988}, {0, 0, 2}},
      {"a NaN corner", {0, 0, 1}, {0.5f, 0, 1}, {nan, 0.5f, 1}},
      {"a corner at infinite x", {0, 0, 1}, {0.5f, 0, 1}, {inf, 0.5f, 1}},
      {"a corner at infinite depth", {0, 0, 1}, {0.5f, 0, 1}, {0, 0.5f, inf}},
      {"two corners not finite", {0, 0, 1}, {-inf, nan, 1}, {nan, 0, inf}},
  };
  for (const clip_case& c : cases) {
    vertex corners[3];
    corners[0].cam = c.a, corners[1].cam = c.b, corners[2].cam = c.c;
    vector lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (vertex& v : corners) {
      v.outcode = outcode_of(v.cam);
      if (!std::isfinite(v.cam.x) || !std::isfinite(v.cam.y) || !std::isfinite(v.cam.z)) continue;
      lo = {std::min(lo.x, v.cam.x), std::min(lo.y, v.cam.y), std::min(lo.z, v.cam.z)};
      hi = {std::max(hi.x, v.cam.x), std::max(hi.y, v.cam.y), std::max(hi.z, v.cam.z)};
    }
    vertex* in[] = {&corners[0], &corners[1], &corners[2]};
    vertex** out = nullptr;
    std::int32_t mask = 0;
    vertex* made = nullptr;
    const int n = clip_polygon(in, 3, 7, &out, &mask, &made);
    for (int k = 0; k < n; ++k) {
      const vector p = out[k]->cam;
      for (float q : {p.x, p.y, p.z}) ASSERT_TRUE(std::isfinite(q)) << c.what << ", corner " << k;
      const float slack = 1e-6f * std::max({std::fabs(lo.x), std::fabs(hi.x), std::fabs(lo.z), std::fabs(hi.z), 1.0f});
      EXPECT_GE(p.x, lo.x - slack) << c.what << ", corner " << k;
      EXPECT_LE(p.x, hi.x + slack) << c.what << ", corner " << k;
      EXPECT_GE(p.z, lo.z - slack) << c.what << ", corner " << k;
      EXPECT_LE(p.z, hi.z + slack) << c.what << ", corner " << k;
    }
  }
}

TEST_F(object_render_test, faces_sharing_a_clipped_edge_get_identical_crossings) {
  // Two triangles share the edge from (0.3, 0.1, 1.7) to (4.1, -0.7, 2.3), which leaves
  // the frustum through x = z; they run along it in opposite directions.
  object* o = sc.add_object("pair");
  fill_object(*o, {{0.3f, 0.1f, 1.7f}, {4.1f, -0.7f, 2.3f}, {0.2f, 0.9f, 2.9f}, {0.1f, -0.8f, 1.9f}},
              {{0, 1, 2}, {1, 0, 3}});
  o->prepare();
  o->render_mode = &render_wire;
  o->render();
  face* first = o->faces[0]->drawable;
  face* second = o->faces[1]->drawable;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The corner of each clipped polygon that lies on x = z and on the shared edge.
  vector p0 = o->vertices[0]->cam, p1 = o->vertices[1]->cam;
  auto on_shared_edge = [&](const face* record) {
    std::vector<vertex*> found;
    for (int k = 0; k < record->vertex_count; k++) {
      vertex* v = record->vertices[k];
      float off_line = length(cross(v->cam - p0, p1 - p0)) / length(p1 - p0);
      if (std::fabs(v->cam.x - v->cam.z) < 1e-4f && off_line < 1e-4f) found.push_back(v);
    }
    return found;
  };
  std::vector<vertex*> a = on_shared_edge(first), b = on_shared_edge(second);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0], b[0]);  // one record per face
  EXPECT_EQ(a[0]->cam, b[0]->cam);
  EXPECT_EQ(a[0]->screen.x, b[0]->screen.x);
  EXPECT_EQ(a[0]->screen.y, b[0]->screen.y);
}

TEST_F(object_render_test, depth_bucket_index_follows_the_far_distance) {
  struct depth_case {
    float z;
    int bucket;  // -1: not filed
  };
  for (depth_case c : {depth_case{2500, 2047}, depth_case{5000, -1}, depth_case{6000, -1}, depth_case{1, 4094},
                       depth_case{4999, 0}}) {
    clear_depth_buckets();
    object* o = triangle({-1, -1, c.z}, {1, -1, c.z}, {-1, 1, c.z});
    o->render();
    ASSERT_EQ(o->faces[0]->drawable, o->faces[0]);
    int found = -1;
    for (int i = 0; i < depth_bucket_count; i++)
      if (depth_buckets[i]) found = i;
    EXPECT_EQ(found, c.bucket) << "z = " << c.z;
  }
  clear_depth_buckets();
  sc.set_far(100);
  object* o = triangle({-1, -1, 50}, {1, -1, 50}, {-1, 1, 50});
  o->render();
  EXPECT_EQ(depth_buckets[2047], o->faces[0]);
}

TEST_F(object_render_test, faces_of_one_bucket_keep_their_order_and_no_sort_files_nothing) {
  object* o = sc.add_object("pair");
  fill_object(*o, {{-1, -1, 10}, {1, -1, 10}, {-1, 1, 10}}, {{0, 1, 2}, {0, 1, 2}});
  o->prepare();
  o->render_mode = &render_flat;
  o->render();
  int index = depth_bucket_index(o->faces[0]);
  EXPECT_EQ(depth_buckets[index], o->faces[0]);
  EXPECT_EQ(o->faces[0]->bucket_next, o->faces[1]);
  clear_depth_buckets();
  o->no_sort = 1;
  o->render();
  EXPECT_EQ(depth_buckets[index], nullptr);
  EXPECT_EQ(o->faces[0]->drawable, o->faces[0]);
}

TEST_F(object_render_test, perspective_terms_follow_their_flags) {
  static struct render_mode uv_without_inverse = {"uv_without_inverse", 1, 1, 0, 0, 0, 1, 0, 0};
  object* o = triangle({-1, -1, 4}, {1, -1, 4}, {-1, 1, 4}, &uv_without_inverse);
  o->vertices[1]->u = 100;
  o->render();
  EXPECT_EQ(o->vertices[1]->inv_z, 0.0f);
  EXPECT_EQ(o->vertices[1]->u_z, 0.0f);
  o->render_mode = &render_tex_persp;
  o->render();
  EXPECT_FLOAT_EQ(o->vertices[1]->inv_z, 65535.0f * 0.1f / 4);
  EXPECT_FLOAT_EQ(o->vertices[1]->u_z, 65535.0f * 0.1f / 4 * 100);
}

TEST_F(object_render_test, environment_mapping_uses_unit_camera_normals) {
  object* o = triangle({-1, -1, 5}, {1, -1, 5}, {-1, 1, 5}, &render_env);
  // The face normal is +z; a scaled quarter turn about y takes it to +x, and the
  // normal matrix removes the scale.
  o->to_camera = scale(3, 3, 3) * rotate_y(1.5707964f);
  o->render();
  EXPECT_NEAR(o->vertices[0]->cam_normal.x, 1.0f, 1e-5f);
  EXPECT_NEAR(o->vertices[0]->u, 256.0f, 1e-3f);
  EXPECT_NEAR(o->vertices[0]->v, 128.0f, 1e-3f);
}

}  // namespace
