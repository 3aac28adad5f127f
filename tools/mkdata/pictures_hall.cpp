// The hall scene's pictures. The scene draws its hall on the left of the screen as an
// engraving (light grey surfaces from its grey ramp, entries 128..255, darkened by fine
// lines) and copies the panel (hull.gif then ramp.gif, 238 columns together) on the
// right. The panel is the hall's own wall, drawn the same way: grey stone from the same
// ramp, moulded and traced in fine double lines, a tall window of two lancets under a
// quatrefoil, and through it the sunset outside in the demo's dusk colours, its light
// warming the stone about the glass; its left edge a pillar of the hall. The emblem and
// the thorns, drawn over the left view at (20, 220) and (20, 240), show nothing.
#include <algorithm>
#include <cmath>

#include "core/portable_math.h"
#include "tools/mkdata/content.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace {

using namespace kit;

// The hall's pictures share one palette: entries 1..127 fitted to the sunset, the warm
// light on the stone and the sprites, 128..255 the scene's grey ramp (entry 128 + i is
// the grey trunc(i * 255 / 128)), which the stone uses as the hall's surfaces do. Entry 0
// is a colour far from every other entry and from every darker shade of one: the
// darkening table of the hall's lines then never picks it, and no picture uses it,
// because the hall shows entry 0 as black even while the rest of its palette is still
// white.
constexpr rgb unused_entry{255, 0, 255};

constexpr int panel_w = hull_width + ramp_width, panel_h = 480;

// Inside of a pointed arch: the opening between x = cx -+ half_width below spring_y
// (down to bottom_y), closed above by two arcs of the given radius (2 * half_width gives
// the equilateral arch), as a polygon for fill_polygon.
std::vector<std::array<float, 2>> pointed_arch(float cx, float spring_y, float half_width, float radius, float bottom_y) {
  std::vector<std::array<float, 2>> pts;
  pts.push_back({cx - half_width, bottom_y});
  const float lx = cx - half_width + radius;
  const float apex = portable::acos((cx - lx) / radius);
  const int steps = 32;
  for (int i = 0; i <= steps; ++i) {
    const float a = pi + (pi - apex) * i / steps;
    pts.push_back({lx + radius * portable::cos(a), spring_y + radius * portable::sin(a)});
  }
  const float rx = cx + half_width - radius;
  for (int i = 0; i <= steps; ++i) {
    const float a = (pi + apex) + (pi - apex) * i / steps;
    pts.push_back({rx + radius * portable::cos(a), spring_y + radius * portable::sin(a)});
  }
  pts.push_back({cx + half_width, bottom_y});
  return pts;
}

// The outline of a filled shape as a fine line: where the coverage crosses one half.
field outline_of(const field& shape, float half_width) {
  field out(shape.width, shape.height);
  for (int y = 1; y < shape.height - 1; ++y)
    for (int x = 1; x < shape.width - 1; ++x) {
      const float c = shape.at(x, y) - 0.5f;
      const float gx = (shape.at(x + 1, y) - shape.at(x - 1, y)) * 0.5f, gy = (shape.at(x, y + 1) - shape.at(x, y - 1)) * 0.5f;
      const float g = std::sqrt(gx * gx + gy * gy);
      if (g < 1e-4f) continue;
      out.at(x, y) = std::clamp(half_width + 0.5f - std::fabs(c / g), 0.0f, 1.0f);
    }
  return out;
}

// The window's geometry, in the panel's pixels.
constexpr float win_cx = 119, win_spring = 196, win_hw = 92, win_sill = 432;
constexpr float lancet_hw = 38, lancet_spring = 262, lancet_dx = 46;
constexpr float oculus_y = 168, oculus_r = 34;
constexpr float horizon = 372, sun_x = 142, sun_y = 360, sun_r = 17;

