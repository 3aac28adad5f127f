#include "scenes/credits.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/raster.h"
#include "scenes/framework.h"

palette credits_base;
palette credits_palette;
std::uint8_t* credits_rays = nullptr;
image8 credits_cell;
image8 credits_lamp_on;
image8 credits_lamp_off;
image8 credits_names[credits_page_count];
std::uint8_t credits_lamps[credits_lamp_columns * credits_lamp_rows] = {};

namespace {

// Linear congruential generator with the classic runtime constants; bits 16..30 of
// the state are the result.
std::uint32_t random_state = credits_default_seed;

// Top-left corners of the credits pages.
constexpr int page_x[credits_page_count] = {480, 498, 498, 498, 498, 498};
constexpr int page_y[credits_page_count] = {290, 291, 314, 337, 360, 383};

// Dash cap placement: the 7 x 7 cell is centred on the bar's end.
constexpr int cell_half = 3;
// Bars are 5 pixels across, two each side of the frame line.
constexpr int bar_half = 2;
constexpr int bar_width = 5;

// A glowing bar from x to x + n at height y (horizontal) with rounded ends.
void horizontal_bar(image8& p, int x, int y, int n) {
  blit_and(p, credits_cell, x - cell_half, y - cell_half);
  and_rect(p, x, y - bar_half, n, bar_width, 0x3F);
  blit_and(p, credits_cell, x + n - cell_half, y - cell_half);
}

void vertical_bar(image8& p, int x, int y, int n) {
  blit_and(p, credits_cell, x - cell_half, y - cell_half);
  and_rect(p, x - bar_half, y, bar_width, n, 0x3F);
  blit_and(p, credits_cell, x - cell_half, y + n - cell_half);
}

// Draws the piece u .. v (relative to the edge's start) of frame edge `edge`.
void edge_piece(image8& p, int edge, int u, int v) {
  const int right = marquee_left + marquee_width, bottom = marquee_top + marquee_height;
  switch (edge) {
    case 0: horizontal_bar(p, marquee_left + u, marquee_top, v - u); break;
    case 1: vertical_bar(p, right, marquee_top + u, v - u); break;
    case 2: horizontal_bar(p, right - v, bottom, v - u); break;
    default: vertical_bar(p, marquee_left, bottom - v, v - u); break;
  }
}

}  // namespace

int credits_random() {
  random_state = random_state * 214013u + 2531011u;
  return static_cast<int>((random_state >> 16) & 0x7FFF);
}

void credits_seed(std::uint32_t seed) { random_state = seed; }

void to_mask_levels(image8& picture) {
  static constexpr std::uint8_t levels[4] = {0xFF, 0xBF, 0x7F, 0x3F};
  picture.to_grey();
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* row = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
    for (int x = 0; x < picture.width; ++x) row[x] = levels[row[x] >> 6];
  }
}

void and_rect(image8& picture, int x, int y, int width, int height, std::uint8_t value) {
  // Clipped, so a rectangle reaching past an edge never touches memory outside.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, picture.width), y1 = std::min(y + height, picture.height);
  for (int row = y0; row < y1; ++row) {
    std::uint8_t* d = picture.data + static_cast<std::ptrdiff_t>(row) * picture.stride;
    for (int col = x0; col < x1; ++col) d[col] &= value;
  }
}

void draw_dash(image8& picture, int a, int b) {
  static constexpr int lengths[4] = {marquee_width, marquee_height, marquee_width, marquee_height};
  int u = a % marquee_perimeter, v = b % marquee_perimeter;
  for (int edge = 0; edge < 4; ++edge) {
    const int length = lengths[edge];
    const bool u_in = u >= 0 && u < length, v_in = v >= 0 && v < length;
    if (u_in && v_in)
      edge_piece(picture, edge, u, v);
    else if (u_in)
      edge_piece(picture, edge, u, length);
    else if (v_in)
      edge_piece(picture, edge, 0, v);
    u = (u - length) % marquee_perimeter;
    v = (v - length) % marquee_perimeter;
  }
}

void draw_marquee(image8& picture, int offset) {
  // Dashes only depend on positions modulo the perimeter: taking the offset there first
  // keeps the single-precision sums exact however large the clock (and the offset) grows.
  float pos = static_cast<float>(offset % marquee_perimeter);
  for (int k = 0; k < marquee_dashes; ++k) {
    draw_dash(picture, static_cast<int>(pos), static_cast<int>(pos + static_cast<float>(marquee_dash_length)));
    pos += marquee_spacing;
  }
}

