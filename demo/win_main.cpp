#include "demo/win_main.h"

#include "demo/demo_main.h"
#include "core/fatal.h"
#include "core/options.h"
#include "display/display.h"
#include "display/present.h"
#include "platform/system.h"

namespace {

// Kept from the command line; nothing reads them (the demo takes no arguments).
int command_line_count = 0;
char** command_line = nullptr;
int command_show_state = show_default;

void show_error_box(const char* text, const char* caption) { message_box(main_window, text, caption); }

// The help listing of a program without a console, in a box of its own (no window yet).
void show_listing_box(const char* text) {
  while (*text == '\n') ++text;
  message_box(nullptr, text, "tarnfield");
}

}  // namespace

void init_window(int show_state) {
  window_class description;
  description.name = "tarnfield";
  description.style = class_style_hredraw | class_style_vredraw;
  description.procedure = window_proc;
  description.cursor = cursor_kind::arrow;
  register_window_class(description);

  // Outer size: the client area plus the side borders and the caption (no bottom border).
  const int width = display_width + 2 * get_system_metric(system_metric::cx_border);
  const int height = display_height + get_system_metric(system_metric::cy_caption);
  const int x = (get_system_metric(system_metric::cx_screen) - width) / 2;
  const int y = (get_system_metric(system_metric::cy_screen) - height) / 2;
  main_window = create_window("tarnfield", "kelvaro: tarnfield", x, y, width, height);
  if (main_window == nullptr) fatal_error("InitWindow failed");

  show_window(main_window, show_state);
  update_window(main_window);
  saved_window_rect = get_window_rect(main_window);
}

int win_main(int argc, char** argv) {
  // Started from the desktop on Windows the program has no console: the listing of -help
  // (and of an unknown switch) is shown in a message box, as the fatal errors are.
  if (!connect_console_output()) set_listing_handler(show_listing_box);
  parse_options(argc, argv, option_table);
  command_line_count = argc;
  command_line = argv;
  command_show_state = show_default;
  // From here on a fatal error releases the display and shows its message in a box.
  set_fatal_display_hooks(video_release, show_error_box);
  init_window(command_show_state);
  demo_main(1, nullptr);
  return 0;
}
