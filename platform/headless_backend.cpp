// The headless back end: a desktop in memory. The screen is a 640x480 index picture
// with its colours; the clock is virtual and moves only when told to.
#include <cstring>

#include "core/clock.h"
#include "platform/backend.h"
#include "platform/headless.h"

std::vector<message> headless_queued_messages_impl();

namespace {

// Everything this back end remembers. headless_reset assigns a fresh object, so a new field is
// reset with the rest as long as its initializer here is the wanted start value.
struct headless_state {
  headless_frame visible;
  int presents = 0;
  std::function<void(const headless_frame&)> on_present;
  std::uint32_t clock_ms = 0;
  int screen_width = 1024, screen_height = 768, border = 1, caption = 18;
  bool refuse_windows = false;
  bool cursor_visible = true;
  std::vector<std::string> message_boxes;
};

headless_state state;

std::uint32_t virtual_milliseconds() { return state.clock_ms; }

// The count goes up first, so a callback that asks headless_presents() finds its own frame
// included. The callback runs before the show call returns and gets the live picture, not a copy:
// it must copy what it wants to keep past the next frame.
void announce() {
  ++state.presents;
  if (state.on_present) state.on_present(state.visible);
}

// Copies row by row because the source pitch may be wider than 640: with a pitch of 1024, row 2 is
// read from byte 2048 and stored at byte 1280. The source needs 480 rows of at least 640 readable
// bytes.
void copy_picture(const std::uint8_t* pixels, int pitch) {
  for (int y = 0; y < headless_frame::height; ++y)
    std::memcpy(state.visible.pixels.data() + static_cast<std::size_t>(y) * headless_frame::width,
                pixels + static_cast<std::size_t>(y) * pitch, headless_frame::width);
}

void activate() { set_clock_source(virtual_milliseconds); }

bool open_window(window_record&) { return !state.refuse_windows; }
void close_window(window_record&) {}
void show_window(window_record&) {}
void move_window(window_record&) {}
// No window manager moves anything here, so the rectangle last set is the real one.
window_rect read_window_rect(window_record& window) { return window.rect; }

int system_metric_value(system_metric metric) {
  switch (metric) {
    case system_metric::cx_border: return state.border;
    case system_metric::cy_caption: return state.caption;
    case system_metric::cx_screen: return state.screen_width;
    case system_metric::cy_screen: return state.screen_height;
  }
  // Reached only by a value outside the four cases above.
  return 0;
}

void set_cursor_kind(cursor_kind cursor) { state.cursor_visible = cursor != cursor_kind::none; }

// Returns at once instead of waiting for a click, so a run without a user does not hang; the owner
// plays no part.
void show_message_box(window_record*, const char* text, const char* caption) {
  state.message_boxes.push_back(std::string(caption) + ": " + text);
}

// There is no device to ask: input enters the queue through headless_post_key and
// headless_post_close.
void poll_events() {}

void show_window_picture(window_record&, const std::uint8_t* pixels, int pitch, const rgb_quad* colours) {
  copy_picture(pixels, pitch);
  // The window's colours come as rgb_quad, a different type from palette_entry, so they are
  // converted field by field, with flags set to 0.
  for (int i = 0; i < 256; ++i) state.visible.colours[i] = {colours[i].red, colours[i].green, colours[i].blue, 0};
  state.visible.fullscreen = false;
  announce();
}

bool display_open() { return true; }
void display_close() {}
void display_fullscreen(window_record*, bool) {}

// The colours already have the stored type, so all 256 entries are copied in one block; the
// pointer must lead to a full palette.
void show_primary(const std::uint8_t* pixels, int pitch, const palette_entry* colours) {
  copy_picture(pixels, pitch);
  std::memcpy(state.visible.colours, colours, sizeof state.visible.colours);
  state.visible.fullscreen = true;
  announce();
}

// A palette change shows at once (the next frame is not waited for), without counting as a frame.
void primary_palette_changed(const std::uint8_t*, int, const palette_entry* colours) {
  // The pixels were copied by the last show_primary and stay as they are, so the old indices take
  // on the new colours.
  std::memcpy(state.visible.colours, colours, sizeof state.visible.colours);
}

// The screen is palette indices: a 32-bit box has no place on it, and nothing draws one
// here (the sound setup dialog is not shown on this back end).
bool show_overlay(const picture_overlay&, bool) { return false; }

}  // namespace

// Filled by position, so the order must match the fields of backend_ops. close_window, show_window
// and move_window share one signature: swapping them would still compile.
const backend_ops headless_backend_ops = {
    "headless",      activate,      open_window,         close_window,           show_window,  move_window,
    read_window_rect, system_metric_value, set_cursor_kind, show_message_box, poll_events, show_window_picture,
    virtual_milliseconds, display_open, display_close, display_fullscreen, show_primary, primary_palette_changed,
    show_overlay,
};

// The back end is chosen first so that the two layer resets run against this table. The state is
// replaced after them, which also wipes whatever they changed in it. The clock source is set again
// because activate runs only when the back end is chosen, not on every reset.
void headless_reset() {
  use_backend(backend::headless);
  reset_display_device_layer();
  reset_window_layer();
  state = headless_state{};
  set_clock_source(virtual_milliseconds);
}

void headless_post_key(window_handle window, std::uint32_t key) { post_message(window, message_code::key_down, key, 0); }
void headless_post_close(window_handle window) { post_message(window, message_code::close, 0, 0); }
std::vector<message> headless_queued_messages() { return headless_queued_messages_impl(); }

const headless_frame& headless_visible() { return state.visible; }
int headless_presents() { return state.presents; }
int headless_palette_uploads() { return palette_upload_count(); }
// Replaces the earlier callback; an empty function turns the calls off, since announce tests for
// one.
void headless_on_present(std::function<void(const headless_frame&)> callback) { state.on_present = std::move(callback); }

void headless_refuse_back_buffers(int from_count) { injected_display_faults.refuse_back_buffers_from = from_count; }
void headless_refuse_offscreen(bool refuse) { injected_display_faults.refuse_offscreen = refuse; }
void headless_fail_locks(bool fail) { injected_display_faults.fail_locks = fail; }
void headless_lose_surfaces() { lose_all_surfaces(); }
void headless_refuse_display(bool refuse) { injected_display_faults.refuse_display = refuse; }
// Kept in state rather than with the display faults, because open_window of this back end is what
// tests it.
void headless_refuse_windows(bool refuse) { state.refuse_windows = refuse; }

// These only change what system_metric_value answers; the picture stays 640x480 whatever the
// screen size.
void headless_set_metrics(int screen_width, int screen_height, int border, int caption) {
  state.screen_width = screen_width;
  state.screen_height = screen_height;
  state.border = border;
  state.caption = caption;
}

bool headless_window_topmost(window_handle window) { return window != nullptr && window->topmost; }
// A destroyed window reports false whatever its visible flag still holds.
bool headless_window_visible(window_handle window) { return window != nullptr && window->alive && window->visible; }
bool headless_cursor_visible() { return state.cursor_visible; }
bool headless_display_fullscreen() { return display_device_fullscreen(); }
const std::vector<std::string>& headless_message_boxes() { return state.message_boxes; }

void headless_set_clock(std::uint32_t milliseconds) { state.clock_ms = milliseconds; }
// Unsigned, so it wraps past the top: 0xFFFFFFF0 plus 0x20 gives 0x10.
void headless_advance_clock(std::uint32_t milliseconds) { state.clock_ms += milliseconds; }
