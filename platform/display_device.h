// The display device: full-screen 8-bit surfaces with a flipping chain, off-screen
// surfaces, palettes, locks, blits, and lost/restore. Surfaces are system-memory byte
// buffers whose pitch is wider than their width. The back end shows the front buffer
// of the primary through its attached palette on every flip, and a palette change on
// the shown primary reaches the screen without a flip. Main thread only; every call
// completes before it returns (nothing is ever "still drawing").
#pragma once

#include <cstdint>

#include "platform/window.h"

struct display_device;
struct display_surface;
struct display_palette;

struct palette_entry {
  std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

// right and bottom exclusive.
struct surface_rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// nullptr when no display device can be opened.
display_device* display_create();
// Releases the device; it leaves full screen and gives the desktop back. nullptr is ignored.
void display_release(display_device* device);

enum class cooperative_level { normal, exclusive_fullscreen };
bool display_set_cooperative_level(display_device* device, window_handle window, cooperative_level level);
// Needs the exclusive level. The desktop's own mode is never changed: the back end
// scales the picture to the screen instead.
bool display_set_mode(display_device* device, int width, int height, int bits);

// The primary surface (what is shown) of the display mode's size, with a chain of
// back_buffer_count buffers behind it. nullptr when the chain cannot be made.
display_surface* display_create_primary(display_device* device, int back_buffer_count);
// A plain surface that is never shown itself.
display_surface* display_create_offscreen(display_device* device, int width, int height);
// 256 entries, copied.
display_palette* display_create_palette(display_device* device, const palette_entry entries[256]);

// The buffer right behind the front of the primary's chain; nullptr without one.
display_surface* surface_get_back_buffer(display_surface* primary);
// Drops one reference; a chain's memory goes with its last surface. nullptr is ignored.
void surface_release(display_surface* surface);

bool surface_is_lost(display_surface* surface);
// Gives a lost surface its memory back (its contents are undefined afterwards).
bool surface_restore(display_surface* surface);
// The whole surface: first pixel and bytes per row. false for a lost or already locked surface.
bool surface_lock(display_surface* surface, std::uint8_t** pixels, int* pitch);
void surface_unlock(display_surface* surface);
// Rotates the chain: the first back buffer becomes the front and is shown.
bool surface_flip(display_surface* primary);
// Copies the source rectangle onto the destination rectangle (same size, both clipped
// to their surfaces). nullptr rectangles mean the whole surface. Blitting onto the
// primary shows the result.
bool surface_blit(display_surface* dest, const surface_rect* dest_rect, display_surface* source,
                  const surface_rect* source_rect);
// Fills the whole surface with one palette index.
bool surface_fill(display_surface* dest, std::uint8_t colour);
// true: no blit is in progress on the surface.
bool surface_blit_done(display_surface* surface);
// Attaches the palette to the primary (a reference is kept).
bool surface_set_palette(display_surface* primary, display_palette* palette);

// Writes count entries from first on; when the palette is on the shown primary the
// change reaches the screen.
bool palette_set_entries(display_palette* palette, int first, int count, const palette_entry* entries);
void palette_release(display_palette* palette);
