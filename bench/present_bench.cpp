// One present of a 640x480 frame: palette conversion plus upload to the screen, in
// windowed state (window presentation) and in full screen (copy into the locked
// surface, flip). Uses the SDL back end when a display is available (vsync off, so the
// work itself is measured), else the headless one; TARNFIELD_PLATFORM=headless forces it.
// Like the demo, it shows one full-screen frame before anything is measured: the show
// starts full screen, so windowed presents are those after F12. On the SDL back end
// TARNFIELD_SDL_PRESENT=renderer or =surface measures one way to the screen.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/platform.h"

namespace {

const char* backend_name() { return select_backend() == backend::headless ? "headless" : "sdl"; }

image8& bring_up() {
  static image8* frame = nullptr;
  if (frame != nullptr) return *frame;
  if (std::getenv("TARNFIELD_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    use_backend(backend::headless);
  set_present_vsync(false);
  init_window(show_normal);
  video_init();
  set_video_mode();
  frame = new image8(display_width, display_height);
  for (int i = 0; i < 256; ++i) frame->palette.set(i, 255 - i, (i * 5) & 255, i);
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) frame->data[y * frame->stride + x] = static_cast<std::uint8_t>(x ^ y);
  set_pal(frame->palette);
  set_fullscreen(1);
  present(*frame);
  return *frame;
}

void present_in_state(benchmark::State& state, int full_screen) {
  image8& frame = bring_up();
  set_fullscreen(full_screen);
  set_pal(frame.palette);
  for (auto _ : state) {
    present(frame);
    pump_messages();
  }
  state.SetLabel(backend_name());
}

void BM_present_windowed(benchmark::State& state) { present_in_state(state, 0); }
void BM_present_fullscreen(benchmark::State& state) { present_in_state(state, 1); }

BENCHMARK(BM_present_windowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_present_fullscreen)->Unit(benchmark::kMillisecond);

}  // namespace
