// BSP objects: tree shape (one face, convex chain, in-plane faces, ties), splitting
// and cleaning, the walk order, and painter-correct order along view rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "anim/matrix.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"

namespace {

class bsp_test : public fatal_test {};

// Faces in the order the walk draws them from `eye`, with every face drawable.
std::vector<const face*> walk_order(const bsp_object& b, vector eye) {
  for (std::uint32_t i = 0; i < b.face_count; i++) b.faces[i]->drawable = b.faces[i];
  std::vector<const face*> order;
  b.walk(eye, [&](face* f) { order.push_back(f); });
  return order;
}

bsp_object* make(scene& sc, const std::vector<vector>& points, const std::vector<triangle_indices>& triangles) {
  object* o = sc.add_object("shape");
  fill_object(*o, points, triangles);
  sc.prepare();
  return sc.make_bsp("shape");
}

// Triangles wound so that their normals point away from `inside`.
std::vector<triangle_indices> outward(const std::vector<vector>& p, std::vector<triangle_indices> t, vector inside) {
  for (auto& f : t)
    if (dot(cross(p[f.b] - p[f.a], p[f.c] - p[f.a]), p[f.a] - inside) < 0) std::swap(f.b, f.c);
  return t;
}

TEST_F(bsp_test, one_face_gives_one_node) {
  scene sc("one.3ds");
  object* source = sc.add_object("shape");
  fill_object(*source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  sc.prepare();
  face* only = source->faces[0];
  bsp_object* b = sc.make_bsp("shape");
  ASSERT_NE(b->root, nullptr);
  EXPECT_EQ(b->root->splitter, only);  // unsplit faces are shared with the source
  EXPECT_EQ(b->root->back, nullptr);
  EXPECT_EQ(b->root->front, nullptr);
  ASSERT_EQ(b->face_count, 1u);
  EXPECT_EQ(b->faces[0], only);
  EXPECT_EQ(b->vertex_count, 3u);
  EXPECT_EQ(b->raw, 0);
  EXPECT_EQ(b->balance, 0.2f);
  EXPECT_EQ(b->tolerance, 0.005f);
}

TEST_F(bsp_test, an_object_without_faces_has_no_tree) {
  scene sc("none.3ds");
  sc.add_object("shape");
  sc.prepare();
  bsp_object* b = sc.make_bsp("shape");
  EXPECT_EQ(b->root, nullptr);
  EXPECT_EQ(b->face_count, 0u);
  EXPECT_EQ(b->vertex_count, 0u);
}

TEST_F(bsp_test, a_closed_convex_object_is_a_chain_of_back_links_with_every_face_whole) {
  std::vector<vector> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  scene sc("tetra.3ds");
  bsp_object* b = make(sc, p, outward(p, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}, {0.25f, 0.25f, 0.25f}));
  ASSERT_EQ(b->face_count, 4u);
  std::vector<face*> chain;
  for (const bsp_node* n = b->root; n; n = n->back) {
    EXPECT_EQ(n->front, nullptr);
    chain.push_back(n->splitter);
  }
  ASSERT_EQ(chain.size(), 4u);
  // Every candidate scores the same, so each level takes the head of its list, and
  // the faces keep file order. A face sharing an edge with the splitter has corners
  // in its plane, which count as in front, so it passes through the splitter as a
  // copy; cleaning drops the empty front part and the copy keeps the whole triangle.
  std::vector<std::vector<vector>> expected{{p[0], p[2], p[1]}, {p[0], p[1], p[3]}, {p[0], p[3], p[2]}, {p[1], p[2], p[3]}};
  for (std::uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(b->faces[i], chain[i]);
    ASSERT_EQ(chain[i]->vertex_count, 3);
    std::vector<vector> corners;
    for (int k = 0; k < 3; k++) corners.push_back(chain[i]->vertices[k]->pos);
    // The same triangle with the same winding, possibly starting at another corner.
    bool same = false;
    for (int r = 0; r < 3; r++)
      same |= corners[r] == expected[i][0] && corners[(r + 1) % 3] == expected[i][1] && corners[(r + 2) % 3] == expected[i][2];
    EXPECT_TRUE(same) << "face " << i;
  }
}

TEST_F(bsp_test, faces_in_the_splitting_plane_go_to_the_front) {
  // Two faces in z = 0 (one of them reversed) and one behind the first's plane.
  scene sc("plane.3ds");
  bsp_object* b = make(sc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 2, 0}, {2, 3, 0}, {0, 0, -2}, {1, 0, -2}, {0, 1, -2}},
                       {{0, 1, 2}, {3, 5, 4}, {6, 7, 8}});
  const bsp_node* root = b->root;
  ASSERT_NE(root, nullptr);
  // Candidate 0 scores 0.2 * |2 - 1| (the in-plane face counts as front); the other
  // two see every face in front (0.6).
  EXPECT_EQ(root->splitter->vertices[0]->pos, (vector{0, 0, 0}));
  EXPECT_EQ(root->splitter->plane[2], 1.0f);
  ASSERT_NE(root->front, nullptr);
  EXPECT_EQ(root->front->splitter->plane[2], -1.0f);  // the reversed in-plane face
  ASSERT_NE(root->back, nullptr);
  EXPECT_EQ(root->back->splitter->vertices[0]->pos.z, -2.0f);
}

