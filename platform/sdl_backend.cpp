// The SDL2 back end: one real window. Every shown picture is converted from palette
// indices to 32-bit colour through a 256-entry lookup and presented. Full screen is
// desktop full screen: the monitor's mode is never changed; the 640x480 picture is
// scaled by the largest whole factor that fits (else fitted with its aspect kept),
// nearest-neighbour, with black bars.
//
// Three ways to the screen:
// - renderer (the default): a streaming texture converted into while locked, copied
//   scaled by the GPU and presented with vsync unless turned off.
// - X11 shared memory (x11_present.h): the picture is converted and scaled straight into
//   one of two shared-memory images and sent without waiting for the server to copy it.
//   No GL at all. Used where GL could only be a software rasteriser (Mesa llvmpipe and
//   the like, as under Xvfb or in a virtual machine): there the GL path costs several
//   times more wall time, keeps the rasteriser's threads busy and loads a driver of about
//   60 MB. Vsync is then kept as frame pacing at the display's refresh rate.
// - window surface: the same conversion into SDL's window surface, sent with SDL's
//   update, which waits until the server has copied it. Where the X11 path cannot start
//   (another video driver, no shared-memory extension, a remote display) or fails later.
// The path is decided before any renderer exists: an X server that offers no direct
// rendering gets no renderer at all; elsewhere the renderer is made, and given up for the
// other paths when it turns out to draw on the processor. The window surface never uses
// a texture of its own (its hint is set before the first window). The sound setup dialog
// is laid over the window's picture on the same path (show_overlay).
// In a browser (the emscripten build) the window is the page's canvas and the window
// surface is the path; frames are paced by the browser's animation frames, full screen
// is the page's (web/page.js) and a fatal error's box is a message in the page
// (platform/web_page.h).
// TARNFIELD_SDL_PRESENT=renderer, =x11shm or =surface forces one of them (for
// measurements); a forced path that cannot start falls back as above. On every path the
// conversion is shared with up to two helper threads (convert_helpers.h), stopped when
// the window closes.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "platform/backend.h"
#include "platform/convert_helpers.h"
#include "platform/picture_convert.h"
#include "platform/system.h"
#include "platform/x11_present.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web_page.h"
#endif

