// Render modes, the renderer registry, binding objects to raster routines, and the
// render buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"

namespace {

// The table pins both the flags and the name string of a mode, so a renamed or retuned mode must
// be changed here too.
TEST(render_mode, flags_of_the_eight_modes) {
  struct {
    const render_mode& mode;
    const char* name;
    int flags[8];  // transform, project, face_normals, vertex_normals, inverse_z, perspective_uv, env_uv, no_cull
  } modes[] = {
      {render_nothing, "render_nothing", {0, 0, 0, 0, 0, 0, 0, 0}},
      {render_wire, "render_wire", {1, 1, 0, 0, 0, 0, 0, 1}},
      {render_flat, "render_flat", {1, 1, 0, 0, 0, 0, 0, 0}},
      {render_tex, "render_tex", {1, 1, 0, 0, 0, 0, 0, 0}},
      {render_tex_persp, "render_tex_persp", {1, 1, 0, 0, 1, 1, 0, 0}},
      {render_tex_add, "render_tex_add", {1, 1, 0, 0, 0, 0, 0, 1}},
      {render_tex_add_persp, "render_tex_add_persp", {1, 1, 0, 0, 1, 1, 0, 1}},
      {render_env, "render_env", {1, 1, 0, 1, 0, 0, 1, 0}},
  };
  for (auto& m : modes) {
    const render_mode& r = m.mode;
    // The order must match the flags column of the table, since the two arrays are compared by
    // index. A failure message such as "render_env flag 6" therefore points at env_uv.
    int flags[8] = {r.transform, r.project, r.face_normals, r.vertex_normals,
                    r.inverse_z, r.perspective_uv, r.env_uv, r.no_cull};
    EXPECT_STREQ(r.name, m.name);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flags[i], m.flags[i]) << m.name << " flag " << i;
  }
}

// A lookup key is mode, texture kind and target kind. Flat and wire give the same routine for
// texture kinds 0 and 1, and render_env shares raster_tex with render_tex.
TEST(find_renderer, lookups) {
  struct {
    const render_mode* mode;
    int texture_kind, target_kind;
    raster_routine expected;
  } cases[] = {
      {&render_tex, 0, 0, raster_unimplemented},  // a texture mapper needs a texture of kind 1
      {&render_tex, 1, 0, raster_tex},
      {&render_flat, 0, 0, raster_flat},
      {&render_flat, 1, 0, raster_flat},
      {&render_wire, 0, 0, raster_wire},
      {&render_wire, 1, 0, raster_wire},
      {&render_nothing, 2, 2, raster_nothing},
      {&render_env, 1, 0, raster_tex},
      {&render_tex_persp, 1, 0, raster_tex_persp},
      {&render_tex_add, 1, 0, raster_tex_add},
      {&render_tex_add_persp, 1, 0, raster_tex_add_persp},
      {&render_flat, 1, 2, raster_unimplemented},  // no 32-bit targets
      {&render_wire, 0, 2, raster_unimplemented},
      {&render_tex, 1, 2, raster_unimplemented},
  };
  for (auto& c : cases) {
    const renderer& r = find_renderer(c.mode, c.texture_kind, c.target_kind);
    EXPECT_EQ(r.raster, c.expected) << c.mode->name << " " << c.texture_kind << " " << c.target_kind;
  }
  // These compare addresses, not routines: index 4 ties the test to the order of the registry, so
  // inserting an entry before it breaks this line. A failed lookup yields the shared
  // unimplemented_renderer object, never a null.
  EXPECT_EQ(&find_renderer(&render_tex, 1, 0), &renderer_registry[4]);
  EXPECT_EQ(&find_renderer(&render_nothing, 2, 2), &nothing_renderer);
  EXPECT_EQ(&find_renderer(&render_tex, 0, 0), &unimplemented_renderer);
}

class renderer_fixture : public fatal_test {};

TEST_F(renderer_fixture, the_two_fixed_renderers) {
  test_polygon triangle{{1, 1}, {1, 5}, {5, 1}};
  EXPECT_FATAL(unimplemented_renderer.raster(triangle.record()), "Renderer not implemented");
  EXPECT_STREQ(unimplemented_renderer.description, "non-implemented renderer");
  test_canvas canvas(8, 8, 3);
  canvas.target();
  nothing_renderer.raster(triangle.record());
  // The canvas must still hold 3 in every pixel, which shows that the routine drew nothing.
  EXPECT_EQ(canvas.count_not(3), 0);
  EXPECT_STREQ(nothing_renderer.description, "nothing renderer");
}

// An object of two faces in a scene, with a texture of each pixel kind at hand.
class binding : public fatal_test {
 protected:
  binding() : texture_kind_1([](int, int) { return std::uint8_t{0}; }) {
    o = world.add_object("thing");
    o->alloc_vertices(3);
    o->set_vertex(-1, -1, 5, 0);
    o->set_vertex(-1, 1, 5, 1);
    o->set_vertex(1, -1, 5, 2);
    o->alloc_faces(2);
    // Both faces use the same three vertices in opposite winding. The last argument is the face
    // index, as it is the vertex index in set_vertex.
    o->set_face(0, 1, 2, 0);
    o->set_face(2, 1, 0, 1);
  }
  // The routine is stored per face, so the tests can see a binding without drawing.
  raster_routine routine(int i) const { return o->faces[i]->raster; }

