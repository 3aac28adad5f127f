// The finale's eight panels. The scene copies four of them side by side along the top of
// the screen (at x 0, 158, 318 and 478, each 162 wide, each later one over the last
// columns of the one before), each its walker or its empty picture by the cues, and
// draws its wire figures over them. All eight are cut from one picture of the whole
// screen: a colonnade against the sunset, the show's title carved in its frieze, a
// polished terrace in front. The seams between panels fall on the pillars, so nothing
// changes across them. Each walker panel holds the same figure at the next phase of one
// walk, left to right (a motion study), dark against the sunset with its rim lit, with
// fainter echoes of the phases before trailing behind it; each empty panel keeps only
// the faintest echo, so a walker the music hides fades from its bay instead of popping.
#include <algorithm>
#include <cmath>

#include "core/portable_math.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace {

using namespace kit;

constexpr int screen_w = 640, screen_h = 480, panel_w = 162;
constexpr int panel_x[4] = {0, 158, 318, 478};
// The colonnade: pillars on the seams (and halves at the screen's edges), round arches
// between them, the entablature above, the terrace's edge (where the feet stand) below.
constexpr float pillar_x[5] = {0, 160, 319, 479, 640};
constexpr float pillar_half = 13, arch_spring = 152, floor_y = 392;
constexpr float frieze_top = 10, frieze_bottom = 70, architrave_bottom = 84;
constexpr float horizon = 334, sun_x = 399, sun_y = 328, sun_r = 30;

