// The .3ds reader: a written scene read back field by field, the y/z exchange from raw
// bytes, key headers, short and malformed chunks, the string pool and the fatal paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "anim/track.h"
#include "scene/chunks_3ds.h"
#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scene/write_3ds.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

namespace {

namespace c3 = chunk_3ds;

// Writes one chunk whose contents `body` writes.
void chunk(chunk_writer& w, std::uint16_t id, const std::function<void()>& body = [] {}) {
  // The body runs between begin and end, so chunk calls nested inside it write their bytes within
  // this chunk. The lambdas in the tests mirror the tree of the file.
  w.begin(id);
  body();
  w.end();
}

// Writes no count of its own: a list that carries one, such as a vertex list, needs its u16
// written first.
void floats(chunk_writer& w, std::initializer_list<float> values) {
  for (float v : values) w.f32(v);
}

// Serves byte vectors to load_3ds from memory. A test builds chunks or a file_3ds, load registers
// the bytes under a name and reads them back by that name, and the test inspects the scene it then
// owns.
class load_3ds_test : public fatal_test {
 protected:
  // The pool outlives a single test, and the tests on it compare addresses and exact fill levels,
  // so each test starts from a reset pool.
  void SetUp() override { reset_string_pool_for_tests(); }

  // Tests that load several times under the default name rely on a later add replacing the earlier
  // bytes. The returned pointer owns the scene, so it is deleted when the test lets go of it.
  std::unique_ptr<scene> load(const std::vector<std::uint8_t>& bytes, const std::string& name = "test.3ds") {
    files_.add(name, bytes);
    return std::unique_ptr<scene>(load_3ds(name.c_str()));
  }
  std::unique_ptr<scene> load(const chunk_writer& w) { return load(w.bytes()); }

  // Must stay declared before active_, which is constructed from it. Members are destroyed in
  // reverse order, so active_ goes first while the files it refers to still exist.
  memory_file_system files_;
  scoped_file_system active_{files_};
};

// The checks are non-fatal, so one failure reports every component that differs. Exchanged y and z
// values then show up as a pair.
void expect_vector(vector actual, vector expected) {
  EXPECT_FLOAT_EQ(actual.x, expected.x);
  EXPECT_FLOAT_EQ(actual.y, expected.y);
  EXPECT_FLOAT_EQ(actual.z, expected.z);
}

TEST_F(load_3ds_test, written_scene_reads_back) {
  file_3ds f;
  mesh_3ds box;
  box.name = "box01";
  box.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The fourth number of each face differs from face to face, but the checks below compare just
  // the three corner indices.
  box.faces = {{0, 1, 2, 7}, {0, 2, 3, 3}, {1, 3, 2, 0}};
  box.mapping = {{0, 0}, {1, 0}, {0.5f, 1}, {0.25f, 0.75f}};
  box.material = "steel";
  mesh_3ds turned;
  turned.name = "turned";
  turned.vertices = {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}};
  turned.faces = {{0, 1, 2}};
  // The mesh with axes carries a rotation as well as a translation, so rows that were transposed
  // or mixed up would differ in the comparison below.
  turned.has_axes = true;
  turned.axes = rotate_y(0.5f) * translate(3, 4, 5);
  f.meshes = {box, turned};
  f.lights = {{"lamp", {1, 2, 3}}};
  f.cameras = {{"cam1", {10, 20, 30}, {0, 1, 0}, 15}, {"cam2", {5, 5, 5}, {0, 0, 0}, 0}};

  track_3ds t;
  t.name = "turned";
  t.has_pivot = true;
  t.pivot = {0.5f, 0.25f, 0.125f};
  // Between them the two keys set the five spline fields to five different values (0.5, 0.25,
  // -0.5, 0.75 and 1), so two fields read in the wrong order would show up.
  t.position = {{.frame = 0, .tension = 0.5f, .ease_from = 0.25f, .value = {1, 2, 3}},
                {.frame = 20, .continuity = -0.5f, .bias = 0.75f, .ease_to = 1, .value = {4, 5, 6}}};
  t.rotation = {{.frame = 0, .angle = 0.5f, .axis = {0, 1, 0}}, {.frame = 10, .angle = 1, .axis = {1, 0, 0}}};
  t.scale = {{.frame = 5, .value = {2, 3, 4}}};
  // This track and the next share the name cam1 and differ in kind. The kind decides whether the
  // camera takes a track as its position track or its target track.
  track_3ds ct;
  ct.kind = track_camera;
  ct.name = "cam1";
  ct.position = {{.frame = 0, .value = {10, 20, 30}}, {.frame = 30, .value = {0, 20, 30}}};
  // A roll key keeps its angle in the x component of value; y and z stay 0.
  ct.roll = {{.frame = 0, .value = {0, 0, 0}}, {.frame = 30, .value = {90, 0, 0}}};
  track_3ds tt;
  tt.kind = track_camera_target;
  tt.name = "cam1";
  tt.position = {{.frame = 0, .value = {0, 1, 0}}};
  f.tracks = {t, ct, tt};

