// The title print and the splash. The title scene shows only the print's grey levels,
// as darkness on white, multiplied row by row by a band strength that drifts with time
// and weakens by 32 a second, so the print dissolves into white in moving horizontal
// stripes. It is drawn for that, as a print in flat tones: strong masses (a great pale
// sun rising behind dark ridges over a lake, the title across the sun in solid black,
// the darkest thing, so it goes last), no hatching or engraved lines that the rows
// would break into stray dashes. The splash (shown while the demo loads) is the same
// print in colour, at dusk.
#include <algorithm>
#include <cmath>

#include "core/portable_math.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace {

using namespace kit;

// The title scene's band strength for row `row` at `hundredths` since the show began;
// trunc and the limits 0..255 as the scene takes them.
int title_band(int row, double hundredths) {
  const double f = static_cast<float>(256.0 - 0.32 * hundredths), fp = static_cast<float>(f + 32);
  const double t2 = hundredths + 200, a = 0.02 * t2, b = 0.01 * t2, c = 0.04 * t2, d = 0.022 * t2, x = row;
  const double v = fp + 32 * portable::sin(-0.4 * x - a) + 21 + 21 * portable::sin(0.02 * x + b) + 1 + 16 * portable::sin(0.3 * x - b) + 24 +
                   24 * portable::sin(0.8 * x + c) + 24 * portable::sin(x - d) + 54 * portable::sin(3 * x - d) + 14 * portable::sin(7 * x - d) +
                   14 * portable::sin(237 * x - d);
  return std::clamp(static_cast<int>(v), 0, 255);
}

// The darkest ink row `row` may carry so that it shows at most a faint grey (16 of 128
// steps) from 11.0 s on, half a second before the cut into the hall's white at 11.52 s,
// until the cut half a second late: rows whose bands are weak by then may be black, the
// few whose bands still run strong have their darkest tones held lighter.
float title_row_ink(int row) {
  int strongest = 0;
  for (int t = 1100; t <= 1210; t += 2) strongest = std::max(strongest, title_band(row, t));
  return strongest <= 32 ? 1.0f : 32.0f / strongest;
}

constexpr int print_w = 640, print_h = 480;
// The sun behind the title, the lake's surface, the near shore. The title sits in rows
// 186..252, whose bands are weak at the end: it keeps its full ink.
constexpr float sun_x = 320, sun_y = 232, sun_r = 104;
constexpr float horizon_y = 342, shore_y = 406;
constexpr float title_base = 252, title_width = 560;

float far_ridge(float x) {
  return 304 - 46 * portable::exp(-(x - 118) * (x - 118) / 7000) - 58 * portable::exp(-(x - 540) * (x - 540) / 5200) -
         8 * portable::sin(x * 0.045f + 1.0f) - 4 * portable::sin(x * 0.11f) + 6 * portable::exp(-(x - 320) * (x - 320) / 6000);
}
float near_ridge(float x) {
  return 330 - 30 * portable::exp(-(x - 40) * (x - 40) / 5000) - 40 * portable::exp(-(x - 612) * (x - 612) / 3500) - 5 * portable::sin(x * 0.07f + 2.0f);
}
float shore_line(float x) { return shore_y + 8 * portable::sin(x * 0.013f + 0.4f) + 3 * portable::sin(x * 0.041f); }

// The print's parts as coverage, and the tone (darkness 0..1) of everything but the
// letters, the sun's ring, the frame and the group's name.
struct print_layers {
  field tone, letters, letters_inline, letters_halo, sun, sun_ring, ridge_far, ridge_near, water, shore, reeds, frame, group;
};

