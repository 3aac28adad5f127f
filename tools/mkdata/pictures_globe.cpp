// The globe scene's two pictures. The scene clears the screen to black, draws the
// planet, then, while their cues hold, the sprite (swirl.gif, keyed, 24 pixels from the
// top right, from 6:8 to 7:16) and the sheet (sheet.gif, opaque, 24 pixels from the
// bottom right, from 6:48 to the end) over it. They are the planet's sky: the sprite
// its sun and the stars about it, the sheet its moon. Both are drawn around where the
// planet goes, computed from its track, so neither ever covers it.
#include <algorithm>
#include <cmath>

#include <array>
#include <memory>

#include "anim/matrix.h"
#include "anim/track.h"
#include "core/portable_math.h"
#include "tools/mkdata/content.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace {

using namespace kit;

// The runner's zoom factor at t hundredths into the scene: 256 until the module's first
// zoom cue, then 120 growing by 15 a second from each cue (6:32, 7:0, 7:40).
float runner_zoom(float t) {
  float zoom = 256;
  for (float cue : {384.0f, 768.0f, 1248.0f})
    if (t >= cue) zoom = 120 + 0.15f * (t - cue);
  return zoom;
}

// The planet's track as the engine evaluates it (the library's .3ds keeps the keys as
// they are made, in the engine's axes).
std::unique_ptr<track> engine_track(const mesh_object& o) {
  auto t = std::make_unique<track>();
  t->create_position_keys(static_cast<int>(o.position_keys.size()));
  for (size_t i = 0; i < o.position_keys.size(); ++i) {
    key& k = t->position_key(static_cast<int>(i));
    k.set_frame(static_cast<float>(o.position_keys[i].frame));
    k.set_vector(o.position_keys[i].value.x, o.position_keys[i].value.y, o.position_keys[i].value.z);
  }
  t->create_scale_keys(static_cast<int>(o.scale_keys.size()));
  for (size_t i = 0; i < o.scale_keys.size(); ++i) {
    key& k = t->scale_key(static_cast<int>(i));
    k.set_frame(static_cast<float>(o.scale_keys[i].frame));
    k.set_vector(o.scale_keys[i].value.x, o.scale_keys[i].value.y, o.scale_keys[i].value.z);
  }
  t->create_rotation_keys(static_cast<int>(o.rotation_keys.size()));
  for (size_t i = 0; i < o.rotation_keys.size(); ++i) {
    key& k = t->rotation_key(static_cast<int>(i));
    k.set_frame(static_cast<float>(o.rotation_keys[i].frame));
    const vec3 a = o.rotation_keys[i].axis;
    k.set_axis_angle({a.x, a.y, a.z}, o.rotation_keys[i].angle);
  }
  t->prepare();
  return t;
}

// A mask of the screen (1 where covered) with the triangle's pixel centres set.
void cover_triangle(std::vector<std::uint8_t>& mask, const float (&p)[3][2]) {
  const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
  if (area == 0) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0][0], p[1][0], p[2][0]})))),
            x1 = std::min(639, static_cast<int>(std::ceil(std::max({p[0][0], p[1][0], p[2][0]})))),
            y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0][1], p[1][1], p[2][1]})))),
            y1 = std::min(479, static_cast<int>(std::ceil(std::max({p[0][1], p[1][1], p[2][1]}))));
  const float s = area > 0 ? 1.0f : -1.0f;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      bool inside = true;
      for (int e = 0; e < 3 && inside; ++e) {
        const float* a = p[e];
        const float* b = p[(e + 1) % 3];
        inside = s * ((b[0] - a[0]) * (cy - a[1]) - (cx - a[0]) * (b[1] - a[1])) >= 0;
      }
      if (inside) mask[static_cast<size_t>(y) * 640 + x] = 1;
    }
}

// The globe scene's one object, as the library holds it.
mesh_object globe_object() {
  for (scene_description& s : make_scenes())
    if (s.name == "globe.3ds") return std::move(s.objects.front());
  return {};
}