  auto s = load(write_3ds(f), "scene.3ds");
  EXPECT_STREQ(s->name, "scene.3ds");
  // Lights and cameras produce an object too: two meshes, one light and two cameras make five.
  // Being fatal, the check also guards the indexing below.
  ASSERT_EQ(s->object_count, 5);
  const char* names[] = {"box01", "turned", "lamp", "cam1", "cam2"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(s->objects[i]->name, names[i]);

  const object& b = *s->objects[0];
  ASSERT_EQ(b.vertex_count, 4u);
  for (int i = 0; i < 4; i++) expect_vector(b.vertices[i]->pos, box.vertices[i]);
  ASSERT_EQ(b.face_count, 3u);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(b.faces[i]->vertex_count, 3);
    // Faces refer to vertices by pointer, so the comparison is by address: the corner must be the
    // object's own vertex, not an equal copy.
    EXPECT_EQ(b.faces[i]->vertices[0], b.vertices[box.faces[i].a]);
    EXPECT_EQ(b.faces[i]->vertices[1], b.vertices[box.faces[i].b]);
    EXPECT_EQ(b.faces[i]->vertices[2], b.vertices[box.faces[i].c]);
  }
  // Texture coordinates are scaled to 0..255 and v is flipped. The last pair, 0.25 and 0.75,
  // becomes u = 63.75 and v = 255 - 191.25 = 63.75.
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(b.vertices[i]->u, 255 * box.mapping[i].first);
    EXPECT_FLOAT_EQ(b.vertices[i]->v, 255 - 255 * box.mapping[i].second);
  }

  const object& r = *s->objects[1];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_FLOAT_EQ(r.axes.m[i][j], turned.axes.m[i][j]) << i << "," << j;
  // The centre equals the translation given to the axes, which sits in the last matrix row.
  expect_vector(r.centre, {3, 4, 5});
  // The object and its track are joined by the name "turned" that both carry in the file.
  EXPECT_EQ(r.track, s->tracks[0]);

  ASSERT_EQ(s->light_count, 1);
  EXPECT_STREQ(s->lights[0]->name, "lamp");
  EXPECT_EQ(s->lights[0]->object, s->objects[2]);
  expect_vector(s->objects[2]->centre, {1, 2, 3});

  ASSERT_EQ(s->camera_count, 2);
  const camera& c = *s->cameras[0];
  // With two cameras in the file, the first one becomes active.
  EXPECT_EQ(s->active_camera, &c);
  EXPECT_STREQ(c.name, "cam1");
  expect_vector(c.position, {10, 20, 30});
  expect_vector(c.target, {0, 1, 0});
  EXPECT_EQ(c.roll, 15);
  expect_vector(s->objects[3]->centre, {10, 20, 30});
  EXPECT_EQ(c.position_track, s->tracks[1]);
  EXPECT_EQ(c.target_track, s->tracks[2]);
  // No track is named cam2, so this camera must stay without one rather than pick up the track of
  // cam1.
  EXPECT_EQ(s->cameras[1]->position_track, nullptr);

  ASSERT_EQ(s->track_count, 3);
  const track& ot = *s->tracks[0];
  EXPECT_EQ(ot.kind, track_object);
  EXPECT_STREQ(ot.name, "turned");
  expect_vector(ot.pivot(), t.pivot);
  ASSERT_EQ(ot.position_keys.count, 2);
  const key& p0 = ot.position_keys.keys[0];
  const key& p1 = ot.position_keys.keys[1];
  EXPECT_EQ(p1.frame, 20);
  expect_vector(p0.value, {1, 2, 3});
  expect_vector(p1.value, {4, 5, 6});
  EXPECT_EQ(p0.tension, 0.5f);
  EXPECT_EQ(p0.ease_from, 0.25f);
  EXPECT_EQ(p1.continuity, -0.5f);
  EXPECT_EQ(p1.bias, 0.75f);
  EXPECT_EQ(p1.ease_to, 1);
  ASSERT_EQ(ot.rotation_keys.count, 2);
  EXPECT_EQ(ot.rotation_keys.keys[1].axis_angle.angle, 1);
  expect_vector(ot.rotation_keys.keys[1].axis_angle.axis, {1, 0, 0});
  ASSERT_EQ(ot.scale_keys.count, 1);
  EXPECT_EQ(ot.scale_keys.keys[0].frame, 5);
  EXPECT_EQ(ot.roll_keys.count, 0);
  // Prepared: orientations and tangents are in place and the evaluators run.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(ot.rotation_at(0).m[i][j], rotate_y(0.5f).m[i][j], 1e-6f);
  // Frame 15 lies halfway between the roll keys 0 at frame 0 and 90 at frame 30, which gives 45.
  // The tolerance allows for rounding in the spline.
  EXPECT_NEAR(s->tracks[1]->roll_at(15), 45, 1e-4f);
  EXPECT_EQ(s->tracks[2]->kind, track_camera_target);
  // The reader must have closed the file by the time it returns the scene.
  EXPECT_EQ(files_.open_count(), 0);
}

