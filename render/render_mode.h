// Render modes and the renderer registry.
// A render_mode says which per-vertex work the object render pass does and, through
// the registry, which raster routine draws the object's faces. The eight modes are
// global records that scenes and objects refer to by address; they are constant from
// start-up (constant-initialised, so objects built at global scope may point at them).
// find_renderer maps (mode, texture pixel kind, target pixel kind) to a registry entry;
// it never fails: combinations nobody implements give the unimplemented renderer,
// whose routine raises "Renderer not implemented" when a face is drawn.
// Main thread only.
#pragma once

#include <cstdint>

struct face;

// A raster routine draws one face record (the face itself or its clipped copy) into
// render_target. Drawing a face is one indirect call through face::raster.
using raster_routine = void (*)(const face* record);

struct render_mode {
  const char* name;
  std::uint8_t transform;       // vertices to camera space
  std::uint8_t project;         // vertices to the screen
  std::uint8_t face_normals;    // face normals to camera space
  std::uint8_t vertex_normals;  // vertex normals to camera space
  std::uint8_t inverse_z;       // per-vertex inv_z
  std::uint8_t perspective_uv;  // per-vertex u_z, v_z (only together with inverse_z)
  std::uint8_t env_uv;          // u, v from camera-space vertex normals
  std::uint8_t no_cull;         // keep back-facing faces
};

extern render_mode render_nothing;
extern render_mode render_wire;
extern render_mode render_flat;
extern render_mode render_tex;
extern render_mode render_tex_persp;
extern render_mode render_tex_add;
extern render_mode render_tex_add_persp;
extern render_mode render_env;

// One registry entry: the raster routine able to draw `mode` with a texture of pixel
// kind `texture_kind` into a target of pixel kind `target_kind`.
struct renderer {
  const render_mode* mode;
  std::uint8_t texture_kind;
  std::uint8_t target_kind;
  raster_routine raster;
  const char* description;
};

// The searched entries, in lookup order, and the two fixed entries outside them.
constexpr int renderer_registry_size = 9;
extern const renderer renderer_registry[renderer_registry_size];
extern const renderer nothing_renderer;        // draws nothing
extern const renderer unimplemented_renderer;  // "Renderer not implemented" when drawn

// render_nothing gives nothing_renderer whatever the kinds; otherwise the first
// registry entry with this very mode and both kinds equal; else unimplemented_renderer.
const renderer& find_renderer(const render_mode* mode, std::uint8_t texture_kind, std::uint8_t target_kind);

// The routines of the two fixed entries.
void raster_nothing(const face* record);
[[noreturn]] void raster_unimplemented(const face* record);
