/*
 * Draws a picture in horizontal bands that drift and fade until only white is left. Each frame,
 * title_run gets one strength per row from title_band_value, fills that row of title_bands with
 * it, scales the inverted title_grey by it into title_mix and blits the result. title_load must
 * run first, because the buffers and the loop bounds come from it.
 */
#include "scenes/title.h"

#include <cmath>

#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "scenes/framework.h"

image8 title_grey;
image8 title_bands;
image8 title_mix;

void title_load() {
  title_grey.load("title.gif");
  // Loaded for its size only: title_run overwrites these pixels every frame, and its loops apply
  // title_mix's width and height to all three images.
  title_bands.load("title.gif");
  title_mix.load("title.gif");
  title_grey.to_grey();
}

std::uint8_t title_band_value(int row, double elapsed) {
  // F falls by 32 per second; rounded to single precision as the band formula expects.
  float f = static_cast<float>(256.0 - 0.32 * elapsed);
  float f_prime = static_cast<float>(f + 32.0f);
  double t2 = elapsed + 200;
  double a = 0.02 * t2, b = 0.01 * t2, c = 0.04 * t2, d = 0.022 * t2;
  double x = row;
  // The sine amplitudes add up to 199 and the constants, with the 32 above, to 78. So v spans
  // 135..533 at elapsed 0, and from about 1663 on it stays below 1, which gives 0 for every row.
  double v = f_prime + 32 * portable::sin(-0.4 * x - a) + 21 + 21 * portable::sin(0.02 * x + b) + 1 + 16 * portable::sin(0.3 * x - b) +
             24 + 24 * portable::sin(0.8 * x + c) + 24 * portable::sin(x - d) + 54 * portable::sin(3 * x - d) + 14 * portable::sin(7 * x - d) +
             14 * portable::sin(237 * x - d);
  double truncated = std::trunc(v);
  if (truncated < 0) return 0;
  if (truncated > 255) return 255;
  return static_cast<std::uint8_t>(truncated);
}

void title_run() {
  // Entries 128..255 run from white to near black; 0..127 stay black.
  palette colours;
  colours.fill(0, 0, 0);
  colours.gradient(255, 255, 255, 0, 0, 0, 128, 128);
  set_pal(colours);
  screen.clear(128);

  const int width = title_mix.width, height = title_mix.height;
  while (music_position < scene_window_end) {
    double elapsed = get_time() - demo_start_time;
    for (int row = 0; row < height; ++row) {
      std::uint8_t band = title_band_value(row, elapsed);
      std::uint8_t* bands = title_bands.data + static_cast<std::size_t>(row) * title_bands.stride;
      for (int x = 0; x < width; ++x) bands[x] = band;
    }
    // 128 (white) where the band is 0 or the picture white, up to 255 where both are strong.
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* grey = title_grey.data + static_cast<std::size_t>(row) * title_grey.stride;
      const std::uint8_t* bands = title_bands.data + static_cast<std::size_t>(row) * title_bands.stride;
      std::uint8_t* mix = title_mix.data + static_cast<std::size_t>(row) * title_mix.stride;
      // The largest product, 255 * 255 >> 9, is 127, so the result stays within the gradient's
      // entries 128..255. Grey 55 under band 128 gives 200 * 128 >> 9 = 50, entry 178.
      for (int x = 0; x < width; ++x) mix[x] = static_cast<std::uint8_t>(128 + (((255 - grey[x]) * bands[x]) >> 9));
    }
    blit(screen, title_mix, 320 - width / 2, 240 - height / 2);
    present(screen);
    pump_messages();
    dispatch_sync_events();
  }
  // The palette changes first because entry 255 is the darkest of this scene's gradient.
  set_pal(white_palette);
  clear_screens(255);
}
