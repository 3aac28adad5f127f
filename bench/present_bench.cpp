// One present of a 640x480 frame: palette conversion plus upload to the screen, in
// windowed state (window presentation) and in full screen (copy into the locked
// surface, flip). Uses the SDL back end when a display is available (vsync off, so the
// work itself is measured), else the headless one; TARNFIELD_PLATFORM=headless forces it.
// Like the demo, it shows one full-screen frame before anything is measured: the show
// starts full screen, so windowed presents are those after F12. On the SDL back end
// TARNFIELD_SDL_PRESENT chooses one way to the screen (see README.md).
//
// Two frames are shown in turn, so every present carries a changed picture. CPU time is
// the whole process's (every thread), not the display server's.
// - BM_present_windowed / _fullscreen: presents back to back. Where the display server
//   copies the picture asynchronously this is bounded by the server's throughput.
// - ..._paced: one present of a freshly drawn frame every 8 ms, the processor kept busy
//   in between as the demo's rendering keeps it, so that (as at the demo's 60 frames a
//   second) the server has finished the previous frame: time and CPU time of the
//   present call alone (their means), and the median and fastest present. The message
//   pump runs between presents, outside the measurement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace {

const char* backend_name() { return select_backend() == backend::headless ? "headless" : "sdl"; }

image8* frames[2] = {};

void bring_up() {
  if (frames[0] != nullptr) return;
  if (std::getenv("TARNFIELD_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    use_backend(backend::headless);
  set_present_vsync(false);
  init_window(show_normal);
  video_init();
  set_video_mode();
  for (int n = 0; n < 2; ++n) {
    auto* frame = new image8(display_width, display_height);
    for (int i = 0; i < 256; ++i) frame->palette.set(i, 255 - i, (i * 5) & 255, i);
    for (int y = 0; y < frame->height; ++y)
      for (int x = 0; x < frame->width; ++x)
        frame->data[y * frame->stride + x] = static_cast<std::uint8_t>((x ^ y) + n * 85);
    frames[n] = frame;
  }
  set_pal(frames[0]->palette);
  set_fullscreen(1);
  present(*frames[0]);
}

// Enters the state and keeps presenting until the window manager has given the window
// its size for it (640x480 windowed, larger full screen), at most 2 seconds, so that no
// measured present goes to a window of the other state's size. The headless window
// keeps its size.
void enter_state(int full_screen) {
  bring_up();
  set_fullscreen(full_screen);
  set_pal(frames[0]->palette);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int n = 0; select_backend() == backend::sdl && std::chrono::steady_clock::now() < give_up; ++n) {
    const window_rect rect = get_window_rect(main_window);
    const bool windowed_size = rect.right - rect.left == display_width && rect.bottom - rect.top == display_height;
    if (windowed_size != (full_screen != 0)) break;
    present(*frames[n & 1]);
    pump_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int n = 0; n < 4; ++n) {  // and a few frames at that size, as the show would have
    present(*frames[n & 1]);
    pump_messages();
  }
}

void present_back_to_back(benchmark::State& state, int full_screen) {
  enter_state(full_screen);
  int n = 0;
  for (auto _ : state) {
    present(*frames[++n & 1]);
    pump_messages();
  }
  state.SetLabel(backend_name());
}

// What the demo does between two presents, standing in for its rendering: draws a new
// picture into the frame, then keeps the processor busy until 8 ms after the last
// present began.
void draw_and_wait(image8& frame, int n, std::chrono::steady_clock::time_point last_start) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) frame.data[y * frame.stride + x] = static_cast<std::uint8_t>((x ^ y) + n);
  while (std::chrono::steady_clock::now() < last_start + std::chrono::milliseconds(8)) {
  }
}

void present_paced(benchmark::State& state, int full_screen) {
  enter_state(full_screen);
  image8& frame = *frames[0];
  int n = 0;
  std::vector<double> times;  // of each present, for its median and fastest beside the mean
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    draw_and_wait(frame, ++n, start);
    pump_messages();
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    present(frame);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e3);
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["fastest_ms"] = times.front();
  }
  state.SetLabel(backend_name());
}

void BM_present_windowed(benchmark::State& state) { present_back_to_back(state, 0); }
void BM_present_fullscreen(benchmark::State& state) { present_back_to_back(state, 1); }
void BM_present_windowed_paced(benchmark::State& state) { present_paced(state, 0); }
void BM_present_fullscreen_paced(benchmark::State& state) { present_paced(state, 1); }

BENCHMARK(BM_present_windowed)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_present_fullscreen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_present_windowed_paced)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Iterations(250);
BENCHMARK(BM_present_fullscreen_paced)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseManualTime()
    ->Iterations(250);

}  // namespace
