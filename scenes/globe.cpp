#include "scenes/globe.h"

#include <cmath>
#include <numbers>
#include <cstring>

#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8 globe_swirl;
image8* globe_swirl_mask = nullptr;
image8 globe_sheet;
scene* globe_scene = nullptr;

namespace {

// The two dark ends of the sphere's ramp the palette swings between.
constexpr float tone_a[3] = {0.0f, 32.4f, 30.0f};
constexpr float tone_b[3] = {0.0f, 33.6f, 48.0f};


}  // namespace

void globe_load() {
  globe_swirl.load("swirl.gif");
  globe_swirl.palette.gamma(0.8333333f);
  // Sprite pixels 0..127 become 128..255, the sprite half of the palette.
  clamp_pixels_in_place(globe_swirl, 128, 0, 255);
  globe_swirl_mask = make_mask(globe_swirl, globe_swirl.data[0]);

  globe_sheet.load("sheet.gif");
  clamp_pixels_in_place(globe_sheet, 128, 0, 255);

  globe_scene = load_3ds("globe.3ds");
  globe_scene->set_render_mode(&render_flat);
  globe_scene->set_texture(&placeholder_texture);
  globe_scene->set_far(300);
  // Seen from inside: reversed faces, with planes, neighbours and normals recomputed.
  globe_scene->flip_faces();
  globe_scene->prepare();
  shade_faces(*globe_scene->find_object("geosphere0"), rotate_x(0.32f), 42, 64);
}

float globe_zoom(double now) {
  return static_cast<float>((now - sync_cues.globe_zoom_time) * sync_cues.globe_zoom_rate + sync_cues.globe_zoom_base);
}

matrix globe_view(double t) {
  const float x = static_cast<float>(20 * portable::sin(0.012 * t));
  const float y = static_cast<float>(20 * portable::cos(0.005 * t));
  return rotate_x(static_cast<float>(0.0001 * t)) * rotate_y(static_cast<float>(0.0064 * t)) *
         rotate_z(static_cast<float>(0.004 * t)) * translate(x, y, 42);
}

void globe_palette(palette& colours, double t, double now) {
  // g swings between the two tones with a period of six seconds.
  const float g = static_cast<float>(0.5 * portable::sin(t * std::numbers::pi / 300) + 0.5);
  float dark[3];
  for (int k = 0; k < 3; ++k) dark[k] = g * tone_a[k] + (1 - g) * tone_b[k];
  static constexpr float white[3] = {255, 255, 255};
  colours.set(0, 0, 0, 0);
  colours.gradient(dark, white, 1, 127);
  // The exponent grows by 1 per second after the darkening cue; entry 0 stays black.
  float exponent = 2.0f;
  if (sync_cues.globe_darken) exponent = static_cast<float>((now - sync_cues.globe_darken_time) * 0.01 + 2.0);
  colours.gamma(exponent);
  // The sprite half is set after the gamma step, so the darkening leaves it alone.
  std::memcpy(colours.colors + 3 * 128, globe_swirl.palette.colors, 3 * 128);
}

void globe_run() {
  const double t0 = get_time();
  palette colours;
  while (music_position < scene_window_end) {
    const double t = get_time() - t0;
    screen.clear(0);

    const float z = globe_zoom(get_time());
    globe_scene->set_zoom(z / 320, z / 240);
    globe_scene->render_view(&screen, static_cast<float>(0.5 * t), globe_view(t));

    if (sync_cues.swirl_visible) {
      const int x = screen_width - globe_swirl.width - 24;
      blit_and(screen, *globe_swirl_mask, x, 24);
      blit_add(screen, globe_swirl, x, 24);
    }
    if (sync_cues.sheet_visible)
      blit(screen, globe_sheet, screen_width - globe_sheet.width - 24, screen_height - globe_sheet.height - 24);

    globe_palette(colours, t, get_time());
    set_pal(colours);

    present(screen);
    pump_messages();
    dispatch_sync_events();
  }
  set_pal(white_palette);
  clear_screens(0);
}