namespace {

enum class present_path { renderer, x11_shm, window_surface };

struct sdl_state {
  bool tried = false;        // SDL video start-up was attempted
  bool has_display = false;  // a real display (not the offscreen or dummy driver)
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // renderer path: 640x480 ARGB, the last shown picture
  present_path path = present_path::renderer;
  bool fullscreen = false;
  bool palette_dirty = false;  // the shown primary's colours changed since its last showing
  // X11 and window-surface paths.
  bool surface_stale = true;  // the window's size changed: fetch, clear and send it whole
  int surface_width = 0, surface_height = 0;
  // The last shown picture, 640x480 at pitch 640: the window layer's copy of the client
  // area (which stays until the window's next picture) or shown_indices, the copy of a
  // full-screen frame.
  const std::uint8_t* shown = nullptr;
  std::vector<std::uint8_t> shown_indices;
  // On the renderer path only the window layer's pictures are kept (for the overlay).
  std::uint32_t shown_colours[256] = {};    // its colours as 0xAARRGGBB
  bool has_shown = false;
  picture_overlay overlay;  // drawn over every picture while set (the sound setup dialog)
  std::chrono::steady_clock::time_point next_frame{};  // pacing deadline when vsync is on
};

sdl_state sdl;

// Why the last window could not be opened, for standard error with the message box that
// follows (the fatal path's "InitWindow failed"); empty once told.
std::string window_failure;

// What an environment variable holds, for a message.
std::string variable_text(const char* name) {
  const char* value = std::getenv(name);
  return std::string(name) + (value == nullptr ? " is not set" : value[0] == '\0' ? " is empty" : "=" + std::string(value));
}

bool ensure_video() {
  if (sdl.tried) return sdl.has_display;
  sdl.tried = true;
  // The window class: SDL reads the X11 class from the environment once, inside
  // SDL_Init; on Windows it registers its windows under the application's class name.
  if (const char* name = registered_class_name()) {
    set_environment("SDL_VIDEO_X11_WMCLASS", name);
#if defined(_WIN32)
    SDL_RegisterApp(name, 0, nullptr);
#endif
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The window surface is plain memory sent to the server, never a texture of a renderer
  // SDL would make for it (and load GL for). Read when the first surface is made: set it
  // before anything can make one.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    window_failure = std::string("SDL's video could not start (") + variable_text("SDL_VIDEODRIVER") + "): " + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // Without a display SDL falls back to drivers that draw nowhere: treat as no display.
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    // Both display variables were tried: one that is set named a server that did not answer.
    auto tried = [](const char* name) {
      const char* value = std::getenv(name);
      return variable_text(name) + (value != nullptr && value[0] != '\0' ? " but nothing answered there" : "");
    };
    window_failure = "no display found (" + tried("DISPLAY") + ", " + tried("WAYLAND_DISPLAY") +
                     "; SDL's video fell back to its \"" + (driver ? driver : "none") + "\" driver, which shows nothing)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  sdl.has_display = true;
  return true;
}

void activate() {}

// Where the 640x480 picture goes in an output of the given size.
SDL_Rect picture_rect(int output_width, int output_height) {
  const picture_place place = fit_picture(output_width, output_height);
  return {place.x, place.y, place.width, place.height};
}

// ---- Renderer path ----

void render_texture() {
  int width = client_width, height = client_height;
  SDL_GetRendererOutputSize(sdl.renderer, &width, &height);
  SDL_Rect dest = picture_rect(width, height);
  // The bars need black only where the picture leaves some output uncovered.
  if (dest.x > 0 || dest.y > 0 || dest.w < width || dest.h < height) {
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
  }
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &dest);
  SDL_RenderPresent(sdl.renderer);
}

void texture_show(const std::uint8_t* pixels, int pitch, const std::uint32_t lookup[256]) {
  void* target;
  int target_pitch;
  if (SDL_LockTexture(sdl.texture, nullptr, &target, &target_pitch) != 0) return;
  convert_picture_shared({pixels, pitch, lookup, target, target_pitch, client_width, client_height});
  draw_overlay(sdl.overlay, pixel_order{}, target, target_pitch, client_width, client_height);  // ARGB8888
  SDL_UnlockTexture(sdl.texture);
  render_texture();
}

// ---- X11 and window-surface paths ----

// Waits for the next frame slot at the display's refresh rate, so a paced loop runs at
// the rate vsync would give it. A late frame starts the schedule again from now.
void pace_frame() {
#if defined(__EMSCRIPTEN__)
  // In a page sleeping would be a busy wait that freezes it: the browser's next
  // animation frame is the display's refresh.
  page_wait_for_frame();
#else
  using clock = std::chrono::steady_clock;
  SDL_DisplayMode mode{};
  int rate = 60;
  if (SDL_GetWindowDisplayMode(sdl.window, &mode) == 0 && mode.refresh_rate >= 20) rate = mode.refresh_rate;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const auto now = clock::now();
  if (sdl.next_frame == clock::time_point{} || now > sdl.next_frame + period) sdl.next_frame = now;
  sdl.next_frame += period;
  std::this_thread::sleep_until(sdl.next_frame);
#endif
}

bool open_surface();

// Converts the picture on the X11 path, scaled to its picture rectangle, and sends it,
// with the bars when the window's size changed or it was exposed (whole); with keep, the
// picture is copied there too. false when that path failed: it is then given up for the
// window surface, else the renderer.
bool x11_draw(bool whole, const std::uint8_t* pixels, int pitch, std::uint8_t* keep) {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(sdl.window, &width, &height);
  if (x11_present_show(pixels, pitch, keep, sdl.shown_colours, width, height, whole || sdl.surface_stale,
                       sdl.overlay.pixels != nullptr ? &sdl.overlay : nullptr)) {
    sdl.surface_stale = false;
    return true;
  }
  sdl.path = open_surface() ? present_path::window_surface : present_path::renderer;
  return false;
}

// Converts the last shown picture into the window surface, scaled to its picture
// rectangle, and sends it: the whole surface (with cleared bars) when the surface is new
// or was exposed, else only the picture's rectangle.
void window_surface_draw(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  if (sdl.surface_stale || surface->w != sdl.surface_width || surface->h != sdl.surface_height) {
    sdl.surface_stale = false;
    sdl.surface_width = surface->w;
    sdl.surface_height = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    whole = true;
  }
  // The surface's own channel order (ARGB under X11, ABGR in a browser's canvas), for the
  // colours and the overlay alike.
  const SDL_PixelFormat& format = *surface->format;
  const pixel_order order = pixel_order::from_masks(format.Rmask, format.Gmask, format.Bmask, format.Amask);
  std::uint32_t lookup[256];
  for (int i = 0; i < 256; ++i) lookup[i] = order.map(sdl.shown_colours[i]);
  const SDL_Rect dest = picture_rect(surface->w, surface->h);
  auto* first = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(dest.y) * surface->pitch +
                sizeof(std::uint32_t) * dest.x;
  convert_picture_shared({sdl.shown, client_width, lookup, first, surface->pitch, dest.w, dest.h});
  draw_overlay(sdl.overlay, order, first, surface->pitch, dest.w, dest.h);
  if (whole)
    SDL_UpdateWindowSurface(sdl.window);
  else
    SDL_UpdateWindowSurfaceRects(sdl.window, &dest, 1);
}

void surface_draw(bool whole) {
  if (sdl.path == present_path::x11_shm && x11_draw(whole, sdl.shown, client_width, nullptr)) return;
  if (sdl.path == present_path::window_surface)
    window_surface_draw(whole);
  else if (sdl.texture != nullptr)
    texture_show(sdl.shown, client_width, sdl.shown_colours);
}

// stays: the pixels stay unchanged until the next picture (the window layer's client
// area), so they are shown from where they are; else (a full-screen frame, whose buffer
// is drawn into again) they are copied into shown_indices, on the X11 path by the
// conversion itself.
void surface_show(const std::uint8_t* pixels, int pitch, const std::uint32_t lookup[256], bool stays) {
  std::memcpy(sdl.shown_colours, lookup, sizeof sdl.shown_colours);
  sdl.has_shown = true;
  if (stays && pitch == client_width) {
    sdl.shown = pixels;
    surface_draw(false);
  } else {
    sdl.shown = sdl.shown_indices.data();
    if (sdl.path != present_path::x11_shm || !x11_draw(false, pixels, pitch, sdl.shown_indices.data())) {
      for (int y = 0; y < client_height; ++y)
        std::memcpy(sdl.shown_indices.data() + static_cast<std::size_t>(y) * client_width,
                    pixels + static_cast<std::size_t>(y) * pitch, client_width);
      surface_draw(false);
    }
  }
  if (present_vsync()) pace_frame();
}

bool surface_in_use() { return sdl.path != present_path::renderer; }

// Shows the last picture again after the window was exposed or resized.
void redraw() {
  if (surface_in_use()) {
    if (sdl.has_shown) surface_draw(true);
  } else if (sdl.texture) {
    render_texture();
  }
}

// Converts 640x480 indices through the colour lookup (0xAARRGGBB) and shows them; stays
// as for surface_show.
void show_indices(const std::uint8_t* pixels, int pitch, const std::uint32_t lookup[256], bool stays) {
  if (sdl.window == nullptr) return;
  if (surface_in_use()) {
    surface_show(pixels, pitch, lookup, stays);
  } else if (sdl.texture != nullptr) {
    if (stays && pitch == client_width) {  // kept to be shown again under an overlay
      sdl.shown = pixels;
      std::memcpy(sdl.shown_colours, lookup, sizeof sdl.shown_colours);
      sdl.has_shown = true;
    }
    texture_show(pixels, pitch, lookup);
  }
}

template <typename Colour>
void fill_lookup(std::uint32_t lookup[256], const Colour* colours) {
  for (int i = 0; i < 256; ++i)
    lookup[i] = 0xFF000000u | (std::uint32_t{colours[i].red} << 16) | (std::uint32_t{colours[i].green} << 8) | colours[i].blue;
}

// ---- Choosing the path ----

// true when the renderer draws on the CPU: SDL's own software renderer, or GL through a
// software rasteriser.
bool renderer_is_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
  using get_string_fn = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
  if (name == nullptr) return false;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, software) != nullptr) return true;
  return false;
}