// Raw file values, so the exchange is checked against the bytes and not against the writer.
TEST_F(load_3ds_test, file_z_up_becomes_engine_y_up) {
  chunk_writer w;
  chunk(w, c3::main, [&] {
    chunk(w, c3::editor, [&] {
      chunk(w, c3::named_object, [&] {
        w.string("mesh");
        chunk(w, c3::triangle_mesh, [&] {
          chunk(w, c3::vertex_list, [&] {
            w.u16(2);
            floats(w, {1, 2, 3, 4, 5, 6});
          });
          // Twelve floats form four rows of three: three axis rows, then the origin. Using 1 to 12
          // lets each value be traced to its new place.
          chunk(w, c3::local_axes, [&] { floats(w, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); });
        });
      });
      chunk(w, c3::named_object, [&] {
        w.string("lamp");
        chunk(w, c3::light, [&] { floats(w, {4, 5, 6}); });
      });
      chunk(w, c3::named_object, [&] {
        w.string("eye");
        // The first three floats are the position, the next three the target and the seventh the
        // roll. The checks below do not look at the eighth.
        chunk(w, c3::camera, [&] { floats(w, {1, 2, 3, 4, 5, 6, 7, 35}); });
      });
    });
    chunk(w, c3::keyframer, [&] {
      chunk(w, c3::object_node, [&] {
        chunk(w, c3::node_header, [&] {
          // No object in this file has this name. The track must be created and converted all the
          // same.
          w.string("nothing");
          w.u16(0), w.u16(0), w.u16(0xFFFF);
        });
        chunk(w, c3::pivot, [&] { floats(w, {1, 2, 3}); });
        for (std::uint16_t id : {c3::position_track, c3::scale_track, c3::rotation_track})
          chunk(w, id, [&] {
            // A track starts with 14 bytes, of which the last u32 is the key count. Then comes the
            // key: a u32 frame, a u16 of flags and the value.
            w.u16(0), w.u32(0), w.u32(0), w.u32(1);
            w.u32(0), w.u16(0);
            // A rotation key has its angle in front of the axis, so its value is four floats where
            // position and scale have three.
            if (id == c3::rotation_track) w.f32(0.5f);
            floats(w, {1, 2, 3});
          });
      });
    });
  });
  auto s = load(w);
  ASSERT_EQ(s->object_count, 3);
  const object& m = *s->objects[0];
  // Two exchanges combine here. Within each row y and z change places, so 1, 2, 3 becomes 1, 3, 2.
  // The second and third rows also change places, so the file's 7, 8, 9 arrives in row 1 as 7, 9,
  // 8.
  const float expected_axes[4][3] = {{1, 3, 2}, {7, 9, 8}, {4, 6, 5}, {10, 12, 11}};
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 3; c++) EXPECT_EQ(m.axes.m[r][c], expected_axes[r][c]) << r << "," << c;
    // The file holds no fourth column; the reader has to complete the matrix with 0, 0, 0, 1.
    EXPECT_EQ(m.axes.m[r][3], r == 3 ? 1 : 0);
  }
  expect_vector(m.centre, {10, 12, 11});
  expect_vector(s->objects[1]->centre, {4, 6, 5});
  const camera& c = *s->cameras[0];
  expect_vector(c.position, {1, 3, 2});
  expect_vector(c.target, {4, 6, 5});
  EXPECT_EQ(c.roll, 7);
  expect_vector(s->objects[2]->centre, {1, 3, 2});
  const track& t = *s->tracks[0];
  expect_vector(t.pivot(), {1, 3, 2});
  expect_vector(t.position_keys.keys[0].value, {1, 3, 2});
  expect_vector(t.scale_keys.keys[0].value, {1, 3, 2});
  // The axis keeps its file length: 1, 3, 2 is not a unit vector, so normalising it at load would
  // fail here.
  expect_vector(t.rotation_keys.keys[0].axis_angle.axis, {1, 3, 2});
}

