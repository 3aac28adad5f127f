// Drawing layer of the content generator: float colour and coverage canvases with
// anti-aliased shapes, FreeType text, and the step that turns a canvas into an 8-bit
// picture with a designed palette (ramps with ordered dithering, or a palette fitted to
// the picture). Everything here is deterministic: no clocks, no random state outside
// the explicit seeded generator, so the same source gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

struct rgb {
  float r = 0, g = 0, b = 0;  // 0..255
};
rgb mix(rgb a, rgb b, float t);
rgb scale(rgb a, float k);
rgb add(rgb a, rgb b);

// 256 entries of red, green, blue (0..255), the layout of the library's pictures.
using palette_bytes = std::array<std::uint8_t, 768>;

// An 8-bit picture ready to be written: width x height indices, row after row.
struct picture {
  std::string name;  // library entry name, e.g. "dune.gif"
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  palette_bytes palette{};
  std::uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  std::uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Coverage (or any scalar field) per pixel, 0..1 for shapes. Shapes combine by max.
struct field {
  int width = 0, height = 0;
  std::vector<float> v;
  field() = default;
  field(int w, int h, float value = 0) : width(w), height(h), v(static_cast<size_t>(w) * h, value) {}
  float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
  float& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
  void put_max(int x, int y, float a) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      float& p = at(x, y);
      if (a > p) p = a;
    }
  }
};

struct canvas {
  int width = 0, height = 0;
  std::vector<rgb> px;
  canvas() = default;
  canvas(int w, int h, rgb fill = {}) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
  rgb at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  rgb& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
};

// Shapes, as coverage in pixel coordinates (pixel centres at x + 0.5). Edges are
// anti-aliased over one pixel from exact signed distances.
void fill_disc(field& f, float cx, float cy, float r);
void stroke_ring(field& f, float cx, float cy, float r, float half_width);
void stroke_segment(field& f, float x0, float y0, float x1, float y1, float half_width);
// A stroked arc from angle a0 to a1 (radians, y down), round caps.
void stroke_arc(field& f, float cx, float cy, float r, float a0, float a1, float half_width);
// Any simple or self-touching polygon, non-zero winding, 4x4 supersampled per pixel.
void fill_polygon(field& f, const std::vector<std::array<float, 2>>& points);
void fill_rounded_rect(field& f, float x0, float y0, float x1, float y1, float radius);

// The folders the faces are read from, in order: Debian's (fonts-league-spartan, then
// fonts-dejavu-core and fonts-dejavu-extra) unless set before the first text is drawn
// (mkdata --fonts).
extern std::vector<std::string> font_folders;

// Text set with a face from the font folders. size_px is the em size in pixels.
struct text_style {
  std::string font = "DejaVuSans.ttf";
  float size_px = 16;
  float tracking_px = 0;  // extra space after every glyph
};
// Advance width of the string in pixels (with kerning and tracking).
float text_width(const text_style& style, const std::string& text);
// Draws the string with its baseline at y, starting at x; coverage combined by max.
void draw_text(field& f, const text_style& style, float x, float baseline, const std::string& text);
// Height of capitals above the baseline, for vertical centring.
float cap_height(const text_style& style);

// Paints colour c over the canvas where the field covers it (alpha = coverage * opacity).
void paint(canvas& c, const field& coverage, rgb colour, float opacity = 1);
// Adds colour c times the field (glows, light).
void add_light(canvas& c, const field& intensity, rgb colour);
// Separable box blur repeated three times (close to a Gaussian of the given radius).
void blur(field& f, int radius);

// 4x4 ordered-dither threshold in -0.5 .. 0.5 for pixel (x, y).
float dither_offset(int x, int y);

// A scalar field 0..1 onto indices first .. first + count - 1, ordered-dithered.
void quantise_ramp(picture& p, const field& value, int first, int count, bool dither = true);

// Fits `count` colours to the canvas (median cut on a 5-bit histogram, then a few
// k-means passes) and writes them to palette entries first .. first + count - 1.
void fit_palette(palette_bytes& pal, const std::vector<const canvas*>& sources, int first, int count);
// Maps every pixel to the nearest of entries first .. first + count - 1 of the palette,
// with a light ordered dither of the given strength (in 0..255 colour units).
void quantise_colour(picture& p, const canvas& c, int first, int count, float dither_strength = 3);

// Palette runs: entries first .. first + count - 1 from a to b (b reached at the last).
void ramp(palette_bytes& pal, int first, int count, rgb a, rgb b);
// A multi-stop ramp: stops at positions 0..1 (sorted), colour between by linear mix.
struct stop {
  float at;
  rgb colour;
};
rgb sample_stops(const std::vector<stop>& stops, float t);
void ramp_stops(palette_bytes& pal, int first, int count, const std::vector<stop>& stops);

picture make_picture(const std::string& name, int width, int height);

// Small deterministic generator for scattered detail (stars, noise).
struct rng {
  std::uint32_t state;
  explicit rng(std::uint32_t seed) : state(seed ? seed : 1) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float uniform() { return (next() >> 8) * (1.0f / 16777216.0f); }  // 0 .. 1
};

// Smooth value noise in 0..1 with period-free lattice, octaves summed (fbm).
float value_noise(float x, float y, std::uint32_t seed);
float fbm(float x, float y, int octaves, std::uint32_t seed);

}  // namespace mkdata
