// The texture mappers with their plain one-pixel-at-a-time span loops: the reference
// the unrolled routines are tested against (same walk, same tiles, same values).
#pragma once

struct face;

void raster_tex_plain(const face* record);
void raster_tex_add_plain(const face* record);
void raster_tex_persp_plain(const face* record);
void raster_tex_add_persp_plain(const face* record);
