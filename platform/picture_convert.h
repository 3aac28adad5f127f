// Turning the 640x480 picture of palette indices into 32-bit pixels on the way to the
// screen: where it goes in an output of any size, and the conversion through a colour
// lookup with the scaling that puts it there. Used by the SDL window-surface path and
// the X11 shared-memory path alike.
#pragma once

#include <cstddef>
#include <cstdint>

struct picture_place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const picture_place&) const = default;
};

// The rectangle the picture fills in an output of the given size: scaled by the largest
// whole factor that fits, else shrunk with its aspect kept; centred (the rest are bars).
picture_place fit_picture(int output_width, int output_height);

// One conversion of 640x480 indices (rows source_pitch bytes apart) through the lookup
// into a width x height rectangle of 32-bit pixels whose first pixel is at target, rows
// pitch bytes apart; with keep, the indices are also copied there (rows 640 bytes apart),
// read once for both. It falls into bands() bands of rows that touch disjoint target rows
// and disjoint kept rows, so they may be converted in any order and on different threads.
struct picture_conversion {
  const std::uint8_t* indices = nullptr;
  std::ptrdiff_t source_pitch = 0;
  const std::uint32_t* lookup = nullptr;
  void* target = nullptr;
  std::ptrdiff_t pitch = 0;
  int width = 0, height = 0;
  std::uint8_t* keep = nullptr;

  // Source rows for a whole factor (each band writes factor target rows), else target rows.
  int bands() const;
  // Converts bands first to end - 1.
  void convert(int first, int end) const;
};

// Converts 640x480 indices (rows source_pitch bytes apart) through the lookup into a
// width x height rectangle of 32-bit pixels whose first pixel is at target, rows pitch bytes
// apart. A whole multiple of 640x480 repeats every pixel factor times across and down;
// any other size samples the nearest source pixel.
void convert_picture(const std::uint8_t* indices, std::ptrdiff_t source_pitch, const std::uint32_t lookup[256],
                     void* target, std::ptrdiff_t pitch, int width, int height);

// Where the 8-bit red, green and blue channels lie in an output's 32-bit pixel, and which
// bits (alpha, if the output has any) are set in every pixel. Outputs differ: an X11
// image or an ARGB texture holds 0xAARRGGBB, a browser's canvas surface 0xAABBGGRR.
struct pixel_order {
  int red_shift = 16, green_shift = 8, blue_shift = 0;
  std::uint32_t opaque = 0xFF000000u;

  // From the output's channel masks (each 8 contiguous bits; alpha 0 when it has none).
  static pixel_order from_masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha);
  // A colour given as 0xAARRGGBB (alpha ignored), as a pixel of this order.
  std::uint32_t map(std::uint32_t argb) const {
    return opaque | (((argb >> 16) & 0xFFu) << red_shift) | (((argb >> 8) & 0xFFu) << green_shift) |
           ((argb & 0xFFu) << blue_shift);
  }
};

// A box of 32-bit pixels (0xAARRGGBB, alpha ignored) laid over the converted picture: at
// x, y in the picture's own 640x480 coordinates, width x height pixels, rows width
// pixels apart. The sound setup dialog is shown this way over the splash.
struct picture_overlay {
  const std::uint32_t* pixels = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
};

// Draws the overlay into a converted picture of width x height 32-bit pixels of the
// given order at target (rows pitch bytes apart), scaled as convert_picture scaled the
// picture: an output pixel shows the box where its source pixel lies inside the box.
void draw_overlay(const picture_overlay& box, const pixel_order& order, void* target, std::ptrdiff_t pitch, int width,
                  int height);