// Screen pixels the planet covers at some moment from t0 to t1 hundredths into the
// scene (every 2 hundredths), as the runner draws it: the track's scale, rotation and
// place, then the runner's view V = rotate_x(0.0001 t) rotate_y(0.0064 t)
// rotate_z(0.004 t) translate(20 sin 0.012 t, 20 cos 0.005 t, 42), projected with its
// zoom (the same factor across and down: zoom / 320 of half the width, zoom / 240 of
// half the height).
field planet_footprint(float t0, float t1) {
  const mesh_object planet = globe_object();
  const std::unique_ptr<track> tr = engine_track(planet);
  // The planet's body, its ring and its moon lie within 120 units of its middle; the
  // object's stars beyond are far off, and the sprite may lie over them.
  std::vector<bool> body(planet.vertices.size());
  for (size_t i = 0; i < planet.vertices.size(); ++i) {
    const vec3& v = planet.vertices[i];
    body[i] = v.x * v.x + v.y * v.y + v.z * v.z < 120 * 120;
  }
  std::vector<std::uint8_t> mask(640 * 480, 0);
  for (float t = t0; t < t1; t += 2) {
    const float frame = 0.5f * t;
    const matrix view = rotate_x(0.0001f * t) * rotate_y(0.0064f * t) * rotate_z(0.004f * t) *
                        translate(20 * portable::sin(0.012f * t), 20 * portable::cos(0.005f * t), 42);
    const matrix m = scale(tr->scale_at(frame)) * tr->rotation_at(frame) * translate(tr->position_at(frame)) * view;
    const float zoom = runner_zoom(t);
    std::vector<std::array<float, 2>> screen(planet.vertices.size());
    std::vector<bool> in_front(planet.vertices.size());
    for (size_t i = 0; i < planet.vertices.size(); ++i) {
      const vec3& v = planet.vertices[i];
      const vector c = transform_point({v.x, v.y, v.z}, m);
      in_front[i] = c.z > 1;
      screen[i] = {320 + zoom * c.x / c.z, 240 - zoom * c.y / c.z};
    }
    for (const auto& f : planet.faces) {
      if (!body[static_cast<size_t>(f[0])]) continue;
      if (!in_front[static_cast<size_t>(f[0])] || !in_front[static_cast<size_t>(f[1])] || !in_front[static_cast<size_t>(f[2])]) continue;
      float p[3][2];
      for (int k = 0; k < 3; ++k) {
        p[k][0] = screen[static_cast<size_t>(f[static_cast<size_t>(k)])][0];
        p[k][1] = screen[static_cast<size_t>(f[static_cast<size_t>(k)])][1];
      }
      cover_triangle(mask, p);
    }
  }
  field out(640, 480);
  for (size_t i = 0; i < mask.size(); ++i) out.v[i] = mask[i];
  return out;
}

// The globe scene brightens the swirl's palette with an exponent of 0.8333333 before it
// shows it (and the sheet through it): colours are stored darkened by the inverse, so
// they show as drawn.
void store_for_gamma_0833(palette_bytes& pal, int first, int count) {
  for (int i = first; i < first + count; ++i)
    for (int k = 0; k < 3; ++k) {
      std::uint8_t& c = pal[static_cast<size_t>(i) * 3 + k];
      c = static_cast<std::uint8_t>(std::clamp(std::lround(256 * portable::pow(c / 256.0, 1.2)), 0L, 255L));
    }
}

// The room the sprite may take on the screen: the scene places it 24 pixels from the
// top and the right, and its two blits cost in proportion to its size, so it keeps to
// the upper right part of the sky (the planet's own stars fill the rest); it is cut
// down to what it shows.
constexpr int sky_w = 250, sky_h = 250, sky_x = 640 - sky_w - 24, sky_y = 24;
// The sun, at the top right, where the planet never goes.
constexpr float sun_x = 526, sun_y = 136;

struct sky_art {
  canvas colour;
  field alpha;
};

// The sun's light at (dx, dy) from its centre: a white-hot core, glows on three scales,
// a faint halo ring, four thin spikes on the diagonals and a long faint streak across.
float sun_light(float dx, float dy) {
  const float d2 = dx * dx + dy * dy, d = std::sqrt(d2);
  float l = 3.4f * portable::exp(-d2 / 110) + 1.4f * portable::exp(-d / 13) + 0.7f * portable::exp(-d / 28) + 0.3f * portable::exp(-d / 50);
  l += 0.06f * portable::exp(-(d - 62) * (d - 62) / 14);
  for (int k = 0; k < 2; ++k) {
    const float c = 0.70710678f, s = k ? c : -c;
    const float along = std::fabs(dx * c + dy * s), across = std::fabs(-dx * s + dy * c);
    l += 1.1f * portable::exp(-across * across / 0.9f) * std::max(0.0f, 1 - along / 96) * portable::exp(-along / 46);
  }
  l += 0.35f * portable::exp(-dy * dy / 0.8f) * portable::exp(-std::fabs(dx) / 70);
  // The glow ends well inside the room the sun has, so it reaches black before the key.
  const float window = std::clamp(1 - d / 100, 0.0f, 1.0f);
  return l * window * window;
}

