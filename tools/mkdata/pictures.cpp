// The pictures of the data library. Each one is drawn at full resolution with
// anti-aliased shapes and FreeType text, then reduced to 8 bits with a palette laid out
// for what its scene does with it: which half of the palette it may use, which entry is
// the sprite key, which ramp the scene overwrites.
#include <cmath>
#include <functional>

#include "tools/mkdata/content.h"

namespace mkdata {

namespace {

constexpr float pi = 3.14159265f;

field make_field(int w, int h, const std::function<float(float, float)>& fn) {
  field f(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.at(x, y) = fn(x + 0.5f, y + 0.5f);
  return f;
}

canvas vertical_gradient(int w, int h, const std::vector<stop>& stops) {
  canvas c(w, h);
  for (int y = 0; y < h; ++y) {
    rgb col = sample_stops(stops, (y + 0.5f) / h);
    for (int x = 0; x < w; ++x) c.at(x, y) = col;
  }
  return c;
}

void centred_text(field& f, const text_style& s, float cx, float baseline, const std::string& text) {
  draw_text(f, s, cx - text_width(s, text) / 2, baseline, text);
}

field glow_of(const field& shape, int radius) {
  field g = shape;
  blur(g, radius);
  return g;
}

// Hall palette: entries 0..127 from the hull picture, 128..255 the scene's grey ramp.
void grey_ramp_upper(palette_bytes& pal) {
  for (int i = 0; i < 128; ++i) {
    auto g = static_cast<std::uint8_t>(i * 255 / 128);
    for (int k = 0; k < 3; ++k) pal[static_cast<size_t>(128 + i) * 3 + k] = g;
  }
}

palette_bytes grey_palette() {
  palette_bytes pal{};
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) pal[static_cast<size_t>(i) * 3 + k] = static_cast<std::uint8_t>(i);
  return pal;
}

// Grey level g (0..255) as the nearest entry of the hall's grey ramp (128 + i shows i * 255 / 128).
std::uint8_t hall_grey(float g) {
  int i = static_cast<int>(std::lround(g * 128.0f / 255.0f));
  return static_cast<std::uint8_t>(128 + std::clamp(i, 0, 127));
}

// ---- intro and title ----

picture intro() {
  const int w = 640, h = 480;
  canvas c = vertical_gradient(w, h, {{0, {6, 8, 22}}, {0.55f, {20, 16, 48}}, {0.62f, {70, 30, 70}}, {1, {8, 6, 14}}});
  // A perspective floor grid below the horizon, fading into the distance.
  field grid(w, h);
  const float horizon = 300;
  for (int i = -14; i <= 14; ++i) stroke_segment(grid, 320 + i * 6.0f, horizon, 320 + i * 90.0f, h + 40.0f, 0.6f);
  for (int k = 1; k < 12; ++k) {
    float y = horizon + 180.0f / (12 - k) * 1.2f;
    if (y < h) stroke_segment(grid, 0, y, w, y, 0.5f + k * 0.05f);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grid.at(x, y) *= y < horizon ? 0 : std::min(1.0f, (y - horizon) / 120.0f);
  paint(c, grid, {190, 80, 170}, 0.55f);
  field horizon_glow = make_field(w, h, [&](float, float y) { return std::exp(-std::fabs(y - horizon) / 14.0f); });
  add_light(c, horizon_glow, {120, 50, 110});
  rng r(7);
  field stars(w, h);
  for (int i = 0; i < 160; ++i) {
    float x = r.uniform() * w, y = r.uniform() * (horizon - 20);
    fill_disc(stars, x, y, 0.4f + r.uniform() * 0.9f);
  }
  add_light(c, stars, {180, 190, 230});

  text_style big{"DejaVuSans-Bold.ttf", 92, -2};
  text_style small{"DejaVuSans.ttf", 22, 10};
  field title(w, h), group(w, h);
  centred_text(title, big, 320, 236, "tarnfield");
  centred_text(group, small, 320, 128, "kelvaro");
  field rule(w, h);
  stroke_segment(rule, 200, 270, 440, 270, 0.7f);
  fill_disc(rule, 320, 270, 2.5f);
  add_light(c, glow_of(title, 8), {170, 60, 160});
  paint(c, title, {255, 236, 214});
  paint(c, group, {200, 190, 230});
  paint(c, rule, {230, 150, 200}, 0.8f);
  picture p = make_picture("intro.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 256);
  quantise_colour(p, c, 0, 256);
  return p;
}

picture title() {
  const int w = 560, h = 200;
  field ink(w, h);
  text_style face{"DejaVuSerif-Bold.ttf", 104, 1};
  centred_text(ink, face, w / 2.0f, 134, "tarnfield");
  // Ornaments: double rules with a lozenge and end dots above and below the lettering.
  for (float y : {22.0f, 178.0f}) {
    stroke_segment(ink, 60, y - 3, 246, y - 3, 0.6f);
    stroke_segment(ink, 60, y + 3, 246, y + 3, 0.6f);
    stroke_segment(ink, 314, y - 3, 500, y - 3, 0.6f);
    stroke_segment(ink, 314, y + 3, 500, y + 3, 0.6f);
    fill_polygon(ink, {{{280, y - 11}, {296, y}, {280, y + 11}, {264, y}}});
    fill_disc(ink, 52, y, 3.2f);
    fill_disc(ink, 508, y, 3.2f);
    stroke_ring(ink, 280, y, 16, 0.7f);
  }
  picture p = make_picture("title.gif", w, h);
  p.palette = grey_palette();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = static_cast<std::uint8_t>(std::lround(255 - ink.at(x, y) * 240));
  return p;
}

// ---- hall ----

picture hull() {
  const int w = hull_width, h = 480;
  canvas c = vertical_gradient(w, h, {{0, {10, 26, 34}}, {0.5f, {16, 40, 48}}, {1, {4, 10, 14}}});
  // An elevation of the hall: a stack of arcades on slender columns, a rib vault on top.
  field lines(w, h), fine(w, h);
  const float cx = w / 2.0f;
  for (int level = 0; level < 4; ++level) {
    float base = 440 - level * 96.0f, top = base - 70;
    float span = 34 - level * 3.0f;
    for (int k = -2; k <= 2; ++k) {
      float x = cx + k * span * 2;
      if (x - span < 4 || x + span > w - 4) continue;
      stroke_segment(lines, x - span, base, x - span, top, 1.1f);
      stroke_segment(lines, x + span, base, x + span, top, 1.1f);
      stroke_arc(lines, x, top, span, pi, 2 * pi, 1.1f);
      stroke_arc(fine, x, top, span - 6, pi, 2 * pi, 0.5f);
    }
    stroke_segment(lines, 6, base + 4, w - 6, base + 4, 1.3f);
    for (float x = 10; x < w - 8; x += 8) stroke_segment(fine, x, base + 8, x + 4, base + 8, 0.5f);
  }
  for (int k = 0; k <= 8; ++k) {
    float a = pi + pi * k / 8;
    stroke_segment(fine, cx, 72, cx + 80 * std::cos(a), 72 + 60 * std::sin(a) * -1 * -1, 0.5f);
  }
  stroke_arc(lines, cx, 72, 80, pi, 2 * pi, 1.2f);
  text_style cap{"DejaVuSansCondensed-Bold.ttf", 13, 3};
  field text(w, h);
  centred_text(text, cap, cx, 470, "hall");
  add_light(c, glow_of(lines, 4), {30, 90, 90});
  paint(c, fine, {110, 170, 160}, 0.7f);
  paint(c, lines, {226, 190, 120});
  paint(c, text, {210, 230, 220});
  picture p = make_picture("hull.gif", w, h);
  fit_palette(p.palette, {&c}, 1, 127);  // entry 0 stays black: the hall fade forces it so
  grey_ramp_upper(p.palette);
  quantise_colour(p, c, 1, 127);
  return p;
}

picture ramp_panel(const picture& hull_picture) {
  const int w = ramp_width, h = 480;
  picture p = make_picture("ramp.gif", w, h);
  p.palette = hull_picture.palette;
  // A tone scale: the grey ramp as a smooth column, ticks and swatches of the hull's colours.
  field value(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) value.at(x, y) = 0.1f;
  for (int y = 16; y < h - 16; ++y)
    for (int x = 8; x < 30; ++x) value.at(x, y) = 1.0f - (y - 16.0f) / (h - 33.0f);
  quantise_ramp(p, value, 128, 128);
  for (int k = 0; k < 16; ++k) {
    int y0 = 16 + k * 28;
    std::uint8_t swatch = static_cast<std::uint8_t>(1 + k * 126 / 15);
    for (int y = y0 + 2; y < y0 + 24 && y < h - 16; ++y)
      for (int x = 36; x < 52; ++x) p.at(x, y) = swatch;
    for (int x = 30; x < 35; ++x) p.at(x, y0) = hall_grey(220);
  }
  return p;
}

// A sprite in the hall palette: key 0 outside, grey-ramp shades inside.
picture emblem(const picture& hull_picture) {
  const int w = 120, h = 40;
  field plate(w, h), border(w, h), text(w, h);
  fill_rounded_rect(plate, 1, 3, 119, 37, 9);
  field inner(w, h);
  fill_rounded_rect(inner, 3, 5, 117, 35, 7);
  for (size_t i = 0; i < border.v.size(); ++i) border.v[i] = plate.v[i] - inner.v[i];
  text_style s{"DejaVuSans-Bold.ttf", 19, 2};
  centred_text(text, s, 60, 27, "kelvaro");
  picture p = make_picture("emblem.gif", w, h);
  p.palette = hull_picture.palette;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (plate.at(x, y) < 0.5f) {
        p.at(x, y) = 0;
        continue;
      }
      float g = 34 + (y / 40.0f) * 20;
      g += (200 - g) * border.at(x, y);
      g += (250 - g) * text.at(x, y);
      p.at(x, y) = hall_grey(g);
    }
  return p;
}

picture thorns(const picture& hull_picture) {
  const int w = 120, h = 40;
  field core(w, h);
  auto stem_y = [](float x) { return 20 + 6 * std::sin(x * 0.11f); };
  for (float x = 2; x < 118; x += 1.0f) stroke_segment(core, x, stem_y(x), x + 1, stem_y(x + 1), 1.4f);
  for (int k = 0; k < 11; ++k) {
    float x = 8 + k * 10.5f, y = stem_y(x);
    float dir = (k % 2) ? 1.0f : -1.0f;
    fill_polygon(core, {{{x - 3, y}, {x + 3, y}, {x + 5, y + dir * 12}}});
  }
  field halo = core;
  blur(halo, 1);
  picture p = make_picture("thorns.gif", w, h);
  p.palette = hull_picture.palette;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = core.at(x, y), o = std::min(1.0f, halo.at(x, y) * 3);
      if (a < 0.5f && o < 0.5f) {
        p.at(x, y) = 0;
        continue;
      }
      // A light rim around a dark core, blended inside the shape.
      p.at(x, y) = hall_grey(236 - 210 * a);
    }
  p.at(0, 0) = 0;
  return p;
}

// ---- pylons ----

picture reflect() {
  const int w = 256, h = 256;
  picture p = make_picture("reflect.gif", w, h);
  // Violet sky, hot horizon, dark ground; brightness picks a place on this ramp.
  ramp_stops(p.palette, 0, 128,
             {{0, {8, 4, 22}}, {0.3f, {60, 24, 96}}, {0.55f, {176, 64, 120}}, {0.75f, {250, 150, 90}},
              {0.9f, {255, 226, 170}}, {1, {255, 255, 245}}});
  field v = make_field(w, h, [](float x, float y) {
    float t = y / 256.0f;
    float sky = t < 0.5f ? 0.35f + 0.25f * t : 0.0f;
    float ground = t >= 0.5f ? 0.22f * (1 - (t - 0.5f) * 1.6f) : 0.0f;
    float horizon = 0.6f * std::exp(-std::fabs(t - 0.5f) * 22);
    float sun = 0.75f * std::exp(-((x - 80) * (x - 80) + (y - 84) * (y - 84)) / 500.0f);
    float sun_core = std::exp(-((x - 80) * (x - 80) + (y - 84) * (y - 84)) / 90.0f);
    float streak = 0.25f * std::exp(-std::fabs(y - 84) / 3.0f) * std::exp(-std::fabs(x - 80) / 90.0f);
    float bands = t < 0.5f ? 0.06f * std::sin(y * 0.35f) : 0.05f * std::sin(y * 0.9f + x * 0.05f);
    return std::min(1.0f, sky + ground + horizon + sun + sun_core + streak + bands);
  });
  quantise_ramp(p, v, 0, 128);
  return p;
}

picture dune() {
  const int w = 640, h = 480;
  canvas c = vertical_gradient(w, h, {{0, {10, 8, 40}}, {0.3f, {46, 22, 84}}, {0.5f, {150, 60, 90}}, {0.6f, {236, 128, 80}}});
  rng r(11);
  field stars(w, h);
  for (int i = 0; i < 140; ++i) fill_disc(stars, r.uniform() * w, r.uniform() * 150, 0.4f + r.uniform() * 0.7f);
  add_light(c, stars, {200, 200, 240});
  field sun(w, h), sun_glow;
  fill_disc(sun, 420, 262, 52);
  sun_glow = glow_of(sun, 30);
  add_light(c, sun_glow, {160, 70, 30});
  paint(c, sun, {255, 200, 120});
  // Dune ridges, far to near, each lit on its sun side and shadowed behind the crest.
  struct ridge {
    float base, amp, freq, phase;
    rgb lit, shade;
  };
  const ridge ridges[] = {
      {290, 16, 0.011f, 0.4f, {176, 82, 78}, {92, 38, 66}},
      {320, 22, 0.008f, 2.1f, {196, 102, 70}, {98, 42, 60}},
      {362, 30, 0.006f, 4.0f, {214, 124, 68}, {104, 48, 52}},
      {420, 36, 0.0045f, 1.2f, {226, 146, 74}, {96, 46, 44}},
  };
  for (const ridge& d : ridges) {
    auto crest = [&](float x) { return d.base - d.amp * std::sin(x * d.freq + d.phase) - 0.4f * d.amp * std::sin(x * d.freq * 2.7f + d.phase * 1.7f); };
    std::vector<std::array<float, 2>> poly;
    for (float x = -2; x <= w + 2; x += 4) poly.push_back({x, crest(x)});
    poly.push_back({w + 2.0f, h + 2.0f});
    poly.push_back({-2, h + 2.0f});
    field shape(w, h);
    fill_polygon(shape, poly);
    canvas tone(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float slope = crest(x + 1.0f) - crest(x - 1.0f);  // negative: rising to the right
        float lit = std::clamp(0.5f + slope * 0.6f, 0.0f, 1.0f);
        float depth = std::clamp((y - crest(static_cast<float>(x))) / 120.0f, 0.0f, 1.0f);
        float ripple = 0.04f * std::sin(x * 0.09f + y * 0.6f + std::sin(x * 0.013f) * 4);
        tone.at(x, y) = scale(mix(d.lit, d.shade, std::clamp(lit * 0.7f + depth * 0.5f + ripple, 0.0f, 1.0f)), 1);
      }
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = mix(c.px[i], tone.px[i], shape.v[i]);
  }
  picture p = make_picture("dune.gif", w, h);
  fit_palette(p.palette, {&c}, 1, 127);  // entry 0 is black in the scene
  quantise_colour(p, c, 1, 127);
  return p;
}

// ---- globe ----

picture swirl() {
  const int w = 160, h = 160;
  picture p = make_picture("swirl.gif", w, h);
  ramp_stops(p.palette, 1, 127,
             {{0, {4, 8, 20}}, {0.3f, {10, 60, 90}}, {0.6f, {40, 170, 170}}, {0.85f, {240, 200, 110}}, {1, {255, 250, 235}}});
  field v = make_field(w, h, [](float x, float y) {
    float dx = x - 80, dy = y - 80, r = std::sqrt(dx * dx + dy * dy) / 72.0f;
    if (r >= 1) return 0.0f;
    float a = std::atan2(dy, dx);
    float arms = 0.5f + 0.5f * std::cos(2 * (a - 3.2f * std::log(r + 0.05f)));
    float falloff = std::pow(1 - r, 1.4f);
    float core = std::exp(-r * r * 30);
    return std::min(1.0f, arms * arms * falloff * 0.85f + core + 0.08f * falloff);
  });
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = v.at(x, y);
      // Value 0 is the sprite's key: only the empty surroundings get it.
      p.at(x, y) = t < 0.015f ? 0 : static_cast<std::uint8_t>(1 + std::clamp(std::lround(t * 126 + dither_offset(x, y)), 0L, 126L));
    }
  return p;
}

picture sheet(const picture& swirl_picture) {
  const int w = 200, h = 120;
  picture p = make_picture("sheet.gif", w, h);
  p.palette = swirl_picture.palette;
  field frame(w, h), text(w, h), drawing(w, h);
  fill_rounded_rect(frame, 0, 0, w, h, 6);
  field inner(w, h);
  fill_rounded_rect(inner, 2, 2, w - 2, h - 2, 5);
  text_style head{"DejaVuSansCondensed-Bold.ttf", 15, 1};
  text_style body{"DejaVuSansMono.ttf", 10.5f, 0};
  draw_text(text, head, 12, 22, "geosphere");
  const char* lines[] = {"faces     1280", "radius    14.0", "frequency 8", "shell     inner"};
  for (int i = 0; i < 4; ++i) draw_text(text, body, 12, 44 + i * 15.0f, lines[i]);
  // An icosahedron outline beside the readout.
  const float cx = 158, cy = 64, r = 30;
  std::array<std::array<float, 2>, 6> rim;
  for (int k = 0; k < 6; ++k) rim[k] = {cx + r * std::cos(pi / 6 + k * pi / 3), cy + r * std::sin(pi / 6 + k * pi / 3)};
  for (int k = 0; k < 6; ++k) {
    stroke_segment(drawing, rim[k][0], rim[k][1], rim[(k + 1) % 6][0], rim[(k + 1) % 6][1], 0.7f);
    if (k % 2 == 0) stroke_segment(drawing, rim[k][0], rim[k][1], rim[(k + 2) % 6][0], rim[(k + 2) % 6][1], 0.5f);
  }
  stroke_segment(text, 12, 28, 110, 28, 0.5f);
  field v(w, h);
  for (size_t i = 0; i < v.v.size(); ++i) {
    float val = 0.55f * (frame.v[i] - inner.v[i]) + 0.1f * inner.v[i];
    val += (0.7f - val) * drawing.v[i];
    val += (0.97f - val) * text.v[i];
    v.v[i] = val;
  }
  quantise_ramp(p, v, 1, 127);
  return p;
}

// ---- mask ----

picture poster() {
  const int w = 200, h = 120;
  canvas c = vertical_gradient(w, h, {{0, {236, 226, 204}}, {1, {212, 198, 172}}});
  field disc(w, h), mask(w, h), holes(w, h), big(w, h), small(w, h), rule(w, h);
  fill_disc(disc, 148, 58, 46);
  // A face mask: an oval with eye holes and a brow line.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float dx = (x + 0.5f - 148) / 26, dy = (y + 0.5f - 60) / 34;
      mask.at(x, y) = std::clamp(0.5f - (std::sqrt(dx * dx + dy * dy) - 1) * 30, 0.0f, 1.0f);
    }
  fill_polygon(holes, {{{132, 52}, {145, 48}, {144, 56}, {134, 57}}});
  fill_polygon(holes, {{{164, 52}, {151, 48}, {152, 56}, {162, 57}}});
  fill_polygon(holes, {{{146, 62}, {150, 62}, {152, 74}, {144, 74}}});
  stroke_segment(holes, 140, 84, 156, 84, 1);
  text_style t{"DejaVuSans-Bold.ttf", 30, -1};
  text_style s{"DejaVuSans.ttf", 10, 3};
  draw_text(big, t, 10, 40, "mask");
  draw_text(small, s, 12, 100, "kelvaro");
  draw_text(small, s, 12, 112, "tarnfield");
  stroke_segment(rule, 12, 50, 90, 50, 1.2f);
  paint(c, disc, {196, 40, 40});
  paint(c, mask, {30, 24, 28});
  paint(c, holes, {196, 40, 40});
  paint(c, big, {24, 20, 24});
  paint(c, small, {80, 60, 60});
  paint(c, rule, {196, 40, 40});
  picture p = make_picture("poster.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 128);
  quantise_colour(p, c, 0, 128);
  return p;
}

picture stripes(const picture& poster_picture) {
  const int w = 90, h = 240;
  picture p = make_picture("stripes.gif", w, h);
  p.palette = poster_picture.palette;
  // The scene's swinging ramps at their middle colour, so the file looks as on screen.
  rgb mid{50, 50, 64};
  ramp(p.palette, 128, 64, {0, 0, 0}, mid);
  ramp(p.palette, 192, 64, mid, {255, 255, 255});
  field v = make_field(w, h, [](float x, float y) {
    float u = (x + y * 0.6f) / 18.0f;
    float band = 0.5f + 0.5f * std::sin(u * 2 * pi);
    float soft = std::clamp((band - 0.5f) * 4 + 0.5f, 0.0f, 1.0f);  // crisp but anti-aliased edges
    float fade = 0.35f + 0.65f * std::sin(y / 240.0f * pi);
    return 0.1f + 0.85f * soft * fade;
  });
  quantise_ramp(p, v, 128, 128);
  return p;
}

// ---- credits: grey pictures that become AND masks ----

picture grey_picture(const std::string& name, const field& v) {
  picture p = make_picture(name, v.width, v.height);
  p.palette = grey_palette();
  for (size_t i = 0; i < v.v.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v.v[i], 0.0f, 1.0f) * 255));
  return p;
}