  scene world{"binding"};
  object* o = nullptr;
  image8 kind_0{4, 4};
  test_texture texture_kind_1;
};

// The mode is remembered while the faces keep a null routine. Setting the texture then completes
// the binding on both faces, and a later mode change rebinds them at once.
TEST_F(binding, mode_without_texture_binds_nothing_until_a_texture_is_set) {
  o->set_render_mode(&render_tex);
  EXPECT_EQ(o->render_mode, &render_tex);
  EXPECT_EQ(routine(0), nullptr);
  o->set_texture(&texture_kind_1.picture());
  EXPECT_EQ(routine(0), raster_tex);
  EXPECT_EQ(routine(1), raster_tex);
  EXPECT_EQ(o->faces[1]->texture, &texture_kind_1.picture());
  o->set_render_mode(&render_flat);
  EXPECT_EQ(routine(1), raster_flat);
}

// Here the texture comes before the mode, the reverse of the previous test. A texture of the wrong
// kind still binds, but to the routine that fails when called.
TEST_F(binding, texture_kind_selects_the_routine) {
  o->set_texture(&kind_0);
  o->set_render_mode(&render_tex);
  EXPECT_EQ(routine(0), raster_unimplemented);
  o->set_render_mode(&render_wire);
  EXPECT_EQ(routine(0), raster_wire);
  o->set_render_mode(&render_nothing);
  EXPECT_EQ(routine(0), raster_nothing);
}

// Rendering into a target of another pixel kind rebinds every object of the scene.
TEST_F(binding, render_rebinds_on_a_new_target_kind) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  // Set before the mode, so that binding looks up render_tex with texture kind 1 and target kind
  // 2, which has no renderer.
  world.target_kind = 2;
  o->set_texture(&texture_kind_1.picture());
  o->set_render_mode(&render_tex);
  EXPECT_EQ(routine(0), raster_unimplemented);  // bound for a 32-bit target
  test_canvas canvas(32, 32);
  // The view takes its target kind from the canvas. Without the rebind the faces would keep the
  // routine that is fatal to call.
  world.render_view(&canvas.picture(), 0, identity_matrix());
  EXPECT_EQ(world.target_kind, 0);
  EXPECT_EQ(routine(0), raster_tex);
  // The buffers are global and this fixture has no destructor to free them.
  free_render_buffers_for_tests();
}

class render_buffers : public fatal_test {
 protected:
  ~render_buffers() override { free_render_buffers_for_tests(); }
};

TEST_F(render_buffers, rewind_before_allocation_is_fatal) {
  // Makes the test independent of buffers left by an earlier one. Without buffers, a take reports
  // an overflow instead of returning null.
  free_render_buffers_for_tests();
  EXPECT_FATAL(reset_render_buffers(), "Rendering buffers not allocated!");
  EXPECT_FATAL(take_render_buffer_1(16), "Rendering buffer 1 overflow");
}

TEST_F(render_buffers, takes_are_handed_out_again_after_the_rewind) {
  alloc_render_buffers(1024, 512);
  EXPECT_EQ(render_buffer_1.cursor, render_buffer_1.start);
  EXPECT_EQ(render_buffer_2.cursor, render_buffer_2.start);
  void* first = take_render_buffer_1(40);
  void* second = take_render_buffer_1(8);
  void* vertex_room = take_render_buffer_2(100);
  EXPECT_EQ(first, render_buffer_1.start);
  // Takes are aligned to 16 bytes: after 40 bytes from an aligned start, the next can begin at
  // offset 48 at the earliest.
  EXPECT_GE(static_cast<unsigned char*>(second), static_cast<unsigned char*>(first) + 40);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 16, 0u);
  EXPECT_EQ(vertex_room, render_buffer_2.start);
  std::memset(first, 0xCC, 40);
  // The rewind reuses the same memory, so pointers taken before it overlap later takes and must
  // not be kept across frames.
  reset_render_buffers();
  EXPECT_EQ(take_render_buffer_1(40), first);
  EXPECT_EQ(take_render_buffer_2(4), vertex_room);
}

// A frame that needs more than a buffer holds is refused instead of written past
// the end; a take that fits exactly is fine.
TEST_F(render_buffers, overflow_is_refused) {
  alloc_render_buffers(256, 64);
  take_render_buffer_1(200);
  // At most 256 - 200 = 56 bytes remain, so 57 is too many even before any rounding.
  EXPECT_FATAL(take_render_buffer_1(57), "Rendering buffer 1 overflow");
  take_render_buffer_2(64);
  EXPECT_FATAL(take_render_buffer_2(1), "Rendering buffer 2 overflow");
  reset_render_buffers();
  // As a size_t, -8 is just below the maximum. Adding it to the cursor, or adding 15 to round it
  // up, would wrap to a small value and appear to fit.
  EXPECT_FATAL(take_render_buffer_1(static_cast<std::size_t>(-8)), "Rendering buffer 1 overflow");
  // The refused take left the cursor at the start, so the whole buffer is still available.
  EXPECT_NE(take_render_buffer_1(256), nullptr);
}

}  // namespace
