// Controls of the headless back end for tests and offline tools: inject input, read
// what the viewer would see, count palette uploads, inject display faults and drive the
// virtual clock. Selecting headless (use_backend or TARNFIELD_PLATFORM=headless)
// installs the virtual clock as the engine's clock source. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display_device.h"
#include "platform/window.h"

// What the screen shows: 640x480 palette indices (the window's client area in windowed
// state, the front buffer in full screen) and the colours they are shown with.
struct headless_frame {
  static constexpr int width = 640, height = 480;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(width * height);
  palette_entry colours[256];
  bool fullscreen = false;
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Back to a fresh process state: no classes, windows, device or messages, no faults,
// clock at 0, counters cleared, no frame callback.
void headless_reset();

// Input: a key_down message (or a close request) for the window.
void headless_post_key(window_handle window, std::uint32_t key);
void headless_post_close(window_handle window);
// Everything still queued, oldest first (for checking what was posted).
std::vector<message> headless_queued_messages();

// The screen as it stands.
const headless_frame& headless_visible();
// Number of frames shown (flips of a shown primary, blits onto it, stretch_bits calls).
int headless_presents();
// palette_set_entries calls since the reset.
int headless_palette_uploads();
// Called after every shown frame, e.g. to write video frames or advance the clock.
void headless_on_present(std::function<void(const headless_frame&)> callback);

// Faults: primaries with this many back buffers or more cannot be made (0 refuses
// every primary; a negative value refuses none).
void headless_refuse_back_buffers(int from_count);
// Refuses every off-screen surface.
void headless_refuse_offscreen(bool refuse);
// Every lock fails while set.
void headless_fail_locks(bool fail);
// Marks every live surface lost (as when another program takes the screen).
void headless_lose_surfaces();
// display_create fails while set.
void headless_refuse_display(bool refuse);
// create_window fails while set.
void headless_refuse_windows(bool refuse);

// The desktop the window lives on (default 1024x768, border 1, caption 18).
void headless_set_metrics(int screen_width, int screen_height, int border, int caption);
// Window state as the window manager would see it.
bool headless_window_topmost(window_handle window);
bool headless_window_visible(window_handle window);
bool headless_cursor_visible();
// The state the display device is in: exclusive full screen with a display mode set.
bool headless_display_fullscreen();
// Every message box shown, as "caption: text".
const std::vector<std::string>& headless_message_boxes();

// Virtual clock in milliseconds, read by timer_milliseconds and get_time.
void headless_set_clock(std::uint32_t milliseconds);
void headless_advance_clock(std::uint32_t milliseconds);