picture dotcell() {
  field f(7, 7);
  fill_disc(f, 3.5f, 3.5f, 2.5f);
  return grey_picture("dotcell.pcx", f);
}

picture lamp(bool on) {
  field f(16, 16);
  if (on) {
    fill_disc(f, 8, 8, 6.2f);
    field core(16, 16);
    fill_disc(core, 7, 7, 2.5f);
    for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = f.v[i] * 0.8f + core.v[i] * 0.2f;
  } else {
    stroke_ring(f, 8, 8, 5.5f, 0.9f);
    for (float& v : f.v) v *= 0.45f;
  }
  return grey_picture(on ? "lamp_on.gif" : "lamp_off.gif", f);
}

picture names_page(int page) {
  std::string name = "names" + std::to_string(page) + ".gif";
  if (page == 1) {
    // A bracket that opens the list of pages to its right.
    field f(16, 120);
    stroke_segment(f, 5, 4, 5, 116, 2.4f);
    stroke_segment(f, 5, 4, 13, 4, 2.4f);
    stroke_segment(f, 5, 116, 13, 116, 2.4f);
    fill_disc(f, 5, 60, 4.5f);
    return grey_picture(name, f);
  }
  // Heavy capitals fill the 22-pixel rows: the page only chooses which pixels glow, at
  // the brightness of the background under them, so the type carries the weight. The
  // group's name first, then the roles, all in one size; the page sits at x 498 and the
  // marquee's right edge glows from x 628, so every line stays within 124 pixels.
  static const char* lines[] = {"KELVARO", "CODE", "MUSIC", "GRAPHICS", "DESIGN"};
  field f(140, 22);
  if (page == 2) {
    // The group's name knocked out of a glowing plate with rounded ends, like the
    // marquee's dashes: dark letters on the largest bright area the page can have.
    text_style s{"DejaVuSans-Bold.ttf", 17, 3};
    const float width = text_width(s, lines[0]);
    field plate(140, 22), letters(140, 22);
    fill_rounded_rect(plate, 1, 2, 124, 21, 5);
    draw_text(letters, s, 1 + (123 - width) / 2, 18, lines[0]);
    for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = plate.v[i] * (1 - letters.v[i]);
  } else {
    text_style s{"DejaVuSansCondensed-Bold.ttf", 19, 1.5f};
    // A short bar before each role, as in a list.
    fill_rounded_rect(f, 3, 9, 11, 13, 1.5f);
    draw_text(f, s, 17, 18, lines[page - 2]);
  }
  return grey_picture(name, f);
}

