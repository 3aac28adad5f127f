// A canvas of 32-bit pixels (0xAARRGGBB) with rectangles, frames and text in the
// built-in font (sound_font.h): the sound setup dialog draws itself on one, and so does
// the demo's line of where the show is. Characters outside printable ASCII show as '?'.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound_font.h"

struct font_canvas {
  int width, height;
  std::vector<std::uint32_t> pixels;

  void fill(int x, int y, int w, int h, std::uint32_t colour) {
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row)
      for (int col = std::max(0, x); col < std::min(width, x + w); ++col) pixels[row * width + col] = colour;
  }
  void frame(int x, int y, int w, int h, std::uint32_t colour, int thickness = 1) {
    fill(x, y, w, thickness, colour);
    fill(x, y + h - thickness, w, thickness, colour);
    fill(x, y, thickness, h, colour);
    fill(x + w - thickness, y, thickness, h, colour);
  }
  // Mixes colour over a pixel with coverage 0..15.
  void blend(int x, int y, std::uint32_t colour, int coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) return;
    std::uint32_t& under = pixels[y * width + x];
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      int a = (colour >> shift) & 0xFF, b = (under >> shift) & 0xFF;
      result |= static_cast<std::uint32_t>((a * coverage + b * (15 - coverage)) / 15) << shift;
    }
    under = result;
  }
  int text_width(const std::string& text) const {
    int width = 0;
    for (unsigned char c : text) width += c >= 32 && c < 127 ? sound_font_glyphs[c - 32].advance : sound_font_glyphs['?' - 32].advance;
    return width;
  }
  // Draws text with its top at y; clipped at max_x. Characters outside ASCII show as '?'.
  void text(int x, int y, const std::string& text, std::uint32_t colour, int max_x = 1 << 30) {
    int baseline = y + sound_font_ascent;
    for (unsigned char c : text) {
      const sound_glyph& glyph = sound_font_glyphs[(c >= 32 && c < 127 ? c : '?') - 32];
      if (x + glyph.advance > max_x) break;
      for (int gy = 0; gy < glyph.height; ++gy)
        for (int gx = 0; gx < glyph.width; ++gx)
          blend(x + glyph.left + gx, baseline - glyph.top + gy, colour,
                sound_font_pixel(glyph.offset + static_cast<std::size_t>(gy * glyph.width + gx)));
      x += glyph.advance;
    }
  }
};