// The sunset, as seen through the window (panel coordinates): the sky from the night
// overhead through indigo and violet to ember and amber at the horizon, strata of cloud
// lit from below, the low sun, a far ridge, and a lake that mirrors it all.
rgb sky_at(float x, float y) {
  auto sky = [&](float sx, float sy) {
    const float up = std::clamp((horizon - sy) / (horizon - 30), 0.0f, 1.0f);
    rgb c = sample_stops({{0, style::amber}, {0.1f, mix(style::amber, style::ember, 0.6f)}, {0.3f, mix(style::ember, style::violet, 0.55f)},
                          {0.55f, style::violet}, {0.78f, style::indigo}, {1, style::night}},
                         portable::pow(up, 0.85f));
    const float dx = sx - sun_x, dy = sy - sun_y, d = std::sqrt(dx * dx + dy * dy);
    c = add(c, scale(style::amber, 0.9f * portable::exp(-d / 34)));
    c = add(c, scale(style::gold, 0.35f * portable::exp(-d * d / 9000)));
    // Strata of cloud: dark violet above, their undersides lit ember and gold.
    const float band = fbm(sx / 70, sy / 9, 4, 401);
    const float cloud = std::clamp((band - 0.52f) * 5, 0.0f, 1.0f) * std::clamp((sy - 200) / 40, 0.0f, 1.0f) * std::clamp((horizon - 8 - sy) / 20, 0.0f, 1.0f);
    const float under = std::clamp((fbm(sx / 70, (sy + 3) / 9, 4, 401) - band) * 12, 0.0f, 1.0f);
    rgb body = mix(mix(style::indigo, style::violet, 0.4f), mix(style::ember, style::gold, 0.5f), under * (0.5f + 0.5f * portable::exp(-d / 120)));
    c = mix(c, body, cloud * 0.85f);
    if (d < sun_r + 1) c = mix(c, mix(style::cream, {255, 250, 236}, 0.5f), std::clamp(sun_r + 0.5f - d, 0.0f, 1.0f));
    return c;
  };
  const float ridge = horizon - 6 - 12 * fbm(x / 40, 0.5f, 3, 405) + 7 * portable::exp(-(x - 40) * (x - 40) / 1800);
  if (y < horizon) {
    rgb c = sky(x, y);
    if (y > ridge) c = mix(c, mix(style::violet, style::indigo, 0.55f), std::clamp(y - ridge + 0.5f, 0.0f, 1.0f) * 0.9f);
    return c;
  }
  // The lake: the sky mirrored, darker and broken by ripples, a path of light under the sun.
  const float depth = (y - horizon) / (win_sill - horizon);
  const float ripple = 2.5f * (fbm(x / 30, y / 3, 2, 407) - 0.5f) * (2 + 10 * depth);
  rgb c = scale(sky(x + ripple, 2 * horizon - y), 0.6f - 0.25f * depth);
  const float path = portable::exp(-(x - sun_x) * (x - sun_x) / 260) * std::clamp((fbm(x / 6, y / 2, 2, 409) - 0.45f) * 4, 0.0f, 1.0f);
  c = add(c, scale(style::gold, path * (0.9f - 0.5f * depth)));
  if (y < horizon + 3) c = mix(c, mix(style::night, style::indigo, 0.5f), 0.7f);
  return c;
}

// The panel: `grey` is the stone's brightness (0..1, drawn from the grey ramp), `ink`
// its fine lines, `glass` where the sky shows, `warm` the sunset's light on the stone,
// `sky` the colour seen through the glass.
struct panel_layers {
  field grey, ink, glass, warm;
  canvas sky;
};