// Everything the sprite shows, in screen coordinates: the planet's sun at the top right,
// the violet dust it lights and its bright neighbouring stars. What is not covered is
// the sprite's key. Nothing is drawn within 4 pixels of where the planet goes while the
// sprite shows, and the nebula fades out before it, so the planet never passes under an
// opaque pixel and no dark edge of the sprite ever lies against it.
sky_art sky_canvas(const field& planet, int sheet_w, int sheet_h) {
  const field keep_out = dilate(planet, 4);
  field near = dilate(planet, 8);
  blur(near, 22);
  sky_art a{canvas(640, 480), field(640, 480)};
  // The sheet covers its corner with black from 6:48 on, so the sky thins out towards
  // it and leaves it empty: the moon's glare, not a rectangle cut out of the stars.
  const float moon_x0 = 616.0f - sheet_w, moon_y0 = 456.0f - sheet_h;
  auto by_moon = [&](float x, float y) {
    const float dx = std::max(0.0f, moon_x0 - x), dy = std::max(0.0f, moon_y0 - y);
    return std::clamp((std::sqrt(dx * dx + dy * dy) - 6) / 60, 0.0f, 1.0f);
  };
  auto inside = [&](int x, int y) {
    return x >= sky_x && y >= sky_y && x < sky_x + sky_w && y < sky_y + sky_h && keep_out.at(x, y) <= 0;
  };
  // The nebula: a river of violet dust that runs from the sun at the top right out to
  // the left, its lanes lit ember and amber towards the sun and cooling
  // to indigo away from it, a second thinner veil across the top; gone near the planet
  // and near the sprite's edges, so the black is filled but the planet keeps its outline.
  const float band_dx = -0.93f, band_dy = 0.37f;  // the band's direction, from the sun
  for (int y = sky_y; y < sky_y + sky_h; ++y)
    for (int x = sky_x; x < sky_x + sky_w; ++x) {
      if (!inside(x, y)) continue;
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float wx = fx + 60 * (fbm(fx / 130, fy / 130, 3, 231) - 0.5f), wy = fy + 60 * (fbm(fx / 130 + 7, fy / 130, 3, 233) - 0.5f);
      const float cloud = fbm(wx / 120, wy / 120, 5, 211), lanes = fbm(wx / 28, wy / 28, 4, 223);
      const float sdx = fx - sun_x, sdy = fy - sun_y, sun_d = std::sqrt(sdx * sdx + sdy * sdy);
      // Across the band: its centre line runs from the sun, widening as it goes.
      const float across = (-sdx * band_dy + sdy * band_dx) + 30 * (fbm(fx / 90, fy / 90, 3, 241) - 0.5f);
      const float width = 70 + 0.25f * sun_d;
      const float band = portable::exp(-across * across / (width * width)) + 0.45f * portable::exp(-(fy - 70) * (fy - 70) / 2200);
      float m = std::clamp((cloud - 0.25f) * 1.8f, 0.0f, 1.0f) * std::min(1.0f, band) * (0.3f + 0.9f * lanes * lanes);
      const float edge = std::min({fx - sky_x, sky_x + sky_w - fx, fy - sky_y, sky_y + sky_h - fy});
      const float fade = std::clamp(edge / 50, 0.0f, 1.0f);
      m *= fade * fade * std::clamp(1 - near.at(x, y) * 2.2f, 0.0f, 1.0f) * by_moon(fx, fy);
      const float to_sun = portable::exp(-sun_d / 170);
      // Violet and indigo dust, its lit lanes ember to amber near the sun.
      rgb col = scale(mix(style::indigo, style::violet, 0.35f + 0.4f * lanes), 1.3f * m);
      col = add(col, scale(mix(style::ember, style::amber, to_sun), 0.8f * m * lanes * (0.25f + 0.75f * to_sun)));
      a.colour.at(x, y) = col;
    }
  // The sun, over the nebula as light adds.
  for (int y = sky_y; y < sky_y + sky_h; ++y)
    for (int x = sky_x; x < sky_x + sky_w; ++x) {
      if (!inside(x, y)) continue;
      const float edge = std::min({x + 0.5f - sky_x, sky_x + sky_w - x - 0.5f, y + 0.5f - sky_y, sky_y + sky_h - y - 0.5f});
      const float l = sun_light(x + 0.5f - sun_x, y + 0.5f - sun_y) * std::clamp(edge / 30, 0.0f, 1.0f);
      // The evening sun of the show: white at the core through cream and amber to an
      // ember fringe that melts into the violet dust.
      const rgb c = sample_stops({{0, {0, 0, 0}}, {0.05f, mix(style::ember_deep, style::violet, 0.4f)}, {0.16f, style::ember}, {0.34f, mix(style::ember, style::amber, 0.6f)},
                                  {0.6f, style::amber}, {0.8f, mix(style::gold, style::cream, 0.6f)}, {1, {255, 255, 255}}},
                                 std::min(1.0f, l / 2.2f));
      a.colour.at(x, y) = add(a.colour.at(x, y), c);
    }
  // Stars: the planet's sky has its own (they turn with it); these are the sun's
  // bright neighbours, thinning out away from it, with small crosses.
  rng r(607);
  const rgb tints[] = {style::cream, style::pale_teal, mix(style::violet, style::cream, 0.6f), mix(style::amber, style::cream, 0.5f)};
  auto star = [&](int x, int y, rgb c) {
    if (inside(x, y)) a.colour.at(x, y) = add(a.colour.at(x, y), c);
  };
  for (int i = 0; i < 1200; ++i) {
    const float x = sky_x + r.uniform() * sky_w, y = sky_y + r.uniform() * sky_h;
    const float m = r.uniform();
    const float from_sun = std::sqrt((x - sun_x) * (x - sun_x) + (y - sun_y) * (y - sun_y));
    // Thinning out with distance from the sun and to nothing at the sprite's edges, so
    // the sprite's rectangle never shows as a box of denser stars.
    const float edge = std::min({x - sky_x, sky_x + sky_w - x, y - sky_y, sky_y + sky_h - y});
    if (r.uniform() > by_moon(x, y) * portable::exp(-from_sun / 85) * std::clamp(edge / 70, 0.0f, 1.0f)) continue;
    const rgb c = tints[std::min(3, static_cast<int>(r.uniform() * 4))];
    const float bright = 0.3f + 0.7f * m * m;
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    star(px, py, scale(c, bright));
    if (bright > 0.55f)
      for (int k = 1; k <= (bright > 0.85f ? 3 : 1); ++k) {
        const rgb fall = scale(c, bright * (k == 1 ? 0.45f : (k == 2 ? 0.2f : 0.08f)));
        star(px + k, py, fall);
        star(px - k, py, fall);
        star(px, py + k, fall);
        star(px, py - k, fall);
      }
  }
  // Shown where any light is: a pixel too dark to tell from the black is the key.
  for (size_t i = 0; i < a.alpha.v.size(); ++i) {
    const rgb& c = a.colour.px[i];
    a.alpha.v[i] = std::max({c.r, c.g, c.b}) >= 4 ? 1.0f : 0.0f;
  }
  return a;
}