void credits_load() {
  // The fire ramp: black, dark red up to 16, then red to orange up to 63 (entry 16 is
  // written twice; the second ramp's start wins).
  credits_base.gradient(0, 0, 0, 0, 0, 0, 0, 1);
  credits_base.gradient(4, 1, 0, 104, 1, 1, 1, 16);
  credits_base.gradient(104, 1, 1, 255, 64, 10, 16, 48);
  for (int block = 1; block < 4; ++block) std::memcpy(credits_base.colors + 192 * block, credits_base.colors, 192);

  // Block b is brightened toward its own luminance by k = (3 - b) / 3.
  credits_palette = credits_base;
  for (int block = 0; block < 4; ++block) {
    const float k = static_cast<float>(3 - block) / 3.0f;
    for (int i = 64 * block; i < 64 * block + 64; ++i) {
      std::uint8_t* c = credits_palette.colors + 3 * i;
      const float y = static_cast<float>(c[0] + c[1] + c[2]) * 0.8f + 25.0f;
      for (int j = 0; j < 3; ++j) {
        const float v = static_cast<float>(c[j]) * (1.0f - k) + (static_cast<float>(c[j]) + y) * k;
        c[j] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(v)));
      }
    }
  }
  credits_palette.set(0, 0, 0, 0);
  credits_palette.gamma(0.7f);

  // Ray intensities: a raised cosine over k, zero at k = 0, largest (62 at i = 255) at 21.
  if (!credits_rays) credits_rays = static_cast<std::uint8_t*>(alloc_aligned(256 * credits_ray_count, 256));
  const double step = static_cast<double>(1.0f / 42.0f);
  for (int k = 0; k < credits_ray_count; ++k) {
    const double weight = 0.5 * (1 + portable::cos(2 * std::numbers::pi * k * step - std::numbers::pi));
    for (int i = 0; i < 256; ++i) credits_rays[256 * k + i] = static_cast<std::uint8_t>(i * (1.0 / 256) * 63 * weight);
  }

  credits_cell.load("dotcell.pcx");
  credits_lamp_off.load("lamp_off.gif");
  credits_lamp_on.load("lamp_on.gif");
  to_mask_levels(credits_cell);
  to_mask_levels(credits_lamp_off);
  to_mask_levels(credits_lamp_on);
  for (int j = 0; j < credits_page_count; ++j) {
    char name[16];
    std::snprintf(name, sizeof name, "names%d.gif", j + 1);
    credits_names[j].load(name);
    to_mask_levels(credits_names[j]);
  }

  // The lamps and the generator that toggles them run on from one frame to the next.
  add_show_state(&random_state, sizeof random_state);
  add_show_state(credits_lamps, sizeof credits_lamps);
  credits_seed(credits_default_seed);
  for (int y = 0; y < credits_lamp_rows; ++y)
    for (int x = 0; x < credits_lamp_columns; ++x) credits_lamps[6 * x + y] = credits_random() > 16383 ? 1 : 0;
}

std::uint8_t credits_band_value(int y, double t) {
  const double v = std::trunc(3 + portable::sin(0.01 * y - 0.02 * t) + portable::sin(0.02 * y + 0.01 * t) + portable::sin(0.1 * y - 0.01 * t) +
                              0.5 * portable::sin(0.8 * y + 0.04 * t) + 0.5 * portable::sin(y - 0.022 * t));
  return static_cast<std::uint8_t>(0.6 * std::max(v, 0.0) + 192 + 1);
}

void credits_flash_palette(double now, palette& out) {
  const double r = std::max(0.0, sync_cues.flash_length - (now - sync_cues.flash_time));
  const double f = 1 + r * 1.3 * 0.03125;
  for (int i = 0; i < 768; ++i)
    out.colors[i] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(credits_palette.colors[i] * f)));
}

void credits_apply_lamp_toggles() {
  while (sync_cues.lamp_toggles > 0) {
    for (int n = 0; n < 2; ++n) {
      const int x = credits_random() % credits_lamp_columns;
      const int y = credits_random() % credits_lamp_rows;
      credits_lamps[6 * x + y] = static_cast<std::uint8_t>(1 - credits_lamps[6 * x + y]);
    }
    --sync_cues.lamp_toggles;
  }
}

void credits_run() {
  sync_cues.lamp_toggles = 0;
  set_pal(credits_palette);
  set_line_mode(line_plot_mode::add);
  palette flashed;
  while (music_position < scene_window_end) {
    const double t = get_time();
    dispatch_sync_events();

    for (int y = 0; y < screen.height; ++y)
      std::memset(screen.data + static_cast<std::ptrdiff_t>(y) * screen.stride, credits_band_value(y, t),
                  static_cast<std::size_t>(screen.width));

    // Each ray is a chord of the circle of radius 420 round the centre, nearly a diameter.
    for (int k = 0; k < credits_ray_count; ++k) {
      set_line_intensity_table(credits_rays + 256 * k);
      const double alpha = 2 * std::numbers::pi * k * static_cast<double>(1.0f / 42.0f) + 0.005 * t;
      const double beta = static_cast<double>(0.0374f) * k + 0.002 * t;
      const double gamma = beta - 0.1 * portable::cos(alpha);
      const double delta = beta + std::numbers::pi - 0.3 * portable::sin(alpha);
      draw_line(static_cast<float>(320 + 420 * portable::cos(gamma)), static_cast<float>(240 + 420 * portable::sin(gamma)),
                static_cast<float>(320 + 420 * portable::cos(delta)), static_cast<float>(240 + 420 * portable::sin(delta)), screen);
    }

    draw_marquee(screen, static_cast<int>(0.5 * t));

    for (int j = 0; j < credits_page_count; ++j)
      if (sync_cues.names_shown > j) blit_and(screen, credits_names[j], page_x[j], page_y[j]);

    for (int x = 0; x < credits_lamp_columns; ++x)
      for (int y = 0; y < credits_lamp_rows; ++y)
        blit_and(screen, credits_lamps[6 * x + y] ? credits_lamp_on : credits_lamp_off, 30 + 18 * x, 130 + 18 * y);
    // Toggled lamps show from the next frame.
    credits_apply_lamp_toggles();

    if (sync_cues.flash) {
      credits_flash_palette(get_time(), flashed);
      set_pal(flashed);
    }

    present(screen);
    pump_messages();
  }
  set_pal(black_palette);
  clear_screens(0);
}