panel_layers panel_art() {
  const int w = panel_w, h = panel_h;
  panel_layers l{field(w, h, 0.86f), field(w, h), field(w, h), field(w, h), canvas(w, h)};
  // The window: the outer arch of the opening, its moulded orders stepping in, and the
  // lights: two lancets either side of a mullion and a quatrefoil in an oculus above.
  field opening(w, h), order1(w, h), order2(w, h), lights(w, h), oculus(w, h), foil(w, h);
  fill_polygon(opening, pointed_arch(win_cx, win_spring, win_hw, 2 * win_hw, win_sill));
  fill_polygon(order1, pointed_arch(win_cx, win_spring, win_hw - 9, 2 * win_hw - 9, win_sill));
  fill_polygon(order2, pointed_arch(win_cx, win_spring, win_hw - 17, 2 * win_hw - 17, win_sill));
  // Each lancet's head is cusped into a trefoil: a round lobe either side and a pointed
  // one above, inside the lancet's arch.
  for (float s : {-1.0f, 1.0f}) {
    const float lx = win_cx + s * lancet_dx;
    field arch(w, h), lobes(w, h);
    fill_polygon(arch, pointed_arch(lx, lancet_spring, lancet_hw, 2 * lancet_hw, win_sill - 8));
    fill_rounded_rect(lobes, lx - lancet_hw, lancet_spring - 2, lx + lancet_hw, win_sill - 8, 0);
    fill_disc(lobes, lx - lancet_hw * 0.5f, lancet_spring - 4, lancet_hw * 0.5f);
    fill_disc(lobes, lx + lancet_hw * 0.5f, lancet_spring - 4, lancet_hw * 0.5f);
    fill_polygon(lobes, pointed_arch(lx, lancet_spring - lancet_hw * 0.62f, lancet_hw * 0.42f, lancet_hw * 0.84f, lancet_spring));
    for (size_t i = 0; i < lights.v.size(); ++i) lights.v[i] = std::max(lights.v[i], std::min(arch.v[i], lobes.v[i]));
  }
  fill_disc(oculus, win_cx, oculus_y, oculus_r);
  for (int k = 0; k < 4; ++k) {
    const float a = k * pi / 2 + pi / 4;
    fill_disc(foil, win_cx + 13 * portable::cos(a), oculus_y + 13 * portable::sin(a), 13.5f);
  }
  fill_disc(foil, win_cx, oculus_y, 9);
  for (size_t i = 0; i < foil.v.size(); ++i) {
    foil.v[i] = std::min(foil.v[i], oculus.v[i]);
    l.glass.v[i] = std::max(lights.v[i], foil.v[i]);
  }
  // Stone tones, lit from the window: the reveal of each order in shade on its left
  // (the light comes from outside, low and to the right), lighter on its right.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      float g = 0.84f + 0.05f * (fbm(x / 14.0f, y / 14.0f, 3, 411) - 0.5f);
      const float inside = opening.v[i];
      if (inside > 0) {
        const float left = x < win_cx ? 1.0f : 0.0f;
        g = g + (0.72f - g) * inside * left * (1 - order2.v[i]) + (0.93f - g) * inside * (1 - left) * (1 - order2.v[i]);
      }
      l.grey.v[i] = g;
    }
  // The lines: every arch and light drawn as a fine double line, as the hall's tracery
  // is; joints of the ashlar courses finer still; hatching in the reveal's shade.
  auto ink_line = [&](const field& shape, float weight) {
    const field a = outline_of(shape, 0.45f);
    field grown = dilate(shape, 2.2f);
    const field b = outline_of(grown, 0.4f);
    for (size_t i = 0; i < a.v.size(); ++i) l.ink.v[i] = std::max({l.ink.v[i], a.v[i] * weight, b.v[i] * weight * 0.8f});
  };
  ink_line(opening, 0.9f);
  // A hood mould over the arch, ending in square stops at the springing.
  field hood(w, h), hood_inner(w, h);
  fill_polygon(hood, pointed_arch(win_cx, win_spring, win_hw + 7, 2 * win_hw + 7, win_spring + 8));
  fill_polygon(hood_inner, pointed_arch(win_cx, win_spring, win_hw + 2, 2 * win_hw + 2, win_spring + 8));
  for (float s : {-1.0f, 1.0f}) fill_rounded_rect(hood, win_cx + s * (win_hw + 4.5f) - 5, win_spring + 4, win_cx + s * (win_hw + 4.5f) + 5, win_spring + 14, 1);
  for (size_t i = 0; i < hood.v.size(); ++i) {
    const float band = std::max(0.0f, hood.v[i] - hood_inner.v[i]);
    l.grey.v[i] = l.grey.v[i] * (1 - band) + 0.95f * band;
  }
  ink_line(hood, 0.85f);
  ink_line(order1, 0.8f);
  ink_line(order2, 0.8f);
  ink_line(lights, 0.95f);
  ink_line(oculus, 0.9f);
  ink_line(foil, 0.95f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float fx = x + 0.5f, fy = y + 0.5f;
      if (opening.v[i] <= 0) {
        // Ashlar: courses 30 high, joints staggered by course.
        const int course = static_cast<int>(fy / 30);
        const float jy = std::fabs(std::fmod(fy, 30.0f) - 0.5f), jx = std::fabs(std::fmod(fx + (course % 2) * 26 + 1000, 52.0f) - 0.5f);
        const float joint = std::max(std::clamp(1.0f - jy, 0.0f, 1.0f), std::clamp(1.0f - jx, 0.0f, 1.0f)) * 0.45f;
        l.ink.v[i] = std::max(l.ink.v[i], joint);
      } else if (order2.v[i] < 0.5f && fx < win_cx) {
        // The shaded reveal: diagonal hatching, 3 pixels apart.
        const float hatch = std::fabs(std::fmod(fx + fy * 0.6f + 300, 3.0f) - 1.5f);
        l.ink.v[i] = std::max(l.ink.v[i], std::clamp(0.9f - hatch, 0.0f, 1.0f) * 0.5f);
      }
    }
  // The sill and a string course below it, and the wall's foot.
  field sill(w, h), course(w, h);
  fill_rounded_rect(sill, win_cx - win_hw - 8, win_sill, win_cx + win_hw + 8, win_sill + 9, 1.5f);
  fill_rounded_rect(course, 0, 458, static_cast<float>(w), 466, 1);
  for (size_t i = 0; i < sill.v.size(); ++i) {
    l.grey.v[i] = std::max(l.grey.v[i], sill.v[i] * 0.95f);
    if (course.v[i] > 0) l.grey.v[i] = l.grey.v[i] * (1 - course.v[i]) + 0.93f * course.v[i];
  }
  ink_line(sill, 0.9f);
  ink_line(course, 0.8f);
  // The sunset's light on the stone: strongest at the glass, falling off over a few
  // tens of pixels, warmest low where the sun is; and a pool of it on the sill.
  field spill = l.glass;
  blur(spill, 9);
  field pool(w, h);
  fill_rounded_rect(pool, 40, win_sill - 2, 220, win_sill + 14, 6);
  blur(pool, 6);
  for (size_t i = 0; i < spill.v.size(); ++i) {
    const float y = static_cast<float>(i / static_cast<size_t>(w));
    const float low = std::clamp((y - 150) / 280, 0.0f, 1.0f);
    l.warm.v[i] = std::clamp((spill.v[i] * 1.5f * (0.4f + 0.6f * low) + pool.v[i] * 0.9f) * (1 - l.glass.v[i]), 0.0f, 0.85f);
  }
  // The panel's left edge is a pillar of the hall standing in front of the wall, drawn
  // as the hall's own columns are: light stone traced in fine double lines, with a
  // moulded capital and base, so the scene's dark separator beside it reads as the
  // heavy outline of the engraving's nearest column, not as a gutter between two
  // pictures. The shaft is rounded (a little shade at its left, lit from the window on
  // its right) and casts a soft shadow on the wall beside it.
  constexpr float shaft_w = 17;
  const float cap_y = 96, base_y = 430;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float fx = x + 0.5f, fy = y + 0.5f;
      // The capital and the base stand out 4 pixels further than the shaft.
      const bool moulding = (fy > cap_y - 10 && fy < cap_y + 2) || (fy > base_y && fy < base_y + 14);
      const float edge = shaft_w + (moulding ? 4 : 0);
      if (fx < edge + 1) {
        const float u = std::clamp(fx / edge, 0.0f, 1.0f);
        const float lit = portable::pow(portable::sin(0.5f * pi * u), 1.2f);
        const float cover = std::clamp(edge + 0.5f - fx, 0.0f, 1.0f);
        l.grey.v[i] = l.grey.v[i] * (1 - cover) + (0.62f + 0.3f * lit) * cover;
        // The engraving's lines: the outline down the lit edge and a finer one inside
        // it, a line along the shaded side, and the mouldings' horizontal lines.
        float ink = std::max({std::clamp(1.2f - std::fabs(fx - edge), 0.0f, 1.0f) * 0.9f, std::clamp(1.0f - std::fabs(fx - edge + 3), 0.0f, 1.0f) * 0.5f,
                              std::clamp(1.0f - std::fabs(fx - 4), 0.0f, 1.0f) * 0.35f});
        for (float ly : {cap_y - 10, cap_y - 6, cap_y + 2, base_y, base_y + 5, base_y + 14}) ink = std::max(ink, std::clamp(1.0f - std::fabs(fy - ly), 0.0f, 1.0f) * 0.8f * cover);
        l.ink.v[i] = std::max(l.ink.v[i] * (1 - cover), ink);
        l.warm.v[i] *= 1 - cover;
      } else {
        // The shaft's shadow on the wall, soft, a few pixels wide.
        const float shade = portable::exp(-(fx - edge) / 5) * 0.18f;
        l.grey.v[i] *= 1 - shade;
      }
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) l.sky.at(x, y) = sky_at(x + 0.5f, y + 0.5f);
  return l;
}