// The moon in the sheet: a large crescent lit from above and a little behind, where the
// sun stands, its limb cream and gold in the sun's warm light, maria in the lit part, the
// night side a faint violet; on black, so the sheet's rectangle does not show.
canvas moon_canvas(int w, int h) {
  canvas c(w, h);
  const float r = std::min(w, h) * 0.44f, cx = w - r - std::min(w, h) * 0.06f, cy = h * 0.5f;
  // The sun stands straight above the moon (the sprite's sun at the top right, the
  // sheet below it), a little behind: the lit crescent is the moon's upper limb.
  const float lx = 0.12f, ly = -0.8f, lz = -0.25f, ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float dx = (x + 0.5f - cx) / r, dy = (y + 0.5f - cy) / r, d2 = dx * dx + dy * dy;
      const float edge = std::clamp((1 - std::sqrt(d2)) * r + 0.5f, 0.0f, 1.0f);
      if (edge <= 0) continue;
      const float nz = std::sqrt(std::max(0.0f, 1 - d2));
      const float lit = (dx * lx + dy * ly + nz * lz) / ll;
      const float maria = fbm(dx * 2.4f + 3, dy * 2.4f + 1, 5, 97);
      const float albedo = 0.86f + 0.3f * (maria - 0.5f) - 0.22f * std::clamp((maria - 0.55f) * 6, 0.0f, 1.0f);
      const float day = std::clamp((lit + 0.02f) * 5, 0.0f, 1.0f);
      // In the planet's light, and in mid tones: the moon is far off behind the
      // planet, a pale teal crescent that never outshines the planet's lit side, and
      // dark enough for the darkening to take it down with the planet.
      rgb col = mix(mix(style::ember, style::violet, 0.35f), mix(style::gold, style::cream, 0.55f), std::clamp(lit * 3.5f, 0.0f, 1.0f));
      col = scale(col, 0.8f * albedo * day);
      col = add(col, scale(mix(style::violet, style::indigo, 0.5f), (1 - day) * 0.26f * albedo * (0.5f + 0.5f * nz)));
      c.at(x, y) = scale(col, edge);
    }
  return c;
}