// ---- goo and ring backgrounds ----

picture backdrop() {
  const int w = 640, h = 480;
  canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float n = fbm(x / 160.0f, y / 160.0f, 4, 21);
      float t = std::clamp(y / 480.0f * 0.7f + n * 0.6f - 0.1f, 0.0f, 1.0f);
      c.at(x, y) = sample_stops({{0, {40, 10, 40}}, {0.5f, {110, 30, 60}}, {0.8f, {190, 80, 50}}, {1, {230, 150, 70}}}, t);
    }
  // Bokeh: soft discs of light, and a few with a brighter rim.
  rng r(5);
  for (int layer = 0; layer < 3; ++layer) {
    field discs(w, h), rims(w, h);
    for (int i = 0; i < 18; ++i) {
      float x = r.uniform() * w, y = r.uniform() * h, rad = 14 + r.uniform() * (50 - layer * 12);
      fill_disc(discs, x, y, rad);
      if (r.uniform() < 0.4f) stroke_ring(rims, x, y, rad - 1.5f, 1.0f);
    }
    blur(discs, 3 - layer);
    add_light(c, discs, scale(rgb{255, 170, 120}, 0.12f + layer * 0.05f));
    add_light(c, rims, scale(rgb{255, 200, 150}, 0.15f));
  }
  picture p = make_picture("backdrop.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 128);
  for (int i = 128; i < 256; ++i)
    for (int k = 0; k < 3; ++k) p.palette[static_cast<size_t>(i) * 3 + k] = p.palette[static_cast<size_t>(i - 128) * 3 + k];
  quantise_colour(p, c, 0, 128);
  return p;
}

