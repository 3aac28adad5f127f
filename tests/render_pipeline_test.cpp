// The render pipeline: camera views, object animation, render target set-up, the
// depth bucket drain and whole renders of small scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "anim/track.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"

namespace {

void expect_maps(const matrix& m, vector from, vector to, const char* what) {
  vector got = transform_point(from, m);
  EXPECT_NEAR(got.x, to.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, to.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, to.z, 1e-4f) << what;
}

class pipeline : public fatal_test {
 protected:
  pipeline() { alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes); }
  ~pipeline() override {
    clear_depth_buckets();
    free_render_buffers_for_tests();
  }
  scene world{"pipeline"};
};

TEST_F(pipeline, camera_views) {
  camera* c = world.add_camera("eye");
  struct {
    const char* what;
    vector position, target;
    float roll;
    vector from, to;
  } cases[] = {
      {"identity", {0, 0, 0}, {0, 0, 10}, 0, {1, 2, 3}, {1, 2, 3}},
      {"yaw -90 degrees", {0, 0, 0}, {10, 0, 0}, 0, {10, 0, 0}, {0, 0, 10}},
      {"yaw +90 degrees", {0, 0, 0}, {-10, 0, 0}, 0, {-10, 0, 0}, {0, 0, 10}},
      {"pitch 45 degrees", {0, 0, 0}, {0, 10, 10}, 0, {0, 10, 10}, {0, 0, 14.142136f}},
      {"roll 90 degrees", {0, 0, 0}, {0, 0, 10}, 90, {1, 0, 0}, {0, 1, 0}},
      {"moved eye", {5, 1, -2}, {5, 1, 8}, 0, {5, 1, 8}, {0, 0, 10}},
  };
  for (auto& k : cases) {
    c->position = k.position;
    c->target = k.target;
    c->roll = k.roll;
    matrix v = c->view_at(0);
    expect_maps(v, k.from, k.to, k.what);
    expect_maps(v, k.target, {0, 0, std::sqrt(dot(k.target - k.position, k.target - k.position))}, k.what);
  }
}

TEST_F(pipeline, camera_follows_its_tracks) {
  camera* c = world.add_camera("eye");
  track position(track_camera), target(track_camera_target);
  position.create_position_keys(1);
  position.position_key(0).set_vector(0, 0, -5);
  position.create_roll_keys(1);
  position.roll_key(0).set_roll(90);
  target.create_position_keys(1);
  target.position_key(0).set_vector(0, 0, 5);
  position.prepare();
  target.prepare();
  c->position_track = &position;
  c->target_track = &target;
  matrix v = c->view_at(3);
  EXPECT_FLOAT_EQ(c->position.z, -5);
  EXPECT_FLOAT_EQ(c->target.z, 5);
  EXPECT_FLOAT_EQ(c->roll, 90);
  expect_maps(v, {1, 0, -5}, {0, 1, 0}, "rolled");

  track empty(track_camera);
  c->position_track = &empty;
  EXPECT_FATAL(c->view_at(0), "No keys in track");
}

TEST_F(pipeline, object_animation) {
  object* still = world.add_object("still");
  still->position = {7, 8, 9};
  still->view = translate(0, 0, 4);
  still->animate(2);
  EXPECT_EQ(still->position, (vector{7, 8, 9}));  // keeps its previous value
  expect_maps(still->to_camera, {1, 1, 1}, {1, 1, 5}, "no track: to_camera = view");

  // A dummy (no vertices) reads only position keys: no scale or rotation keys exist.
  track moves(track_object);
  moves.create_position_keys(1);
  moves.position_key(0).set_vector(1, 2, 3);
  moves.prepare();
  object* dummy = world.add_object("dummy");
  dummy->track = &moves;
  dummy->view = identity_matrix();
  dummy->animate(0);
  expect_maps(dummy->anim, {0, 0, 0}, {1, 2, 3}, "dummy translation");
  expect_maps(dummy->anim, {1, 0, 0}, {2, 2, 3}, "dummy has no scale");

  // With vertices: scale, then rotation, then translation, then the view.
  track full(track_object);
  full.create_position_keys(1);
  full.position_key(0).set_vector(1, 2, 3);
  full.create_scale_keys(1);
  full.scale_key(0).set_vector(2, 2, 2);
  full.create_rotation_keys(1);
  full.rotation_key(0).set_axis_angle({0, 0, 1}, 3.14159265f / 2);
  full.prepare();
  object* body = world.add_object("body");
  body->alloc_vertices(1);
  body->track = &full;
  body->view = translate(0, 0, 10);
  body->animate(0);
  vector rotated = transform_point({1, 0, 0}, full.rotation_at(0));
  expect_maps(body->anim, {1, 0, 0}, vector{1, 2, 3} + 2 * rotated, "scale, rotate, translate");
  expect_maps(body->to_camera, {1, 0, 0}, vector{1, 2, 13} + 2 * rotated, "then the view");

  object* broken = world.add_object("broken");
  broken->alloc_vertices(1);
  broken->track = &moves;  // position keys only
  EXPECT_FATAL(broken->animate(0), "No keys in track");
}