// The index of the grey ramp entry nearest to brightness g (0..1), dithered.
std::uint8_t grey_index(float g, int x, int y) {
  const float i = g * 128 + dither_offset(x, y) * 0.9f;
  return static_cast<std::uint8_t>(128 + std::clamp(static_cast<int>(std::lround(i)), 0, 127));
}

// The colour a warm-lit stone pixel shows: the stone's grey turned towards ember and
// amber as the light grows.
rgb warm_stone(float grey, float warm) {
  const rgb stone{grey * 255, grey * 255, grey * 255};
  const rgb light = mix(mix(style::amber, style::cream, 0.35f), style::ember, std::clamp(1 - grey, 0.0f, 1.0f));
  return mix(stone, light, warm * 0.75f);
}

}  // namespace

hall_set hall_pictures() {
  const panel_layers l = panel_art();
  const int w = panel_w, h = panel_h;
  // The coloured pixels: the sky in the glass, the warm light on the stone.
  canvas colour(w, h);
  std::vector<bool> coloured(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < colour.px.size(); ++i) {
    const float grey = l.grey.v[i] * (1 - l.ink.v[i]);
    if (l.glass.v[i] > 0.02f) {
      colour.px[i] = mix(warm_stone(grey, l.warm.v[i]), l.sky.px[i], l.glass.v[i]);
      coloured[i] = true;
    } else if (l.warm.v[i] > 0.06f) {
      colour.px[i] = warm_stone(grey, l.warm.v[i]);
      coloured[i] = true;
    }
  }
  // The colours to fit: the coloured pixels.
  canvas fit(1, 1);
  fit.px.clear();
  for (size_t i = 0; i < colour.px.size(); ++i)
    if (coloured[i]) fit.px.push_back(colour.px[i]);
  fit.width = static_cast<int>(fit.px.size());
  palette_bytes pal{};
  fit_palette(pal, {&fit}, 1, 127);
  grey_ramp_upper(pal);
  pal[0] = static_cast<std::uint8_t>(unused_entry.r);
  pal[1] = static_cast<std::uint8_t>(unused_entry.g);
  pal[2] = static_cast<std::uint8_t>(unused_entry.b);
  picture whole = make_picture("panel", w, h);
  whole.palette = pal;
  quantise_colour(whole, colour, 1, 127, 2.5f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!coloured[i]) whole.pixels[i] = grey_index(l.grey.v[i] * (1 - l.ink.v[i]), x, y);
    }
  hall_set out;
  out.hull = make_picture("hull.gif", hull_width, h);
  out.ramp = make_picture("ramp.gif", ramp_width, h);
  out.hull.palette = out.ramp.palette = pal;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (x < hull_width ? out.hull.at(x, y) : out.ramp.at(x - hull_width, y)) = whole.at(x, y);
  // The sprites stay at one place on the screen while the hall turns behind them, so
  // anything they show reads as pinned to the glass: both are wholly key (entry 0, which
  // the scene masks out), and the hall shows nothing over its moving view.
  out.emblem = make_picture("emblem.gif", 40, 40);
  out.thorns = make_picture("thorns.gif", 40, 56);
  out.emblem.palette = out.thorns.palette = pal;
  return out;
}

}  // namespace mkdata