// Joint angles of a walk cycle at phase 0..4 (radians from straight down).
struct pose {
  float thigh_l, shin_l, thigh_r, shin_r, arm_l, fore_l, arm_r, fore_r, bob;
};
// Phases 0 and 2: contact (legs apart, mirrored); 1 and 3: passing (legs together,
// the swinging leg's knee bent).
pose walk_pose(float phase) {
  const float a = 2 * pi * phase / 4;
  pose p;
  p.thigh_l = 0.42f * portable::cos(a);
  p.thigh_r = -p.thigh_l;
  p.shin_l = p.thigh_l - 0.7f * std::max(0.0f, portable::sin(a)) - 0.12f * std::max(0.0f, -portable::cos(a));
  p.shin_r = p.thigh_r - 0.7f * std::max(0.0f, -portable::sin(a)) - 0.12f * std::max(0.0f, portable::cos(a));
  // The bent leg lifts its thigh a little forward as it passes (phases 1 and 3).
  p.thigh_l += 0.25f * std::max(0.0f, portable::sin(a));
  p.thigh_r += 0.25f * std::max(0.0f, -portable::sin(a));
  p.arm_l = -0.38f * portable::cos(a);
  p.arm_r = -p.arm_l;
  p.fore_l = p.arm_l + 0.3f;
  p.fore_r = p.arm_r + 0.3f;
  p.bob = -8.0f * portable::cos(a) * portable::cos(a);  // the hips sink at contact, where the legs are apart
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

// The walker's shapes at hip (hx, floor), in profile walking right: the far limbs, the
// body and head, the near limbs.
struct figure {
  field far_side, body, near_side, all;
};
figure walker_shape(const pose& p, float hx) {
  figure f{field(screen_w, screen_h), field(screen_w, screen_h), field(screen_w, screen_h), field(screen_w, screen_h)};
  const float hy = 304 - p.bob;
  const float thigh = 47, shin = 46, upper = 35, fore = 31;
  struct point {
    float x, y;
  };
  auto along = [](point a, float length, float angle) { return point{a.x + length * portable::sin(angle), a.y + length * portable::cos(angle)}; };
  const point hip{hx, hy}, shoulder{hx + 5, hy - 78};
  auto leg = [&](field& out, float t, float s) {
    const point knee = along(hip, thigh, t), ankle = along(knee, shin, s);
    fill_capsule(out, hip.x, hip.y, 11.0f, knee.x, knee.y, 7.6f);
    fill_capsule(out, knee.x, knee.y, 7.6f, ankle.x, ankle.y, 4.8f);
    const float fx = portable::cos(s), fy = -portable::sin(s);
    fill_capsule(out, ankle.x - 3 * fx, ankle.y - 3 * fy + 2, 4.5f, ankle.x + 15 * fx, ankle.y + 15 * fy + 3, 3.0f);
  };
  auto arm = [&](field& out, float a, float b) {
    const point elbow = along(shoulder, upper, a), wrist = along(elbow, fore, b), hand = along(wrist, 9, b + 0.15f);
    fill_capsule(out, shoulder.x, shoulder.y, 7.6f, elbow.x, elbow.y, 5.6f);
    fill_capsule(out, elbow.x, elbow.y, 5.6f, wrist.x, wrist.y, 4.2f);
    fill_capsule(out, wrist.x, wrist.y, 4.4f, hand.x, hand.y, 3.6f);
  };
  leg(f.far_side, p.thigh_l, p.shin_l);
  arm(f.far_side, p.arm_l, p.fore_l);
  fill_polygon(f.body, {{{hip.x - 13, hip.y + 6}, {hip.x - 13, hip.y - 22}, {shoulder.x - 15, shoulder.y + 20}, {shoulder.x - 12, shoulder.y - 2},
                         {shoulder.x - 3, shoulder.y - 8}, {shoulder.x + 9, shoulder.y - 4}, {shoulder.x + 15, shoulder.y + 16},
                         {hip.x + 11, hip.y - 30}, {hip.x + 13, hip.y + 2}}});
  fill_capsule(f.body, shoulder.x - 1, shoulder.y - 4, 5.5f, shoulder.x + 2, shoulder.y - 14, 5);
  fill_capsule(f.body, shoulder.x + 2, shoulder.y - 24, 11.5f, shoulder.x + 5, shoulder.y - 30, 10.5f);
  leg(f.near_side, p.thigh_r, p.shin_r);
  arm(f.near_side, p.arm_r, p.fore_r);
  for (size_t i = 0; i < f.all.v.size(); ++i) f.all.v[i] = std::max({f.far_side.v[i], f.body.v[i], f.near_side.v[i]});
  return f;
}

// The sunset seen through the arches: the sky from violet down to ember and amber at the
// horizon, the sun half set behind far hills, a lake below mirroring it.
rgb sunset_at(float x, float y) {
  auto sky = [&](float sx, float sy) {
    const float up = std::clamp((horizon - sy) / (horizon - 60), 0.0f, 1.0f);
    rgb c = sample_stops({{0, style::amber}, {0.12f, mix(style::amber, style::ember, 0.6f)}, {0.35f, mix(style::ember, style::violet, 0.6f)},
                          {0.65f, mix(style::violet, style::indigo, 0.5f)}, {1, style::night}},
                         portable::pow(up, 0.8f));
    const float dx = sx - sun_x, dy = sy - sun_y, d = std::sqrt(dx * dx + dy * dy);
    c = add(c, scale(style::amber, 0.8f * portable::exp(-d / 46)));
    const float band = fbm(sx / 90, sy / 10, 4, 601);
    const float cloud = std::clamp((band - 0.55f) * 5, 0.0f, 1.0f) * std::clamp((sy - 150) / 40, 0.0f, 1.0f) * std::clamp((horizon - 20 - sy) / 30, 0.0f, 1.0f);
    c = mix(c, mix(mix(style::indigo, style::violet, 0.5f), style::ember, 0.5f * portable::exp(-d / 200)), cloud * 0.7f);
    if (d < sun_r) c = mix(c, mix(style::cream, style::gold, std::clamp((sy - (sun_y - sun_r)) / (2 * sun_r), 0.0f, 1.0f)), std::clamp(sun_r - d, 0.0f, 1.0f));
    return c;
  };
  const float hills = horizon - 5 - 10 * fbm(x / 50, 0.5f, 3, 603);
  if (y < horizon) {
    rgb c = sky(x, y);
    return mix(c, mix(style::violet, style::night, 0.55f), std::clamp(y - hills + 0.5f, 0.0f, 1.0f) * 0.92f);
  }
  const float depth = (y - horizon) / (floor_y - horizon);
  const float ripple = 2 * (fbm(x / 40, y / 2.5f, 2, 605) - 0.5f) * (2 + 8 * depth);
  rgb c = scale(sky(x + ripple, 2 * horizon - y), 0.62f - 0.25f * depth);
  const float path = portable::exp(-(x - sun_x) * (x - sun_x) / 500) * std::clamp((fbm(x / 6, y / 2, 2, 607) - 0.45f) * 4, 0.0f, 1.0f);
  return add(c, scale(style::gold, path * (0.9f - 0.5f * depth)));
}

// The colonnade and the terrace, without walkers, as the whole screen.
canvas colonnade() {
  canvas c(screen_w, screen_h);
  field stone(screen_w, screen_h), rim(screen_w, screen_h), letters(screen_w, screen_h), trim(screen_w, screen_h);
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      // Stone wherever the bays' openings are not: the entablature, the spandrels above
      // each arch and the pillars.
      float open = 0;
      for (int k = 0; k < 4; ++k) {
        const float left = pillar_x[k] + pillar_half, right = pillar_x[k + 1] - pillar_half, cx = (left + right) / 2, r = (right - left) / 2;
        if (fx < left - 1 || fx > right + 1 || fy > floor_y + 1) continue;
        const float dx = fx - cx, dy = std::min(0.0f, fy - arch_spring);
        const float inside = std::min({r - std::sqrt(dx * dx + dy * dy), fx - left, right - fx, floor_y - fy});
        open = std::max(open, std::clamp(inside + 0.5f, 0.0f, 1.0f));
      }
      stone.at(x, y) = fy < floor_y ? 1 - open : 0;
    }
  // The stone: dark indigo, a little lighter low on the pillars where the terrace
  // throws back the light; its edges towards the sun rimmed ember and gold.
  for (int y = 1; y < screen_h - 1; ++y)
    for (int x = 1; x < screen_w - 1; ++x) {
      const float gx = stone.at(x + 1, y) - stone.at(x - 1, y), gy = stone.at(x, y + 1) - stone.at(x, y - 1);
      const float toward_sun = (x < sun_x ? -gx : gx) * 0.5f - gy * 0.3f;
      rim.at(x, y) = std::clamp(toward_sun * 2, 0.0f, 1.0f) * stone.at(x, y);
    }
  blur(rim, 1);
  // Mouldings: the cornice, the frieze's borders, the architrave, the capitals and bases.
  auto band = [&](float y0, float y1, float x0, float x1) {
    field b(screen_w, screen_h);
    fill_rounded_rect(b, x0, y0, x1, y1, 0.5f);
    for (size_t i = 0; i < b.v.size(); ++i) trim.v[i] = std::max(trim.v[i], b.v[i]);
  };
  band(frieze_top - 4, frieze_top - 1, 0, screen_w);
  band(frieze_bottom, frieze_bottom + 2, 0, screen_w);
  band(architrave_bottom - 2, architrave_bottom, 0, screen_w);
  for (float px : pillar_x) {
    band(arch_spring - 8, arch_spring - 3, px - pillar_half - 4, px + pillar_half + 4);
    band(floor_y - 10, floor_y - 6, px - pillar_half - 3, px + pillar_half + 3);
  }
  // The title carved in the frieze, in the demo's one face, lit gold.
  text_style face = style::set_in(style::type::bold, 52, 22);
  const float title_w = text_width(face, "TARNFIELD");
  face.size_px *= std::min(1.0f, 520 / title_w);
  const float cap = cap_height(face), baseline = (frieze_top + frieze_bottom) / 2 + cap / 2;
  centred_text(letters, face, screen_w / 2.0f + face.tracking_px / 2, baseline, "TARNFIELD");
  field letter_glow = glow_of(letters, 5);
  for (int y = 0; y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) {
      const size_t i = static_cast<size_t>(y) * screen_w + x;
      const float fx = x + 0.5f, fy = y + 0.5f;
      rgb col = fy < floor_y ? sunset_at(fx, fy) : rgb{};
      const float grain = fbm(fx / 12, fy / 12, 3, 611) - 0.5f;
      const float low = std::clamp((fy - 200) / 190, 0.0f, 1.0f);
      rgb stone_col = add(mix(style::night, style::indigo, 0.35f + 0.3f * low), scale(style::violet, 0.12f * low));
      stone_col = add(stone_col, scale(rgb{20, 18, 30}, grain));
      col = mix(col, stone_col, stone.v[i]);
      col = mix(col, mix(style::ember, style::gold, 0.5f), rim.v[i] * 0.75f);
      col = mix(col, mix(style::indigo, style::violet, 0.5f), trim.v[i] * 0.8f);
      col = add(col, scale(style::ember, letter_glow.v[i] * 0.6f));
      col = mix(col, mix(style::cream, style::gold, std::clamp((fy - frieze_top) / (frieze_bottom - frieze_top), 0.0f, 1.0f)), letters.v[i]);
      c.px[i] = col;
    }
  return c;
}

