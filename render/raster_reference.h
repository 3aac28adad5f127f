// The raster routines with plain span fills: the texture mappers with one-pixel-at-a-
// time loops and raster_flat with memset on every row. The references the faster
// routines are tested against (same walk, same tiles, same values; the perspective ones
// also take each tile row by row, where the fast mappers stage a tile's rows first).
#pragma once

struct face;

void raster_flat_plain(const face* record);
void raster_tex_plain(const face* record);
void raster_tex_add_plain(const face* record);
void raster_tex_persp_plain(const face* record);
void raster_tex_add_persp_plain(const face* record);