print_layers make_print() {
  const int w = print_w, h = print_h;
  print_layers l{field(w, h), field(w, h), field(w, h), field(w, h), field(w, h), field(w, h), field(w, h),
                 field(w, h), field(w, h), field(w, h), field(w, h), field(w, h), field(w, h)};
  text_style face = style::set_in(style::type::black, 100, 6);
  face.size_px *= title_width / text_width(face, "TARNFIELD");
  centred_text(l.letters, face, 320 + face.tracking_px / 2, title_base, "TARNFIELD");
  l.letters_halo = dilate(l.letters, 5);
  {
    // The inline: a fine paper line 4 pixels inside each stroke's edge.
    field outside(w, h);
    for (size_t i = 0; i < outside.v.size(); ++i) outside.v[i] = 1 - l.letters.v[i];
    const field near = dilate(outside, 4.0f), far = dilate(outside, 5.3f);
    for (size_t i = 0; i < near.v.size(); ++i) l.letters_inline.v[i] = std::clamp(far.v[i] - near.v[i], 0.0f, 1.0f) * l.letters.v[i];
  }
  const text_style group = style::set_in(style::type::black, 22, 12);
  centred_text(l.group, group, 320 + group.tracking_px / 2, 72, "KELVARO");
  {
    // The rules either side of the name keep 16 pixels from its ink, measured on the
    // set type (the tracking leaves space after the last letter that text_width counts).
    int ink_left = w, ink_right = 0;
    for (int y = 40; y < 80; ++y)
      for (int x = 0; x < w; ++x)
        if (l.group.at(x, y) > 0.05f) ink_left = std::min(ink_left, x), ink_right = std::max(ink_right, x + 1);
    // Broad bars, not hairlines: the dissolve takes rows away, and a bar three rows
    // high thins and breaks as a mass where a line would fray into dashes.
    fill_rounded_rect(l.group, ink_left - 96.0f, 62, ink_left - 16.0f, 66, 2);
    fill_rounded_rect(l.group, ink_right + 16.0f, 62, ink_right + 96.0f, 66, 2);
  }
  fill_disc(l.sun, sun_x, sun_y, sun_r);
  stroke_ring(l.sun_ring, sun_x, sun_y, sun_r + 1.5f, 2.4f);
  // No frame of fine rules and no reeds: the print ends in a broad dark margin and the
  // near shore is one dark mass, so nothing thin and upright is left for the rows to
  // tear. The margin is a mid-grey band round the print, its inner edge rounded.
  {
    field outer(w, h), inner(w, h);
    fill_rounded_rect(outer, 10, 10, w - 10.0f, h - 10.0f, 6);
    fill_rounded_rect(inner, 26, 26, w - 26.0f, h - 26.0f, 10);
    for (size_t i = 0; i < outer.v.size(); ++i) l.frame.v[i] = std::clamp(outer.v[i] - inner.v[i], 0.0f, 1.0f) * 0.4f;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      l.ridge_far.at(x, y) = std::clamp(fy - far_ridge(fx) + 0.5f, 0.0f, 1.0f) * (fy < horizon_y + 1 ? 1.0f : 0.0f);
      l.ridge_near.at(x, y) = std::clamp(fy - near_ridge(fx) + 0.5f, 0.0f, 1.0f) * (fy < horizon_y + 1 ? 1.0f : 0.0f);
      l.water.at(x, y) = fy >= horizon_y ? 1.0f : 0.0f;
      l.shore.at(x, y) = std::clamp(fy - shore_line(fx) + 0.5f, 0.0f, 1.0f);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float dx = fx - sun_x, dy = fy - sun_y, r = std::sqrt(dx * dx + dy * dy);
      // Sky: paper about the sun, a pale grey further off, strata of light cloud.
      float t = 0.05f + 0.2f * std::clamp((r - sun_r) / 320, 0.0f, 1.0f) + 0.06f * std::clamp((200 - fy) / 200, 0.0f, 1.0f);
      const float strata = std::clamp((fbm(fx / 120, fy / 14, 4, 71) - 0.56f) * 6, 0.0f, 1.0f) * std::clamp((fy - 90) / 40, 0.0f, 1.0f);
      t += 0.12f * strata * std::clamp((r - sun_r + 10) / 40, 0.0f, 1.0f);
      // A sunburst of broad wedges about the sun, every other one a shade darker; they
      // meet behind the sun's disc, so no point of fine rays is ever seen.
      const float wedge = portable::cos(portable::atan2(dy, dx) * 12);
      t += 0.11f * std::clamp(wedge * 2.5f, -1.0f, 1.0f) * std::clamp((r - sun_r) / 30, 0.0f, 1.0f) * (0.5f + 0.5f * std::clamp(r / 260, 0.0f, 1.0f));
      // The ridges: the far one mid-grey, the near one dark, each a little lighter at its
      // crest where the sun's light catches it.
      const float far_crest = std::clamp((fy - far_ridge(fx)) / 14, 0.0f, 1.0f), near_crest = std::clamp((fy - near_ridge(fx)) / 10, 0.0f, 1.0f);
      t = t + (0.34f + 0.14f * far_crest - t) * l.ridge_far.at(x, y);
      t = t + (0.6f + 0.12f * near_crest - t) * l.ridge_near.at(x, y);
      if (l.water.at(x, y) > 0) {
        // The lake mirrors the sky, a shade darker and deepening towards the shore, and
        // the sun's path: a column of paper with wavering edges.
        const float depth = (fy - horizon_y) / (shore_y - horizon_y);
        float mirror = 0.28f + 0.22f * depth;
        const float half = sun_r * (0.55f + 0.25f * depth) * (0.8f + 0.4f * fbm(fy / 3, 0.5f, 2, 75));
        mirror *= 1 - 0.85f * std::clamp((half - std::fabs(dx)) / 6, 0.0f, 1.0f);
        t = std::clamp(mirror, 0.0f, 1.0f);
      }
      if (l.shore.at(x, y) > 0) t = t + (0.62f - t) * l.shore.at(x, y);
      t *= 1 - l.sun.at(x, y) * (fy < far_ridge(fx) ? 1.0f : 0.0f);
      l.tone.at(x, y) = std::clamp(t, 0.0f, 1.0f);
    }
  return l;
}

}  // namespace

