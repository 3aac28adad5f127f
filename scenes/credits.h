// The credits scene, entirely 2D: a dark red background of slowly moving bands, 42
// anti-aliased rays sweeping around the screen centre, a marquee of 64 glowing dashes
// round the screen, an 8 x 6 lamp matrix that flips lamps at random on cue 0x74, the
// credits pages on cue 0x70 and palette flashes on 0x71 / 0x72.
// Palette layout: four copies of a 64-entry fire ramp; the low 6 bits of a pixel are its
// intensity, the top 2 bits how much it is brightened (0..63 most, 192..255 not at all).
// The background lies in the top block, the rays add to the intensity, and the dashes,
// lamps and pages are AND masks that clear top bits and so make what lies under them glow.
// Loader and runner run on the main thread; everything they build lives until exit.
// This runner dispatches sync events at the start of each frame, before drawing.
#pragma once

#include <cstdint>

#include "image/image.h"

constexpr int credits_ray_count = 42;
constexpr int credits_page_count = 6;
constexpr int credits_lamp_columns = 8;
constexpr int credits_lamp_rows = 6;

// The marquee's frame: top-left corner, size, and positions along its perimeter
// (clockwise from the top-left corner; 0..619 top, 620..979 right, 980..1599 bottom,
// 1600..1959 left).
constexpr int marquee_left = 10;
constexpr int marquee_top = 60;
constexpr int marquee_width = 620;
constexpr int marquee_height = 360;
constexpr int marquee_perimeter = 2 * marquee_width + 2 * marquee_height;  // 1960
constexpr int marquee_dashes = 64;
constexpr float marquee_spacing = static_cast<float>(marquee_perimeter) / marquee_dashes;  // 30.625
constexpr int marquee_dash_length = static_cast<int>(marquee_spacing * 0.5f);               // 15

extern palette credits_base;     // the fire ramp 0..63, repeated in 64..127, 128..191, 192..255
extern palette credits_palette;  // the shown colours: block b brightened by (3 - b) / 3, gamma 0.7
// 42 intensity tables of 256 bytes, table k at credits_rays + 256 k, 256-aligned.
extern std::uint8_t* credits_rays;
extern image8 credits_cell;      // the rounded end of a dash (7 x 7), an AND mask
extern image8 credits_lamp_on;   // lamp cells, AND masks
extern image8 credits_lamp_off;
extern image8 credits_names[credits_page_count];  // the credits pages, AND masks
// Lamp (x, y) at index 6x + y; 1 lit.
extern std::uint8_t credits_lamps[credits_lamp_columns * credits_lamp_rows];

// The scene's pseudo-random generator (0..32767). The loader seeds it, so the lamp
// pattern and the lamps the toggles pick repeat from one run to the next.
int credits_random();
void credits_seed(std::uint32_t seed);
constexpr std::uint32_t credits_default_seed = 1;

void credits_load();
void credits_run();

// to_grey, then every pixel g becomes 0xFF, 0xBF, 0x7F or 0x3F for g >> 6 = 0..3: dark
// parts keep what lies under them, bright parts move it to the most brightened block.
void to_mask_levels(image8& picture);
// ANDs every byte of the rectangle with value; the part outside the picture is left out.
void and_rect(image8& picture, int x, int y, int width, int height, std::uint8_t value);
// The 64 dashes, the first starting at perimeter position `offset`.
void draw_marquee(image8& picture, int offset);
// The part of the frame's perimeter from position a to position b (taken modulo the
// perimeter, remainder toward zero); a dash over a corner is two bars meeting there.
void draw_dash(image8& picture, int a, int b);

// Background value of row y at clock t (hundredths of a second): 193..197.
std::uint8_t credits_band_value(int y, double t);
// The flash palette at clock `now`: credits_palette brightened while a flash lasts.
void credits_flash_palette(double now, palette& out);
// Applies every pending count of sync_cues.lamp_toggles: two random lamps flipped each.
void credits_apply_lamp_toggles();