TEST_F(load_3ds_test, vertices_keep_file_values_with_y_and_z_exchanged) {
  // A lone editor chunk: no main chunk around it and no keyframer data.
  chunk_writer w;
  chunk(w, c3::editor, [&] {
    chunk(w, c3::named_object, [&] {
      w.string("tri");
      chunk(w, c3::triangle_mesh, [&] {
        chunk(w, c3::vertex_list, [&] {
          w.u16(3);
          // The last value is 10 rather than 9, which shows in the y of the third vertex after the
          // exchange: 7, 8, 10 becomes 7, 10, 8.
          floats(w, {1, 2, 3, 4, 5, 6, 7, 8, 10});
        });
        chunk(w, c3::face_list, [&] {
          w.u16(2);
          w.u16(0), w.u16(1), w.u16(2), w.u16(0xFFFF);  // flags never change a face
          w.u16(2), w.u16(1), w.u16(0), w.u16(0);
          // The material chunk sits inside the face list, behind the last face. The reader has to
          // take the counted faces first and treat the rest as subchunks.
          chunk(w, c3::face_material, [&] {
            w.string("m");
            w.u16(1), w.u16(0);
          });
        });
      });
    });
  });
  auto s = load(w);
  ASSERT_EQ(s->object_count, 1);
  EXPECT_EQ(s->track_count, 0);
  EXPECT_EQ(s->active_camera, nullptr);
  const object& o = *s->objects[0];
  expect_vector(o.vertices[0]->pos, {1, 3, 2});
  expect_vector(o.vertices[2]->pos, {7, 10, 8});
  ASSERT_EQ(o.face_count, 2u);
  EXPECT_EQ(o.faces[0]->vertices[0], o.vertices[0]);
  EXPECT_EQ(o.faces[0]->vertices[2], o.vertices[2]);
  // The second face lists its corners as 2, 1, 0, and that order must survive, since reversing the
  // corners turns the face around.
  EXPECT_EQ(o.faces[1]->vertices[0], o.vertices[2]);
}