// The title in grey levels (dark shows, white vanishes in the scene's dissolve): the
// print's tones, its letters in solid ink inside a paper halo, each row's darkest ink
// held to what the dissolve takes away before the cut.
picture title() {
  const print_layers l = make_print();
  const int w = print_w, h = print_h;
  picture p = make_picture("title.gif", w, h);
  p.palette = grey_palette();
  for (int y = 0; y < h; ++y) {
    const float row_ink = title_row_ink(y);
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const bool inside = x > 25 && x < w - 25 && y > 25 && y < h - 25;
      float v = inside ? l.tone.v[i] : 0.0f;
      if (y < far_ridge(x + 0.5f)) v = std::max(v, l.sun_ring.v[i] * 0.45f);
      v *= 1 - l.letters_halo.v[i];
      // The letters solid, with no inline: a hairline inside each stroke frays in the
      // dissolve where the solid stroke only thins.
      v = std::max({v, l.letters.v[i], l.group.v[i], l.frame.v[i]});
      if (!inside && l.frame.v[i] <= 0) v = 0;
      p.pixels[i] = static_cast<std::uint8_t>(std::lround(255 * (1 - std::clamp(std::min(v, row_ink), 0.0f, 1.0f))));
    }
  }
  return p;
}

// The splash shown while the demo loads: the same print in colour, at dusk. The sky
// runs from the night overhead through violet to ember near the sun, the sun cream and
// amber with its glow, the ridges in violet and indigo, the lake mirroring it all, the
// title in cream over an ember glow.
picture intro() {
  const print_layers l = make_print();
  const int w = print_w, h = print_h;
  field glow = l.sun;
  blur(glow, 40);
  const field letter_glow = glow_of(l.letters, 6);
  canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float dx = fx - sun_x, dy = fy - sun_y, r = std::sqrt(dx * dx + dy * dy);
      rgb col = sample_stops(style::dusk_ramp, std::clamp(1.05f - (r - sun_r) / 330, 0.0f, 1.0f));
      col = add(col, scale(style::amber, glow.v[i] * 0.8f));
      // The print's sunburst, as light and shade of the sky.
      const float wedge = std::clamp(portable::cos(portable::atan2(dy, dx) * 12) * 2.5f, -1.0f, 1.0f) * std::clamp((r - sun_r) / 30, 0.0f, 1.0f);
      col = scale(col, 1 - 0.12f * wedge);
      col = mix(col, mix(style::violet, style::indigo, std::clamp(l.tone.v[i] * 1.4f - 0.2f, 0.0f, 1.0f)), l.ridge_far.v[i]);
      col = mix(col, mix(mix(style::ember, style::violet, 0.4f), style::night, std::clamp(l.tone.v[i] * 1.4f - 0.4f, 0.0f, 1.0f)), l.ridge_near.v[i]);
      if (l.water.v[i] > 0) {
        const int my = std::clamp(static_cast<int>(2 * horizon_y - fy), 0, h - 1);
        const float mr = std::sqrt(dx * dx + (my - sun_y) * (my - sun_y));
        rgb mirror = scale(sample_stops(style::dusk_ramp, std::clamp(1.05f - (mr - sun_r) / 330, 0.0f, 1.0f)), 0.7f);
        mirror = add(mirror, scale(style::amber, glow.at(x, my) * 0.6f));
        col = mix(mirror, style::night, std::clamp(l.tone.v[i] * 1.1f - 0.1f, 0.0f, 1.0f));
      }
      col = mix(col, mix(style::ink, style::night, 0.5f), std::max(l.shore.v[i], l.reeds.v[i]));
      if (fy < far_ridge(fx)) col = mix(col, mix(style::cream, style::amber, std::clamp((fy - (sun_y - sun_r)) / (2 * sun_r), 0.0f, 1.0f) * 0.6f), l.sun.v[i]);
      col = add(col, scale(style::ember, letter_glow.v[i] * 0.8f));
      col = mix(col, style::ember_deep, l.letters_halo.v[i] * (1 - l.letters.v[i]) * 0.6f);
      col = mix(col, mix(style::ink, style::night, 0.6f), l.letters.v[i]);
      col = mix(col, style::amber, l.letters_inline.v[i] * 0.9f);
      col = mix(col, style::cream, l.group.v[i]);
      col = mix(col, style::amber, l.frame.v[i]);
      const bool inside = x > 25 && x < w - 25 && y > 25 && y < h - 25;
      if (!inside) col = mix(style::ink, style::amber, l.frame.v[i]);
      c.px[i] = col;
    }
  picture p = make_picture("intro.gif", w, h);
  fit_palette(p.palette, {&c}, 0, 256);
  quantise_colour(p, c, 0, 256);
  return p;
}

}  // namespace mkdata
