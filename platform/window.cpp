// The back-end independent half of the window services: classes, window records, the
// message queue, and the 8-bit stretch onto the client area.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace {

// Registered classes; pointers into it stay valid (deque never moves elements).
std::deque<window_class> classes;
std::deque<std::string> class_names;
// Every window ever created; destroyed ones stay as dead records so that stale handles
// are recognised instead of dangling.
std::vector<std::unique_ptr<window_record>> windows;
// The one message queue of the process.
std::deque<message> queue;

// The client area as the last stretch_bits left it, for partial updates.
std::vector<std::uint8_t> client_pixels(static_cast<std::size_t>(client_width) * client_height);

const window_class* find_class(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::size_t i = 0; i < class_names.size(); ++i)
    if (class_names[i] == name) return &classes[i];
  return nullptr;
}

bool is_live(window_handle window) {
  if (window == nullptr) return false;
  for (auto& record : windows)
    if (record.get() == window) return record->alive;
  return false;
}

void destroy_window(window_handle window) {
  if (!is_live(window)) return;
  if (window->cls.procedure) window->cls.procedure(window, message_code::destroy, 0, 0);
  window->alive = false;
  window->visible = false;
  active_backend().close_window(*window);
}

}  // namespace

window_record* window_from_device(void* device_window) {
  for (auto& record : windows)
    if (record->alive && record->device_window == device_window) return record.get();
  return nullptr;
}

window_record* first_live_window() {
  for (auto& record : windows)
    if (record->alive) return record.get();
  return nullptr;
}

const char* registered_class_name() { return class_names.empty() ? nullptr : class_names.front().c_str(); }

void reset_window_layer() {
  for (auto& record : windows)
    if (record->alive) active_backend().close_window(*record);
  windows.clear();
  classes.clear();
  class_names.clear();
  queue.clear();
  std::memset(client_pixels.data(), 0, client_pixels.size());
}

bool register_window_class(const window_class& description) {
  if (description.name == nullptr || find_class(description.name) != nullptr) return false;
  class_names.emplace_back(description.name);
  classes.push_back(description);
  classes.back().name = class_names.back().c_str();
  return true;
}

window_handle create_window(const char* class_name, const char* title, int x, int y, int width, int height) {
  const window_class* cls = find_class(class_name);
  if (cls == nullptr) return nullptr;
  auto record = std::make_unique<window_record>();
  record->cls = *cls;
  record->class_name = cls->name;
  record->title = title ? title : "";
  record->rect = {x, y, x + width, y + height};
  if (!active_backend().open_window(*record)) return nullptr;
  windows.push_back(std::move(record));
  // Created visible: the first pump or update_window paints it.
  window_handle window = windows.back().get();
  window->visible = true;
  window->needs_paint = true;
  active_backend().show_window(*window);
  return window;
}

void show_window(window_handle window, int state) {
  if (!is_live(window)) return;
  window->visible = state != show_hide;
  if (window->visible) window->needs_paint = true;
  active_backend().show_window(*window);
}

void update_window(window_handle window) {
  if (!is_live(window) || !window->needs_paint) return;
  window->needs_paint = false;
  if (window->cls.procedure) window->cls.procedure(window, message_code::paint, 0, 0);
}

window_rect get_window_rect(window_handle window) {
  if (!is_live(window)) return {};
  return active_backend().read_window_rect(*window);
}

void set_window_pos(window_handle window, insert_after order, int x, int y, int width, int height) {
  if (!is_live(window)) return;
  window->rect = {x, y, x + width, y + height};
  window->topmost = order == insert_after::topmost;
  active_backend().move_window(*window);
}

int get_system_metric(system_metric metric) { return active_backend().system_metric(metric); }

void set_cursor(cursor_kind cursor) { active_backend().set_cursor(cursor); }

void message_box(window_handle owner, const char* text, const char* caption) {
  active_backend().message_box(is_live(owner) ? owner : nullptr, text ? text : "", caption ? caption : "");
}

bool peek_message(message& out) {
  active_backend().poll_events();
  if (!queue.empty()) {
    out = queue.front();
    queue.pop_front();
    return true;
  }
  // Paint comes last, when nothing else waits, and once per request.
  for (auto& record : windows) {
    if (record->alive && record->visible && record->needs_paint) {
      record->needs_paint = false;
      out = {record.get(), message_code::paint, 0, 0};
      return true;
    }
  }
  return false;
}

void translate_message(const message&) {}