// One position key per case, written by hand: the spline flags decide how many floats
// come before the value.
TEST_F(load_3ds_test, key_headers) {
  struct {
    const char* what;
    std::uint32_t frame;
    std::uint16_t flags;
    // One float for each set flag bit, lowest bit first. Bits 0 to 4 stand for tension,
    // continuity, bias, ease_to and ease_from, so flags 0x001C with 0.75, 0.125, 0.5 set bias,
    // ease_to and ease_from.
    std::vector<float> spline;
    // The frame is cut to 16 bits and then taken as signed: 65546 is 0x1000A and leaves 10, while
    // 0xFFFF leaves -1.
    float frame_read, tension, continuity, bias, ease_to, ease_from;
  } cases[] = {
      {"no flags", 7, 0, {}, 7, 0, 0, 0, 0, 0},
      {"tension and continuity", 3, 0x0003, {0.5f, -0.25f}, 3, 0.5f, -0.25f, 0, 0, 0},
      {"bias and both eases", 3, 0x001C, {0.75f, 0.125f, 0.5f}, 3, 0, 0, 0.75f, 0.125f, 0.5f},
      {"bit 5 is read and dropped", 4, 0x0020, {99}, 4, 0, 0, 0, 0, 0},
      {"dropped bits around a kept one", 4, 0x8041, {99, 0.25f, 98}, 4, 0, 0, 0, 0, 0},
      {"frame keeps its low 16 bits", 65536 + 10, 0, {}, 10, 0, 0, 0, 0, 0},
      {"low 16 bits are signed", 0xFFFF, 0, {}, -1, 0, 0, 0, 0, 0},
  };
  // Bits set in order 0, 6, 15: only the tension (bit 0) is kept.
  cases[4].tension = 99;
  for (const auto& k : cases) {
    chunk_writer w;
    chunk(w, c3::main, [&] {
      chunk(w, c3::keyframer, [&] {
        chunk(w, c3::object_node, [&] {
          chunk(w, c3::position_track, [&] {
            w.u16(0), w.u32(0), w.u32(0), w.u32(0x00010000 | 1);  // the high 16 bits are ignored
            w.u32(k.frame), w.u16(k.flags);
            // Dropped bits still have a float in the file. A reader that did not step over it
            // would take the value from too early an offset, and the vector check at the end of
            // the loop would fail.
            for (float v : k.spline) w.f32(v);
            floats(w, {1, 2, 3});
          });
        });
      });
    });
    auto s = load(w);
    ASSERT_EQ(s->track_count, 1) << k.what;
    const track& t = *s->tracks[0];
    ASSERT_EQ(t.position_keys.count, 1) << k.what;
    const key& key = t.position_keys.keys[0];
    EXPECT_EQ(key.frame, k.frame_read) << k.what;
    EXPECT_EQ(key.tension, k.tension) << k.what;
    EXPECT_EQ(key.continuity, k.continuity) << k.what;
    EXPECT_EQ(key.bias, k.bias) << k.what;
    EXPECT_EQ(key.ease_to, k.ease_to) << k.what;
    EXPECT_EQ(key.ease_from, k.ease_from) << k.what;
    expect_vector(key.value, {1, 3, 2});
  }
}

TEST_F(load_3ds_test, mapping_chunks_shorter_than_the_vertex_list) {
  mesh_3ds m;
  m.name = "quad";
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.faces = {{0, 1, 2}, {0, 2, 3}};
  m.mapping = {{1, 0}, {0.5f, 0.5f}};
  file_3ds f;
  f.meshes = {m};
  auto s = load(write_3ds(f));
  const object& o = *s->objects[0];
  EXPECT_EQ(o.vertices[0]->u, 255);
  EXPECT_EQ(o.vertices[0]->v, 255);
  EXPECT_FLOAT_EQ(o.vertices[1]->u, 127.5f);
  // Vertices beyond the mapping list stay untouched. Treating them as mapped to 0, 0 would give v
  // = 255 because of the flip, so the 0 in v tells the two apart.
  for (int i = 2; i < 4; i++) {
    EXPECT_EQ(o.vertices[i]->u, 0);
    EXPECT_EQ(o.vertices[i]->v, 0);
  }
}

TEST_F(load_3ds_test, each_file_gets_its_own_copy_of_a_name) {
  mesh_3ds m;
  m.name = "box01";
  file_3ds f;
  f.meshes = {m};
  std::size_t before = string_pool_total();
  auto a = load(write_3ds(f), "a.3ds");
  auto b = load(write_3ds(f), "b.3ds");
  EXPECT_STREQ(a->objects[0]->name, "box01");
  EXPECT_STREQ(b->objects[0]->name, "box01");
  // The pointers must differ although the text is equal: names are not shared between scenes.
  EXPECT_NE(a->objects[0]->name, b->objects[0]->name);
  EXPECT_EQ(b->objects[0]->name, a->objects[0]->name + 6);  // packed one after another
  // Each copy of "box01" takes 6 bytes with its terminator, so two loads add 12. The file names
  // a.3ds and b.3ds add nothing to this total.
  EXPECT_EQ(string_pool_total(), before + 12);
}

