// A built-in proportional font for the sound setup dialog: printable ASCII (32..126)
// as 4-bit coverage bitmaps, two pixels a byte, high nibble first.
#pragma once

#include <cstddef>

struct sound_glyph {
  int advance;         // pixels to the next glyph's origin
  int width, height;   // bitmap size
  int left, top;       // bitmap offset from the origin; top is above the baseline
  std::size_t offset;  // index of the first pixel in sound_font_coverage's pixel sequence
};

extern const int sound_font_ascent;  // pixels above the baseline
extern const int sound_font_height;  // line distance
extern const sound_glyph sound_font_glyphs[95];
extern const unsigned char sound_font_coverage[];

// Coverage 0..15 of pixel index i of the pixel sequence.
inline int sound_font_pixel(std::size_t i) {
  unsigned char pair = sound_font_coverage[i / 2];
  return i % 2 ? pair & 15 : pair >> 4;
}
