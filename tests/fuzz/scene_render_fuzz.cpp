// Every input is served as a .3ds file from memory and loaded with load_3ds; a scene that
// loads is then drawn as the demo draws its scenes: its objects in the render modes in
// turn (a small object also as a BSP object), through the file's own camera at two
// frames and through a fixed view from the origin, into a picture of its own size, so
// whatever coordinates the file holds reach the object pass and the raster routines.
// Each step either works or raises a fatal error (a missing camera, a track without
// keys, the render buffers' overflow), never anything else.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "anim/matrix.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

namespace {

const render_mode* const modes[] = {&render_flat,    &render_wire,          &render_tex, &render_tex_persp,
                                    &render_tex_add, &render_tex_add_persp, &render_env};
constexpr int mode_count = sizeof modes / sizeof modes[0];

// A 256x256 texture of pixel kind 1 in 64 KiB-aligned storage, kept for the whole run.
image8& texture() {
  static image8* picture = [] {
    auto* texels = static_cast<std::uint8_t*>(std::aligned_alloc(65536, 65536));
    for (int i = 0; i < 65536; ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    auto* p = new image8(256, 256, texels);
    p->pixel_kind = pixel_kind_texture;
    return p;
  }();
  return *picture;
}

void render_all_ways(scene& s, std::uint8_t variant) {
  image8 target(160, 120);
  s.set_texture(&texture());
  for (int i = 0; i < s.object_count; ++i) s.objects[i]->set_render_mode(modes[(i + variant) % mode_count]);
  if (variant & 1) s.set_far(3e38f);  // every finite depth inside the buckets
  for (float frame : {0.0f, 37.5f}) {
    try {
      s.render(&target, frame);
    } catch (const fatal_exception&) {
      clear_depth_buckets();
    }
  }
  try {
    s.render_view(&target, 0, rotate_y(0.3f * variant) * translate(0, 0, 1));
  } catch (const fatal_exception&) {
    clear_depth_buckets();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static throwing_fatal_handlers handlers;
  static const bool ready = [] {
    alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
    set_line_intensity(1.0f);
    return true;
  }();
  (void)ready;
  memory_file_system files;
  files.add("in.3ds", data, size);
  scoped_file_system active(files);
  const std::uint8_t variant = size ? data[size - 1] : 0;
  try {
    std::unique_ptr<scene> s(load_3ds("in.3ds"));
    render_all_ways(*s, variant);
    // The mask scene draws its object through a BSP tree; building one costs more than
    // linear time in the faces, so only small objects take that path here.
    if (s->object_count > 0 && s->objects[0]->face_count <= 64) {
      s->make_bsp(s->objects[0]->name);
      render_all_ways(*s, static_cast<std::uint8_t>(variant + 1));
    }
  } catch (const fatal_exception&) {
    clear_depth_buckets();
  }
  reset_string_pool_for_tests();
  return 0;
}