TEST_F(pipeline, screen_centre_uses_integer_halves) {
  for (auto size : {std::pair{640, 480}, std::pair{641, 481}}) {
    test_canvas canvas(size.first, size.second);
    world.render_view(&canvas.picture(), 0, identity_matrix());
    EXPECT_EQ(render_target, &canvas.picture());
    EXPECT_FLOAT_EQ(screen_centre.x, 319.5f);
    EXPECT_FLOAT_EQ(screen_centre.y, 239.5f);
  }
}

TEST_F(pipeline, render_without_camera_or_buffers_is_fatal) {
  test_canvas canvas(16, 16);
  EXPECT_FATAL(world.render(&canvas.picture(), 0), "Active camera not defined");
  free_render_buffers_for_tests();
  EXPECT_FATAL(world.render_view(&canvas.picture(), 0, identity_matrix()), "Rendering buffers not allocated!");
}

// Records are drawn bucket by bucket from 0 (far) to 4095 (near), each chain in filing
// order; afterwards every bucket is empty and every link is null. Indices outside the
// range are not filed.
std::vector<int> drawn;
void record_colour(const face* record) { drawn.push_back(record->colour); }

TEST_F(pipeline, bucket_drain_order) {
  face records[6];
  int buckets[6] = {4095, 7, 0, 7, -1, 4096};
  for (int i = 0; i < 6; ++i) {
    records[i].colour = i;
    records[i].raster = record_colour;
    file_in_depth_bucket(&records[i], buckets[i]);
  }
  drawn.clear();
  drain_depth_buckets();
  EXPECT_EQ(drawn, (std::vector<int>{2, 1, 3, 0}));
  for (int i = 0; i < depth_bucket_count; ++i) ASSERT_EQ(depth_buckets[i], nullptr);
  for (auto& r : records) EXPECT_EQ(r.bucket_next, nullptr);
  drawn.clear();
  drain_depth_buckets();
  EXPECT_TRUE(drawn.empty());
  // Filed again, a record starts a fresh chain.
  file_in_depth_bucket(&records[3], 7);
  drain_depth_buckets();
  EXPECT_EQ(drawn, (std::vector<int>{3}));
}

// A whole render: a flat square in front of the camera, a farther square behind it
// (drawn first, then overdrawn), and a triangle reaching behind the camera (clipped).
TEST_F(pipeline, render_scene_back_to_front) {
  auto add_quad = [&](const char* name, float half, float z, int colour) {
    object* o = world.add_object(name);
    o->alloc_vertices(4);
    o->set_vertex(-half, -half, z, 0);
    o->set_vertex(-half, half, z, 1);
    o->set_vertex(half, half, z, 2);
    o->set_vertex(half, -half, z, 3);
    o->alloc_faces(2);
    o->set_face(0, 2, 1, 0);  // facing the camera, which looks along +z
    o->set_face(0, 3, 2, 1);
    o->prepare();
    for (std::uint32_t i = 0; i < o->face_count; ++i) o->faces[i]->colour = colour;
    return o;
  };
  image8 any_texture(4, 4);
  object* near = add_quad("near", 1, 10, 5);
  object* far = add_quad("far", 4, 20, 9);
  object* reaching = world.add_object("reaching");
  reaching->alloc_vertices(3);
  reaching->set_vertex(-1, -1, 5, 0);
  reaching->set_vertex(0, -1, -5, 1);
  reaching->set_vertex(1, -1, 5, 2);
  reaching->alloc_faces(1);
  reaching->set_face(0, 1, 2, 0);
  reaching->prepare();
  reaching->faces[0]->colour = 3;
  world.set_texture(&any_texture);
  world.set_render_mode(&render_flat);
  (void)near;
  (void)far;

  camera* eye = world.add_camera("eye");
  eye->position = {0, 0, 0};
  eye->target = {0, 0, 1};
  test_canvas canvas(640, 480);
  world.render(&canvas.picture(), 0);
  EXPECT_TRUE(canvas.guard_intact());
  // Focal length 512: the near square spans 512 / 10 = 51.2 pixels each side of the
  // centre, the far one 4 * 512 / 20 = 102.4.
  EXPECT_EQ(canvas.at(320, 240), 5);
  EXPECT_EQ(canvas.at(320 + 45, 240), 5);
  EXPECT_EQ(canvas.at(320 + 60, 240), 9);
  EXPECT_EQ(canvas.at(320 + 110, 240), 0);
  EXPECT_EQ(canvas.at(320, 479), 3);  // the clipped triangle reaches the bottom row
  for (int i = 0; i < depth_bucket_count; ++i) ASSERT_EQ(depth_buckets[i], nullptr);

  // The next frame draws only what is filed again: nothing, once the camera has
  // moved far to the side.
  canvas.fill(0);
  eye->position = {1000, 0, 0};
  eye->target = {1000, 0, 1};
  world.render(&canvas.picture(), 0);
  EXPECT_EQ(canvas.count_not(0), 0);
}

