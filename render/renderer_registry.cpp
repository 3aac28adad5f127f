// The renderer registry and find_renderer.
#include "core/fatal.h"
#include "render/raster.h"

// Maps a render mode and two kind bytes to the function that rasterizes a face. find_renderer
// scans the table in order and compares modes by address, so a mode object must be the very one
// listed here.
const renderer renderer_registry[renderer_registry_size] = {
    {&render_wire, 0, 0, raster_wire, "wireframe renderer"},
    {&render_wire, 1, 0, raster_wire, "wireframe renderer"},
    {&render_flat, 0, 0, raster_flat, "solid color renderer"},
    {&render_flat, 1, 0, raster_flat, "solid color renderer"},
    {&render_tex, 1, 0, raster_tex, "affine texture mapper"},
    {&render_tex_persp, 1, 0, raster_tex_persp, "perspective correct texture mapper"},
    {&render_tex_add, 1, 0, raster_tex_add, "affine texture mapper"},
    {&render_tex_add_persp, 1, 0, raster_tex_add_persp, "affine texture mapper"},
    {&render_env, 1, 0, raster_tex, "environment mapper"},
};

// Its two kinds are placeholders: find_renderer returns this entry on the mode alone.
const renderer nothing_renderer = {&render_nothing, 0, 0, raster_nothing, "nothing renderer"};
const renderer unimplemented_renderer = {nullptr, 0, 0, raster_unimplemented, "non-implemented renderer"};

void raster_nothing(const face*) {}

// An unsupported combination fails here, when a face is rasterized, not during the lookup.
void raster_unimplemented(const face*) { fatal_error("Renderer not implemented"); }

// The result refers to a namespace-scope constant, so callers may keep the reference.
const renderer& find_renderer(const render_mode* mode, std::uint8_t texture_kind, std::uint8_t target_kind) {
  if (mode == &render_nothing) return nothing_renderer;
  for (const renderer& entry : renderer_registry) {
    if (entry.mode == mode && entry.texture_kind == texture_kind && entry.target_kind == target_kind) return entry;
  }
  return unimplemented_renderer;
}