TEST_F(load_3ds_test, string_pool_overflows_into_heap_blocks) {
  char* a = string_pool_take(10);
  // Leaves exactly 10 bytes: 10 + (string_pool_bytes - 20) + 10 is the whole pool, so the next
  // take tests the boundary itself.
  char* b = string_pool_take(string_pool_bytes - 20);
  char* c = string_pool_take(10);  // fills the pool exactly
  char* d = string_pool_take(1);   // past it: a block of its own, and so every later one
  char* e = string_pool_take(5);
  EXPECT_EQ(b, a + 10);
  EXPECT_EQ(c, b + string_pool_bytes - 20);
  for (char* p : {d, e}) EXPECT_TRUE(p < a || p >= a + string_pool_bytes);
  // Writing every requested byte lets a memory checker notice a heap block that is too small.
  std::memset(d, 'x', 1);
  std::memset(e, 'y', 5);
  // The total includes the heap blocks: the full pool plus 1 and 5 bytes.
  EXPECT_EQ(string_pool_total(), string_pool_bytes + 6);
}

// Chunks whose lengths do not fit: the reader stays inside the chunk around them, reads
// what is there and goes on with what follows.
TEST_F(load_3ds_test, malformed_lengths_and_counts) {
  // Puts the given mesh content into object "a" and follows it with a sibling named "after".
  // Finding that sibling shows that the reader resumed at the right place behind the damage.
  auto object_with = [](const std::function<void(chunk_writer&)>& mesh_body) {
    chunk_writer w;
    chunk(w, c3::editor, [&] {
      chunk(w, c3::named_object, [&] {
        w.string("a");
        chunk(w, c3::triangle_mesh, [&] { mesh_body(w); });
      });
      chunk(w, c3::named_object, [&] { w.string("after"); });
    });
    return w.bytes();
  };
  // Overwrites the length of the chunk whose header starts at the given offset. The id takes the
  // first two bytes and the length the next four, low byte first. Enclosing lengths stay correct,
  // so they still bound the damaged chunk.
  auto patch_length = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t length) {
    for (int i = 0; i < 4; i++) bytes[at + 2 + i] = std::uint8_t(length >> (8 * i));
  };
  // Offset of the first subchunk of the mesh chunk: editor header, object header, "a\0", mesh header.
  const std::size_t first = 6 + 6 + 2 + 6;

  {  // A vertex count beyond the data: only the vertices present are created.
    auto bytes = object_with([](chunk_writer& w) {
      chunk(w, c3::vertex_list, [&] {
        w.u16(1000);
        // Five floats are 20 bytes and a vertex takes 12, so one vertex is whole and the 8 bytes
        // behind it are not used.
        floats(w, {1, 2, 3, 4, 5});
      });
    });
    auto s = load(bytes);
    ASSERT_EQ(s->object_count, 2);
    EXPECT_EQ(s->objects[0]->vertex_count, 1u);
    EXPECT_STREQ(s->objects[1]->name, "after");
  }
  {  // A subchunk claiming more than its parent holds is cut at the parent's end.
    auto bytes = object_with([](chunk_writer& w) {
      chunk(w, c3::vertex_list, [&] {
        w.u16(1);
        floats(w, {1, 2, 3});
      });
    });
    patch_length(bytes, first, 0x7FFFFFF0);
    auto s = load(bytes);
    ASSERT_EQ(s->object_count, 2);
    EXPECT_EQ(s->objects[0]->vertex_count, 1u);
    EXPECT_STREQ(s->objects[1]->name, "after");
  }
  {  // Lengths of 0 and 5 end their level; the sibling of the parent is still read.
    // A length includes the 6 header bytes, so anything below 6 cannot be a chunk. Stepping ahead
    // by 0 would read the same header forever, which is why the level ends instead.
    for (std::uint32_t bad : {0u, 5u}) {
      auto bytes = object_with([](chunk_writer& w) {
        chunk(w, 0x1234);
        chunk(w, c3::vertex_list, [&] { w.u16(0); });
      });
      patch_length(bytes, first, bad);
      auto s = load(bytes);
      ASSERT_EQ(s->object_count, 2) << bad;
      EXPECT_EQ(s->objects[0]->vertex_count, 0u);
    }
  }
  {  // A second vertex list after the faces would strand them: it is skipped.
    auto bytes = object_with([](chunk_writer& w) {
      chunk(w, c3::vertex_list, [&] {
        w.u16(3);
        floats(w, {0, 0, 0, 1, 0, 0, 0, 1, 0});
      });
      chunk(w, c3::face_list, [&] { w.u16(1), w.u16(0), w.u16(1), w.u16(2), w.u16(0); });
      chunk(w, c3::vertex_list, [&] {
        w.u16(1);
        floats(w, {5, 5, 5});
      });
    });
    auto s = load(bytes);
    const object& o = *s->objects[0];
    // Replacing the list would leave 1 vertex and appending to it would give 4.
    ASSERT_EQ(o.vertex_count, 3u);
    EXPECT_EQ(o.faces[0]->vertices[1], o.vertices[1]);
    expect_vector(o.vertices[1]->pos, {1, 0, 0});
  }
  {  // A key count beyond the data creates only the keys present whole.
    chunk_writer w;
    chunk(w, c3::main, [&] {
      chunk(w, c3::keyframer, [&] {
        chunk(w, c3::object_node, [&] {
          chunk(w, c3::rotation_track, [&] {
            // The keys vary in size: 22 bytes without spline values, 26 with one. The reader
            // therefore has to check the remaining room key by key and cannot derive it from the
            // count.
            w.u16(0), w.u32(0), w.u32(0), w.u32(60000);
            w.u32(0), w.u16(0), floats(w, {0, 0, 1, 0});
            w.u32(5), w.u16(0x0001), floats(w, {0.5f, 1, 0, 1, 0});
            // Sixteen flag bits call for sixteen floats before the angle and axis, and two are
            // present, so this key is dropped.
            w.u32(9), w.u16(0xFFFF), floats(w, {1, 2});  // cut short
          });
        });
      });
    });
    auto s = load(w);
    EXPECT_EQ(s->tracks[0]->rotation_keys.count, 2);
    EXPECT_EQ(s->tracks[0]->rotation_keys.keys[1].tension, 0.5f);
  }
  {  // A track chunk with no keys creates none.
    chunk_writer w;
    chunk(w, c3::main, [&] {
      chunk(w, c3::keyframer, [&] {
        chunk(w, c3::camera_node, [&] {
          chunk(w, c3::roll_track, [&] { w.u16(0), w.u32(0), w.u32(0), w.u32(0); });
        });
      });
    });
    auto s = load(w);
    EXPECT_EQ(s->tracks[0]->roll_keys.count, 0);
    // No array is created for zero keys, so code that walks the keys must go by the count and not
    // assume a valid pointer.
    EXPECT_EQ(s->tracks[0]->roll_keys.keys, nullptr);
  }
  {  // A file cut inside a header, and an unterminated name at the end of the file.
    auto bytes = object_with([](chunk_writer&) {});
    // The last object takes 12 bytes, a 6-byte header and "after" with its terminator. The editor
    // chunk still claims its full length, so the end of the file has to stop the reader.
    bytes.resize(bytes.size() - 10);  // two bytes left of the last header
    EXPECT_EQ(load(bytes)->object_count, 1);
    chunk_writer w;
    chunk(w, c3::editor, [&] {
      // Raw bytes without a terminator: the name ends where the chunk ends, and the reader must
      // close the string itself.
      chunk(w, c3::named_object, [&] { w.raw("abc", 3); });
    });
    auto s = load(w);
    ASSERT_EQ(s->object_count, 1);
    EXPECT_STREQ(s->objects[0]->name, "abc");
  }
  EXPECT_EQ(files_.open_count(), 0);
}