picture flares() {
  const int w = 640, h = 480;
  canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float n = fbm(x / 220.0f, y / 220.0f, 5, 77);
      float m = std::pow(std::clamp(n * 1.6f - 0.45f, 0.0f, 1.0f), 1.5f);
      c.at(x, y) = add(rgb{2, 3, 10}, add(scale(rgb{40, 20, 90}, m), scale(rgb{10, 40, 60}, m * m)));
    }
  rng r(31);
  field stars(w, h);
  for (int i = 0; i < 420; ++i) fill_disc(stars, r.uniform() * w, r.uniform() * h, 0.35f + r.uniform() * r.uniform() * 1.4f);
  add_light(c, stars, {220, 225, 255});
  // The flare: a hot core, a long horizontal streak, a halo ring and ghosts along the
  // line through the centre of the frame.
  const float fx = 452, fy = 142;
  field core = make_field(w, h, [&](float x, float y) {
    float d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
    return std::exp(-d2 / 60.0f) * 2.5f + std::exp(-d2 / 1800.0f) * 0.6f + std::exp(-std::sqrt(d2) / 90.0f) * 0.35f;
  });
  add_light(c, core, {255, 210, 170});
  field streak = make_field(w, h, [&](float x, float y) {
    return std::exp(-std::fabs(y - fy) / 1.8f) * std::exp(-std::fabs(x - fx) / 260.0f) * 1.2f +
           std::exp(-std::fabs(x - fx) / 1.8f) * std::exp(-std::fabs(y - fy) / 70.0f) * 0.5f;
  });
  add_light(c, streak, {150, 190, 255});
  field halo(w, h);
  stroke_ring(halo, fx, fy, 96, 3);
  blur(halo, 2);
  add_light(c, halo, {60, 90, 140});
  const float gx = 320 - fx, gy = 240 - fy;
  const float ghosts[][3] = {{0.6f, 10, 0}, {1.25f, 22, 1}, {1.6f, 6, 0}, {2.1f, 40, 1}, {2.45f, 14, 0}};
  for (const auto& g : ghosts) {
    field d(w, h);
    float x = fx + gx * g[0], y = fy + gy * g[0];
    if (g[2] > 0) {
      std::vector<std::array<float, 2>> hex;
      for (int k = 0; k < 6; ++k) hex.push_back({x + g[1] * std::cos(k * pi / 3), y + g[1] * std::sin(k * pi / 3)});
      fill_polygon(d, hex);
    } else {
      fill_disc(d, x, y, g[1]);
    }
    blur(d, 1);
    add_light(c, d, g[2] > 0 ? rgb{40, 70, 50} : rgb{80, 50, 30});
  }
  picture p = make_picture("flares.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 256);
  quantise_colour(p, c, 0, 256);
  return p;
}

