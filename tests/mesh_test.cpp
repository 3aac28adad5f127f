// Object filling and preparation: fatal fill errors, mapping, weld, face links,
// normals, pivot space and winding flips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "anim/track.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"

namespace {

class mesh_test : public fatal_test {};

void expect_vector_near(vector got, vector want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

vector unit(vector v) { return v * (1.0f / length(v)); }

TEST_F(mesh_test, fill_errors_are_fatal_with_their_messages) {
  object o("box", nullptr);
  o.alloc_vertices(0);
  EXPECT_EQ(o.vertex_count, 0u);
  EXPECT_EQ(o.vertices, nullptr);
  o.alloc_faces(1);
  EXPECT_FATAL(o.set_face(0, 0, 0, 0), "Vertices must be defined before faces");
  EXPECT_FATAL(o.set_face(0, 0, 0, 1), "Face not created");

  o.alloc_vertices(3);
  EXPECT_FATAL(o.set_vertex(1, 2, 3, 3), "Point not created");
  // A corner index past the vertex array is refused instead of read out of bounds.
  EXPECT_FATAL(o.set_face(0, 1, 3, 0), "Face 0 of object \"box\" uses vertex 3, but the object has 3 vertices");
  EXPECT_FATAL(o.set_face(65535, 0, 1, 0),
               "Face 0 of object \"box\" uses vertex 65535, but the object has 3 vertices");
  o.set_face(2, 1, 0, 0);
  ASSERT_EQ(o.faces[0]->vertex_count, 3);
  EXPECT_EQ(o.faces[0]->vertices[0], o.vertices[2]);
  EXPECT_EQ(o.faces[0]->vertices[2], o.vertices[0]);
}

TEST_F(mesh_test, new_object_defaults) {
  object o("thing", nullptr);
  EXPECT_EQ(o.render_mode, &render_nothing);
  EXPECT_EQ(o.raw, 1);
  EXPECT_EQ(o.no_sort, 0);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(o.axes.m[r][c], r == c ? 1.0f : 0.0f);
  o.alloc_vertices(2);
  EXPECT_EQ(o.vertices[1]->u, 0.0f);
  EXPECT_EQ(o.vertices[1]->twin, nullptr);
}

TEST_F(mesh_test, mapping_scales_to_texels_and_flips_v) {
  object o("m", nullptr);
  o.alloc_vertices(3);
  const float uv[] = {0, 0, 1, 1};  // two pairs for three vertices
  o.set_mapping(uv, 2);
  EXPECT_EQ(o.vertices[0]->u, 0.0f);
  EXPECT_EQ(o.vertices[0]->v, 255.0f);
  EXPECT_EQ(o.vertices[1]->u, 255.0f);
  EXPECT_EQ(o.vertices[1]->v, 0.0f);
  EXPECT_EQ(o.vertices[2]->u, 0.0f);  // untouched
  EXPECT_EQ(o.vertices[2]->v, 0.0f);
  const float more[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  o.set_mapping(more, 4);  // more pairs than vertices: the extra ones are ignored
  EXPECT_EQ(o.vertices[2]->u, 127.5f);
}

// The literal weld: every pair, lowest partner first, joined just before it.
std::vector<int> reference_weld(const std::vector<vector>& p, float t) {
  const int n = static_cast<int>(p.size());
  std::vector<int> twin(n);
  for (int i = 0; i < n; i++) twin[i] = i;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < i; j++) {
      float dx = p[i].x - p[j].x, dy = p[i].y - p[j].y, dz = p[i].z - p[j].z;
      if (!(dx * dx <= t * t) || !(dx * dx + dy * dy <= t * t) || !(dx * dx + dy * dy + dz * dz <= t * t)) continue;
      int m = j;
      while (twin[m] != j) m = twin[m];
      twin[m] = i;
      twin[i] = j;
      break;
    }
  return twin;
}

TEST_F(mesh_test, weld_builds_the_same_rings_as_the_pairwise_rule) {
  std::mt19937 random(5);
  struct weld_case {
    float tolerance;
    float spread;
  };
  for (weld_case c : {weld_case{0, 4}, weld_case{0.3f, 4}, weld_case{1.0f, 3}, weld_case{0.05f, 100}}) {
    std::uniform_real_distribution<float> coord(-c.spread, c.spread);
    std::vector<vector> points;
    for (int i = 0; i < 400; i++) {
      // Snap to a coarse lattice so that exact duplicates and near misses are common.
      vector p{std::round(coord(random)), std::round(coord(random)), std::round(coord(random) * 2) / 2};
      points.push_back(p);
      if (i % 7 == 0) points.push_back(p);
      if (i % 11 == 0) points.push_back({p.x + c.tolerance, p.y, p.z});
    }
    points.push_back({-0.0f, 0, 0});
    points.push_back({0.0f, -0.0f, 0});
    object o("w", nullptr);
    std::vector<triangle_indices> none;
    fill_object(o, points, none);
    o.weld(c.tolerance);
    std::vector<int> want = reference_weld(points, c.tolerance);
    for (std::size_t i = 0; i < points.size(); i++)
      ASSERT_EQ(o.vertices[i]->twin, o.vertices[want[i]]) << "tolerance " << c.tolerance << " vertex " << i;
  }
  // Differences whose squares round to 0 count as equal at tolerance 0.
  std::vector<vector> tiny{{1e-30f, 0, 0}, {0, 0, 0}, {2e-30f, 0, 0}, {1, 0, 0}, {1, 1e-30f, 0}};
  object o("tiny", nullptr);
  fill_object(o, tiny, {});
  o.weld(0);
  std::vector<int> want = reference_weld(tiny, 0);
  for (std::size_t i = 0; i < tiny.size(); i++) EXPECT_EQ(o.vertices[i]->twin, o.vertices[want[i]]) << i;
  EXPECT_EQ(o.vertices[2]->twin, o.vertices[0]);

  // Infinite and NaN coordinates (a damaged file) twin with nothing while the squared
  // tolerance is finite; with an infinite one, infinities may.
  const float inf = INFINITY, nan = NAN;
  std::vector<vector> odd{{nan, 0, 0}, {0, 0, 0}, {inf, 0, 0}, {0, 0, 0}, {inf, 0, 0}, {1, nan, 0},
                          {1, 0, 0},   {-inf, 2, 3}, {1, 0, 0}, {0.2f, 0, 0}, {2, 0, inf}};
  for (float tolerance : {0.0f, 0.3f, 1e20f}) {
    object w("odd", nullptr);
    fill_object(w, odd, {});
    w.weld(tolerance);
    std::vector<int> expected = reference_weld(odd, tolerance);
    for (std::size_t i = 0; i < odd.size(); i++)
      EXPECT_EQ(w.vertices[i]->twin, w.vertices[expected[i]]) << "tolerance " << tolerance << " vertex " << i;
  }
}

// Two triangles sharing the edge (1, 2), plus a vertex 4 at vertex 1's position and a
// third triangle on it, and an unused vertex 5.
struct strip {
  std::vector<vector> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {7, 7, 7}, {1, -1, 0}};
  std::vector<triangle_indices> triangles{{0, 1, 2}, {2, 1, 3}, {0, 6, 4}};
};

TEST_F(mesh_test, prepare_links_neighbours_through_twins) {
  strip s;
  object o("s", nullptr);
  fill_object(o, s.points, s.triangles);
  o.prepare();
  face* f0 = o.faces[0];
  face* f1 = o.faces[1];
  face* f2 = o.faces[2];
  EXPECT_EQ(o.vertices[1]->twin, o.vertices[4]);
  EXPECT_EQ(o.vertices[4]->twin, o.vertices[1]);
  // Edge 1 of f0 (1 -> 2) and edge 0 of f1 (2 -> 1) are shared.
  EXPECT_EQ(f0->neighbours[1], f1);
  EXPECT_EQ(f1->neighbours[0], f0);
  // Edge 0 of f0 (0 -> 1) is open; f2's edge 2 (4 -> 0) lies on it through the twin.
  EXPECT_EQ(f0->neighbours[0], f2);
  EXPECT_EQ(f2->neighbours[2], f0);
  EXPECT_EQ(f0->neighbours[2], nullptr);  // 2 -> 0: no other face has both corners
  EXPECT_EQ(f1->neighbours[1], nullptr);
  EXPECT_EQ(f1->neighbours[2], nullptr);
  // Twins share one face list, in face order.
  ASSERT_EQ(o.vertices[1]->face_count, 3);
  EXPECT_EQ(o.vertices[4]->face_count, 3);
  EXPECT_EQ(o.vertices[1]->faces[0], f0);
  EXPECT_EQ(o.vertices[1]->faces[1], f1);
  EXPECT_EQ(o.vertices[1]->faces[2], f2);
  // The unused vertex keeps a zero normal and no faces.
  EXPECT_EQ(o.vertices[5]->face_count, 0);
  EXPECT_EQ(o.vertices[5]->faces, nullptr);
  expect_vector_near(o.vertices[5]->normal, {0, 0, 0}, 0);
  for (std::uint32_t i = 0; i < o.face_count; i++) EXPECT_EQ(o.faces[i]->bucket_next, nullptr);
  EXPECT_EQ(o.raw, 0);
}

// The literal neighbour rule, for comparison on a mesh with a non-manifold edge.
face* reference_neighbour(const face* f, int k) {
  vertex* a = f->vertices[k];
  vertex* b = f->vertices[(k + 1) % f->vertex_count];
  face* result = nullptr;
  for (int i = 0; i < a->face_count; i++)
    for (int j = 0; j < b->face_count; j++)
      if (a->faces[i] == b->faces[j] && b->faces[j] != f) result = a->faces[i];
  return result;
}

TEST_F(mesh_test, neighbours_follow_the_last_match_rule_on_shared_and_nonmanifold_edges) {
  object o("fan", nullptr);
  std::vector<vector> points{{0, 0, 0}, {0, 0, 1}};
  std::vector<triangle_indices> triangles;
  // Five fins around the edge (0, 1), some reversed, and a torus patch elsewhere.
  for (int i = 0; i < 5; i++) {
    float a = 1.2566f * i;
    points.push_back({std::cos(a), std::sin(a), 0.5f});
    std::uint32_t tip = static_cast<std::uint32_t>(points.size() - 1);
    triangles.push_back(i % 2 ? triangle_indices{0, 1, tip} : triangle_indices{1, 0, tip});
  }
  points.push_back({0, 0, 0});  // a twin of vertex 0 with a face of its own
  triangles.push_back({7, 2, 3});
  fill_object(o, points, triangles);
  o.prepare();
  for (std::uint32_t i = 0; i < o.face_count; i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(o.faces[i]->neighbours[k], reference_neighbour(o.faces[i], k)) << i << " " << k;
  EXPECT_EQ(o.faces[0]->neighbours[0], o.faces[4]);  // the last fin wins

  object torus("torus", nullptr);
  fill_torus(torus, 8, 6, 3, 1);
  torus.prepare();
  for (std::uint32_t i = 0; i < torus.face_count; i++)
    for (int k = 0; k < 3; k++) {
      ASSERT_NE(torus.faces[i]->neighbours[k], nullptr);  // closed surface
      EXPECT_EQ(torus.faces[i]->neighbours[k], reference_neighbour(torus.faces[i], k));
    }
}

TEST_F(mesh_test, twins_get_the_area_weighted_average_normal_and_degenerate_faces_do_not_count) {
  // A corner shared (through a duplicate vertex) by a face in the z = 0 plane of area
  // 2 and a face in the x = 0 plane of area 0.5, plus a face of three identical corners.
  object o("n", nullptr);
  fill_object(o, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
              {{0, 1, 2}, {3, 4, 5}, {6, 6, 6}});
  o.prepare();
  vector want = unit(vector{0, 0, 4} + vector{1, 0, 0});
  expect_vector_near(o.vertices[0]->normal, want);
  expect_vector_near(o.vertices[3]->normal, want);
  expect_vector_near(o.vertices[6]->normal, want);
  expect_vector_near(o.vertices[1]->normal, {0, 0, 1});
  expect_vector_near(o.faces[0]->normal, {0, 0, 1});
  expect_vector_near(o.faces[1]->normal, {1, 0, 0});
  // The degenerate face keeps a zero normal and plane.
  expect_vector_near(o.faces[2]->normal, {0, 0, 0}, 0);
  for (float p : o.faces[2]->plane) EXPECT_EQ(p, 0.0f);
  EXPECT_FLOAT_EQ(o.faces[1]->plane[3], 0.0f);

  // Flags 2 alone: face normals stay unnormalised (twice the area).
  o.compute_normals(object::vertex_normals);
  expect_vector_near(o.faces[0]->normal, {0, 0, 4});
  expect_vector_near(o.vertices[0]->normal, want);
}

// The normals written out plainly: every face normal first, then each ring's sums in
// face order, then the divisions. compute_normals must give the same bits.
void reference_normals(object& o, int flags, std::vector<vector>& face_normals, std::vector<vector>& vertex_normals) {
  face_normals.assign(o.face_count, {});
  vertex_normals.assign(o.vertex_count, {});
  auto index = [&](const vertex* v) {
    for (std::uint32_t i = 0; i < o.vertex_count; i++)
      if (o.vertices[i] == v) return i;
    return 0u;
  };
  for (std::uint32_t fi = 0; fi < o.face_count; fi++) {
    face* f = o.faces[fi];
    if (f->vertex_count < 3) continue;
    vector v0 = f->vertices[0]->pos;
    face_normals[fi] = cross(f->vertices[1]->pos - v0, f->vertices[2]->pos - v0);
  }
  if (flags & object::vertex_normals) {
    for (std::uint32_t fi = 0; fi < o.face_count; fi++) {
      face* f = o.faces[fi];
      if (f->vertex_count < 3) continue;
      for (int k = 0; k < 3; k++) {
        vertex* m = f->vertices[k];
        do {
          vertex_normals[index(m)] += face_normals[fi];
          m = m->twin;
        } while (m != f->vertices[k]);
      }
    }
    for (vector& n : vertex_normals) {
      float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len > 0) n = n * (1.0f / len);
    }
  }
  if (flags & object::unit_face_normals)
    for (vector& n : face_normals) {
      float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len > 0) n = n * (1.0f / len);
    }
}

