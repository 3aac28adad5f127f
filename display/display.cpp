/*
 * Holds the process-wide state of the window and the display device, and rebuilds the device side
 * whenever the program moves between a window and full screen. set_video_mode is that path: it
 * releases everything, opens the device, lets create_surfaces build what the fullscreen flag asks
 * for and hands the palette back to set_pal. A full-screen frame goes through lock_surface,
 * unlock_surface and flip in that order; the flags set during the rebuild decide which surface is
 * drawn into and how it reaches the screen. In a window no surfaces exist.
 */
#include "display/display.h"

#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "platform/window.h"

window_handle main_window = nullptr;
window_rect saved_window_rect;

display_device* display_object = nullptr;
display_surface* primary_surface = nullptr;
display_surface* back_buffer = nullptr;
display_surface* offscreen_surface = nullptr;
display_palette* display_palette_object = nullptr;
palette_entry palette_entries[256];
surface_rect fullscreen_rect;
std::uint8_t fullscreen = 0;
std::uint8_t topmost = 0;
std::uint8_t flip_chain_in_use = 1;
std::uint8_t blit_mode = 0;
std::uint8_t palette_loaded = 0;
std::uint8_t display_ready = 0;
palette current_palette;
int back_buffer_count = 0;

namespace {

// video_release goes into the exit handlers once per process, however often the
// display is opened.
bool release_registered = false;

void move_to_saved_rect(insert_after order) {
  set_window_pos(main_window, order, saved_window_rect.left, saved_window_rect.top,
                 saved_window_rect.right - saved_window_rect.left, saved_window_rect.bottom - saved_window_rect.top);
}

// Colour-fill and wait for the device to finish.
void fill_and_wait(display_surface* surface, int colour) {
  if (surface == nullptr) return;
  surface_fill(surface, static_cast<std::uint8_t>(colour));
  while (!surface_blit_done(surface)) {
  }
}

// The surface frames are drawn into in the current set-up.
display_surface* drawing_surface() {
  if (blit_mode) return offscreen_surface;
  return flip_chain_in_use ? back_buffer : primary_surface;
}

}  // namespace

void video_init() {
  if (!open_display()) fatal_error("Error initializing DirectDraw");
  if (!release_registered) {
    release_registered = true;
    std::atexit(video_release);
  }
}

// Surfaces and palette go before the device that made them. Each pointer is cleared at once,
// because this runs from several places (a mode change, the fatal-error hook, process exit) and a
// later run must not release the same object twice. The mode flags are left alone, so
// set_video_mode can call it halfway through a switch.
void video_release() {
  surface_release(back_buffer);
  back_buffer = nullptr;
  surface_release(primary_surface);
  primary_surface = nullptr;
  surface_release(offscreen_surface);
  offscreen_surface = nullptr;
  palette_release(display_palette_object);
  display_palette_object = nullptr;
  display_release(display_object);
  display_object = nullptr;
}

int open_display() {
  display_object = display_create();
  if (display_object == nullptr) return 0;
  bool done = fullscreen
                  ? display_set_cooperative_level(display_object, main_window, cooperative_level::exclusive_fullscreen)
                  : display_set_cooperative_level(display_object, nullptr, cooperative_level::normal);
  return done ? 1 : 0;
}

// Reads fullscreen but never changes it, so the caller stores the wanted state first.
void set_video_mode() {
  // A repaint arriving while the display is rebuilt must draw nothing.
  display_ready = 0;
  video_release();
  // An earlier fallback to blit mode must not stick: each rebuild tries for a flipping chain
  // again.
  blit_mode = 0;
  flip_chain_in_use = 1;
  if (!open_display()) fatal_error("Error initializing DirectDraw");
  if (!create_surfaces(display_width, display_height, display_depth)) fatal_error("Could not initialize video mode");
  display_ready = 1;
  set_pal(current_palette);
}

int create_surfaces(int width, int height, int depth) {
  if (!fullscreen) {
    move_to_saved_rect(topmost ? insert_after::topmost : insert_after::top);
    update_window(main_window);
    return 1;
  }
  // Read before the window is moved to 0, 0 below; afterwards the windowed position would be lost.
  saved_window_rect = get_window_rect(main_window);
  set_window_pos(main_window, insert_after::topmost, 0, 0, width, height);
  update_window(main_window);
  if (!display_set_mode(display_object, width, height, depth)) fatal_error("SetDisplayMode failed");

  // Triple buffering if possible, else double, else draw off screen and copy.
  back_buffer_count = 2;
  primary_surface = display_create_primary(display_object, 2);
  if (primary_surface == nullptr) {
    back_buffer_count = 1;
    primary_surface = display_create_primary(display_object, 1);
  }
  if (primary_surface == nullptr) {
    blit_mode = 1;
    flip_chain_in_use = 0;
    back_buffer_count = 0;
    primary_surface = display_create_primary(display_object, 0);
  }
  if (primary_surface == nullptr) fatal_error("CreateSurface failed");
  // A primary without back buffers has nothing attached; blit mode never draws into one.
  if (!blit_mode) {
    back_buffer = surface_get_back_buffer(primary_surface);
    if (back_buffer == nullptr) fatal_error("GetAttachedSurface failed");
  }
  fullscreen_rect = {0, 0, width, height};

  // palette_entries still holds the colours last written, so the new device palette starts with
  // those until set_pal runs at the end of set_video_mode.
  display_palette_object = display_create_palette(display_object, palette_entries);
  if (display_palette_object == nullptr) fatal_error("CreatePalette failed");
  surface_set_palette(primary_surface, display_palette_object);

  offscreen_surface = display_create_offscreen(display_object, display_width, display_height);
  return offscreen_surface != nullptr ? 1 : 0;
}

