// Scene records: limits and their messages, name lookups (exact, then case-blind),
// the active camera, track lookups and scene preparation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/track.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"

namespace {

// Checks scene records built by hand: each test makes its own scene, fills it through the add
// calls, then reads back public fields and lookups. The .3ds strings serve only as names, so a new
// scene starts with no objects. Tests that need bindings or face normals first set names and
// geometry, then call prepare, and read results only after it. Refusals go through EXPECT_FATAL
// together with the message expected. The depth buckets are the one piece of state here that lies
// outside the scene.
class scene_test : public fatal_test {};

TEST_F(scene_test, new_scene_defaults) {
  scene sc("hall.3ds");
  EXPECT_STREQ(sc.name, "hall.3ds");
  EXPECT_EQ(sc.zoom_x, 1.6f);
  // This is 1.6 * 320 / 240 as a float, so both products compared below come to 512.
  EXPECT_EQ(sc.zoom_y, 2.1333334f);
  EXPECT_EQ(sc.near, 0.1f);
  EXPECT_EQ(sc.far, 5000.0f);
  EXPECT_EQ(sc.object_count, 0);
  EXPECT_EQ(sc.active_camera, nullptr);
  // 320 * zoom_x and 240 * zoom_y: the same focal length on both axes.
  EXPECT_FLOAT_EQ(320 * sc.zoom_x, 240 * sc.zoom_y);
  sc.set_zoom(2, 3);
  sc.set_far(100);
  EXPECT_EQ(sc.zoom_x, 2.0f);
  EXPECT_EQ(sc.zoom_y, 3.0f);
  EXPECT_EQ(sc.far, 100.0f);
}

TEST_F(scene_test, creating_a_scene_empties_the_depth_buckets) {
  face stray;
  file_in_depth_bucket(&stray, 7);
  // Proves bucket 7 was occupied; otherwise the null check after the constructor could pass on a
  // bucket that was never filled.
  ASSERT_EQ(depth_buckets[7], &stray);
  scene sc("empty.3ds");
  EXPECT_EQ(depth_buckets[7], nullptr);
}

TEST_F(scene_test, each_list_holds_1000_and_refuses_the_next_before_creating_it) {
  struct limit_case {
    // Function objects let one loop drive four lists whose add calls take different arguments and
    // whose counts are separate fields.
    std::function<void(scene&)> add;
    std::function<int(const scene&)> count;
    const char* message;
  };
  std::vector<limit_case> cases{
      {[](scene& s) { s.add_object("o"); }, [](const scene& s) { return s.object_count; }, "Too many objects in a scene!"},
      {[](scene& s) { s.add_camera("c"); }, [](const scene& s) { return s.camera_count; }, "Too many cameras in a scene!"},
      {[](scene& s) { s.add_light("l"); }, [](const scene& s) { return s.light_count; }, "Too many lights in a scene!"},
      {[](scene& s) { s.add_track(track_object); }, [](const scene& s) { return s.track_count; },
       "Too many tracks in a scene!"},
  };
  for (const limit_case& c : cases) {
    scene sc("full.3ds");
    // Every object, camera and light gets the same name, so this also shows that duplicate names
    // are accepted.
    for (int i = 0; i < 1000; i++) c.add(sc);
    EXPECT_EQ(c.count(sc), 1000);
    EXPECT_FATAL(c.add(sc), c.message);
    // The refused 1001st call leaves the count at 1000, so the limit is tested before the count
    // grows.
    EXPECT_EQ(c.count(sc), 1000);
  }
}

TEST_F(scene_test, lookups_prefer_an_exact_match_then_ignore_ascii_case) {
  scene sc("names.3ds");
  object* upper = sc.add_object("Ring");
  object* exact = sc.add_object("ring");
  object* lone = sc.add_object("pylon");
  EXPECT_EQ(sc.find_object("ring"), exact);  // exact wins over the earlier case-blind one
  EXPECT_EQ(sc.find_object("Ring"), upper);
  EXPECT_EQ(sc.find_object("PYLON"), lone);
  EXPECT_EQ(sc.find_object("RING"), upper);  // case-blind: first in order
  // One letter longer than an existing name: a shared prefix is not a match.
  EXPECT_FATAL(sc.find_object("pylons"), "Object \"pylons\" not found in scene \"names.3ds\"");

  camera* first = sc.add_camera("Camera01");
  camera* second = sc.add_camera("camera01");
  EXPECT_EQ(sc.active_camera, first);  // later cameras do not replace it
  EXPECT_EQ(sc.find_camera("camera01"), second);
  EXPECT_EQ(sc.find_camera("CAMERA01"), first);
  EXPECT_FATAL(sc.find_camera("Camera02"), "Camera \"Camera02\" not found in scene \"names.3ds\"");
  // Only ASCII letters fold: bytes above 127 must match exactly.
  sc.add_object("\xC4pfel");
  // C4 and E4 differ by 0x20, just as A and a do, so folding by that bit alone would wrongly match
  // them.
  EXPECT_FATAL(sc.find_object("\xE4pfel"), "Object \"\xE4pfel\" not found in scene \"names.3ds\"");
}

TEST_F(scene_test, find_track_needs_the_exact_name_and_kind) {
  scene sc("tracks.3ds");
  track* t = sc.add_track(track_camera);
  t->name = "Camera01";
  EXPECT_EQ(sc.find_track("Camera01", track_camera), t);
  // A miss returns null here, whereas find_object and find_camera treat one as fatal.
  EXPECT_EQ(sc.find_track("Camera01", track_camera_target), nullptr);
  EXPECT_EQ(sc.find_track("camera01", track_camera), nullptr);
}

TEST_F(scene_test, prepare_binds_camera_tracks_and_light_objects) {
  scene sc("bind.3ds");
  camera* c = sc.add_camera("eye");
  track* position = sc.add_track(track_camera);
  position->name = "eye";
  // Both tracks carry the camera's name, so only their kind tells prepare which pointer to set.
  track* target = sc.add_track(track_camera_target);
  target->name = "eye";
  camera* still = sc.add_camera("still");
  object* bulb = sc.add_object("bulb");
  light* l = sc.add_light("bulb");
  sc.prepare();
  EXPECT_EQ(c->position_track, position);
  EXPECT_EQ(c->target_track, target);
  EXPECT_EQ(still->position_track, nullptr);
  EXPECT_EQ(still->target_track, nullptr);
  EXPECT_EQ(l->object, bulb);
  EXPECT_EQ(l->scene, &sc);

  // A camera may go without tracks, but a light with no object of its name stops prepare.
  sc.add_light("ghost");
  EXPECT_FATAL(sc.prepare(), "Object \"ghost\" not found in scene \"bind.3ds\"");
}

TEST_F(scene_test, flip_faces_reaches_every_object) {
  scene sc("flip.3ds");
  object* a = sc.add_object("a");
  object* b = sc.add_object("b");
  // Edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), so reversing this winding
  // gives z = -1.
  fill_object(*a, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  fill_object(*b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  sc.prepare();
  sc.flip_faces();
  // Normals are read only after preparing again, so the test does not rely on flip_faces updating
  // them itself.
  sc.prepare();
  EXPECT_FLOAT_EQ(a->faces[0]->normal.z, -1.0f);
  EXPECT_FLOAT_EQ(b->faces[0]->normal.z, -1.0f);
}

TEST_F(scene_test, mode_and_texture_reach_every_object) {
  scene sc("modes.3ds");
  object* a = sc.add_object("a");
  object* b = sc.add_object("b");
  image8 texture(256, 256);
  sc.set_render_mode(&render_wire);
  sc.set_texture(&texture);
  for (object* o : {a, b}) {
    EXPECT_EQ(o->render_mode, &render_wire);
    EXPECT_EQ(o->texture, &texture);
  }
}

TEST_F(scene_test, make_bsp_replaces_the_case_blind_match_in_place) {
  scene sc("mask.3ds");
  // Puts the wanted object at index 1, so a replacement placed at the front or the end would be
  // noticed.
  sc.add_object("front");
  object* face_object = sc.add_object("Mask");
  sc.add_object("mask");  // differs only in case: the first in array order is taken
  fill_object(*face_object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  sc.prepare();
  bsp_object* b = sc.make_bsp("MASK");
  EXPECT_EQ(sc.objects[1], b);
  // The replacement keeps the stored spelling, not the one passed to make_bsp.
  EXPECT_STREQ(b->name, "Mask");
  EXPECT_EQ(b->no_sort, 1);
  EXPECT_EQ(sc.find_object("Mask"), b);
  EXPECT_FATAL(sc.make_bsp("visor"), "Object \"visor\" not found in scene \"mask.3ds\"");
}

}  // namespace
