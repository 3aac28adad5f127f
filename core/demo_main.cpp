// Until the timeline is in place: brings the display up in windowed state, shows a test
// picture (eight colour bars over a grey ramp) and serves the window until Escape or
// close. Enter and F12 toggle full screen.
#include "core/demo_main.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/fatal.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"

namespace {

void make_test_picture(image8& picture) {
  static const std::uint8_t bars[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                          {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {255, 128, 0}};
  picture.palette.fill(0, 0, 0);
  for (int i = 0; i < 8; ++i) picture.palette.set(bars[i][0], bars[i][1], bars[i][2], 1 + i);
  picture.palette.gradient(0, 0, 0, 255, 255, 255, 16, 240);
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* row = picture.data + static_cast<std::size_t>(y) * picture.stride;
    for (int x = 0; x < picture.width; ++x)
      row[x] = y < 400 ? static_cast<std::uint8_t>(1 + x / 80) : static_cast<std::uint8_t>(16 + x * 240 / picture.width);
  }
}

}  // namespace

int demo_main(int, char**) {
  engine_init();
  std::atexit(engine_exit);
  video_init();
  set_video_mode();

  static image8 picture(display_width, display_height);
  make_test_picture(picture);
  set_pal(picture.palette);
  present_image(picture, 1);
  mode_switch_allowed = 1;

  for (;;) {
    pump_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