TEST_F(load_3ds_test, chunks_in_places_the_table_does_not_list_are_skipped) {
  chunk_writer w;
  chunk(w, c3::main, [&] {
    chunk(w, c3::editor, [&] {
      chunk(w, c3::vertex_list, [&] { w.u16(0); });  // not inside a mesh
      chunk(w, c3::named_object, [&] {
        w.string("box");
        chunk(w, c3::triangle_mesh, [&] {
          // The chunk is complete, so its place alone is the reason to skip it. If read, it would
          // add a camera and raise the object count as well.
          chunk(w, c3::camera, [&] { floats(w, {0, 0, 0, 0, 0, 0, 0, 0}); });  // not inside a mesh
        });
      });
    });
    chunk(w, c3::keyframer, [&] {
      chunk(w, c3::target_node, [&] {
        // This is a whole track with one key, so a reader that accepted roll in a target node
        // would report a count of 1 below.
        chunk(w, c3::roll_track, [&] { w.u16(0), w.u32(0), w.u32(0), w.u32(1), w.u32(0), w.u16(0), w.f32(5); });
        chunk(w, c3::pivot, [&] { floats(w, {1, 2, 3}); });
      });
    });
  });
  auto s = load(w);
  EXPECT_EQ(s->object_count, 1);
  EXPECT_EQ(s->camera_count, 0);
  ASSERT_EQ(s->track_count, 1);
  EXPECT_EQ(s->tracks[0]->roll_keys.count, 0);
  expect_vector(s->tracks[0]->pivot(), {0, 0, 0});
}