bool same_bits(vector a, vector b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A welded sphere with jittered corners (rings of up to six members, sums that round),
// a face cut to two corners and a degenerate one, under every flag combination.
TEST_F(mesh_test, normals_are_the_plain_face_order_sums_bit_for_bit) {
  object o("ball", nullptr);
  fill_unshared_sphere(o, 9, 7, 3.0f);
  o.prepare();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  for (std::uint32_t i = 0; i < o.vertex_count; i++)
    if (i % 3) o.vertices[i]->pos += vector{jitter(random), jitter(random), jitter(random)};
  o.faces[4]->vertex_count = 2;
  o.faces[7]->vertices[1]->pos = o.faces[7]->vertices[0]->pos;
  o.faces[7]->vertices[2]->pos = o.faces[7]->vertices[0]->pos;
  for (int flags : {0, 1, 2, 3}) {
    std::vector<vector> face_normals, vertex_normals;
    reference_normals(o, flags, face_normals, vertex_normals);
    for (std::uint32_t i = 0; i < o.vertex_count; i++) o.vertices[i]->normal = {7, 7, 7};
    o.compute_normals(flags);
    for (std::uint32_t fi = 0; fi < o.face_count; fi++)
      EXPECT_TRUE(same_bits(o.faces[fi]->normal, face_normals[fi])) << flags << " face " << fi;
    if (flags & object::vertex_normals) {
      for (std::uint32_t i = 0; i < o.vertex_count; i++)
        EXPECT_TRUE(same_bits(o.vertices[i]->normal, vertex_normals[i])) << flags << " vertex " << i;
    }
  }
}

// Many vertices at one point (a damaged or hostile file can hold 65,535): the face
// lists, neighbours and normals follow the literal rules, and every member of the ring
// shares one face list instead of a copy each (which took memory and time growing with
// the square of the ring).
TEST_F(mesh_test, large_rings_of_coincident_vertices_share_one_face_list) {
  constexpr std::uint32_t ring = 600;
  std::vector<vector> points(ring, vector{1, 2, 3});
  std::vector<triangle_indices> triangles;
  std::mt19937 random(11);
  for (std::uint32_t i = 0; i < 40; i++) points.push_back({float(i % 7), float(i / 7), float(i % 3)});
  const auto n = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 0; i < ring; i++) triangles.push_back({i, (i + 1) % ring, (i + 7) % ring});  // all on the ring
  auto any = [&] { return static_cast<std::uint32_t>(random() % n); };
  for (std::uint32_t i = 0; i < 200; i++) triangles.push_back({any(), any(), any()});
  object o("point", nullptr);
  fill_object(o, points, triangles);
  o.prepare();

  for (std::uint32_t i = 0; i < ring; i++) ASSERT_EQ(o.vertices[i]->faces, o.vertices[0]->faces) << i;
  for (std::uint32_t i = 0; i < n; i++) {
    const vertex* v = o.vertices[i];
    std::vector<const face*> want;  // each face once per corner on v's ring, in face order
    for (std::uint32_t fi = 0; fi < o.face_count; fi++)
      for (int k = 0; k < 3; k++)
        if (o.faces[fi]->vertices[k]->pos.x == v->pos.x && o.faces[fi]->vertices[k]->pos.y == v->pos.y &&
            o.faces[fi]->vertices[k]->pos.z == v->pos.z)
          want.push_back(o.faces[fi]);
    ASSERT_EQ(std::vector<const face*>(v->faces, v->faces + v->face_count), want) << i;
  }
  for (std::uint32_t fi = 0; fi < o.face_count; fi++)
    for (int k = 0; k < 3; k++) ASSERT_EQ(o.faces[fi]->neighbours[k], reference_neighbour(o.faces[fi], k)) << fi;
  std::vector<vector> face_normals, vertex_normals;
  reference_normals(o, 3, face_normals, vertex_normals);
  o.compute_normals(3);
  for (std::uint32_t i = 0; i < n; i++) ASSERT_TRUE(same_bits(o.vertices[i]->normal, vertex_normals[i])) << i;
}