// The path forced by TARNFIELD_SDL_PRESENT, or -1 to decide by the renderer.
int forced_path() {
  const char* wanted = std::getenv("TARNFIELD_SDL_PRESENT");
  if (wanted == nullptr) return -1;
  if (std::strcmp(wanted, "renderer") == 0) return static_cast<int>(present_path::renderer);
  if (std::strcmp(wanted, "x11shm") == 0) return static_cast<int>(present_path::x11_shm);
  if (std::strcmp(wanted, "surface") == 0) return static_cast<int>(present_path::window_surface);
  return -1;
}

bool open_renderer() {
  Uint32 flags = present_vsync() ? SDL_RENDERER_PRESENTVSYNC : 0;
  sdl.renderer = SDL_CreateRenderer(sdl.window, -1, flags | SDL_RENDERER_ACCELERATED);
  if (sdl.renderer == nullptr) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, flags);
  if (sdl.renderer != nullptr)
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, client_width,
                                    client_height);
  return sdl.texture != nullptr;
}

void close_renderer() {
  if (sdl.texture) SDL_DestroyTexture(sdl.texture);
  if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
  sdl.texture = nullptr;
  sdl.renderer = nullptr;
}

// The window surface must be plain shared memory, not SDL's own texture stand-in.
bool open_surface() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
  sdl.surface_stale = true;
  return true;
}

