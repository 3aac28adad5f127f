// Presentation into an SDL window on X11 through shared-memory images, on a connection
// of our own to the X server. SDL's own window surface sends its picture and then waits
// until the server has copied it; here two images are used in turn and a frame is only
// sent, never waited for: an image is written again only once the server has reported
// (a completion event) that it finished the last copy from it, so the caller waits only
// when the server is a whole frame behind. The image holds just the picture's rectangle;
// the bars around it are filled by the server when the window's size changes or it was
// exposed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture_convert.h"

struct SDL_Window;

// Starts on the window when SDL's video driver is x11, the server has the shared-memory
// extension and can attach our segments (not so on a remote display), and the window's
// visual has 8-bit red, green and blue in 32-bit pixels. false otherwise, with nothing
// left open.
bool x11_present_open(SDL_Window* window);
// Releases the images and the connection; safe when not open. Before the window is
// destroyed.
void x11_present_close();

// Shows 640x480 indices (rows pitch bytes apart) through colours (0xAARRGGBB) in a window
// of the given size in pixels: scaled and centred as fit_picture places it. keep: when
// not null, the indices are copied there as well (rows 640 bytes apart) while they are
// converted; done whenever true is returned. whole: fill the bars as well (always done
// when the size differs from the last call's). overlay: when not null, drawn over the
// picture. false when the connection failed (an X error or a server that stopped
// answering); the path is then closed and the caller presents another way.
bool x11_present_show(const std::uint8_t* indices, std::ptrdiff_t pitch, std::uint8_t* keep,
                      const std::uint32_t colours[256], int window_width, int window_height, bool whole,
                      const picture_overlay* overlay = nullptr);

// Whether the window's X server offers direct rendering to its clients (DRI3, DRI2 or
// NVIDIA's own GLX): without it, GL can only be a software rasteriser on this side. true
// for a window that is not on X11 (nothing is known there).
bool x11_offers_direct_rendering(SDL_Window* window);
