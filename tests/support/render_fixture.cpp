/*
 * Builds what a direct renderer call needs: a polygon record pointing at its own vertices, a
 * picture set inside a block of guard bytes, and a texture filled from a function. After target()
 * directs drawing into the canvas, count_not and guard_intact inspect the same storage for changed
 * pixels and for writes outside the picture.
 */
#include "support/render_fixture.h"

#include <cstdlib>
#include <cstring>

#include "render/pipeline.h"

// vertices_ gets its full size up front because corners_ keeps pointers into it; growing it later
// could move the vertices and leave those pointers dangling.
test_polygon::test_polygon(const std::vector<test_corner>& corners) : vertices_(corners.size()) {
  for (std::size_t k = 0; k < corners.size(); ++k) {
    vertex& v = vertices_[k];
    v.screen = {corners[k].x, corners[k].y};
    v.u = corners[k].u;
    v.v = corners[k].v;
    v.inv_z = corners[k].inv_z;
    v.u_z = v.u * v.inv_z;
    v.v_z = v.v * v.inv_z;
    corners_.push_back(&v);
  }
  face_.vertex_count = static_cast<std::int32_t>(corners.size());
  face_.vertices = corners_.data();
}

test_canvas::test_canvas(int width, int height, std::uint8_t fill_value)
    : storage_(static_cast<std::size_t>(width + 2 * guard + 7) * (height + 2 * guard), guard_value),
      picture_(width, height, nullptr) {
  picture_.stride = width + 2 * guard + 7;
  // For a 10 x 4 canvas the stride is 81, so the first pixel lies at 32 * 81 + 32 = 2624.
  picture_.data = storage_.data() + guard * picture_.stride + guard;
  fill(fill_value);
}

void test_canvas::fill(std::uint8_t value) {
  for (int y = 0; y < picture_.height; ++y) std::memset(picture_.data + y * picture_.stride, value, picture_.width);
}

bool test_canvas::guard_intact() const {
  const std::uint8_t* base = storage_.data();
  for (std::size_t i = 0; i < storage_.size(); ++i) {
    // Rows are counted from the first pixel, so the left border of one row shows up as high
    // columns of the row before: at width 10, the byte left of row 1 has offset 80, column 80.
    std::ptrdiff_t offset = (base + i) - picture_.data;
    std::ptrdiff_t row = offset >= 0 ? offset / picture_.stride : -1;
    std::ptrdiff_t column = offset >= 0 ? offset % picture_.stride : -1;
    bool inside = offset >= 0 && row < picture_.height && column < picture_.width;
    if (!inside && base[i] != guard_value) return false;
  }
  return true;
}

void test_canvas::target() { set_render_target(&picture_, picture_.width, picture_.height); }

int test_canvas::count_not(std::uint8_t background) const {
  int count = 0;
  for (int y = 0; y < picture_.height; ++y)
    for (int x = 0; x < picture_.width; ++x) count += at(x, y) != background;
  return count;
}

test_texture::test_texture(const std::function<std::uint8_t(int, int)>& f)
    : texels_(static_cast<std::uint8_t*>(std::aligned_alloc(65536, 65536))), picture_(256, 256, texels_) {
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) texels_[v * 256 + u] = f(u, v);
  picture_.pixel_kind = pixel_kind_texture;
}

test_texture::~test_texture() {
  // picture_ is destroyed after this body, so it must not still point at the block freed here.
  picture_.data = nullptr;
  std::free(texels_);
}
