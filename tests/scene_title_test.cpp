// The title scene's frame, pixel for pixel: every row's band worked out from the sine
// sum apart from the scene's code, mixed with the picture's grey levels by
// 128 + ((255 - grey) * band >> 9) and centred on a white screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "image/image.h"
#include "platform/headless.h"
#include "scenes/framework.h"
#include "scenes/title.h"
#include "support/fatal_test.h"
#include "support/scene_setup.h"

namespace {

class title_scene_test : public fatal_test {
 protected:
  void SetUp() override {
    scene_test_setup();
    title_load();
  }
};

// The band value of a row at T hundredths since the music started.
int band(int row, double t) {
  const float f = static_cast<float>(256 - 0.32 * t);
  const float f_prime = static_cast<float>(f + 32);
  const double t2 = t + 200, a = 0.02 * t2, b = 0.01 * t2, c = 0.04 * t2, d = 0.022 * t2, x = row;
  double v = f_prime;
  v += 32 * std::sin(-0.4 * x - a);
  v += 21 + 21 * std::sin(0.02 * x + b);
  v += 1 + 16 * std::sin(0.3 * x - b);
  v += 24 + 24 * std::sin(0.8 * x + c);
  v += 24 * std::sin(x - d) + 54 * std::sin(3 * x - d) + 14 * std::sin(7 * x - d) + 14 * std::sin(237 * x - d);
  return static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0));
}

TEST_F(title_scene_test, a_frame_is_the_mix_of_the_picture_and_the_bands) {
  // 4.5 s in: the bands range from 0 to 255 down the picture.
  const double t = 450;
  demo_start_time = 0;
  scene_test_set_clock(t);
  scene_window_end = 0x120;
  headless_frame shown;
  ASSERT_EQ(scene_test_frames(title_run, 1, 40, [&](int, const headless_frame& frame) { shown = frame; }), 1);

  const int w = title_grey.width, h = title_grey.height, left = 320 - w / 2, top = 240 - h / 2;
  int strong = 0;
  for (int y = 0; y < headless_frame::height; ++y) {
    for (int x = 0; x < headless_frame::width; ++x) {
      int expected = 128;  // white around the picture
      if (x >= left && x < left + w && y >= top && y < top + h) {
        const int grey = title_grey.data[(y - top) * title_grey.stride + (x - left)];
        expected = 128 + (((255 - grey) * band(y - top, t)) >> 9);
        strong += expected > 200;
      }
      ASSERT_EQ(shown.at(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_GT(strong, 100);  // the frame shows some lettering at strength
}

}  // namespace