// ---- finale panels ----

// Joint angles of a walk cycle at phase 0..3 (radians from straight down).
struct pose {
  float thigh_l, shin_l, thigh_r, shin_r, arm_l, fore_l, arm_r, fore_r, bob;
};
// Phases 0 and 2: contact (legs apart, mirrored); 1 and 3: passing (legs together,
// the swinging leg's knee bent).
pose walk_pose(int phase) {
  const float a = 2 * pi * phase / 4;
  pose p;
  p.thigh_l = 0.42f * std::cos(a);
  p.thigh_r = -p.thigh_l;
  p.shin_l = p.thigh_l - 0.7f * std::max(0.0f, std::sin(a)) - 0.12f * std::max(0.0f, -std::cos(a));
  p.shin_r = p.thigh_r - 0.7f * std::max(0.0f, -std::sin(a)) - 0.12f * std::max(0.0f, std::cos(a));
  if (phase % 2) {
    // The bent leg lifts its thigh a little forward.
    (phase == 1 ? p.thigh_l : p.thigh_r) += 0.25f;
  }
  p.arm_l = -0.38f * std::cos(a);
  p.arm_r = -p.arm_l;
  p.fore_l = p.arm_l + 0.3f;
  p.fore_r = p.arm_r + 0.3f;
  p.bob = phase % 2 ? 0.0f : -8.0f;  // the hips sink at contact, where the legs are apart
  return p;
}