// Picks the path before any renderer exists: the renderer where it may be accelerated
// (or when forced), kept unless it turns out to draw on the processor; else the X11
// path before the window surface; and any renderer at all as the last resort.
bool open_presentation() {
  const int forced = forced_path();
  const bool renderer_forced = forced == static_cast<int>(present_path::renderer);
  sdl.path = present_path::renderer;
  if (renderer_forced || (forced < 0 && x11_offers_direct_rendering(sdl.window))) {
    if (open_renderer() && (renderer_forced || !renderer_is_software(sdl.renderer))) return true;
    close_renderer();
  }
  if (forced != static_cast<int>(present_path::window_surface) && x11_present_open(sdl.window))
    sdl.path = present_path::x11_shm;
  else if (open_surface())
    sdl.path = present_path::window_surface;
  else if (open_renderer())
    return true;
  else
    return false;
  sdl.shown_indices.assign(static_cast<std::size_t>(client_width) * client_height, 0);
  sdl.shown = sdl.shown_indices.data();
  sdl.surface_stale = true;
  sdl.has_shown = false;
  sdl.next_frame = {};
  return true;
}

bool open_window(window_record& window) {
  if (!ensure_video() || sdl.window != nullptr) return false;
  const int width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
  sdl.window = SDL_CreateWindow(window.title.c_str(), window.rect.left, window.rect.top, width, height, SDL_WINDOW_HIDDEN);
  if (sdl.window == nullptr) {
    window_failure = std::string("SDL could not create the window: ") + SDL_GetError();
    return false;
  }
  if (!open_presentation()) {
    window_failure = std::string("no way to show pictures in the window: ") + SDL_GetError();
    x11_present_close();
    close_renderer();
    SDL_DestroyWindow(sdl.window);
    sdl = sdl_state{};
    sdl.tried = sdl.has_display = true;
    return false;
  }
  window.device_window = sdl.window;
  return true;
}