TEST_F(mesh_test, pivot_space_uses_centre_axes_scaled_by_squared_length_and_the_track_pivot) {
  scene sc("pivots.3ds");
  object* plain = sc.add_object("plain");
  fill_object(*plain, {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {{0, 1, 2}});
  object* turned = sc.add_object("turned");
  fill_object(*turned, {{5, 2, 3}, {5, 2, 4}, {5, 3, 3}}, {{0, 1, 2}});
  // Local x axis along world z with length 2, y along world y, z along -x.
  matrix axes = identity_matrix();
  axes.m[0][0] = 0, axes.m[0][2] = 2;
  axes.m[2][0] = -1, axes.m[2][2] = 0;
  turned->set_axes(axes);
  turned->set_centre(4, 0, 0);
  track* t = sc.add_track(track_object);
  t->name = "turned";
  t->set_pivot({0.5f, 1, 0});

  sc.prepare();
  // No axes chunk and no track: nothing changes.
  expect_vector_near(plain->vertices[0]->pos, {1, 2, 3}, 0);
  EXPECT_EQ(plain->track, nullptr);
  // ((pos - centre) . r_i) / (r_i . r_i) - pivot_i for (5, 2, 3): x = (3*2)/4 - 0.5.
  EXPECT_EQ(turned->track, t);
  expect_vector_near(turned->vertices[0]->pos, {1.0f, 1.0f, -1.0f});
  expect_vector_near(turned->vertices[1]->pos, {1.5f, 1.0f, -1.0f});

  // Preparing again (raw is 0) recomputes links but does not move the vertices.
  sc.prepare();
  expect_vector_near(turned->vertices[0]->pos, {1.0f, 1.0f, -1.0f});
}

TEST_F(mesh_test, prepare_binds_the_first_track_kind_found) {
  scene sc("kinds.3ds");
  object* o = sc.add_object("lamp");
  track* spot = sc.add_track(track_spotlight);
  spot->name = "lamp";
  track* other = sc.add_track(track_object);
  other->name = "Lamp";  // names match exactly only
  o->prepare();
  EXPECT_EQ(o->track, spot);
  track* light = sc.add_track(track_light);
  light->name = "lamp";
  o->prepare();
  EXPECT_EQ(o->track, light);
  track* cam = sc.add_track(track_camera);
  cam->name = "lamp";
  track* obj = sc.add_track(track_object);
  obj->name = "lamp";
  o->prepare();
  EXPECT_EQ(o->track, obj);
}

TEST_F(mesh_test, flip_faces_reverses_winding_and_normals) {
  object o("flip", nullptr);
  fill_object(o, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  o.prepare();
  expect_vector_near(o.faces[0]->normal, {0, 0, 1});
  o.flip_faces();
  EXPECT_EQ(o.faces[0]->vertices[1], o.vertices[2]);
  EXPECT_EQ(o.faces[0]->vertices[2], o.vertices[1]);
  o.prepare();
  expect_vector_near(o.faces[0]->normal, {0, 0, -1});
  expect_vector_near(o.vertices[0]->normal, {0, 0, -1});
  EXPECT_FLOAT_EQ(o.faces[0]->plane[2], -1.0f);
}

TEST_F(mesh_test, unshared_sphere_welds_into_a_closed_smooth_surface) {
  object o("ball", nullptr);
  fill_unshared_sphere(o, 12, 8, 2.0f);
  o.prepare();
  for (std::uint32_t i = 0; i < o.vertex_count; i++) {
    vertex* v = o.vertices[i];
    // Every smooth normal points outward, close to the position's direction (an
    // unwelded seam or pole would tilt it by half a facet or more).
    EXPECT_NEAR(length(v->normal), 1.0f, 1e-5f);
    EXPECT_GT(dot(v->normal, unit(v->pos)), 0.99f) << i;
    for (vertex* m = v->twin; m != v; m = m->twin) EXPECT_EQ(m->normal, v->normal);
  }
}

}  // namespace