// Coverage of a capsule that tapers from radius r0 at (x0, y0) to r1 at (x1, y1): the
// exact distance to the round cone, anti-aliased over one pixel.
void fill_capsule(field& f, float x0, float y0, float r0, float x1, float y1, float r1) {
  const float bx = x1 - x0, by = y1 - y0, h = bx * bx + by * by;
  const float b = r0 - r1, cx = std::sqrt(std::max(0.0f, h - b * b)), cy = b;
  const float pad = std::max(r0, r1) + 2;
  const int xa = std::max(0, static_cast<int>(std::min(x0, x1) - pad)), xb = std::min(f.width, static_cast<int>(std::max(x0, x1) + pad) + 1);
  const int ya = std::max(0, static_cast<int>(std::min(y0, y1) - pad)), yb = std::min(f.height, static_cast<int>(std::max(y0, y1) + pad) + 1);
  for (int y = ya; y < yb; ++y)
    for (int x = xa; x < xb; ++x) {
      const float px = x + 0.5f - x0, py = y + 0.5f - y0;
      const float qx = std::fabs(px * by - py * bx) / h, qy = (px * bx + py * by) / h;
      const float k = cx * qy - cy * qx, m = cx * qx + cy * qy, n = qx * qx + qy * qy;
      float d;
      if (k < 0)
        d = std::sqrt(h * n) - r0;
      else if (k > cx)
        d = std::sqrt(h * (n + 1 - 2 * qy)) - r1;
      else
        d = m - r0;
      f.put_max(x, y, std::clamp(0.5f - d, 0.0f, 1.0f));
    }
}