void close_window(window_record& window) {
  if (window.device_window != sdl.window || sdl.window == nullptr) return;
  x11_present_close();  // before its window goes
  close_renderer();
  stop_convert_helpers();
  SDL_DestroyWindow(sdl.window);
  sdl = sdl_state{};
  sdl.tried = sdl.has_display = true;
  window.device_window = nullptr;
}

void show_window(window_record& window) {
  if (window.device_window == nullptr) return;
  if (window.visible) {
    SDL_ShowWindow(sdl.window);
    SDL_RaiseWindow(sdl.window);
  } else {
    SDL_HideWindow(sdl.window);
  }
}

void move_window(window_record& window) {
  if (window.device_window == nullptr) return;
  SDL_SetWindowAlwaysOnTop(sdl.window, window.topmost ? SDL_TRUE : SDL_FALSE);
  // In full screen (or about to be) the window covers the desktop: its windowed place
  // is restored when full screen ends.
  if (sdl.fullscreen || display_exclusive_requested()) return;
  SDL_SetWindowSize(sdl.window, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top);
  SDL_SetWindowPosition(sdl.window, window.rect.left, window.rect.top);
}

window_rect read_window_rect(window_record& window) {
  if (window.device_window == nullptr) return window.rect;
  int x, y, width, height;
  SDL_GetWindowPosition(sdl.window, &x, &y);
  SDL_GetWindowSize(sdl.window, &width, &height);
  return {x, y, x + width, y + height};
}

int system_metric_value(system_metric metric) {
  // The window manager draws the frame outside the client area, so the outer size asked
  // for is the client size: no border or caption is added.
  if (metric == system_metric::cx_border || metric == system_metric::cy_caption) return 0;
  SDL_DisplayMode mode{};
  if (!ensure_video() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    mode.w = client_width;
    mode.h = client_height;
  }
  return metric == system_metric::cx_screen ? mode.w : mode.h;
}

void set_cursor_kind(cursor_kind cursor) {
  if (sdl.has_display) SDL_ShowCursor(cursor == cursor_kind::none ? SDL_DISABLE : SDL_ENABLE);
}

void show_message_box(window_record* owner, const char* text, const char* caption) {
  // After "InitWindow failed" (already on standard error), say why.
  if (!window_failure.empty()) {
    std::fprintf(stderr, "The window could not be opened: %s\n", window_failure.c_str());
    window_failure.clear();
  }
#if defined(__EMSCRIPTEN__)
  // SDL's box would be the browser's alert, which blocks the page and whatever drives it.
  (void)owner;
  page_show_error(caption, text);
#else
  if (!ensure_video()) return;
  SDL_Window* parent = owner != nullptr && owner->device_window != nullptr ? sdl.window : nullptr;
  // SDL's own handlers turn SIGINT and SIGTERM into quit events, which nobody reads while
  // the box waits: a signal must still end the program, and the box with it.
  end_on_stop_signals_with_children();
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, parent) != 0)
    std::fprintf(stderr, "The message box could not be shown: %s\n", SDL_GetError());
#endif
}

std::uint32_t key_code(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_ESCAPE: return key_escape;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return key_enter;  // with or without Alt
    case SDLK_F12: return key_f12;
    default: break;
  }
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return static_cast<std::uint32_t>('A' + (key.sym - SDLK_a));
  if (key.sym >= SDLK_0 && key.sym <= SDLK_9) return static_cast<std::uint32_t>(key.sym);
  return key_other;
}

