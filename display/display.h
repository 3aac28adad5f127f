// The display: windowed state (pictures go through the window's 8-bit presentation,
// see present.h) or full screen 640x480x8 through the display device with a flipping
// chain, and set_pal, which makes a palette the shown one in both states. Every failure
// of the device that the demo cannot continue without is fatal. Main thread only.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "platform/display_device.h"
#include "platform/window.h"

// ---- the demo's window (process-wide; set by win_main) ----
// The window created at start-up: owner of every message box; the display moves it.
extern window_handle main_window;
// Window rectangle read right after creation; the display restores it when leaving
// full screen and overwrites it when entering full screen.
extern window_rect saved_window_rect;

// The display mode (the window's client area has the same size).
constexpr int display_width = 640;
constexpr int display_height = 480;
constexpr int display_depth = 8;

// ---- display state (process-wide) ----
extern display_device* display_object;     // nullptr when released
extern display_surface* primary_surface;   // front of the flipping chain (full screen only)
extern display_surface* back_buffer;       // attached back buffer (full screen with a chain only)
extern display_surface* offscreen_surface; // plain 640x480 surface (full screen only)
extern display_palette* display_palette_object;  // attached to the primary (full screen only)
extern palette_entry palette_entries[256];  // the colours last written to the device palette
extern surface_rect fullscreen_rect;        // 0, 0, width, height
extern std::uint8_t fullscreen;             // 0 at start
extern std::uint8_t topmost;                // keep the window above others in windowed state
extern std::uint8_t flip_chain_in_use;      // frames are drawn into the back buffer and flipped
extern std::uint8_t blit_mode;              // no back buffer: frames go to the off-screen surface and are copied
extern std::uint8_t palette_loaded;         // the device palette holds current_palette
extern std::uint8_t display_ready;          // set after a successful set_video_mode; repaints only then
extern palette current_palette;             // the last palette given to set_pal
// Back buffers of the chain that create_surfaces obtained (2, 1, or 0 in blit mode).
extern int back_buffer_count;

// Opens the device in windowed state ("Error initializing DirectDraw" when it cannot)
// and arranges for video_release at exit.
void video_init();
// Releases surfaces, palette and device (each only if present); full screen ends and
// the desktop is given back. Safe to call again.
void video_release();
// Creates the device and sets the cooperative level for the current state. 1 / 0.
int open_display();
// Rebuilds the display for the current fullscreen flag, then shows current_palette.
void set_video_mode();
// Windowed: puts the window back at its saved rectangle. Full screen: saves the window
// rectangle, takes the screen, makes the chain (two back buffers, else one, else blit
// mode), the palette and the off-screen surface. 1 / 0.
int create_surfaces(int width, int height, int depth);
// Switches state when the flag differs from fullscreen.
void set_fullscreen(int flag);
// Stores the flag; in windowed state re-stacks the window at its saved rectangle.
void set_topmost(int flag);
// Locks the surface a frame is drawn into (restoring lost surfaces first). 1 with its
// first pixel and pitch in bytes, or 0 when the frame cannot be shown.
int lock_surface(std::uint8_t** pixels, int* pitch);
void unlock_surface();
// Shows what was drawn (copies the off-screen surface in blit mode; flips the chain).
void flip();
// Fills every buffer of the chain with the palette index (full screen only).
void clear_screens(int colour);
// Makes the palette the shown one; the device is written only when it differs.
void set_pal(const palette& colours);

// While the presentation is held, frames, palettes and fills are not shown (presents
// show nothing, set_pal only records current_palette, clear_screens does nothing): the
// screen keeps its last picture while the demo plays on unseen (the viewer's jumps).
// Releasing it gives the device current_palette; the next present shows a frame again.
extern std::uint8_t presentation_held;
void hold_presentation(bool held);

// Tests only: release the device and put every flag and palette back to its start value.
void reset_display_state_for_tests();
