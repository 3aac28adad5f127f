// The "Sound setup" dialog, drawn into the demo's SDL window over the splash picture:
// output device (every SDL playback device, then "No sound"), mixing rate and buffer
// length. Keys: Up/Down (or Tab) choose a line, Left/Right change it, Enter is OK,
// Escape is Cancel; the mouse clicks the arrows, a line, or the buttons. Closing the
// window cancels. The dialog box is laid over the window's picture (the splash) with
// show_window_overlay, so it reaches the screen the way every picture does and needs no
// renderer of its own; it scales with the picture when the window is resized.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture_convert.h"
#include "platform/window.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web_page.h"
#endif
#include "sound/font_canvas.h"
#include "sound/sound_output.h"

namespace {

constexpr int dialog_width = 440, dialog_height = 214;
// Where the box lies in the picture's 640x480 coordinates: centred.
constexpr int box_x = (640 - dialog_width) / 2, box_y = (480 - dialog_height) / 2;
constexpr int line_top = 48, line_height = 36;  // the three choice lines
constexpr int label_x = 20, value_x = 150, value_width = 270;
constexpr int button_y = 164, button_width = 96, button_height = 30;
constexpr int ok_x = 220, cancel_x = 328;
constexpr int arrow_width = 22;

constexpr std::uint32_t colour_frame = 0xFF1C2330;
constexpr std::uint32_t colour_title = 0xFF2F4A6E;
constexpr std::uint32_t colour_body = 0xFFE6E9EE;
constexpr std::uint32_t colour_field = 0xFFFFFFFF;
constexpr std::uint32_t colour_focus = 0xFF3D7BD9;
constexpr std::uint32_t colour_text = 0xFF141820;
constexpr std::uint32_t colour_light_text = 0xFFFFFFFF;
constexpr std::uint32_t colour_button = 0xFFC9CED8;

struct dialog_state {
  std::vector<std::string> device_labels;  // devices, then "No sound"
  std::vector<int> rates, buffers;
  int choice[3] = {0, 0, 0};  // device, rate, buffer indices
  int focus = 0;              // 0..2 the lines, 3 OK, 4 Cancel
};

// Index of value in a list, adding it (sorted) when a stored value is not offered.
int index_of(std::vector<int>& list, int value) {
  auto found = std::find(list.begin(), list.end(), value);
  if (found == list.end()) {
    list.push_back(value);
    std::sort(list.begin(), list.end());
    found = std::find(list.begin(), list.end(), value);
  }
  return static_cast<int>(found - list.begin());
}

int choice_count(const dialog_state& state, int line) {
  return static_cast<int>(line == 0 ? state.device_labels.size() : line == 1 ? state.rates.size() : state.buffers.size());
}

std::string choice_label(const dialog_state& state, int line) {
  if (line == 0) return state.device_labels[state.choice[0]];
  if (line == 1) return std::to_string(state.rates[state.choice[1]]) + " Hz";
  return std::to_string(state.buffers[state.choice[2]]) + " ms";
}

void step_choice(dialog_state& state, int line, int step) {
  int count = choice_count(state, line);
  state.choice[line] = (state.choice[line] + step + count) % count;
}

void draw(font_canvas& box, const dialog_state& state) {
  static const char* const labels[3] = {"Output device", "Mixing rate", "Buffer length"};
  box.fill(0, 0, box.width, box.height, colour_body);
  box.fill(0, 0, box.width, 30, colour_title);
  box.text(12, 7, "Sound setup", colour_light_text);
  box.frame(0, 0, box.width, box.height, colour_frame, 2);
  for (int line = 0; line < 3; ++line) {
    int y = line_top + line * line_height;
    bool focused = state.focus == line;
    box.text(label_x, y + 6, labels[line], colour_text);
    box.fill(value_x, y, value_width, 28, colour_field);
    box.frame(value_x, y, value_width, 28, focused ? colour_focus : colour_button, focused ? 2 : 1);
    box.text(value_x + 6, y + 6, "<", colour_text);
    box.text(value_x + value_width - 14, y + 6, ">", colour_text);
    box.text(value_x + arrow_width + 4, y + 6, choice_label(state, line), colour_text, value_x + value_width - arrow_width);
  }
  const char* names[2] = {"OK", "Cancel"};
  for (int button = 0; button < 2; ++button) {
    int x = button == 0 ? ok_x : cancel_x;
    bool focused = state.focus == 3 + button;
    box.fill(x, button_y, button_width, button_height, focused ? colour_focus : colour_button);
    box.frame(x, button_y, button_width, button_height, colour_frame);
    box.text(x + (button_width - box.text_width(names[button])) / 2, button_y + 7, names[button],
             focused ? colour_light_text : colour_text);
  }
}

SDL_Window* demo_window() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  return nullptr;
}

