// The mask scene: a rotating face mask shown twice at once, large as a halftone of
// dark dots on a coloured background and small, flat-shaded, in the middle. The
// halftone renders the mask into an 80x60 picture, blurs it and draws one dot per
// second low-resolution pixel (a checkerboard, 8 screen pixels apart) whose size
// follows that pixel's brightness. Palette layout: 0..127 the poster's colours,
// 128..191 black to the swinging colour C, 192..255 C to white; the background is 192
// and dots subtract from it. Loader and runner run on the main thread; everything they
// build lives until exit.
#pragma once

#include "image/image.h"

class bsp_object;
class scene;

// Dot pictures by size: dot i is 2n x 2n pixels with n = ceil(i / 8) (dot 0 is 0 x 0),
// an anti-aliased disc of radius i / 8 with values 0..63.
constexpr int mask_dot_count = 64;
extern image8* mask_dots[mask_dot_count];
extern image8 mask_poster;   // poster.gif; its palette is the base of the scene's palette
extern image8 mask_stripes;  // stripes.gif
// mask.3ds with "box02" drawn through a BSP tree.
extern scene* mask_scene;
extern bsp_object* mask_box;
// The low-resolution render and its blur, 80 x 60 each.
constexpr int mask_low_width = 80, mask_low_height = 60;
extern image8 mask_low;
extern image8 mask_blur;

void mask_load();
void mask_run();

// Builds mask_dots (once; later calls rebuild them in place).
void make_dot_sprites();
// target = a blur of source: (4 * centre + the four neighbours) / 8 inside, 0 on the
// border rows and columns. Works on the size the two pictures share.
void blur_low_res(const image8& source, image8& target);
// Subtracts dot (source[y][x] >> 2) centred at (8x + 4, 8y + 4) from the target for
// every source pixel with x + y odd; dots are clipped at the target's edges. Needs
// make_dot_sprites to have run.
void draw_dot_field(image8& target, const image8& source);
// The palette after a frame at t hundredths of a second into the scene, clock `now`.
void mask_palette(palette& colours, double t, double now);
