// The SDL2 back end: one real window with a streaming texture. Every shown picture is
// converted from palette indices to 32-bit colour, uploaded and presented (with vsync
// unless turned off). Full screen is desktop full screen: the monitor's mode is never
// changed; the 640x480 picture is scaled by the largest whole factor that fits (else
// fitted with its aspect kept), nearest-neighbour, with black bars.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "platform/backend.h"

namespace {

struct sdl_state {
  bool tried = false;        // SDL video start-up was attempted
  bool has_display = false;  // a real display (not the offscreen or dummy driver)
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // 640x480 ARGB, the last shown picture
  bool fullscreen = false;
  bool palette_dirty = false;  // the shown primary's colours changed since its last showing
};

sdl_state sdl;

bool ensure_video() {
  if (sdl.tried) return sdl.has_display;
  sdl.tried = true;
  // SDL reads the X11 class from the environment once, inside SDL_Init.
  if (const char* name = registered_class_name()) setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  // Without a display SDL falls back to drivers that draw nowhere: treat as no display.
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  sdl.has_display = true;
  return true;
}

void activate() {}

// Where the 640x480 picture goes in an output of the given size.
SDL_Rect picture_rect(int output_width, int output_height) {
  int factor = std::min(output_width / client_width, output_height / client_height);
  int width, height;
  if (factor >= 1) {
    width = client_width * factor;
    height = client_height * factor;
  } else if (output_width * client_height < output_height * client_width) {
    width = output_width;
    height = output_width * client_height / client_width;
  } else {
    height = output_height;
    width = output_height * client_width / client_height;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void render_texture() {
  int width = client_width, height = client_height;
  SDL_GetRendererOutputSize(sdl.renderer, &width, &height);
  SDL_Rect dest = picture_rect(width, height);
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &dest);
  SDL_RenderPresent(sdl.renderer);
}

// Converts 640x480 indices through the colour lookup into the texture and shows it.
void show_indices(const std::uint8_t* pixels, int pitch, const std::uint32_t lookup[256]) {
  if (sdl.texture == nullptr) return;
  void* target;
  int target_pitch;
  if (SDL_LockTexture(sdl.texture, nullptr, &target, &target_pitch) != 0) return;
  for (int y = 0; y < client_height; ++y) {
    const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * pitch;
    auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + static_cast<std::size_t>(y) * target_pitch);
    for (int x = 0; x < client_width; ++x) to[x] = lookup[from[x]];
  }
  SDL_UnlockTexture(sdl.texture);
  render_texture();
}

bool open_window(window_record& window) {
  if (!ensure_video() || sdl.window != nullptr) return false;
  const int width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
  sdl.window = SDL_CreateWindow(window.title.c_str(), window.rect.left, window.rect.top, width, height, SDL_WINDOW_HIDDEN);
  if (sdl.window == nullptr) return false;
  Uint32 flags = present_vsync() ? SDL_RENDERER_PRESENTVSYNC : 0;
  sdl.renderer = SDL_CreateRenderer(sdl.window, -1, flags | SDL_RENDERER_ACCELERATED);
  if (sdl.renderer == nullptr) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, flags);
  if (sdl.renderer != nullptr)
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, client_width,
                                    client_height);
  if (sdl.texture == nullptr) {
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    SDL_DestroyWindow(sdl.window);
    sdl = sdl_state{true, true};
    return false;
  }
  window.device_window = sdl.window;
  return true;
}

void close_window(window_record& window) {
  if (window.device_window != sdl.window || sdl.window == nullptr) return;
  SDL_DestroyTexture(sdl.texture);
  SDL_DestroyRenderer(sdl.renderer);
  SDL_DestroyWindow(sdl.window);
  sdl.texture = nullptr;
  sdl.renderer = nullptr;
  sdl.window = nullptr;
  sdl.fullscreen = false;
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
  if (!ensure_video()) return;
  SDL_Window* parent = owner != nullptr && owner->device_window != nullptr ? sdl.window : nullptr;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, parent);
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
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (sdl.texture) render_texture();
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
      for (int i = 0; i < 256; ++i)
        lookup[i] = 0xFF000000u | (std::uint32_t{colours[i].red} << 16) | (std::uint32_t{colours[i].green} << 8) | colours[i].blue;
      show_indices(pixels, pitch, lookup);
    }
  }
}

void show_window_picture(window_record& window, const std::uint8_t* pixels, int pitch, const rgb_quad* colours) {
  if (window.device_window == nullptr) return;
  std::uint32_t lookup[256];
  for (int i = 0; i < 256; ++i)
    lookup[i] = 0xFF000000u | (std::uint32_t{colours[i].red} << 16) | (std::uint32_t{colours[i].green} << 8) | colours[i].blue;
  show_indices(pixels, pitch, lookup);
}

std::uint32_t milliseconds() { return system_milliseconds(); }

bool display_open() { return ensure_video(); }
void display_close() {}

void display_fullscreen(window_record* window, bool on) {
  if (sdl.window == nullptr || sdl.fullscreen == on) return;
  SDL_SetWindowFullscreen(sdl.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  sdl.fullscreen = on;
  // The window under the mouse changed: let the window procedure choose the cursor.
  if (window != nullptr) post_message(window, message_code::set_cursor, 0, 0);
}

void show_primary(const std::uint8_t* pixels, int pitch, const palette_entry* colours) {
  std::uint32_t lookup[256];
  for (int i = 0; i < 256; ++i)
    lookup[i] = 0xFF000000u | (std::uint32_t{colours[i].red} << 16) | (std::uint32_t{colours[i].green} << 8) | colours[i].blue;
  sdl.palette_dirty = false;
  show_indices(pixels, pitch, lookup);
}

// Shown at the next event poll unless a flip comes first: scenes change the palette and
// then flip, and one vsync wait per frame is enough.
void primary_palette_changed(const std::uint8_t*, int, const palette_entry*) { sdl.palette_dirty = true; }

}  // namespace

const backend_ops sdl_backend_ops = {
    "sdl",          activate,      open_window,         close_window,  show_window,      move_window,
    read_window_rect, system_metric_value, set_cursor_kind, show_message_box, poll_events, show_window_picture,
    milliseconds,   display_open,  display_close,       display_fullscreen, show_primary, primary_palette_changed,
};
