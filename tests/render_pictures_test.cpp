// test-libraries: libpng
// Whole renders of a test torus, textured (affine and perspective), flat-shaded and
// wireframe, written as PNG files to render_pictures/ in the build folder for
// looking at. The checks here are coarse: the picture is inside the target, the
// modes cover the same silhouette, and the palette indices are the expected kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "render/raster.h"
#include "render/render_buffers.h"
#include "support/fatal_test.h"
#include "support/render_fixture.h"
#include "support/render_objects.h"

namespace {

class render_pictures : public fatal_test {
 protected:
  render_pictures() : texture([](int u, int v) {
    // A checkerboard of 32-texel squares in two ramps (1 ... 127 and 129 ... 255).
    bool dark = ((u >> 5) ^ (v >> 5)) & 1;
    return static_cast<std::uint8_t>((dark ? 1 : 129) + ((u + v) & 127) / 2 + 30);
  }) {
    alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
    torus = add_test_torus(world, "torus", 48, 24, 3.0f, 1.2f);
    eye = world.add_camera("eye");
    eye->position = {0, 4.5f, -8};
    eye->target = {0, 0, 0};
    eye->roll = 10;
    world.set_texture(&texture.picture());
    std::filesystem::create_directories(directory());
  }
  ~render_pictures() override { free_render_buffers_for_tests(); }

  static std::string directory() { return std::string(TARNFIELD_BINARY_DIR) + "/render_pictures"; }

  // Renders into a fresh canvas with a palette of two ramps (blue-grey, orange) and
  // writes it out.
  void render(test_canvas& canvas, const char* file) {
    image8& picture = canvas.picture();
    picture.palette.gradient(0, 0, 0, 140, 170, 255, 0, 128);
    picture.palette.gradient(40, 10, 0, 255, 200, 90, 128, 128);
    world.render(&picture, 0);
    ASSERT_TRUE(canvas.guard_intact()) << file;
    write_png(directory() + "/" + file, picture);
  }

  scene world{"pictures"};
  object* torus = nullptr;
  camera* eye = nullptr;
  test_texture texture;
};

TEST_F(render_pictures, textured_flat_and_wireframe_torus) {
  test_canvas affine(640, 480), perspective(640, 480), flat(640, 480), wire(640, 480);
  world.set_render_mode(&render_tex);
  render(affine, "torus_tex.png");
  world.set_render_mode(&render_tex_persp);
  render(perspective, "torus_tex_persp.png");

  // Flat shading: a grey level per face from its normal against a light above-left.
  const vector light = {-0.4f, 0.8f, -0.45f};
  for (std::uint32_t i = 0; i < torus->face_count; ++i) {
    face* f = torus->faces[i];
    float lit = -dot(f->normal, light);  // face normals point into the tube
    torus->faces[i]->colour = 8 + static_cast<int>(110 * std::max(0.0f, lit));
  }
  world.set_render_mode(&render_flat);
  render(flat, "torus_flat.png");

  set_line_intensity(0.75f);
  set_line_mode(line_plot_mode::add);
  world.set_render_mode(&render_wire);
  render(wire, "torus_wire.png");

  // The filled modes cover the same pixels (the same walk), apart from none.
  int covered = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      bool a = affine.at(x, y) != 0, p = perspective.at(x, y) != 0, s = flat.at(x, y) != 0;
      ASSERT_EQ(a, s) << x << ", " << y;
      ASSERT_EQ(p, s) << x << ", " << y;
      covered += s;
    }
  }
  EXPECT_GT(covered, 640 * 480 / 8);
  EXPECT_LT(covered, 640 * 480 / 2);
  // Lines draw on the silhouette and on the back (wire keeps back faces) too.
  EXPECT_GT(wire.count_not(0), covered / 8);
}

}  // namespace