// Coordinates a damaged file may hold, at every magnitude and beyond: whatever the
// render makes of them, it draws only inside the target (or stops with the render
// buffers' overflow message when a frame's clipping needs more than they hold).
TEST_F(pipeline, any_coordinate_draws_inside_the_target) {
  const float inf = INFINITY, nan = NAN;
  struct coordinates {
    const char* what;
    float magnitude;  // of the random vertices
    float odd;        // every fifth vertex gets this in one coordinate (0: none)
    bool near_too;    // every other vertex lies near the camera instead
  };
  const coordinates cases[] = {
      {"unit", 1, 0, false},           {"1e4", 1e4f, 0, false},         {"1e4 reaching near", 1e4f, 0, true},
      {"1e8 reaching near", 1e8f, 0, true}, {"1e12", 1e12f, 0, false},   {"1e12 reaching near", 1e12f, 0, true},
      {"1e20 reaching near", 1e20f, 0, true}, {"1e30", 1e30f, 0, false}, {"1e38 reaching near", 1e38f, 0, true},
      {"infinities", 10, inf, true},   {"NaN", 10, nan, true},         {"-infinities at 1e12", 1e12f, -inf, true},
  };
  const struct render_mode* modes[] = {&render_flat,          &render_wire,   &render_tex, &render_tex_persp,
                                       &render_tex_add,       &render_tex_add_persp, &render_env};
  test_texture texture([](int u, int v) { return static_cast<std::uint8_t>(u ^ v); });
  for (const coordinates& c : cases) {
    scene sc("hostile");
    object* o = sc.add_object("shards");
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    constexpr std::uint32_t count = 240;
    o->alloc_vertices(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const float m = c.near_too && i % 2 ? 3.0f : c.magnitude;
      vector p{m * unit(random), m * unit(random), m * unit(random)};
      if (c.odd != 0 && i % 5 == 0) (i % 3 == 0 ? p.x : i % 3 == 1 ? p.y : p.z) = c.odd;
      o->set_vertex(p.x, p.y, p.z, i);
    }
    o->alloc_faces(count / 3 * 2);
    for (std::uint32_t f = 0; f < o->face_count; ++f) {
      o->set_face(random() % count, random() % count, random() % count, f);
      o->faces[f]->colour = static_cast<std::int32_t>(f);
      o->faces[f]->edge_mask = 7;
    }
    sc.prepare();
    sc.set_far(3e38f);
    sc.set_texture(&texture.picture());
    camera* eye = sc.add_camera("eye");
    eye->position = {0.5f, 0.25f, -3};
    eye->target = {0.1f, 0.3f, 5};
    eye->roll = 10;
    for (const struct render_mode* mode : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode->name);
      sc.set_render_mode(mode);
      test_canvas canvas(160, 120);
      const std::string outcome = fatal_message_of([&] { sc.render(&canvas.picture(), 0); });
      if (outcome != "Rendering buffer 1 overflow" && outcome != "Rendering buffer 2 overflow") {
        EXPECT_EQ(outcome, "<no fatal error>");
      }
      EXPECT_TRUE(canvas.guard_intact());
      clear_depth_buckets();
    }
  }
}

}  // namespace