TEST_F(bsp_test, a_split_through_a_corner_drops_the_duplicate_crossing) {
  // The splitter s lies in z = 0 and is listed first; f has corner a in that plane,
  // b behind and c in front. f's plane y = 0 also cuts s, so both candidates score
  // alike and the head of the list (s) splits.
  std::vector<vector> p{{-5, -1, 0}, {5, -1, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, -1}, {1, 0, 1}};
  scene sc("corner.3ds");
  bsp_object* b = make(sc, p, {{0, 1, 2}, {3, 4, 5}});
  const bsp_node* root = b->root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->splitter->vertices[0]->pos, (vector{-5, -1, 0}));
  ASSERT_NE(root->back, nullptr);
  ASSERT_NE(root->front, nullptr);
  const face* back = root->back->splitter;
  const face* front = root->front->splitter;
  ASSERT_EQ(b->face_count, 3u);
  EXPECT_EQ(b->faces[1], back);  // pre-order: node, back, front
  EXPECT_EQ(b->faces[2], front);

  auto positions = [](const face* f) {
    std::vector<vector> v;
    for (int k = 0; k < f->vertex_count; k++) v.push_back(f->vertices[k]->pos);
    return v;
  };
  // Front part: a, the crossing on b-c, c; the crossing at t = 0 on a-b is gone.
  EXPECT_EQ(positions(front), (std::vector<vector>{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}));
  EXPECT_EQ(positions(back), (std::vector<vector>{{0, 0, 0}, {1, 0, -1}, {1, 0, 0}}));
  // Split parts are new records with fresh planes; the source face is not in the tree.
  EXPECT_FLOAT_EQ(std::fabs(front->plane[1]), 1.0f);
  for (std::uint32_t i = 0; i < b->face_count; i++) EXPECT_NE(b->faces[i]->neighbours, nullptr);
  // s's corners; a, b, c; the crossing at a kept by the back part; the crossing of
  // b-c, one record shared by both parts.
  EXPECT_EQ(b->vertex_count, 3u + 3u + 1u + 1u);
  EXPECT_EQ(front->vertices[1], back->vertices[2]);
}

