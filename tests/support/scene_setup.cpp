/*
 * Returns the engine's process-wide state to a fixed start on the headless back end, then runs
 * scene code under a hook called at each present. The hook passes the frame to the test, advances
 * the virtual clock and stops the run by throwing once enough frames are shown. The other helpers
 * apply a cue, set the clock, or turn a shown frame into a picture, a palette or an output path.
 */
#include "support/scene_setup.h"

#include <filesystem>

#include <cstring>

#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "files/file_system.h"
#include "image/image.h"
#include "platform/platform.h"
#include "render/render_buffers.h"
#include "scenes/framework.h"

namespace {

// Thrown from the present hook once a run has shown its frames.
struct enough_frames {};

}  // namespace

void scene_test_setup() {
  use_backend(backend::headless);
  reset_display_state_for_tests();
  headless_reset();
  reset_presentation_state_for_tests();
  main_window = nullptr;
  saved_window_rect = {};
  init_window(show_normal);

  // Opening the library reads its whole directory; one open serves every test.
  if (active_file_system != &library_files || !library_files.opened) openlib(TARNFIELD_BINARY_DIR "/moravel");

  video_init();
  set_video_mode();
  setup_screen();
  // Buffers that already exist are kept, so later tests in the process reuse them.
  if (!render_buffer_1.start || !render_buffer_2.start)
    alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);

  sync_queue.clear();
  sync_cues = sync_cue_record{};
  music_position = 0;
  scene_window_start = 0;
  scene_window_end = 0;
}

int scene_test_frames(void (*run)(), int frames, std::uint32_t ms_per_frame, const scene_frame_callback& on_frame) {
  int shown = 0;
  // The hook captures this call's locals by reference, so each way out below removes it first.
  headless_on_present([&](const headless_frame& frame) {
    if (on_frame) on_frame(shown, frame);
    ++shown;
    headless_advance_clock(ms_per_frame);
    // The check follows the callback and the clock step, so the last frame gets both: with frames
    // = 3 the callback sees 0, 1 and 2, and shown ends at 3.
    if (frames > 0 && shown >= frames) throw enough_frames{};
  });
  try {
    run();
  } catch (const enough_frames&) {
  } catch (...) {
    headless_on_present(nullptr);
    throw;
  }
  headless_on_present(nullptr);
  return shown;
}

void scene_test_cue(int code) {
  // apply_sync_event stamps the event with the current clock, so the zero due time has no effect.
  sync_event event{0, code, 0, 0, nullptr};
  apply_sync_event(event);
}

void scene_frame_picture(const headless_frame& shown, image8& out) {
  // Only a picture of the frame's size receives it; any other is left alone.
  if (out.width != headless_frame::width || out.height != headless_frame::height || !out.data) return;
  // Copied row by row because out.stride may exceed the width, while the frame's rows are
  // contiguous.
  for (int y = 0; y < headless_frame::height; ++y)
    std::memcpy(out.data + static_cast<std::size_t>(y) * out.stride, shown.pixels.data() + static_cast<std::size_t>(y) * headless_frame::width,
                headless_frame::width);
  for (int i = 0; i < 256; ++i) out.palette.set(shown.colours[i].red, shown.colours[i].green, shown.colours[i].blue, i);
}

std::string scene_picture_path(const std::string& file) {
  std::string directory = std::string(TARNFIELD_BINARY_DIR) + "/scene_pictures";
  std::filesystem::create_directories(directory);
  return directory + "/" + file;
}

// The clock takes whole milliseconds, so any fraction is cut off: 1.25 hundredths becomes 12.
void scene_test_set_clock(double hundredths) { headless_set_clock(static_cast<std::uint32_t>(hundredths * 10)); }

palette shown_palette(const headless_frame& shown) {
  palette colours;
  for (int i = 0; i < 256; ++i) colours.set(shown.colours[i].red, shown.colours[i].green, shown.colours[i].blue, i);
  return colours;
}