enum class outcome { open, ok, cancel };

// A point of the window (SDL's mouse coordinates) in the picture's 640x480 coordinates.
SDL_Point picture_point(SDL_Window* window, int x, int y) {
  int points_width = 1, points_height = 1, pixels_width = 1, pixels_height = 1;
  SDL_GetWindowSize(window, &points_width, &points_height);
  SDL_GetWindowSizeInPixels(window, &pixels_width, &pixels_height);
  const picture_place place = fit_picture(pixels_width, pixels_height);
  const int pixel_x = x * pixels_width / std::max(1, points_width), pixel_y = y * pixels_height / std::max(1, points_height);
  return {(pixel_x - place.x) * 640 / std::max(1, place.width), (pixel_y - place.y) * 480 / std::max(1, place.height)};
}

// Where a click at dialog coordinates (x, y) leads.
outcome click(dialog_state& state, int x, int y) {
  for (int line = 0; line < 3; ++line) {
    int top = line_top + line * line_height;
    if (y < top || y >= top + 28 || x < value_x || x >= value_x + value_width) continue;
    state.focus = line;
    step_choice(state, line, x < value_x + arrow_width ? -1 : 1);
    return outcome::open;
  }
  if (y >= button_y && y < button_y + button_height) {
    if (x >= ok_x && x < ok_x + button_width) return outcome::ok;
    if (x >= cancel_x && x < cancel_x + button_width) return outcome::cancel;
  }
  return outcome::open;
}

outcome key(dialog_state& state, SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return state.focus == 4 ? outcome::cancel : outcome::ok;
    case SDLK_ESCAPE:
      return outcome::cancel;
    case SDLK_UP:
      state.focus = (state.focus + 4) % 5;
      break;
    case SDLK_DOWN:
    case SDLK_TAB:
      state.focus = (state.focus + 1) % 5;
      break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
      if (state.focus < 3) step_choice(state, state.focus, code == SDLK_LEFT ? -1 : 1);
      else state.focus = state.focus == 3 ? 4 : 3;
      break;
    default:
      break;
  }
  return outcome::open;
}

}  // namespace

bool sound_setup_dialog(sound_settings& settings, const std::vector<std::string>& devices) {
  SDL_Window* window = demo_window();
  if (window == nullptr) return false;  // nowhere to show it

  dialog_state state;
  state.device_labels = devices;
  state.device_labels.push_back("No sound");
  auto device = std::find(devices.begin(), devices.end(), settings.device);
  state.choice[0] = settings.device.empty() || device == devices.end() ? static_cast<int>(devices.size())
                                                                       : static_cast<int>(device - devices.begin());
  state.rates.assign(std::begin(sound_offered_rates), std::end(sound_offered_rates));
  state.buffers.assign(std::begin(sound_offered_buffers_ms), std::end(sound_offered_buffers_ms));
  state.choice[1] = index_of(state.rates, settings.mixing_rate);
  state.choice[2] = index_of(state.buffers, settings.buffer_length_ms);

  font_canvas box{dialog_width, dialog_height, std::vector<std::uint32_t>(dialog_width * dialog_height)};
#if defined(__EMSCRIPTEN__)
  page_stage("setup");  // its OK is the gesture after which the page may start sound
#endif
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  outcome result = outcome::open;
  bool dirty = true;
  while (result == outcome::open) {
    if (dirty) {
      draw(box, state);
      // Also after the window was exposed or resized: the whole window is drawn again.
      if (!show_window_overlay(box.pixels.data(), box_x, box_y, dialog_width, dialog_height)) return false;
      dirty = false;
    }
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, 100)) continue;
    switch (event.type) {
      case SDL_QUIT:
        result = outcome::cancel;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) result = outcome::cancel;
        dirty = true;
        break;
      case SDL_KEYDOWN:
        result = key(state, event.key.keysym.sym);
        dirty = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          const SDL_Point at = picture_point(window, event.button.x, event.button.y);
          result = click(state, at.x - box_x, at.y - box_y);
        }
        dirty = true;
        break;
      default:
        break;
    }
  }

  show_window_overlay(nullptr, 0, 0, 0, 0);  // the splash alone again
  if (result != outcome::ok) return false;
  settings.device = state.choice[0] < static_cast<int>(devices.size()) ? devices[state.choice[0]] : std::string();
  settings.mixing_rate = state.rates[state.choice[1]];
  settings.buffer_length_ms = state.buffers[state.choice[2]];
  return true;
}
