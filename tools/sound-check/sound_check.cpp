// Manual and scripted check of the sound kit on the real back end: opens the demo's
// window with a test splash, runs music_init (the "Sound setup" dialog over the splash),
// then, given a module, plays it and prints every sync as "sync VALUE ORDER ROW".
//   sound-check [MODULE.xm [SECONDS]]
// Prints "setup done" once the dialog was accepted; Cancel ends with exit code 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "music/music.h"
#include "platform/window.h"

namespace {

window_result splash_proc(window_handle window, message_code code, std::uintptr_t wparam, std::intptr_t lparam) {
  return default_window_proc(window, code, wparam, lparam);
}

void print_sync(int code, int position, int row) {
  std::printf("sync 0x%02X %d %d\n", code, position, row);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  window_class cls;
  cls.name = "tarnfield";
  cls.procedure = splash_proc;
  register_window_class(cls);
  window_handle window = create_window("tarnfield", "kelvaro: tarnfield", 100, 100, 640, 480);
  if (window == nullptr) {
    std::fprintf(stderr, "sound-check: no window\n");
    return 1;
  }
  show_window(window, show_normal);
  // Test splash: a diagonal blue-to-orange ramp, colour 255 in the top-left corner.
  bitmap_info info;
  info.width = 640;
  info.height = -480;
  for (int i = 0; i < 256; ++i) info.colours[i] = {static_cast<std::uint8_t>(255 - i), 96, static_cast<std::uint8_t>(i), 0};
  std::vector<std::uint8_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = static_cast<std::uint8_t>(255 - (x + y) * 255 / 1118);
  stretch_bits(window, 0, 0, 640, 480, 0, 0, 640, 480, pixels.data(), info);

  music_init();
  std::atexit(music_close);
  std::printf("setup done\n");
  std::fflush(stdout);
  if (argc < 2) return 0;
  music_load(argv[1]);
  music_sync_handler = print_sync;
  music_buffer_delay();
  music_play();
  double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  music_stop();
  music_free();
  return 0;
}