TEST_F(bsp_test, a_viewpoint_in_the_plane_draws_front_first) {
  scene sc("order.3ds");
  // Root in z = 0 facing +z, one face behind (z = -1) and one in front (z = 1).
  bsp_object* b = make(sc, {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  ASSERT_EQ(b->root->splitter->plane[2], 1.0f);
  const face* root = b->root->splitter;
  const face* behind = b->root->back->splitter;
  const face* ahead = b->root->front->splitter;
  EXPECT_EQ(walk_order(*b, {0, 0, 5}), (std::vector<const face*>{behind, root, ahead}));
  EXPECT_EQ(walk_order(*b, {0, 0, -5}), (std::vector<const face*>{ahead, root, behind}));
  EXPECT_EQ(walk_order(*b, {3, 3, 0}), (std::vector<const face*>{ahead, root, behind}));
  // Faces without a drawable this frame are skipped.
  b->faces[0]->drawable = nullptr;
  std::vector<const face*> drawn;
  b->walk({0, 0, 5}, [&](face* f) { drawn.push_back(f); });
  EXPECT_EQ(drawn, (std::vector<const face*>{behind, ahead}));
}

// Distance along the ray from `eye` in direction `dir` to the convex polygon f, or a
// negative value when the ray misses it or passes within `margin` of its border.
float hit_distance(const face* f, vector eye, vector dir, float margin) {
  vector a = f->vertices[0]->pos;
  for (int k = 1; k + 1 < f->vertex_count; k++) {
    vector b = f->vertices[k]->pos, c = f->vertices[k + 1]->pos;
    vector e1 = b - a, e2 = c - a;
    vector p = cross(dir, e2);
    float det = dot(e1, p);
    if (std::fabs(det) < 1e-9f) return -1;
    vector s = eye - a;
    float u = dot(s, p) / det;
    vector q = cross(s, e1);
    float v = dot(dir, q) / det;
    float t = dot(e2, q) / det;
    if (u >= -1e-6f && v >= -1e-6f && u + v <= 1 + 1e-6f) {
      // Only clear hits count: keep away from the polygon's outline.
      vector hit = eye + dir * t;
      for (int j = 0; j < f->vertex_count; j++) {
        vector from = f->vertices[j]->pos, to = f->vertices[(j + 1) % f->vertex_count]->pos;
        vector edge = to - from;
        float along = std::clamp(dot(hit - from, edge) / dot(edge, edge), 0.0f, 1.0f);
        if (length(hit - (from + edge * along)) < margin) return -1;
      }
      return t;
    }
  }
  return -1;
}

TEST_F(bsp_test, the_walk_paints_every_pair_of_overlapping_faces_far_before_near) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> box(-4, 4), step(-1.5f, 1.5f), wide(-12, 12), unit(0.05f, 0.95f);
  for (int trial = 0; trial < 3; trial++) {
    // Random, mutually intersecting triangles: the tree has to split many of them.
    std::vector<vector> p;
    std::vector<triangle_indices> t;
    for (int i = 0; i < 40; i++) {
      vector c{box(random), box(random), box(random)};
      std::uint32_t base = static_cast<std::uint32_t>(p.size());
      for (int k = 0; k < 3; k++) p.push_back(c + vector{step(random), step(random), step(random)});
      t.push_back({base, base + 1, base + 2});
    }
    scene sc("random.3ds");
    bsp_object* b = make(sc, p, t);
    EXPECT_GT(b->face_count, 40u);  // some faces were split

    int compared = 0;
    for (int view = 0; view < 8; view++) {
      vector eye{wide(random), wide(random), wide(random)};
      std::vector<const face*> order = walk_order(*b, eye);
      ASSERT_EQ(order.size(), b->face_count);
      std::map<const face*, std::size_t> rank;
      for (std::size_t i = 0; i < order.size(); i++) rank[order[i]] = i;
      for (const face* target : order) {
        for (int sample = 0; sample < 3; sample++) {
          // A ray from the eye through a point inside `target`.
          float wa = unit(random), wb = unit(random) * (1 - wa);
          vector point = target->vertices[0]->pos * (1 - wa - wb) + target->vertices[1]->pos * wa +
                         target->vertices[2]->pos * wb;
          vector dir = point - eye;
          float t_target = hit_distance(target, eye, dir, 1e-3f);
          if (t_target <= 0) continue;
          for (const face* other : order) {
            if (other == target) continue;
            float t_other = hit_distance(other, eye, dir, 1e-3f);
            if (t_other <= 0 || std::fabs(t_other - t_target) < 1e-4f) continue;
            compared++;
            // Whichever the ray meets first must be painted later.
            if (t_other < t_target)
              EXPECT_GT(rank[other], rank[target]) << "trial " << trial << " view " << view;
            else
              EXPECT_LT(rank[other], rank[target]) << "trial " << trial << " view " << view;
          }
        }
      }
    }
    EXPECT_GT(compared, 200);  // the check saw real overlaps
  }
}

// The tree construction written out plainly (recursive, polygons by value), to check
// the engine's iterative, vectorised build node by node.
struct reference_polygon {
  std::vector<vector> corners;
  float plane[4];
};

void reference_plane(reference_polygon& p) {
  vector v0 = p.corners[0];
  vector n = cross(p.corners[1] - v0, p.corners[2] - v0);
  float len = length(n);
  if (len > 0) n = n * (1.0f / len);
  p.plane[0] = n.x, p.plane[1] = n.y, p.plane[2] = n.z, p.plane[3] = dot(n, v0);
}

float reference_distance(const float* plane, vector v) {
  return plane[0] * v.x + plane[1] * v.y + plane[2] * v.z - plane[3];
}

std::vector<vector> reference_clean(const std::vector<vector>& c, float tolerance) {
  std::vector<vector> kept;
  vector prev = c.back();
  for (vector v : c) {
    if (length(v - prev) >= tolerance) kept.push_back(v);
    prev = v;
  }
  std::vector<vector> result;
  if (kept.empty()) return result;
  prev = kept.back();
  for (std::size_t k = 0; k < kept.size(); k++) {
    vector next = kept[(k + 1) % kept.size()];
    if (!(length(cross(prev - kept[k], next - kept[k])) < tolerance * tolerance)) result.push_back(kept[k]);
    prev = kept[k];
  }
  return result;
}

void reference_build(std::vector<reference_polygon> list, std::vector<std::vector<vector>>& preorder) {
  if (list.empty()) return;
  auto side_of = [](const reference_polygon& f, const float* plane) {
    int s = 0;
    for (vector v : f.corners) s |= reference_distance(plane, v) < 0 ? 1 : 2;
    return s;
  };
  std::size_t best = 0;
  float best_score = 0;
  for (std::size_t c = 0; c < list.size(); c++) {
    int front = 0, behind = 0, spanning = 0;
    for (const auto& f : list) {
      int s = side_of(f, list[c].plane);
      if (s == 3) spanning++;
      else if (s & 1) behind++;
      else front++;
    }
    float score = 0.2f * static_cast<float>(std::abs(front - behind)) + static_cast<float>(spanning);
    if (c == 0 || score < best_score) best = c, best_score = score;
  }
  const reference_polygon s = list[best];
  preorder.push_back(s.corners);
  std::vector<reference_polygon> back, front;
  for (std::size_t i = 0; i < list.size(); i++) {
    if (i == best) continue;
    const reference_polygon& f = list[i];
    int side = side_of(f, s.plane);
    if (!(side & 2)) { back.push_back(f); continue; }
    if (!(side & 1)) { front.push_back(f); continue; }
    for (int part = 0; part < 2; part++) {
      std::vector<vector> corners;
      const std::size_t n = f.corners.size();
      for (std::size_t k = 0; k < n; k++) {
        vector a = f.corners[k], b = f.corners[(k + 1) % n];
        float da = reference_distance(s.plane, a), db = reference_distance(s.plane, b);
        if ((da < 0) == (part == 0)) corners.push_back(a);
        if ((da < 0) != (db < 0)) {
          // From the corner behind towards the one in front.
          if (da >= 0) std::swap(a, b), std::swap(da, db);
          float t = da / (da - db);
          corners.push_back(a * (1 - t) + b * t);
        }
      }
      corners = reference_clean(corners, 0.005f);
      if (corners.size() < 3) continue;
      reference_polygon piece{corners, {}};
      reference_plane(piece);
      (part == 0 ? back : front).push_back(piece);
    }
  }
  reference_build(back, preorder);
  reference_build(front, preorder);
}

TEST_F(bsp_test, the_tree_matches_a_plain_recursive_construction) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> box(-3, 3), step(-1, 1);
  for (int trial = 0; trial < 2; trial++) {
    std::vector<vector> p;
    std::vector<triangle_indices> t;
    for (int i = 0; i < 50; i++) {
      vector c{box(random), box(random), box(random)};
      std::uint32_t base = static_cast<std::uint32_t>(p.size());
      for (int k = 0; k < 3; k++) p.push_back(c + vector{step(random), step(random), step(random)});
      t.push_back({base, base + 1, base + 2});
    }
    scene sc("reference.3ds");
    object* o = sc.add_object("shape");
    fill_object(*o, p, t);
    sc.prepare();
    std::vector<reference_polygon> list;
    for (std::uint32_t i = 0; i < o->face_count; i++) {
      reference_polygon r;
      for (int k = 0; k < 3; k++) r.corners.push_back(o->faces[i]->vertices[k]->pos);
      std::copy(o->faces[i]->plane, o->faces[i]->plane + 4, r.plane);
      list.push_back(r);
    }
    std::vector<std::vector<vector>> want;
    reference_build(list, want);
    bsp_object* b = sc.make_bsp("shape");
    ASSERT_EQ(b->face_count, want.size());
    for (std::uint32_t i = 0; i < b->face_count; i++) {
      std::vector<vector> got;
      for (int k = 0; k < b->faces[i]->vertex_count; k++) got.push_back(b->faces[i]->vertices[k]->pos);
      ASSERT_EQ(got, want[i]) << "trial " << trial << " face " << i;
    }
  }
}