window_result dispatch_message(const message& taken) {
  if (!is_live(taken.window) || taken.window->cls.procedure == nullptr) return 0;
  return taken.window->cls.procedure(taken.window, taken.code, taken.wparam, taken.lparam);
}

bool post_message(window_handle window, message_code code, std::uintptr_t wparam, std::intptr_t lparam) {
  if (!is_live(window)) return false;
  queue.push_back({window, code, wparam, lparam});
  return true;
}

void post_quit_message(int exit_code) {
  queue.push_back({nullptr, message_code::quit, static_cast<std::uintptr_t>(exit_code), 0});
}

std::vector<message> headless_queued_messages_impl() { return {queue.begin(), queue.end()}; }

window_result default_window_proc(window_handle window, message_code code, std::uintptr_t, std::intptr_t) {
  if (!is_live(window)) return 0;
  switch (code) {
    case message_code::close:
      destroy_window(window);
      return 0;
    case message_code::paint:
      window->needs_paint = false;
      return 0;
    case message_code::set_cursor:
      active_backend().set_cursor(window->cls.cursor);
      return 0;
    default:
      return 0;
  }
}

void stretch_bits(window_handle window, int dest_x, int dest_y, int dest_width, int dest_height, int source_x,
                  int source_y, int source_width, int source_height, const void* bits, const bitmap_info& info) {
  if (!is_live(window) || bits == nullptr || info.bit_count != 8 || info.width <= 0 || info.height == 0) return;
  if (dest_width <= 0 || dest_height <= 0 || source_width <= 0 || source_height <= 0) return;
  const auto* source = static_cast<const std::uint8_t*>(bits);
  const int rows = info.height < 0 ? -info.height : info.height;
  const int row_bytes = (info.width + 3) & ~3;  // DIB rows are padded to 4 bytes
  // Row r of the picture (0 = top) in memory: top-down when the height is negative.
  auto source_row = [&](int r) {
    int memory_row = info.height < 0 ? r : rows - 1 - r;
    return source + static_cast<std::size_t>(memory_row) * row_bytes;
  };
  const std::uint8_t* picture = nullptr;
  int picture_pitch = 0;
  if (dest_x == 0 && dest_y == 0 && dest_width == client_width && dest_height == client_height && source_x == 0 &&
      source_y == 0 && source_width == client_width && source_height == client_height && info.height < 0 &&
      info.width >= client_width && rows >= client_height) {
    // The usual case: a 640x480 top-down picture onto the whole client area, shown as is.
    picture = source;
    picture_pitch = row_bytes;
  } else {
    // Nearest-neighbour: destination pixel d takes source pixel source_x + (d * source_width) / dest_width.
    for (int dy = 0; dy < dest_height; ++dy) {
      int y = dest_y + dy;
      if (y < 0 || y >= client_height) continue;
      int sy = source_y + static_cast<int>(static_cast<long long>(dy) * source_height / dest_height);
      if (sy < 0 || sy >= rows) continue;
      const std::uint8_t* row = source_row(sy);
      std::uint8_t* out = client_pixels.data() + static_cast<std::size_t>(y) * client_width;
      for (int dx = 0; dx < dest_width; ++dx) {
        int x = dest_x + dx;
        if (x < 0 || x >= client_width) continue;
        int sx = source_x + static_cast<int>(static_cast<long long>(dx) * source_width / dest_width);
        if (sx < 0 || sx >= info.width) continue;
        out[x] = row[sx];
      }
    }
    picture = client_pixels.data();
    picture_pitch = client_width;
  }
  if (picture != client_pixels.data())
    for (int y = 0; y < client_height; ++y)
      std::memcpy(client_pixels.data() + static_cast<std::size_t>(y) * client_width,
                  picture + static_cast<std::size_t>(y) * picture_pitch, client_width);
  // The copy, not the caller's picture: it stays as it is until the next stretch_bits, so
  // the back end may show it again later without a copy of its own.
  active_backend().show_window_picture(*window, client_pixels.data(), client_width, info.colours);
}

bool show_window_overlay(const std::uint32_t* box, int x, int y, int width, int height) {
  return active_backend().show_overlay({box, x, y, width, height}, true);
}

void set_window_overlay(const std::uint32_t* box, int x, int y, int width, int height) {
  active_backend().show_overlay({box, x, y, width, height}, false);
}

std::uint32_t timer_milliseconds() { return active_backend().milliseconds(); }