// The sheet's size: the largest squarish rectangle in the bottom right corner (its
// place: 24 pixels from the right and the bottom) that keeps 8 pixels clear of where
// the planet goes while the sheet shows, at most 240 x 200.
std::array<int, 2> sheet_size(const field& planet) {
  const field grown = dilate(planet, 8);
  int best_w = 120, best_h = 100, best_score = 0;
  for (int h = 100; h <= 200; h += 4)
    for (int w = 120; w <= 240; w += 4) {
      bool clear = true;
      for (int y = 456 - h; y < 456 && clear; ++y)
        for (int x = 616 - w; x < 616 && clear; ++x) clear = grown.at(x, y) <= 0;
      const int score = std::min(w, h) * 1000 + w * h / 100;
      if (clear && score > best_score) best_score = score, best_w = w, best_h = h;
    }
  return {best_w, best_h};
}

}  // namespace

globe_set globe_pictures() {
  const auto [sheet_w, sheet_h] = sheet_size(planet_footprint(576, 1536));
  const sky_art sky = sky_canvas(planet_footprint(96, 960), sheet_w, sheet_h);
  const canvas moon = moon_canvas(sheet_w, sheet_h);
  // The sky's shown colours only, for the fit.
  canvas shown(1, 1);
  shown.px.clear();
  for (size_t i = 0; i < sky.alpha.v.size(); ++i)
    if (sky.alpha.v[i] >= 0.5f) shown.px.push_back(sky.colour.px[i]);
  shown.width = static_cast<int>(shown.px.size());
  globe_set out;
  // Entry 0 is black: the sprite's key, and the sheet's ground (the scene's own black).
  // The sprite is cut to what it shows, from its place at the top right (its two blits
  // a frame cost in proportion to its size), with a keyed pixel to spare on each side.
  int left = sky_x + sky_w, bottom = sky_y;
  for (int y = sky_y; y < sky_y + sky_h; ++y)
    for (int x = sky_x; x < sky_x + sky_w; ++x)
      if (sky.alpha.at(x, y) >= 0.5f) left = std::min(left, x), bottom = std::max(bottom, y);
  left = std::max(sky_x, left - 1);
  bottom = std::min(sky_y + sky_h - 1, bottom + 1);
  const int w = sky_x + sky_w - left, h = bottom - sky_y + 1;
  out.swirl = make_picture("swirl.gif", w, h);
  fit_palette(out.swirl.palette, {&shown, &moon, &moon}, 1, 127);
  picture full = make_picture("sky", 640, 480);
  full.palette = out.swirl.palette;
  quantise_colour(full, sky.colour, 1, 127, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y + sky_y) * 640 + x + left;
      out.swirl.at(x, y) = sky.alpha.v[i] >= 0.5f ? full.pixels[i] : 0;
    }
  out.sheet = make_picture("sheet.gif", sheet_w, sheet_h);
  out.sheet.palette = out.swirl.palette;
  quantise_colour(out.sheet, moon, 1, 127, 2);
  for (size_t i = 0; i < moon.px.size(); ++i)
    if (std::max({moon.px[i].r, moon.px[i].g, moon.px[i].b}) < 2) out.sheet.pixels[i] = 0;
  store_for_gamma_0833(out.swirl.palette, 1, 127);
  out.sheet.palette = out.swirl.palette;
  return out;
}

}  // namespace mkdata