TEST_F(bsp_test, faces_on_either_side_of_a_split_edge_get_the_same_crossing) {
  // A valley of two faces sharing the edge a-b (in opposite directions), and a splitter
  // in x = 0.2 listed first that cuts the edge. Each face is cut on its own; both
  // crossings of the shared edge must land on the same position, or the weld cannot
  // join them and a crack opens along the cut.
  vector a{-1.37f, 0.173f, 0.051f}, b{0.91f, -0.117f, 0.033f};
  vector f3{-0.2f, 1.03f, 1.04f}, g3{-0.2f, -0.97f, 1.04f};
  scene sc("valley.3ds");
  bsp_object* tree = make(sc, {{0.2f, -3, -3}, {0.2f, 3, -3}, {0.2f, 0, 3}, a, f3, b, b, g3, a},
                          {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  ASSERT_EQ(tree->root->splitter->vertices[0]->pos, (vector{0.2f, -3, -3}));
  ASSERT_EQ(tree->face_count, 5u);  // both valley faces were cut in two
  std::vector<vector> crossings;
  for (std::uint32_t i = 1; i < tree->face_count; i++)
    for (int k = 0; k < tree->faces[i]->vertex_count; k++) {
      vector p = tree->faces[i]->vertices[k]->pos;
      float off_line = length(cross(p - a, b - a)) / length(b - a);
      if (std::fabs(p.x - 0.2f) < 1e-4f && off_line < 1e-4f) crossings.push_back(p);
    }
  ASSERT_EQ(crossings.size(), 4u);  // one per part
  for (vector p : crossings) EXPECT_EQ(p, crossings[0]);
  // After the weld the two faces' parts are neighbours across the cut edge: every
  // vertex record at the crossing (parts of one face share theirs) is in one ring.
  vertex* v = nullptr;
  int records = 0;
  for (std::uint32_t i = 0; i < tree->vertex_count; i++)
    if (tree->vertices[i]->pos == crossings[0]) {
      v = tree->vertices[i];
      records++;
    }
  ASSERT_NE(v, nullptr);
  EXPECT_LT(records, 4);
  int ring = 0;
  vertex* m = v;
  do {
    ring++;
    m = m->twin;
  } while (m != v);
  EXPECT_EQ(ring, records);
}

std::vector<const face*> drawn_by_raster;
void record_raster(const face* record) { drawn_by_raster.push_back(record); }

TEST_F(bsp_test, render_draws_through_the_raster_routines_in_walk_order_from_the_camera) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  reset_render_buffers();
  image8 target(640, 480);
  set_render_target(&target, 640, 480);
  clear_depth_buckets();

  scene sc("camera.3ds");
  object* o = sc.add_object("torus");
  fill_torus(*o, 16, 8, 3, 1);
  sc.prepare();
  bsp_object* b = sc.make_bsp("torus");
  b->render_mode = &render_flat;
  for (std::uint32_t i = 0; i < b->face_count; i++) b->faces[i]->raster = record_raster;

  // A camera at (1, 6, -9) looking at the origin: yaw, then pitch, as a camera view.
  vector camera_at{1, 6, -9};
  vector d = -camera_at;
  float pitch = std::asin(d.y / length(d));
  float yaw = std::acos(d.z / std::sqrt(d.x * d.x + d.z * d.z));
  matrix v = translate(-camera_at) * rotate_y(yaw) * rotate_x(pitch);
  sc.view = v;
  b->view = v * scale(sc.zoom_x, sc.zoom_y, 1);
  b->to_camera = b->view;
  drawn_by_raster.clear();
  b->render();
  EXPECT_NEAR(b->eye.x, camera_at.x, 1e-4f);
  EXPECT_NEAR(b->eye.y, camera_at.y, 1e-4f);
  EXPECT_NEAR(b->eye.z, camera_at.z, 1e-4f);
  // Only the faces the render pass kept are drawn, each through its record.
  std::vector<const face*> expected;
  b->walk(b->eye, [&](face* f) { expected.push_back(f); });
  EXPECT_EQ(drawn_by_raster, expected);
  EXPECT_GT(drawn_by_raster.size(), 10u);
  EXPECT_LT(drawn_by_raster.size(), b->face_count);  // back faces were culled
  for (int i = 0; i < depth_bucket_count; i++) ASSERT_EQ(depth_buckets[i], nullptr);  // no_sort

  // With render_nothing nothing is drawn, not even stale records of the last frame.
  b->render_mode = &render_nothing;
  drawn_by_raster.clear();
  b->render();
  EXPECT_TRUE(drawn_by_raster.empty());
  free_render_buffers_for_tests();
}

// Corners so far out that their plane distances overflow (damaged data): the face
// through the origin splits one reaching from -3e38 to 3e38 across its plane, whose
// crossing parameter is -inf / -inf. The crossing is kept at the corner behind, and
// the tree is built of the faces and corners there are, all finite.
TEST_F(bsp_test, a_split_whose_distances_overflow_keeps_its_crossing_on_the_edge) {
  scene sc("odd.3ds");
  bsp_object* b = make(sc,
                       {{0, 0, 0}, {0, 0, 1}, {-0.8f, 0.6f, 0},  // the splitter, normal (-0.6, -0.8, 0)
                        {-3e38f, -3e38f, 0}, {3e38f, 3e38f, 0}, {0, 0, 5},
                        {-3, -4, 0}, {-3, -4, 1}, {-2, -4, 0}, {-4, -5, 0}, {-4, -5, 1}, {-3, -5, 0},  // in front
                        {3, 4, 0}, {3, 4, 1}, {4, 4, 0}, {4, 5, 0}, {4, 5, 1}, {5, 5, 0}},            // behind
                       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}, {15, 16, 17}});
  EXPECT_EQ(b->node_count(), 6u);
  for (std::uint32_t i = 0; i < b->vertex_count; ++i) {
    const vector p = b->vertices[i]->pos;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
  }
}

TEST_F(bsp_test, a_very_deep_tree_is_walked_without_recursion) {
  scene sc("deep.3ds");
  sc.add_object("shape");
  bsp_object* b = sc.make_bsp("shape");
  // A chain of 200000 parallel faces, each in front of the next.
  const int depth = 200000;
  std::vector<face> faces(depth);
  std::vector<bsp_node> nodes(depth);
  for (int i = 0; i < depth; i++) {
    faces[i].plane[2] = 1;
    faces[i].plane[3] = -float(i);
    faces[i].drawable = &faces[i];
    nodes[i].splitter = &faces[i];
    nodes[i].back = i + 1 < depth ? &nodes[i + 1] : nullptr;
  }
  b->root = &nodes[0];
  long drawn = 0;
  const face* last = nullptr;
  b->walk({0, 0, 1}, [&](face* f) {
    drawn++;
    last = f;
  });
  EXPECT_EQ(drawn, depth);
  EXPECT_EQ(last, &faces[0]);  // the nearest face is painted last
  b->root = nullptr;
}

}  // namespace
