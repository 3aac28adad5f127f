// Without X11 (Windows, the browser) the shared-memory present never opens, and the SDL back end
// presents through its renderer or the window surface.
#include "platform/x11_present.h"

void x11_present_close() {}

bool x11_present_open(SDL_Window*) { return false; }

bool x11_present_show(const std::uint8_t*, std::ptrdiff_t, std::uint8_t*, const std::uint32_t*, int, int, bool,
                      const picture_overlay*) {
  return false;
}

// Nothing is known about direct rendering off X11: the renderer is tried (and kept unless
// it turns out to draw on the processor). In a page the canvas takes the window surface
// at once: the browser build's SDL has no WebGL, so its renderer would be the software one.
bool x11_offers_direct_rendering(SDL_Window*) {
#if defined(__EMSCRIPTEN__)
  return false;
#else
  return true;
#endif
}