// The terrace in front: polished stone that mirrors everything above it, darker and a
// little broken further from the edge.
void mirror_terrace(canvas& c) {
  for (int y = static_cast<int>(floor_y); y < screen_h; ++y)
    for (int x = 0; x < screen_w; ++x) {
      const float depth = (y - floor_y) / (screen_h - floor_y);
      const int sy = std::clamp(static_cast<int>(2 * floor_y - y), 0, screen_h - 1);
      rgb col = scale(c.at(x, sy), 0.42f * (1 - 0.55f * depth));
      col = add(col, scale(mix(style::night, style::indigo, 0.4f), 0.5f + 0.3f * depth));
      if (y < floor_y + 1.5f) col = mix(col, mix(style::gold, style::ember, 0.4f), 0.6f);
      c.at(x, y) = col;
    }
}

// The walker at hip x at phase `phase`, over the canvas with `presence` (1 a walker, a
// small value an echo): a dark figure against the sunset, its rim lit warm where the
// light comes round it, a faint ember bounce from the terrace on its near side.
void paint_walker(canvas& c, float phase, float hx, float presence, bool echo) {
  const figure f = walker_shape(walk_pose(phase), hx);
  field rim(screen_w, screen_h), bounce(screen_w, screen_h);
  for (int y = 2; y < screen_h - 2; ++y)
    for (int x = 3; x < screen_w - 3; ++x) {
      const float a = f.all.at(x, y);
      if (a <= 0) continue;
      const float edge = 1 - std::min({f.all.at(x - 2, y), f.all.at(x + 2, y), f.all.at(x, y - 2), f.all.at(x, y + 2)});
      rim.at(x, y) = a * edge;
      bounce.at(x, y) = a * std::clamp((y - 250) / 140.0f, 0.0f, 1.0f);
    }
  const rgb far_tone = mix(style::ink, style::night, 0.6f), near_tone = mix(style::night, style::indigo, 0.4f);
  if (!echo) add_light(c, glow_of(f.all, 9), scale(mix(style::ember, style::amber, 0.4f), 0.45f * presence));
  for (size_t i = 0; i < c.px.size(); ++i) {
    rgb px = c.px[i];
    const rgb tone_echo = mix(style::violet, style::indigo, 0.4f);
    px = mix(px, echo ? tone_echo : far_tone, f.far_side.v[i] * presence);
    px = mix(px, echo ? tone_echo : near_tone, std::max(f.body.v[i], f.near_side.v[i]) * presence);
    if (!echo) {
      px = mix(px, mix(style::ember, style::indigo, 0.5f), bounce.v[i] * 0.35f);
      px = mix(px, mix(style::gold, style::cream, 0.5f), rim.v[i] * 0.9f);
    }
    c.px[i] = px;
  }
}

}  // namespace

