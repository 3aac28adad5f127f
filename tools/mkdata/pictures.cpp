// The pictures of the data library. Each one is drawn at full resolution with
// anti-aliased shapes and FreeType text, then reduced to 8 bits with a palette laid out
// for what its scene does with it: which half of the palette it may use, which entry is
// the sprite key, which ramp the scene overwrites.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "core/portable_math.h"
#include "tools/mkdata/content.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace kit {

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

// Grows a coverage field by `radius` pixels (the largest value within that distance,
// with the distance's fraction as an anti-aliased edge).
field dilate(const field& f, float radius) {
  field out(f.width, f.height);
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      float best = 0;
      for (int dy = -r; dy <= r; ++dy) {
        int sy = y + dy;
        if (sy < 0 || sy >= f.height) continue;
        for (int dx = -r; dx <= r; ++dx) {
          int sx = x + dx;
          if (sx < 0 || sx >= f.width) continue;
          float weight = std::clamp(radius + 0.5f - std::sqrt(static_cast<float>(dx * dx + dy * dy)), 0.0f, 1.0f);
          best = std::max(best, f.at(sx, sy) * weight);
        }
      }
      out.at(x, y) = best;
    }
  return out;
}

}  // namespace kit

namespace {

using namespace kit;

// ---- intro and title ----

// ---- pylons ----

// The pylon's environment: the renderer looks it up at 128 + 128 x (the camera-space
// normal, which for the pylon's faces points into the surface), so the middle row is
// what vertical surfaces see, rows above it what surfaces facing up see. Smooth
// throughout (no stripes or rings, which the curved surface would turn into contour
// lines): a violet sky warming to a hot horizon, the low sun to one side, a thin bright
// horizon line, dark sand below with the sun's glow on it.
picture reflect() {
  const int w = 256, h = 256;
  canvas c(w, h);
  // Overhead the sky does not go to night: surfaces facing up (the base, the tops of
  // the bulges) see the top rows, and a near-black zenith made the base a black hole in
  // the sand. They see a dusky rose-violet instead, the colour of the dunes in shade,
  // so the base reads as the pylon's soft coloured footing.
  const std::vector<stop> sky = {{0, {255, 170, 90}}, {0.12f, {240, 110, 90}}, {0.35f, {170, 56, 130}}, {0.7f, {86, 34, 110}}, {0.88f, {112, 46, 96}}, {1, {138, 62, 84}}};
  const std::vector<stop> sand = {{0, {190, 96, 70}}, {0.2f, {120, 52, 62}}, {0.6f, {52, 22, 46}}, {1, {18, 8, 22}}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float out_x = (128 - (x + 0.5f)) / 128, up = (128 - (y + 0.5f)) / 128;  // outward normal
      rgb col = up >= 0 ? sample_stops(sky, portable::pow(up, 0.8f)) : sample_stops(sand, portable::pow(-up, 0.7f));
      // The sun, low on the right of the view.
      float sx = out_x - 0.45f, sy = up - 0.12f;
      float d2 = sx * sx + sy * sy;
      col = add(col, scale(rgb{255, 200, 130}, portable::exp(-d2 / 0.004f) * 1.2f + portable::exp(-d2 / 0.05f) * 0.35f));
      // Its glow along the horizon and on the sand below it.
      col = add(col, scale(rgb{255, 150, 80}, 0.5f * portable::exp(-std::fabs(up) / 0.05f) * portable::exp(-sx * sx / 0.3f)));
      if (up < 0) col = add(col, scale(rgb{255, 130, 70}, 0.35f * portable::exp(-sx * sx / 0.01f) * portable::exp(up / 0.35f)));
      // The horizon line.
      col = mix(col, rgb{255, 240, 200}, portable::exp(-up * up / 0.00015f) * 0.85f);
      c.at(x, y) = col;
    }
  picture p = make_picture("reflect.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 128);
  quantise_colour(p, c, 0, 128, 4);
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
  // Far off on the two furthest ridges, more pylons: hazy silhouettes in the dusk, one
  // against the sun, each rimmed where the low sun catches its edge.
  struct far_pylon {
    int ridge;
    float x, height;
  };
  const far_pylon far_pylons[] = {{0, 96, 46}, {0, 182, 30}, {0, 452, 64}, {1, 560, 40}, {1, 612, 26}, {0, 520, 22}};
  for (size_t k = 0; k < std::size(ridges); ++k) {
    const ridge& d = ridges[k];
    auto crest = [&](float x) { return d.base - d.amp * portable::sin(x * d.freq + d.phase) - 0.4f * d.amp * portable::sin(x * d.freq * 2.7f + d.phase * 1.7f); };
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
        float ripple = 0.04f * portable::sin(x * 0.09f + y * 0.6f + portable::sin(x * 0.013f) * 4);
        tone.at(x, y) = scale(mix(d.lit, d.shade, std::clamp(lit * 0.7f + depth * 0.5f + ripple, 0.0f, 1.0f)), 1);
      }
    for (size_t i = 0; i < c.px.size(); ++i) c.px[i] = mix(c.px[i], tone.px[i], shape.v[i]);
    for (const far_pylon& f : far_pylons) {
      if (f.ridge != static_cast<int>(k)) continue;
      // A lathe's profile: a broad foot, bulges along a tapering shaft, a finial.
      const float foot = crest(f.x) + 2, top = foot - f.height, base_r = f.height * 0.13f;
      std::vector<std::array<float, 2>> left, right;
      for (int j = 0; j <= 32; ++j) {
        const float u = j / 32.0f, y = foot - f.height * u;
        const float r = base_r * (1.25f - 0.8f * u + 0.22f * portable::sin(u * 17 + f.x) + 0.5f * portable::exp(-u * 14)) + 0.6f;
        left.push_back({f.x - r, y});
        right.push_back({f.x + r, y});
      }
      std::vector<std::array<float, 2>> outline = left;
      outline.push_back({f.x, top - 3});
      for (auto it = right.rbegin(); it != right.rend(); ++it) outline.push_back(*it);
      field tower(w, h);
      fill_polygon(tower, outline);
      const float haze = k == 0 ? 0.55f : 0.35f;
      const rgb body = mix(rgb{40, 18, 60}, rgb{150, 60, 90}, haze);
      field rim(w, h);
      const float side = f.x < 420 ? 1.0f : -1.0f;  // the edge towards the sun
      for (int y = 1; y < h - 1; ++y)
        for (int x = 2; x < w - 2; ++x) rim.at(x, y) = tower.at(x, y) * (1 - tower.at(x + static_cast<int>(2 * side), y));
      paint(c, tower, body);
      paint(c, rim, rgb{255, 170, 110}, 0.7f);
    }
  }
  picture p = make_picture("dune.gif", w, h);
  fit_palette(p.palette, {&c}, 1, 127);  // entry 0 is black in the scene
  quantise_colour(p, c, 1, 127);
  return p;
}

// ---- credits: grey pictures that become AND masks ----

picture grey_picture(const std::string& name, const field& v) {
  picture p = make_picture(name, v.width, v.height);
  p.palette = grey_palette();
  for (size_t i = 0; i < v.v.size(); ++i) p.pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v.v[i], 0.0f, 1.0f) * 255));
  return p;
}