void set_fullscreen(int flag) {
  std::uint8_t wanted = flag ? 1 : 0;
  if (wanted == fullscreen) return;
  fullscreen = wanted;
  set_video_mode();
}

// In full screen only the flag changes; create_surfaces applies it on the way back to a window.
void set_topmost(int flag) {
  topmost = flag ? 1 : 0;
  if (!fullscreen) move_to_saved_rect(topmost ? insert_after::topmost : insert_after::top);
}

// Needs the full-screen surfaces, which is why present_image comes here only when fullscreen is
// set. After a 0 nothing is locked, so the caller must skip both unlock_surface and flip.
int lock_surface(std::uint8_t** pixels, int* pitch) {
  if (surface_is_lost(offscreen_surface)) surface_restore(offscreen_surface);
  if (surface_is_lost(primary_surface)) surface_restore(primary_surface);
  return surface_lock(drawing_surface(), pixels, pitch) ? 1 : 0;
}

// Picks the surface afresh from the flags, so the mode must not change between lock and unlock.
void unlock_surface() { surface_unlock(drawing_surface()); }

void flip() {
  if (blit_mode) {
    surface_rect whole{0, 0, display_width, display_height};
    surface_blit(primary_surface, &fullscreen_rect, offscreen_surface, &whole);
  }
  if (fullscreen && flip_chain_in_use) surface_flip(primary_surface);
}

void clear_screens(int colour) {
  if (!fullscreen || presentation_held) return;
  fill_and_wait(primary_surface, colour);
  // In blit mode the next flip copies the off-screen surface: it is the buffer to clear.
  fill_and_wait(blit_mode ? offscreen_surface : back_buffer, colour);
  // With two back buffers the first two fills reach only two of the three buffers; this flip
  // brings the third one behind back_buffer for the last fill.
  flip();
  fill_and_wait(blit_mode ? offscreen_surface : back_buffer, colour);
}

void set_pal(const palette& colours) {
  // The colours are recorded but the device is not, so palette_loaded is cleared: a later equal
  // palette must still be written.
  if (!fullscreen || presentation_held) {
    palette_loaded = 0;
    std::memmove(current_palette.colors, colours.colors, sizeof current_palette.colors);
    return;
  }
  if (palette_loaded && colours.equals(current_palette)) return;
  palette_loaded = 1;
  // The source may be current_palette itself (set_video_mode and hold_presentation pass it), hence
  // memmove, which allows overlap.
  std::memmove(current_palette.colors, colours.colors, sizeof current_palette.colors);
  for (int i = 0; i < 256; ++i) {
    // Colours are packed as three bytes each: entry 2 takes bytes 6, 7 and 8.
    palette_entries[i].red = current_palette.colors[3 * i];
    palette_entries[i].green = current_palette.colors[3 * i + 1];
    palette_entries[i].blue = current_palette.colors[3 * i + 2];
  }
  if (!palette_set_entries(display_palette_object, 0, 256, palette_entries)) fatal_error("set_pal failed");
}

std::uint8_t presentation_held = 0;

// The flag must change before set_pal is called, or set_pal would only record the colours again.
// If no palette arrived during the hold, palette_loaded keeps its value and an already loaded
// palette is not rewritten.
void hold_presentation(bool held) {
  if (presentation_held == held) return;
  presentation_held = held ? 1 : 0;
  if (!held) set_pal(current_palette);  // palette_loaded is clear: the device is written
}

// release_registered stays set, since the exit handler remains registered; the window and its
// saved rectangle are kept too.
void reset_display_state_for_tests() {
  video_release();
  for (auto& entry : palette_entries) entry = {};
  fullscreen_rect = {};
  fullscreen = 0;
  topmost = 0;
  flip_chain_in_use = 1;
  blit_mode = 0;
  palette_loaded = 0;
  presentation_held = 0;
  display_ready = 0;
  current_palette.fill(0, 0, 0);
  back_buffer_count = 0;
}