// A walker in profile, walking right: the far arm and leg darker behind the body, the
// near ones in front, lit warm from the front and rimmed cool from behind, with a glow
// and its reflection on the floor.
void draw_walker(canvas& c, const pose& p) {
  const int w = c.width, h = c.height;
  field far_side(w, h), body(w, h), near_side(w, h);
  const float hx = 81, hy = 304 - p.bob;
  const float thigh = 47, shin = 46, upper = 35, fore = 31;
  struct point {
    float x, y;
  };
  auto along = [](point a, float length, float angle) { return point{a.x + length * std::sin(angle), a.y + length * std::cos(angle)}; };
  const point hip{hx, hy}, shoulder{hx + 5, hy - 78};
  auto leg = [&](field& f, float t, float s) {
    const point knee = along(hip, thigh, t), ankle = along(knee, shin, s);
    fill_capsule(f, hip.x, hip.y, 9.5f, knee.x, knee.y, 6.5f);
    fill_capsule(f, knee.x, knee.y, 6.5f, ankle.x, ankle.y, 4.2f);
    // The foot follows the shin: flat when it stands upright, toe down when it trails.
    const float fx = std::cos(s), fy = -std::sin(s);
    fill_capsule(f, ankle.x - 3 * fx, ankle.y - 3 * fy + 2, 4.5f, ankle.x + 15 * fx, ankle.y + 15 * fy + 3, 3.0f);
  };
  auto arm = [&](field& f, float a, float b) {
    const point elbow = along(shoulder, upper, a), wrist = along(elbow, fore, b), hand = along(wrist, 9, b + 0.15f);
    fill_capsule(f, shoulder.x, shoulder.y, 6.5f, elbow.x, elbow.y, 4.8f);
    fill_capsule(f, elbow.x, elbow.y, 4.8f, wrist.x, wrist.y, 3.6f);
    fill_capsule(f, wrist.x, wrist.y, 3.8f, hand.x, hand.y, 3.0f);
  };
  leg(far_side, p.thigh_l, p.shin_l);
  arm(far_side, p.arm_l, p.fore_l);
  // Torso in profile: hips, waist, chest forward, shoulders; neck and head above.
  fill_polygon(body, {{{hip.x - 12, hip.y + 6}, {hip.x - 11, hip.y - 22}, {shoulder.x - 12, shoulder.y + 20}, {shoulder.x - 10, shoulder.y - 2},
                       {shoulder.x - 3, shoulder.y - 7}, {shoulder.x + 7, shoulder.y - 4}, {shoulder.x + 13, shoulder.y + 16},
                       {hip.x + 9, hip.y - 30}, {hip.x + 12, hip.y + 2}}});
  fill_capsule(body, shoulder.x - 1, shoulder.y - 4, 5.5f, shoulder.x + 2, shoulder.y - 14, 5);
  fill_capsule(body, shoulder.x + 2, shoulder.y - 24, 11.5f, shoulder.x + 5, shoulder.y - 30, 10.5f);
  leg(near_side, p.thigh_r, p.shin_r);
  arm(near_side, p.arm_r, p.fore_r);

  field all(w, h);
  for (size_t i = 0; i < all.v.size(); ++i) all.v[i] = std::max({far_side.v[i], body.v[i], near_side.v[i]});
  add_light(c, glow_of(all, 10), {110, 50, 40});
  // Warm from the head to the feet; the far limbs in shadow.
  auto tone = [&](int y, float k) { return scale(mix(rgb{255, 200, 130}, rgb{196, 96, 52}, std::clamp((y - 170) / 230.0f, 0.0f, 1.0f)), k); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      c.px[i] = mix(c.px[i], tone(y, 0.55f), far_side.v[i]);
      c.px[i] = mix(c.px[i], tone(y, 0.9f), body.v[i]);
      c.px[i] = mix(c.px[i], tone(y, 1.0f), near_side.v[i]);
    }
  // A cool rim on the back edges (the light from behind and above-left), and a darker
  // edge on the front.
  field rim(w, h), front(w, h);
  for (int y = 2; y < h; ++y)
    for (int x = 3; x < w - 3; ++x) {
      rim.at(x, y) = all.at(x, y) * (1 - all.at(x - 3, y - 2));
      front.at(x, y) = all.at(x, y) * (1 - all.at(x + 3, y)) * 0.5f;
    }
  paint(c, front, {120, 50, 40}, 0.6f);
  paint(c, rim, {210, 200, 255}, 0.85f);
  // Its reflection on the floor.
  field mirror(w, h);
  for (int y = 393; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sy = 2 * 392 - y;
      if (sy >= 0) mirror.at(x, y) = all.at(x, sy) * std::max(0.0f, 1 - (y - 392) / 70.0f) * 0.35f;
    }
  paint(c, mirror, {230, 150, 90});
}