// The marquee's dashes are 5-pixel glowing bars; each end gets this cap, a round bulb
// a little wider than the bar, so the frame reads as a string of lights: pairs of bulbs
// on their short glowing wires, running round the screen.
picture dotcell() {
  field f(7, 7);
  fill_disc(f, 3.5f, 3.5f, 3.4f);
  return grey_picture("dotcell.pcx", f);
}

// The lamps as a theatre's sign of round bulbs: a lit bulb glows fully at its heart in
// a softer ring of its glass; an unlit one only the faint ring of its glass, so the sign
// shows between its flickers. The bulbs are smaller than their 18-pixel pitch, so they
// stand apart as bulbs, not cells of a grid.
picture lamp(bool on) {
  field f(16, 16);
  if (on) {
    field glass(16, 16), core(16, 16);
    fill_disc(glass, 8, 8, 6.6f);
    fill_disc(core, 8, 8, 4.4f);
    for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(glass.v[i] * 0.6f, core.v[i]);
  } else {
    field outer(16, 16), inner(16, 16);
    fill_disc(outer, 8, 8, 6.0f);
    fill_disc(inner, 8, 8, 4.4f);
    for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = (outer.v[i] - inner.v[i]) * 0.4f;
  }
  return grey_picture(on ? "lamp_on.gif" : "lamp_off.gif", f);
}

// The credits: one line a page, a sentence that builds as the pages come, the group's
// name first, each line knocked out of a glowing plate. The mask only chooses which
// pixels glow, at the brightness of the background under them, so a bright bar with
// dark letters is the largest lit area a row can have, and the size of the type is what
// carries it.
const char* const credit_lines[] = {"KELVARO", "MADE THIS", "WITH LOVE", "AND 256", "COLOURS"};

