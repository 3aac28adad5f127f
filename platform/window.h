// Window, message queue, stretched 8-bit presentation and the millisecond timer.
// One process, one message queue; every call is made on the main thread. The window
// procedure runs inside dispatch_message and, for a few calls (update_window,
// default_window_proc on close), directly from them. Messages and key codes are the
// engine's own; the back end (SDL or headless, see platform.h) turns device events
// into them.
#pragma once

#include <cstdint>

struct window_record;
using window_handle = window_record*;

enum class message_code : std::uint32_t {
  none = 0,
  destroy,       // the window is being destroyed
  paint,         // the client area needs drawing
  activate_app,  // the application gains (wparam 1) or loses (0) the focus
  set_cursor,    // the mouse is over the window: choose its cursor
  key_down,      // wparam = key code
  close,         // the viewer asked to close the window
  quit,          // from post_quit_message; wparam = exit code
};

// Key codes in key_down messages; other keys arrive with their upper-case ASCII letter
// or digit, or key_other.
constexpr std::uint32_t key_tab = 0x09;
constexpr std::uint32_t key_enter = 0x0D;
constexpr std::uint32_t key_escape = 0x1B;
constexpr std::uint32_t key_space = 0x20;
constexpr std::uint32_t key_page_up = 0x21;
constexpr std::uint32_t key_page_down = 0x22;
constexpr std::uint32_t key_home = 0x24;
constexpr std::uint32_t key_left = 0x25;
constexpr std::uint32_t key_right = 0x27;
constexpr std::uint32_t key_f9 = 0x78;
constexpr std::uint32_t key_f12 = 0x7B;
constexpr std::uint32_t key_other = 0xFF;

using window_result = std::intptr_t;
using window_procedure = window_result (*)(window_handle window, message_code message, std::uintptr_t wparam,
                                           std::intptr_t lparam);

struct message {
  window_handle window = nullptr;
  message_code code = message_code::none;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
};

// Outer window rectangle in desktop pixels; right and bottom are exclusive.
struct window_rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const window_rect&) const = default;
};

enum class cursor_kind { none, arrow };

// Class styles: redraw the whole client area when the width or height changes.
constexpr std::uint32_t class_style_hredraw = 1;
constexpr std::uint32_t class_style_vredraw = 2;

struct window_class {
  const char* name = nullptr;  // also the window-manager class of its windows
  std::uint32_t style = 0;
  window_procedure procedure = nullptr;
  cursor_kind cursor = cursor_kind::arrow;  // shown over the window unless set_cursor changes it
};

// false when the name is missing or already registered.
bool register_window_class(const window_class& description);

// A visible window with a caption and no sizing border, of the given outer size.
// nullptr when the class is unknown or no display is available.
window_handle create_window(const char* class_name, const char* title, int x, int y, int width, int height);

enum show_state : int { show_hide = 0, show_normal = 1, show_default = 10 };
void show_window(window_handle window, int state);
// Sends a paint message straight to the window procedure if part of the window needs drawing.
void update_window(window_handle window);
window_rect get_window_rect(window_handle window);
enum class insert_after { top, topmost };
// Moves and sizes the window (outer rectangle) and sets its stacking.
void set_window_pos(window_handle window, insert_after order, int x, int y, int width, int height);

enum class system_metric { cx_border, cy_caption, cx_screen, cy_screen };
int get_system_metric(system_metric metric);

void set_cursor(cursor_kind cursor);

// Shows text with one OK button and waits for it; owner may be nullptr. Does nothing
// visible when no display is available (callers print to standard error themselves).
void message_box(window_handle owner, const char* text, const char* caption);

// Takes the next message (polling the device first). A pending paint is produced only
// when nothing else is queued. false when the queue is empty.
bool peek_message(message& out);
// No character messages are used, so translation changes nothing; kept for the pump's shape.
void translate_message(const message& taken);
// Calls the procedure of the message's window; 0 for messages without a live window.
window_result dispatch_message(const message& taken);
// Queues a message for the window; false when the window is not alive.
bool post_message(window_handle window, message_code code, std::uintptr_t wparam, std::intptr_t lparam);
// Queues a quit message carrying the exit code.
void post_quit_message(int exit_code);
// The default handling: close destroys the window (a destroy message reaches the
// procedure first), paint marks the window drawn, set_cursor shows the class cursor.
window_result default_window_proc(window_handle window, message_code message, std::uintptr_t wparam,
                                  std::intptr_t lparam);

// One colour of a bitmap's colour table.
struct rgb_quad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// An 8-bit device-independent bitmap: rows are padded to a multiple of 4 bytes; a
// negative height means the first row in memory is the top row.
struct bitmap_info {
  int width = 0;
  int height = 0;
  int bit_count = 8;
  rgb_quad colours[256];
};

// Copies the source rectangle of the bitmap, scaled by nearest-neighbour sampling,
// onto the destination rectangle of the window's client area.
void stretch_bits(window_handle window, int dest_x, int dest_y, int dest_width, int dest_height, int source_x,
                  int source_y, int source_width, int source_height, const void* bits, const bitmap_info& info);

// Shows the window's last picture (the client area stretch_bits left) with a box of
// width x height 32-bit pixels (0xAARRGGBB, alpha ignored, rows width pixels apart) over
// it at x, y in the picture's 640x480 coordinates, scaled with the picture; box nullptr
// shows the picture alone again. Not a Win32 service: the sound kit's setup dialog draws
// itself this way, on the same way to the screen as every picture. false when the back
// end shows nothing (headless, no window or no picture yet).
bool show_window_overlay(const std::uint32_t* box, int x, int y, int width, int height);
// The same box laid over every picture shown from now on, without showing the last one
// again (a line kept over the running frames, whose pixels may change before each one).
// The box's pixels must stay until it is replaced or removed (box nullptr).
void set_window_overlay(const std::uint32_t* box, int x, int y, int width, int height);

// Monotonic milliseconds, 32 bits unsigned (wraps after about 49.7 days).
std::uint32_t timer_milliseconds();