void poll_events() {
  if (!sdl.has_display) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    window_record* window = first_live_window();
    if (window == nullptr || window->device_window == nullptr) continue;
    switch (event.type) {
      case SDL_KEYDOWN:
        // Held keys repeat; a held Enter would flip the display back and forth.
        if (!event.key.repeat) post_message(window, message_code::key_down, key_code(event.key.keysym), 0);
        break;
      case SDL_MOUSEMOTION: post_message(window, message_code::set_cursor, 0, 0); break;
      case SDL_QUIT: post_message(window, message_code::close, 0, 0); break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE: post_message(window, message_code::close, 0, 0); break;
          case SDL_WINDOWEVENT_ENTER: post_message(window, message_code::set_cursor, 0, 0); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: post_message(window, message_code::activate_app, 1, 0); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: post_message(window, message_code::activate_app, 0, 0); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            sdl.surface_stale = true;
            [[fallthrough]];
          case SDL_WINDOWEVENT_EXPOSED:
            redraw();
            window->needs_paint = true;
            break;
          default: break;
        }
        break;
      default: break;
    }
  }
  // A palette change alone must reach the screen: show the front buffer again once.
  if (sdl.palette_dirty) {
    sdl.palette_dirty = false;
    const std::uint8_t* pixels;
    int pitch;
    const palette_entry* colours;
    if (display_front(&pixels, &pitch, &colours)) {
      std::uint32_t lookup[256];
      fill_lookup(lookup, colours);
      show_indices(pixels, pitch, lookup, false);
    }
  }
}

void show_window_picture(window_record& window, const std::uint8_t* pixels, int pitch, const rgb_quad* colours) {
  if (window.device_window == nullptr) return;
  std::uint32_t lookup[256];
  fill_lookup(lookup, colours);
  show_indices(pixels, pitch, lookup, true);  // the window layer's client area
}

std::uint32_t milliseconds() { return system_milliseconds(); }

bool display_open() { return ensure_video(); }
void display_close() {}

void display_fullscreen(window_record* window, bool on) {
#if defined(__EMSCRIPTEN__)
  // In a page SDL's full screen resizes the surface but not the canvas (every frame then
  // lands shifted and cropped), and only a user's gesture may enter it: the page offers
  // full screen on the canvas itself, scaled as the window is.
  (void)window, (void)on;
#else
  if (sdl.window == nullptr || sdl.fullscreen == on) return;
  SDL_SetWindowFullscreen(sdl.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  sdl.fullscreen = on;
  // The window under the mouse changed: let the window procedure choose the cursor.
  if (window != nullptr) post_message(window, message_code::set_cursor, 0, 0);
#endif
}

void show_primary(const std::uint8_t* pixels, int pitch, const palette_entry* colours) {
  std::uint32_t lookup[256];
  fill_lookup(lookup, colours);
  sdl.palette_dirty = false;
  show_indices(pixels, pitch, lookup, false);
}

// Shown at the next event poll unless a flip comes first: scenes change the palette and
// then flip, and one vsync wait per frame is enough.
void primary_palette_changed(const std::uint8_t*, int, const palette_entry*) { sdl.palette_dirty = true; }

// The last window picture with the box over it, or alone again (box without pixels).
bool show_overlay(const picture_overlay& box) {
  if (sdl.window == nullptr || !sdl.has_shown) return false;
  sdl.overlay = box;
  if (surface_in_use())
    surface_draw(true);
  else if (sdl.texture != nullptr)
    texture_show(sdl.shown, client_width, sdl.shown_colours);
  return true;
}

}  // namespace

const backend_ops sdl_backend_ops = {
    "sdl",          activate,      open_window,         close_window,  show_window,      move_window,
    read_window_rect, system_metric_value, set_cursor_kind, show_message_box, poll_events, show_window_picture,
    milliseconds,   display_open,  display_close,       display_fullscreen, show_primary, primary_palette_changed,
    show_overlay,
};
