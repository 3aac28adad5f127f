// Binding objects to raster routines: object::set_render_mode, object::set_texture and
// the rebind of a whole scene when its target's pixel kind changes.
#include "image/image.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"

// Without a texture nothing is bound: the faces keep whatever routine they had (wire
// and flat ignore the texture, but the registry is keyed by its pixel kind).
void bind_renderer(object& o) {
  if (o.texture == nullptr) return;
  const std::uint8_t target_kind = o.scene ? o.scene->target_kind : pixel_kind_plain;
  const renderer& r = find_renderer(o.render_mode, o.texture->pixel_kind, target_kind);
  for (std::uint32_t i = 0; i < o.face_count; ++i) {
    o.faces[i]->raster = r.raster;
    o.faces[i]->texture = o.texture;
  }
}

void object::set_render_mode(const struct render_mode* mode) {
  render_mode = mode;
  bind_renderer(*this);
}

void object::set_texture(image* picture) {
  texture = picture;
  bind_renderer(*this);
}
