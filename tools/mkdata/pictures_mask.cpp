// The mask scene's two pictures: the stage the mask performs over. The scene fills the
// screen with its dotted wall (the mask's halftone shadow falls on it), turns the small
// mask in the middle, and copies the poster (poster.gif) at (20, 340) and, while its
// cue holds, the strip (stripes.gif) at (525, 240 - height / 2). The poster is the
// stage's floor, lit by a row of footlights along its edge, to the screen's bottom right
// corner; the strip a velvet side curtain from the top of the screen to the bottom at
// its right edge. Both in the demo's warm family: ember velvet, amber and cream light,
// dark wood.
#include <algorithm>
#include <cmath>

#include "core/portable_math.h"
#include "tools/mkdata/picture_kit.h"
#include "tools/mkdata/style.h"

namespace mkdata {

namespace {

using namespace kit;

// The poster's place and size, and the strip's, on the screen.
constexpr int floor_x = 20, floor_y = 340, floor_w = 640 - floor_x, floor_h = 480 - floor_y;
constexpr int curtain_x = 525, curtain_w = 640 - curtain_x, curtain_h = 480;
// The stage in screen coordinates: its front edge, the footlights along it, the point
// the boards run towards.
constexpr float lip_y = 436, vanish_x = 300, vanish_y = 150;
constexpr float lamp_first = 44, lamp_step = 58;

// Footlight glow at a screen point: each lamp a warm pool spreading up the floor and a
// bright core just above the lip.
float footlight(float x, float y) {
  float l = 0;
  for (float lx = lamp_first; lx < 660; lx += lamp_step) {
    const float dx = x - lx, up = std::max(0.0f, lip_y - 2 - y);
    l += portable::exp(-(dx * dx) / (900 + 90 * up)) * portable::exp(-up / 34);
  }
  return l;
}

// The stage floor, the lip and the apron below it, on the screen (x, y).
rgb stage_at(float x, float y) {
  if (y < lip_y) {
    // Boards running towards the vanishing point, their seams and their staggered ends.
    const float depth = (lip_y - vanish_y) / std::max(1.0f, y - vanish_y);  // 1 at the lip, more further back
    const float across = (x - vanish_x) * (lip_y - vanish_y) / std::max(1.0f, y - vanish_y) + vanish_x;
    const float board = across / 40, seam_phase = board - std::floor(board);
    const int index = static_cast<int>(std::floor(board));
    const float seam = std::clamp(1.2f - std::min(seam_phase, 1 - seam_phase) * 40 / depth, 0.0f, 1.0f);
    const float along = depth * 9 + static_cast<float>(index % 3) * 1.7f;
    const float joint_phase = along - std::floor(along);
    const float joint = std::clamp(1.2f - std::min(joint_phase, 1 - joint_phase) * 9 * (y - vanish_y) / 30, 0.0f, 1.0f) * 0.7f;
    const float grain = fbm(across / 3, depth * 60, 2, 301) - 0.5f;
    const float tone = 0.9f + 0.2f * (value_noise(static_cast<float>(index) * 3.1f, 0.5f, 303) - 0.5f) + 0.12f * grain;
    const float light = std::clamp(0.1f + 0.8f * footlight(x, y), 0.0f, 1.4f);
    rgb wood = sample_stops({{0, {8, 5, 8}}, {0.25f, {40, 16, 16}}, {0.55f, {96, 34, 18}}, {0.85f, style::ember}, {1.1f, style::amber}, {1.4f, style::cream}},
                            light * tone);
    wood = scale(wood, 1 - 0.55f * std::max(seam, joint));
    // The back of the stage falls into the dark under the wall, its left end into the
    // shadow of the wings.
    return scale(wood, std::clamp((y - 340) / 26, 0.35f, 1.0f) * std::clamp((x - floor_x) / 60, 0.25f, 1.0f));
  }
  if (y < lip_y + 7) {
    // The lip: a gilt moulding, bright along its top where the lamps catch it.
    const float u = (y - lip_y) / 7;
    rgb gilt = mix(style::cream, style::gold, std::clamp(u * 2.2f, 0.0f, 1.0f));
    gilt = mix(gilt, {70, 40, 20}, std::clamp((u - 0.55f) * 2.5f, 0.0f, 1.0f));
    return gilt;
  }
  // The apron: dark ember panels framed in gilt lines, lit faintly from above.
  const float v = (y - lip_y - 7) / (480 - lip_y - 7);
  const float panel_x = std::fmod(x + 1000 - lamp_first + lamp_step / 2, lamp_step), inset = std::min(panel_x, lamp_step - panel_x);
  const float frame = std::clamp(1.5f - std::fabs(inset - 6), 0.0f, 1.0f) * (v > 0.18f && v < 0.86f ? 1.0f : 0.0f) +
                      std::clamp(1.5f - std::fabs((y - lip_y - 7) - 7), 0.0f, 1.0f) * (inset > 6 ? 1.0f : 0.0f) +
                      std::clamp(1.5f - std::fabs((y - lip_y - 7) - 32), 0.0f, 1.0f) * (inset > 6 ? 1.0f : 0.0f);
  rgb face = mix(mix(style::ember_deep, style::ember, 0.25f), {22, 8, 10}, std::clamp(v * 1.3f, 0.0f, 1.0f));
  return mix(face, mix(style::gold, style::ember, 0.35f), std::clamp(frame, 0.0f, 1.0f) * (1 - 0.6f * v));
}

// The footlights themselves over the lip: a bright bulb in a dark hood at each lamp.
void draw_footlights(canvas& c, int ox, int oy) {
  field hood(c.width, c.height), bulb(c.width, c.height);
  for (float lx = lamp_first; lx < 660; lx += lamp_step) {
    const float x = lx - static_cast<float>(ox), y = lip_y - static_cast<float>(oy);
    std::vector<std::array<float, 2>> shell;
    for (int k = 0; k <= 12; ++k) {
      const float a = pi * k / 12;
      shell.push_back({x - 13 * portable::cos(a), y + 2 - 7 * portable::sin(a)});
    }
    shell.push_back({x + 13, y + 6});
    shell.push_back({x - 13, y + 6});
    fill_polygon(hood, shell);
    fill_disc(bulb, x, y - 5, 4.2f);
  }
  paint(c, hood, {28, 14, 12});
  add_light(c, glow_of(bulb, 5), scale(style::amber, 1.2f));
  paint(c, bulb, style::cream);
}

canvas floor_canvas() {
  canvas c(floor_w, floor_h);
  for (int y = 0; y < floor_h; ++y)
    for (int x = 0; x < floor_w; ++x) c.at(x, y) = stage_at(x + floor_x + 0.5f, y + floor_y + 0.5f);
  draw_footlights(c, floor_x, floor_y);
  return c;
}

// The side curtain: red velvet in deep folds that widen towards the floor, lit from the
// footlights below (brighter low down and on each fold's crest, a cream sheen where the
// pile turns to the light), a gilt braid down its inner edge, and at the top a swagged
// valance with a gold fringe.
canvas curtain_canvas() {
  canvas c(curtain_w, curtain_h);
  for (int y = 0; y < curtain_h; ++y)
    for (int x = 0; x < curtain_w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f, sx = fx + curtain_x;
      const float period = 20 + 12 * fy / curtain_h;
      const float phase = 2 * pi * (fx / period + 0.12f * portable::sin(fy / 70 + fx / 40));
      const float fold = portable::sin(phase);
      const float crest = portable::pow(std::max(0.0f, fold), 6.0f);
      const float below = portable::exp(-(curtain_h - fy) / 190) * 0.9f + 0.25f + 0.6f * footlight(sx - 40, fy) * 0.25f;
      const float light = std::clamp((0.42f + 0.48f * fold) * below * (1.05f - 0.35f * fx / curtain_w), 0.0f, 1.3f);
      rgb velvet = sample_stops({{0, {12, 4, 6}}, {0.3f, {70, 10, 12}}, {0.6f, {150, 30, 18}}, {0.9f, style::ember}, {1.3f, style::amber}}, light);
      velvet = mix(velvet, style::cream, crest * 0.35f * below);
      c.at(x, y) = velvet;
    }
  // The braid down the inner edge.
  field braid(curtain_w, curtain_h), braid_dark(curtain_w, curtain_h);
  for (float y = 0; y < curtain_h; y += 6) {
    fill_disc(braid, 3.5f, y + 3, 2.6f);
    fill_disc(braid_dark, 3.5f, y + 6, 0.9f);
  }
  paint(c, braid, style::gold);
  paint(c, braid_dark, {60, 30, 14});
  // The valance: three swags hanging between gilt rosettes, lit from below, fringed.
  field swag(curtain_w, curtain_h), fringe(curtain_w, curtain_h), rosette(curtain_w, curtain_h);
  const float top = 0, deep = 62;
  std::vector<std::array<float, 2>> outline{{0, top}};
  for (int k = 0; k <= 96; ++k) {
    const float x = curtain_w * k / 96.0f, u = std::fmod(x, curtain_w / 3.0f) / (curtain_w / 3.0f);
    outline.push_back({x, deep - 22 + 22 * portable::sin(pi * u)});
  }
  outline.push_back({static_cast<float>(curtain_w), top});
  fill_polygon(swag, outline);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < curtain_w; ++x) {
      const float u = std::fmod(x + 0.5f, curtain_w / 3.0f) / (curtain_w / 3.0f), edge = deep - 22 + 22 * portable::sin(pi * u);
      const float d = y + 0.5f - edge;
      if (d > -1 && d < 9) fringe.at(x, y) = std::clamp(std::min(d + 1, 9 - d), 0.0f, 1.0f) * (0.55f + 0.45f * portable::sin(x * 1.9f));
    }
  for (int k = 0; k <= 3; ++k) fill_disc(rosette, curtain_w * k / 3.0f, deep - 24, 6);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < curtain_w; ++x) {
      if (swag.at(x, y) <= 0) continue;
      const float u = std::fmod(x + 0.5f, curtain_w / 3.0f) / (curtain_w / 3.0f), edge = deep - 22 + 22 * portable::sin(pi * u);
      const float drape = portable::sin((y + 0.5f) / std::max(8.0f, edge) * pi * 3.2f);
      const float light = std::clamp(0.35f + 0.3f * drape + 0.35f * (y + 0.5f) / std::max(8.0f, edge), 0.0f, 1.2f);
      const rgb cloth = sample_stops({{0, {20, 5, 8}}, {0.4f, {96, 16, 14}}, {0.8f, style::ember}, {1.2f, style::amber}}, light);
      c.at(x, y) = mix(c.at(x, y), cloth, swag.at(x, y));
    }
  paint(c, fringe, style::gold);
  add_light(c, glow_of(rosette, 2), scale(style::amber, 0.3f));
  paint(c, rosette, style::cream);
  return c;
}

}  // namespace

// Both pictures share the poster's palette (the scene's entries 0..127). Entry 0 is
// unused: the scene's first frame is shown with the white palette the globe leaves,
// where entry 0 is black, and must come out a clean white flash.
mask_set mask_pictures() {
  const canvas stage = floor_canvas(), curtain = curtain_canvas();
  mask_set out;
  out.poster = make_picture("poster.gif", floor_w, floor_h);
  fit_palette(out.poster.palette, {&stage, &curtain}, 1, 127);
  quantise_colour(out.poster, stage, 1, 127);
  out.stripes = make_picture("stripes.gif", curtain_w, curtain_h);
  out.stripes.palette = out.poster.palette;
  // The scene's swinging ramps at their middle colour, so the file looks as on screen.
  ramp(out.stripes.palette, 128, 64, {0, 0, 0}, {50, 50, 64});
  ramp(out.stripes.palette, 192, 64, {50, 50, 64}, {255, 255, 255});
  quantise_colour(out.stripes, curtain, 1, 127);
  return out;
}

}  // namespace mkdata
