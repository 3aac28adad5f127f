// The raster routines and the line drawer: the interface between the scene side
// (object render pass, depth buckets) and pixel drawing. A raster routine gets one
// face record (the face or its clipped copy) whose corners carry screen positions
// and, for the texture mappers, texture coordinates and perspective terms; it draws
// into render_target, an 8-bit image of pixel kind 0. Raster routines never see
// scenes or objects, allocate nothing and keep no state between calls.
//
// Coverage: every polygon routine shares one walk (polygon_walk.h): a pixel (px, py)
// is drawn when ceil(top y) <= py < ceil(bottom y) and ceil(left x) <= px < ceil(right x)
// on that row, so polygons that share an edge paint each pixel of it exactly once.
// Corners run counter-clockwise as seen on screen, y growing downwards (the left chain
// walks forward through the corners, down the left side); the other winding draws
// nothing, except with the additive mappers, which test it. The object pass clips to
// the view frustum, so corners lie inside the target; a record whose corners do not
// (damaged or hostile geometry, infinities, NaN) is drawn with every row and column
// clamped to the target, never outside it.
// Main thread only.
#pragma once

#include <cstdint>

#include "render/pipeline.h"
#include "render/render_mode.h"

class image;

// Fills the polygon with the low byte of face::colour.
void raster_flat(const face* record);
// Draws edge k (corner k to corner k+1, wrapping) with draw_line when bit k of
// face::edge_mask is set.
void raster_wire(const face* record);
// Affine texture mapping from u, v (texels, wrapping mod 256) of the face's texture,
// a 256x256 image of pixel kind 1. raster_tex replaces pixels; raster_tex_add adds the
// texel with byte wrap-around and draws either winding.
void raster_tex(const face* record);
void raster_tex_add(const face* record);
// Perspective-correct mapping from inv_z, u_z, v_z, divided at the corners of 16x16
// tiles and interpolated inside them. raster_tex_add_persp draws either winding.
void raster_tex_persp(const face* record);
void raster_tex_add_persp(const face* record);

// ---- Anti-aliased lines ----------------------------------------------------------

// How a line combines intensity a with pixel value b.
enum class line_plot_mode {
  add,    // min(255, b + a)
  table,  // blend table T[a][b] at offset a * 256 + b
};

// Draws the line from (x0, y0) to (x1, y1) (pixels) into an 8-bit image, clipped to
// 1 <= x <= width - 2, 1 <= y <= height - 2 (ends that are not finite draw nothing).
// Each step along the major axis touches the two pixels the line passes between, with
// intensities w[255 - f] and w[f] from the current intensity table for the coverage
// fraction f / 256.
void draw_line(float x0, float y0, float x1, float y1, image& target);

// w[i] = min(255, trunc(i * k)) into the engine's own table, which becomes current.
void set_line_intensity(float k);
// Makes a caller-built table of 256 bytes (aligned to 256) current.
void set_line_intensity_table(const std::uint8_t* table);
// Stores the 64 KiB blend table for the table mode; its address must be a multiple
// of 65536, else fatal "Table must be 64K aligned".
void set_line_table(const std::uint8_t* table);
// Chooses the plot mode; add until a scene chooses otherwise.
void set_line_mode(line_plot_mode mode);

// The current line state (read by tests and by scenes that build tables from it).
const std::uint8_t* line_intensity_table();
const std::uint8_t* line_blend_table();
line_plot_mode line_mode();

// Everything the line drawer keeps from one line to the next, to be put back as it was
// (the demo keeps it with the show's state at each scene start).
struct line_state {
  std::uint8_t own_intensities[256];  // the engine's own table, as set_line_intensity left it
  const std::uint8_t* intensity_table;
  const std::uint8_t* blend_table;
  line_plot_mode mode;
};
line_state save_line_state();
void restore_line_state(const line_state& state);