canvas panel(int k, bool with_walker) {
  const int w = 162, h = 480;
  canvas c = vertical_gradient(w, h, {{0, {8, 10, 30}}, {0.7f, {26, 22, 58}}, {0.8f, {44, 30, 70}}, {1, {10, 8, 18}}});
  // An arched alcove framing each panel, a floor line and its reflection.
  field frame(w, h), floor_line(w, h);
  stroke_segment(frame, 14, 392, 14, 120, 1.2f);
  stroke_segment(frame, 148, 392, 148, 120, 1.2f);
  stroke_arc(frame, 81, 120, 67, pi, 2 * pi, 1.2f);
  stroke_segment(floor_line, 0, 392, w, 392, 0.8f);
  add_light(c, glow_of(frame, 5), {40, 40, 100});
  paint(c, frame, {110, 110, 190}, 0.8f);
  paint(c, floor_line, {150, 120, 200}, 0.9f);
  text_style s{"DejaVuSansMono.ttf", 11, 2};
  field label(w, h);
  const char* numerals[] = {"i", "ii", "iii", "iv"};
  centred_text(label, s, 81, 452, numerals[k]);
  paint(c, label, {140, 130, 190});
  if (with_walker) draw_walker(c, walk_pose(k));
  return c;
}

}  // namespace

std::vector<picture> make_pictures() {
  std::vector<picture> out;
  out.push_back(intro());
  out.push_back(title());
  picture h = hull();
  out.push_back(h);
  out.push_back(ramp_panel(h));
  out.push_back(emblem(h));
  out.push_back(thorns(h));
  out.push_back(reflect());
  out.push_back(dune());
  picture s = swirl();
  out.push_back(s);
  out.push_back(sheet(s));
  picture po = poster();
  out.push_back(po);
  out.push_back(stripes(po));
  out.push_back(dotcell());
  out.push_back(lamp(true));
  out.push_back(lamp(false));
  for (int page = 1; page <= 6; ++page) out.push_back(names_page(page));
  out.push_back(backdrop());
  out.push_back(flares());
  // The eight finale panels share one palette fitted to all of them.
  std::vector<canvas> panels;
  for (int k = 0; k < 4; ++k) panels.push_back(panel(k, true));
  for (int k = 0; k < 4; ++k) panels.push_back(panel(k, false));
  palette_bytes shared{};
  std::vector<const canvas*> sources;
  for (const canvas& c : panels) sources.push_back(&c);
  // The finale's wireframes lighten these panels through a blend table made from this
  // palette: the top 48 entries are a ramp from the panels' night blue up to a pale
  // lavender, so lightened pixels find cool light colours instead of the walkers' orange.
  constexpr int ramp_first = 208, ramp_count = 48;
  fit_palette(shared, sources, 0, ramp_first);
  for (int i = 0; i < ramp_count; ++i) {
    const float t = static_cast<float>(i + 1) / ramp_count;
    const float from[3] = {34, 30, 70}, to[3] = {236, 232, 255};
    for (int c = 0; c < 3; ++c)
      shared[static_cast<size_t>((ramp_first + i) * 3 + c)] = static_cast<std::uint8_t>(from[c] + (to[c] - from[c]) * t + 0.5f);
  }
  for (int k = 0; k < 8; ++k) {
    picture p = make_picture((k < 4 ? "walker" : "empty") + std::to_string(k % 4 + 1) + ".gif", 162, 480);
    p.palette = shared;
    quantise_colour(p, panels[static_cast<size_t>(k)], 0, 256);
    out.push_back(p);
  }
  return out;
}

}  // namespace mkdata