picture names_page(int page) {
  std::string name = "names" + std::to_string(page) + ".gif";
  if (page == 1) {
    // The bracket that opens the list: a glowing bar like the marquee's dashes, its
    // caps round, and a bullet at each of the five lines to come.
    field f(18, 120);
    stroke_segment(f, 6, 4, 6, 114, 2.5f);
    stroke_segment(f, 6, 4, 14, 4, 2.5f);
    stroke_segment(f, 6, 114, 14, 114, 2.5f);
    for (int k = 0; k < 5; ++k) fill_disc(f, 12.5f, 12.5f + 23 * k, 3.2f);
    return grey_picture(name, f);
  }
  // The page sits at x 498 and runs to the screen's right edge: the plates are tabs
  // hung from the frame's right side, round at their left end and running off the
  // screen at the right, across the marquee. Each line is set as large as the plate's
  // width and height allow, so the stack is a justified block of type, every line as
  // wide as the others.
  constexpr int w = 142, h = 23;
  constexpr float left = 7, right = 8;  // the letters' margins in the plate
  const char* line = credit_lines[page - 2];
  text_style s = style::set_in(style::type::black, 25, 0.5f);
  s.size_px *= (w - left - right) / text_width(s, line);
  s.size_px = std::min(s.size_px, 25 * 15.0f / cap_height(style::set_in(style::type::black, 25, 0.5f)));
  const float start = left + (w - left - right - text_width(s, line)) / 2;
  const float baseline = 11.5f + cap_height(s) / 2;
  field f(w, h), plate(w, h), letters(w, h);
  fill_rounded_rect(plate, 0, 0.5f, w + 8.0f, h - 0.5f, 6);
  draw_text(letters, s, start, baseline, line);
  for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = plate.v[i] * (1 - letters.v[i]);
  return grey_picture(name, f);
}

// ---- goo and ring backgrounds ----

// The goo's backdrop: under water at sunset. Overhead the surface's underside, dark
// where it mirrors the deep, broken by the network of bright wave crests where the
// sunset's light comes through, warmest straight above; shafts of that light slanting
// down through the water, warm just under the surface and cooling to blue-grey; the water
// deepening to night, darkest behind the blob; drifting specks; a dark reef along the
// bottom. All in the blob's blue-grey, so the blob hangs in its own water's light.
picture backdrop() {
  const int w = 640, h = 480;
  const float src_x = 350, src_y = -260;  // where the shafts come from, above the surface
  canvas c(w, h);
  rng r(5);
  field specks(w, h);
  for (int i = 0; i < 260; ++i) fill_disc(specks, r.uniform() * w, r.uniform() * h, 0.35f + 0.7f * r.uniform() * r.uniform());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float depth = fy / h;
      // The water's own colour with depth.
      // The blob's ramp runs from black through blue-grey (40, 60, 80) to white, so the
      // water is that blue-grey, deepening to night: the blob is made of the water's
      // own light.
      rgb col = sample_stops({{0, {36, 72, 96}}, {0.25f, mix(style::blue_grey, style::slate_teal, 0.4f)}, {0.6f, mix(style::blue_grey, style::night, 0.55f)}, {0.85f, style::night}, {1, style::ink}}, depth);
      // The shafts: rays from above, their strength varying with the angle, fading down.
      const float ax = fx - src_x, ay = fy - src_y, angle = portable::atan2(ax, ay);
      const float shafts = portable::pow(std::clamp(fbm(angle * 14 + 3, 0.5f, 4, 501) * 1.6f - 0.45f, 0.0f, 1.0f), 1.6f);
      const float spread = portable::exp(-angle * angle / 0.16f);
      const float fade = portable::exp(-fy / 260);
      // The light that reaches down is the blob's own pale blue-grey, warm only in the
      // first rows under the surface.
      const rgb shaft_light = mix(mix(style::gold, style::cream, 0.5f), {150, 176, 196}, std::clamp(depth * 3.0f, 0.0f, 1.0f));
      col = add(col, scale(shaft_light, 0.6f * shafts * spread * fade));
      // The water behind the blob is deeper and quieter: a soft dark pool about the
      // middle of the screen, where the blob hangs, so its lit side stands out.
      const float from_middle = ((fx - 320) * (fx - 320) + (fy - 250) * (fy - 250)) / (210.0f * 210.0f);
      col = scale(col, 1 - 0.5f * portable::exp(-from_middle));
      // The surface overhead, seen at a slant: the top rows, its wave cells squashed.
      const float surface = std::clamp((92 - fy) / 92, 0.0f, 1.0f);
      if (surface > 0) {
        const float sx = fx / 46, sy = (fy + 8) * (fy + 8) / 900;
        const float n1 = value_noise(sx * 1.0f + 1.3f * portable::sin(sy * 0.7f), sy * 2.2f, 511), n2 = value_noise(sx * 2.1f, sy * 4.1f + 2, 513);
        const float crest = portable::pow(1 - std::fabs(n1 - 0.5f) * 2, 6.0f) * 0.7f + portable::pow(1 - std::fabs(n2 - 0.5f) * 2, 8.0f) * 0.4f;
        const float window = portable::exp(-(fx - src_x) * (fx - src_x) / 30000);
        rgb light = mix(mix(style::blue_grey, style::pale_teal, 0.6f), mix(style::gold, style::cream, 0.4f), window);
        rgb dark = mix(mix(style::night, style::blue_grey, 0.5f), mix(style::ember, style::violet, 0.5f), window * 0.3f);
        rgb surf = add(add(dark, scale(style::ember, 0.12f * window)), scale(light, crest * (0.3f + 0.8f * window)));
        col = mix(col, surf, std::clamp(surface * 1.6f, 0.0f, 1.0f));
      }
      c.at(x, y) = col;
    }
  add_light(c, specks, scale(mix(style::pale_teal, style::cream, 0.5f), 0.5f));
  // The reef along the bottom: dark rock with its upper edges caught by the light.
  field reef(w, h), reef_edge(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float top = 446 - 26 * fbm(fx / 60, 0.3f, 4, 521) - 40 * portable::exp(-(fx - 40) * (fx - 40) / 4000) - 30 * portable::exp(-(fx - 610) * (fx - 610) / 3000);
      reef.at(x, y) = std::clamp(fy - top + 0.5f, 0.0f, 1.0f);
      reef_edge.at(x, y) = std::clamp(1.5f - std::fabs(fy - top - 1.5f), 0.0f, 1.0f);
    }
  paint(c, reef, mix(style::ink, style::night, 0.4f));
  paint(c, reef_edge, style::slate_teal, 0.35f);
  picture p = make_picture("backdrop.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 128);
  for (int i = 128; i < 256; ++i)
    for (int k = 0; k < 3; ++k) p.palette[static_cast<size_t>(i) * 3 + k] = p.palette[static_cast<size_t>(i - 128) * 3 + k];
  quantise_colour(p, c, 0, 128, 6);
  return p;
}