std::vector<picture> finale_pictures() {
  const canvas base = colonnade();
  // Walkers and their reflections: the scene is drawn above the terrace, then mirrored.
  std::vector<canvas> screens;
  for (int k = 0; k < 8; ++k) {
    const int bay = k % 4;
    const bool walker = k < 4;
    canvas s = base;
    const float hx = panel_x[bay] + 84.0f;
    // Echoes of the phases before, trailing behind: a motion study.
    for (int e = 2; e >= 1; --e) paint_walker(s, static_cast<float>(bay) - 0.5f * e, hx - 24.0f * e, walker ? 0.14f * (3 - e) : 0.08f, true);
    if (walker) paint_walker(s, static_cast<float>(bay), hx, 1, false);
    mirror_terrace(s);
    screens.push_back(std::move(s));
  }
  // The panels: each one's 162 columns of its screen.
  std::vector<canvas> panels;
  for (int k = 0; k < 8; ++k) {
    canvas p(panel_w, screen_h);
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < panel_w; ++x) p.at(x, y) = screens[static_cast<size_t>(k)].at(panel_x[k % 4] + x, y);
    panels.push_back(std::move(p));
  }
  // The finale's wireframes lighten these panels through a blend table made from this
  // palette: the top 48 entries are a ramp from the panels' night blue up to a pale
  // lavender, so lightened pixels find cool light colours instead of the walkers' orange.
  palette_bytes shared{};
  std::vector<const canvas*> sources;
  for (const canvas& c : panels) sources.push_back(&c);
  constexpr int ramp_first = 208, ramp_count = 48;
  fit_palette(shared, sources, 0, ramp_first);
  for (int i = 0; i < ramp_count; ++i) {
    const float t = static_cast<float>(i + 1) / ramp_count;
    const float from[3] = {34, 30, 70}, to[3] = {236, 232, 255};
    for (int c = 0; c < 3; ++c)
      shared[static_cast<size_t>((ramp_first + i) * 3 + c)] = static_cast<std::uint8_t>(from[c] + (to[c] - from[c]) * t + 0.5f);
  }
  std::vector<picture> out;
  for (int k = 0; k < 8; ++k) {
    // Quantised as the whole screen, so every panel's dither lines up with the screen's.
    picture whole = make_picture("screen", screen_w, screen_h);
    whole.palette = shared;
    quantise_colour(whole, screens[static_cast<size_t>(k)], 0, 256);
    picture p = make_picture((k < 4 ? "walker" : "empty") + std::to_string(k % 4 + 1) + ".gif", panel_w, screen_h);
    p.palette = shared;
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < panel_w; ++x) p.at(x, y) = whole.at(panel_x[k % 4] + x, y);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace mkdata