// Faces are the shape itself: a face list whose chunk cannot hold the faces it counts
// (cut short, or its length damaged) is refused, where it used to load with the faces
// present and render differently.
TEST_F(load_3ds_test, a_face_list_shorter_than_its_count_is_fatal) {
  // The room is what remains after the 6-byte header and the 2-byte count, divided by 8 and
  // rounded down. A length of 15 leaves 7 bytes and thus holds 0 faces.
  struct damage {
    const char* what;
    std::uint16_t count;     // faces the list says it holds
    int faces_written;       // faces whose 8 bytes follow
    std::uint32_t length;    // chunk length written over the true one; 0 keeps it
    int room;                // whole faces the chunk holds
  };
  const damage cases[] = {
      {"one face of two", 2, 1, 0, 1},
      {"a length of 9: the count and one byte", 1, 1, 9, 0},
      {"a length one byte short", 1, 1, 6 + 2 + 7, 0},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    chunk_writer w;
    chunk(w, c3::editor, [&] {
      chunk(w, c3::named_object, [&] {
        w.string("cut");
        chunk(w, c3::triangle_mesh, [&] {
          chunk(w, c3::vertex_list, [&] {
            w.u16(3);
            floats(w, {0, 0, 0, 1, 0, 0, 0, 1, 0});
          });
          chunk(w, c3::face_list, [&] {
            w.u16(d.count);
            for (int i = 0; i < d.faces_written; ++i) w.u16(0), w.u16(1), w.u16(2), w.u16(0);
          });
        });
      });
    });
    std::vector<std::uint8_t> bytes = w.bytes();
    // The face list is the mesh's second subchunk: after the headers of the editor, the
    // object and the mesh, the name and the vertex list (6 + 2 + 36 bytes).
    const std::size_t face_chunk = 6 + 6 + 4 + 6 + 44;
    // Confirms that the computed offset really points at the face list before its length is
    // overwritten. A change to the chunks above would otherwise damage some other bytes.
    ASSERT_EQ(bytes[face_chunk] | bytes[face_chunk + 1] << 8, c3::face_list);
    if (d.length != 0)
      for (int i = 0; i < 4; i++) bytes[face_chunk + 2 + i] = std::uint8_t(d.length >> (8 * i));
    files_.add("cut.3ds", bytes);
    // The message must name the object, the file, the claimed count and the faces that fit. For
    // the first case it ends with a count of 2 and a chunk that holds 1.
    EXPECT_FATAL(load_3ds("cut.3ds"), "Face list of object \"cut\" in cut.3ds is cut short: its count is " +
                                          std::to_string(d.count) + ", its chunk holds " +
                                          std::to_string(d.room));
    // The fatal path must close the file too, in each of the cases.
    EXPECT_EQ(files_.open_count(), 0);
  }
}

TEST_F(load_3ds_test, faces_before_vertices_are_fatal_and_the_file_is_closed) {
  chunk_writer w;
  chunk(w, c3::editor, [&] {
    chunk(w, c3::named_object, [&] {
      w.string("broken");
      chunk(w, c3::triangle_mesh, [&] {
        // The list itself is whole, one counted face and its 8 bytes, so the order is the sole
        // reason to refuse it. Faces point at vertices, and this mesh has none yet.
        chunk(w, c3::face_list, [&] { w.u16(1), w.u16(0), w.u16(1), w.u16(2), w.u16(0); });
      });
    });
  });
  files_.add("broken.3ds", w.bytes());
  EXPECT_FATAL(load_3ds("broken.3ds"), "Vertices must be defined before faces");
  EXPECT_EQ(files_.open_count(), 0);
}

}  // namespace
