// The mask scene's two pictures: the stage the mask performs over. The scene fills the
// screen with its dotted wall (the mask's halftone shadow falls on it), turns the small
// mask in the middle, and copies the poster (poster.gif) at (20, 340) and, while its
// cue holds, the strip (stripes.gif) at (525, 240 - height / 2), both over the mask.
// The poster is the front of the stage, the mask showing above it as a puppet over its
// playboard, a row of footlights along its top, to the screen's bottom right
// corner; the strip a velvet side curtain from the top of the screen to the bottom at
// its right edge. Both in the demo's warm family: ember velvet and lacquer, gilt, amber
// and cream light.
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
// The stage's front in screen coordinates: the rail along its top (where the footlights
// stand, their light thrown up onto the wall behind as the mask's great shadow), and
// the lamps along it.
constexpr float rail_y = 340, face_y = 361, skirt_y = 466;
constexpr float lamp_first = 44, lamp_step = 58;

// Gilt: a moulding's colour for a profile value u (0 top .. 1 bottom) lit from above.
rgb gilt(float u) {
  return sample_stops({{0, style::cream}, {0.25f, style::gold}, {0.6f, mix(style::gold, style::ember, 0.5f)}, {1, {60, 30, 16}}}, std::clamp(u, 0.0f, 1.0f));
}

// The front of the stage, the playboard the mask shows above: a gilt rail carrying the
// footlights, a band of velvet beaded in gilt, then a face of dark ember lacquer in
// faintly gilt-framed panels, and a dark skirting.
rgb front_at(float x, float y) {
  if (y < rail_y + 8) return gilt((y - rail_y) / 8);
  if (y < face_y) {
    // The velvet band with a row of gilt beads along its middle.
    const float v = (y - rail_y - 8) / (face_y - rail_y - 8);
    rgb velvet = mix({150, 30, 18}, {40, 6, 8}, std::clamp(v * 1.2f, 0.0f, 1.0f));
    const float bead_x = std::fmod(x + 1000, 9.0f) - 4.5f, bead_y = y - (rail_y + 8 + (face_y - rail_y - 8) / 2);
    const float bead = std::clamp(2.6f - std::sqrt(bead_x * bead_x + bead_y * bead_y), 0.0f, 1.0f);
    return mix(velvet, gilt(0.45f - 0.4f * bead_y / 3), bead);
  }
  if (y < face_y + 4) return gilt(0.2f + (y - face_y) / 5);
  if (y >= skirt_y) return mix({30, 10, 10}, {8, 4, 6}, std::clamp((y - skirt_y) / 14, 0.0f, 1.0f));
  // The face: lacquer lit from the front, darker towards the foot.
  const float v = (y - face_y - 4) / (skirt_y - face_y - 4);
  rgb lacquer = mix(mix(style::ember_deep, style::ember, 0.3f), {34, 8, 10}, std::clamp(v * 1.1f, 0.0f, 1.0f));
  lacquer = add(lacquer, scale(style::ember, 0.12f * (fbm(x / 30, y / 8, 3, 331) - 0.5f)));
  // Panels between the lamps: gilt frames 6 pixels in from each bay and the face.
  const float bay = std::fmod(x + 1000 - lamp_first, lamp_step), inset = std::min(bay, lamp_step - bay);
  const float top = y - face_y - 4, bottom = skirt_y - y;
  const float frame_d = std::min({inset, top, bottom});
  // The face steps back behind the mask: dark lacquer, its panels only a faint gilt
  // line, nothing bright below the footlights for the eye to go to, so that when the
  // front goes on its cue the wall behind it is barely darker or lighter.
  const float frame = std::clamp(1.6f - std::fabs(frame_d - 8), 0.0f, 1.0f);
  const float recess = frame_d > 8 ? 0.85f : 1.0f;
  rgb c = scale(lacquer, 0.5f * recess);
  c = mix(c, scale(gilt(0.45f + 0.4f * v), 0.45f), frame * (1 - 0.6f * v) * 0.6f);
  return c;
}

// The footlights on the rail: a bright bulb glowing above a dark hood at each lamp.
void draw_footlights(canvas& c, int ox, int oy) {
  field hood(c.width, c.height), bulb(c.width, c.height);
  for (float lx = lamp_first; lx < 660; lx += lamp_step) {
    const float x = lx - static_cast<float>(ox), y = rail_y + 6 - static_cast<float>(oy);
    // The hood: a low shell in front of the bulb's lower half.
    std::vector<std::array<float, 2>> shell;
    for (int k = 0; k <= 12; ++k) {
      const float a = pi * k / 12;
      shell.push_back({x - 11 * portable::cos(a), y + 5 - 4 * portable::sin(a)});
    }
    shell.push_back({x + 11, y + 9});
    shell.push_back({x - 11, y + 9});
    fill_polygon(hood, shell);
    fill_disc(bulb, x, y, 3.4f);
  }
  add_light(c, glow_of(bulb, 4), scale(style::amber, 1.1f));
  paint(c, hood, {40, 18, 12});
  paint(c, bulb, style::cream);
}

// The poster: the stage's front from the poster's place to the screen's bottom right.
canvas front_canvas() {
  canvas c(floor_w, floor_h);
  for (int y = 0; y < floor_h; ++y)
    for (int x = 0; x < floor_w; ++x) c.at(x, y) = front_at(x + floor_x + 0.5f, y + floor_y + 0.5f);
  // Its left end: a gilt edge, the front turning away into the wings.
  for (int y = 0; y < floor_h; ++y)
    for (int x = 0; x < 6; ++x) c.at(x, y) = mix(gilt(0.3f + x / 8.0f), c.at(x, y), x / 6.0f);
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
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float period = 20 + 12 * fy / curtain_h;
      const float phase = 2 * pi * (fx / period + 0.12f * portable::sin(fy / 70 + fx / 40));
      const float fold = portable::sin(phase);
      const float crest = portable::pow(std::max(0.0f, fold), 6.0f);
      const float below = portable::exp(-(curtain_h - fy) / 190) * 0.9f + 0.25f + 0.35f * portable::exp(-std::fabs(fy - rail_y) / 60);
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
// The stage pieces come and go on cues in single frames (the curtain at 8:32 and 9:24,
// both pieces off at 9:16), so they are kept in the wall's own dusk: every colour drawn
// halfway towards the wall's middle colour, the velvet and lacquer a little darker than
// the wall and the gilt and lamps only a little lighter. A piece going or coming then
// reads as the stage light changing, not as a layer switched off.
void into_dusk(canvas& c) {
  const rgb wall{46, 44, 60};
  for (rgb& p : c.px) p = mix(wall, p, 0.5f);
}

mask_set mask_pictures() {
  canvas stage = front_canvas(), curtain = curtain_canvas();
  into_dusk(stage);
  into_dusk(curtain);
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