// The ring's background: the star the ring tumbles about, in the middle of the picture
// where the ring's centre lies, blazing on black space. A white-hot core in an amber
// bloom, a crown of streamers (long thin rays of ember and amber reaching to the edges,
// brighter and longer at random), a long cream streak across, a faint violet halo;
// between them the space stays dark, with a veil of violet dust and
// stars. So the picture is full at full strength, the ring's lines (which lighten it
// through a table made from its palette, the top 32 entries a warm ramp from rose to
// a warm white that they find) stand out on the dark between the rays, and when the scene's
// fade scales every colour down the core and the lines are what remain: a glowing
// star, not a murk.
picture flares() {
  const int w = 640, h = 480;
  const float fx = 320, fy = 240;
  canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float n = fbm(x / 170.0f, y / 170.0f, 5, 77), lanes = fbm(x / 40.0f, y / 40.0f, 3, 78);
      const float m = portable::pow(std::clamp(n * 1.8f - 0.6f, 0.0f, 1.0f), 1.6f) * (0.4f + 0.8f * lanes);
      rgb col = mix(style::ink, style::night, 0.3f);
      col = add(col, scale(style::violet, 0.32f * m));
      col = add(col, scale(style::indigo, 0.3f * m));
      c.at(x, y) = col;
    }
  rng r(31);
  field stars(w, h);
  for (int i = 0; i < 380; ++i) fill_disc(stars, r.uniform() * w, r.uniform() * h, 0.35f + r.uniform() * r.uniform() * 1.1f);
  add_light(c, stars, {236, 222, 196});
  // The streamers: rays from the core, each with its own angle, length and strength.
  struct streamer {
    float angle, length, strength, width;
  };
  std::vector<streamer> rays;
  rng rr(41);
  for (int i = 0; i < 72; ++i) {
    const float a = 2 * pi * (i + 0.8f * rr.uniform()) / 72;
    const float k = rr.uniform();
    rays.push_back({a, 120 + 420 * k * k, 0.25f + 0.75f * rr.uniform() * (0.4f + 0.6f * k), 0.6f + 1.2f * rr.uniform()});
  }
  field streamers = make_field(w, h, [&](float x, float y) {
    const float dx = x - fx, dy = y - fy, d = std::sqrt(dx * dx + dy * dy);
    if (d < 1) return 1.0f;
    const float a = portable::atan2(dy, dx);
    float v = 0;
    for (const streamer& s : rays) {
      float da = std::fabs(a - s.angle);
      da = std::min(da, 2 * pi - da);
      const float across = da * d;
      if (across > 8) continue;
      const float widen = s.width * (1 + d / 160);
      v += s.strength * portable::exp(-across * across / (widen * widen)) * portable::exp(-d / (s.length * 0.45f)) * std::clamp(1 - d / s.length, 0.0f, 1.0f);
    }
    return v;
  });
  for (size_t i = 0; i < c.px.size(); ++i) {
    const float v = streamers.v[i];
    c.px[i] = add(c.px[i], scale(sample_stops({{0, style::ember_deep}, {0.4f, style::ember}, {0.8f, style::amber}, {1.2f, style::cream}}, std::min(1.2f, v)), std::min(1.0f, v * 1.3f)));
  }
  // The core: white at the heart, an amber bloom, an ember glow wide around it.
  field core = make_field(w, h, [&](float x, float y) {
    const float d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
    return portable::exp(-d2 / 260.0f) * 3.0f + portable::exp(-d2 / 2200.0f) * 0.8f + portable::exp(-std::sqrt(d2) / 70.0f) * 0.5f;
  });
  add_light(c, core, mix(style::amber, style::cream, 0.55f));
  field warm = make_field(w, h, [&](float x, float y) {
    const float d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
    return portable::exp(-d2 / 16000.0f) * 0.45f;
  });
  add_light(c, warm, style::ember);
  field streak = make_field(w, h, [&](float x, float y) {
    return portable::exp(-std::fabs(y - fy) / 1.4f) * portable::exp(-std::fabs(x - fx) / 320.0f) * 1.2f +
           portable::exp(-std::fabs(y - fy) / 6.0f) * portable::exp(-std::fabs(x - fx) / 140.0f) * 0.25f;
  });
  add_light(c, streak, mix(style::amber, style::cream, 0.6f));
  {
    field halo(w, h);
    stroke_ring(halo, fx, fy, 168, 6);
    blur(halo, 7);
    add_light(c, halo, scale(style::violet, 0.3f));
  }
  // Every light in the picture is warm, up to a warm white and never a neutral or
  // bluish one: the ring's lines lighten toward white and take the nearest entries of
  // this palette, so with no neutral white to find they glow cream and gold.
  for (rgb& px : c.px) {
    if (std::max({px.r, px.g, px.b}) < 150) continue;
    px.g = std::min(px.g, 0.95f * px.r);
    px.b = std::min(px.b, 0.84f * px.r);
  }
  picture p = make_picture("flares.gif", w, h);
  constexpr int light_first = 224;
  fit_palette(p.palette, {&c}, 0, light_first);
  // The ring's lines lighten through this palette toward grey and white, and take the
  // nearest entries: the top 32 are a warm ramp with no neutral grey in it (rose, gold,
  // cream, a warm white), so the lines come out in the star's own light instead of as
  // white wire.
  ramp_stops(p.palette, light_first, 256 - light_first,
             {{0, mix(style::violet, style::ember, 0.5f)}, {0.3f, mix(style::ember, style::amber, 0.6f)}, {0.6f, style::gold}, {0.85f, style::cream}, {1, {255, 246, 226}}});
  quantise_colour(p, c, 0, 256);
  return p;
}

}  // namespace

std::vector<picture> make_pictures() {
  std::vector<picture> out;
  out.push_back(intro());
  out.push_back(title());
  hall_set hall = hall_pictures();
  out.push_back(hall.hull);
  out.push_back(hall.ramp);
  out.push_back(hall.emblem);
  out.push_back(hall.thorns);
  out.push_back(reflect());
  out.push_back(dune());
  globe_set globe = globe_pictures();
  out.push_back(globe.swirl);
  out.push_back(globe.sheet);
  mask_set mask = mask_pictures();
  out.push_back(mask.poster);
  out.push_back(mask.stripes);
  out.push_back(dotcell());
  out.push_back(lamp(true));
  out.push_back(lamp(false));
  for (int page = 1; page <= 6; ++page) out.push_back(names_page(page));
  out.push_back(backdrop());
  out.push_back(flares());
  for (picture& p : finale_pictures()) out.push_back(std::move(p));
  return out;
}

}  // namespace mkdata
