// Inside the platform layer: the table of entry points each back end fills, and the
// records the common code keeps for windows. Only platform/*.cpp include this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display_device.h"
#include "platform/picture_convert.h"
#include "platform/platform.h"
#include "platform/window.h"

struct window_record {
  window_class cls;
  std::string class_name;
  std::string title;
  window_rect rect;        // outer rectangle as last set; the back end may report another
  bool alive = true;       // false once destroyed: messages to it are dropped
  bool visible = false;
  bool topmost = false;
  bool needs_paint = false;
  void* device_window = nullptr;  // the back end's own window object
};

// Client-area size every picture is shown at.
constexpr int client_width = 640;
constexpr int client_height = 480;

struct backend_ops {
  const char* name;
  // Called once when the back end is chosen.
  void (*activate)();
  // Window: false from open_window when no display is available.
  bool (*open_window)(window_record& window);
  void (*close_window)(window_record& window);
  void (*show_window)(window_record& window);
  void (*move_window)(window_record& window);  // applies rect and topmost
  window_rect (*read_window_rect)(window_record& window);
  int (*system_metric)(system_metric metric);
  void (*set_cursor)(cursor_kind cursor);
  void (*message_box)(window_record* owner, const char* text, const char* caption);
  // Turns pending device events into queued messages.
  void (*poll_events)();
  // A 640x480 picture of palette indices for the window's client area. The pixels stay
  // unchanged until the next call (or until the window layer is reset), so the back end
  // may keep the pointer to show them again.
  void (*show_window_picture)(window_record& window, const std::uint8_t* pixels, int pitch, const rgb_quad* colours);
  std::uint32_t (*milliseconds)();
  // Display device.
  bool (*display_open)();
  void (*display_close)();
  // Enters or leaves desktop full screen with the window.
  void (*display_fullscreen)(window_record* window, bool on);
  // The primary's front buffer (640x480 at its pitch) was replaced: show it.
  void (*show_primary)(const std::uint8_t* pixels, int pitch, const palette_entry* colours);
  // The palette of the shown primary changed without a new front buffer.
  void (*primary_palette_changed)(const std::uint8_t* pixels, int pitch, const palette_entry* colours);
  // Lays the box over every picture from now on (box.pixels nullptr: none) and, with
  // redraw, shows the window's last picture again with it, on the path every picture
  // takes; false when nothing is shown.
  bool (*show_overlay)(const picture_overlay& box, bool redraw);
};

extern const backend_ops sdl_backend_ops;
extern const backend_ops headless_backend_ops;

// The table of the chosen back end (chooses on first use).
const backend_ops& active_backend();

// Common code shared with the back ends.
window_record* window_from_device(void* device_window);
window_record* first_live_window();
// The name of the first registered window class (the window-manager class), or nullptr.
const char* registered_class_name();
// true while the display device holds the exclusive full-screen level.
bool display_exclusive_requested();
// The shown primary's front buffer and colours; false when nothing is shown full screen.
bool display_front(const std::uint8_t** pixels, int* pitch, const palette_entry** colours);
// Back to a fresh process: windows, classes, queue, device.
void reset_window_layer();
void reset_display_device_layer();

// Faults the headless controls inject into the common display code.
struct display_faults {
  int refuse_back_buffers_from = -1;  // negative: refuse none
  bool refuse_offscreen = false;
  bool fail_locks = false;
  bool refuse_display = false;
};
extern display_faults injected_display_faults;
void lose_all_surfaces();
int palette_upload_count();
bool display_device_fullscreen();
