// Fixture for display and window tests on the headless back end: a fresh platform,
// display and presentation state around every test, throwing fatal and exit handlers,
// and helpers to bring up the demo's window and display.
#pragma once

#include <cstdint>

#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "support/fatal_test.h"

class display_test : public fatal_test {
 protected:
  display_test() { reset_all(); }
  ~display_test() override { reset_all(); }

  // The window (1024x768 desktop, border 1, caption 18) and the display in windowed state.
  void bring_up_windowed() {
    init_window(show_normal);
    video_init();
    set_video_mode();
  }
  void bring_up_fullscreen() {
    bring_up_windowed();
    set_fullscreen(1);
  }

  // A picture whose every pixel differs from its neighbours, so shifted or stretched
  // rows show up: value = (x * 7 + y * 13) & 255.
  static void fill_pattern(image8& picture) {
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        picture.data[static_cast<std::size_t>(y) * picture.stride + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 255);
  }

  static palette colour_ramp(int seed) {
    palette p;
    for (int i = 0; i < 256; ++i) p.set((i + seed) & 255, (i * 3 + seed) & 255, (255 - i) & 255, i);
    return p;
  }

 protected:
  // A fresh process state, as between tests (the display first: it holds device surfaces).
  static void reset_all() {
    use_backend(backend::headless);
    reset_display_state_for_tests();
    headless_reset();
    reset_presentation_state_for_tests();
    main_window = nullptr;
    saved_window_rect = {};
  }
};
