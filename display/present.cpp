/*
 * Brings 8-bit pictures to the screen and serves the window's messages. Frames and repaints both
 * end in present_image, which takes the windowed or the full-screen route by the fullscreen flag.
 * pump_messages feeds window_proc, which may rebuild the display on a key and redraws through
 * repaint_image.
 */
#include "display/present.h"

#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "display/display.h"
#include "image/image_ops.h"

image8* repaint_image = nullptr;
std::uint8_t mode_switch_allowed = 0;

namespace {

// Rows repacked to the window's 4-byte row alignment when a picture's own rows are not.
std::vector<std::uint8_t> packed_rows;

void present_windowed(image8& picture) {
  static bitmap_info info;  // 1 KiB of colours: kept off the stack, rebuilt on each present
  info.width = picture.width;
  info.height = -picture.height;  // top-down rows
  info.bit_count = 8;
  for (int i = 0; i < 256; ++i) {
    info.colours[i].red = current_palette.colors[3 * i];
    info.colours[i].green = current_palette.colors[3 * i + 1];
    info.colours[i].blue = current_palette.colors[3 * i + 2];
    info.colours[i].reserved = 0;
  }
  // Rounds up to a multiple of 4: width 5 gives 8, width 640 stays 640. Only a picture whose
  // stride differs is copied, with zero padding.
  const int row_bytes = (picture.width + 3) & ~3;
  const std::uint8_t* bits = picture.data;
  if (picture.stride != row_bytes) {
    packed_rows.assign(static_cast<std::size_t>(row_bytes) * picture.height, 0);
    for (int y = 0; y < picture.height; ++y)
      std::memcpy(packed_rows.data() + static_cast<std::size_t>(y) * row_bytes,
                  picture.data + static_cast<std::size_t>(y) * picture.stride, picture.width);
    bits = packed_rows.data();
  }
  stretch_bits(main_window, 0, 0, display_width, display_height, 0, 0, picture.width, picture.height, bits, info);
}

void present_fullscreen(image8& picture) {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  if (!lock_surface(&pixels, &pitch)) return;  // the frame is dropped
  image8 target(display_width, display_height, pixels);
  target.stride = pitch;
  blit(target, picture, 0, 0);
  // The surface must be unlocked before it is flipped or copied.
  unlock_surface();
  flip();
}

}  // namespace

void (*frame_presented)() = nullptr;

// The hook runs even when the frame was held back or dropped; repaints go to present_image
// directly and do not reach it.
void present(image8& picture) {
  present_image(picture, 0);
  if (frame_presented) frame_presented();
}

void present_image(image8& picture, int remember) {
  if (!presentation_held && picture.data != nullptr && picture.width > 0 && picture.height > 0) {
    if (fullscreen)
      present_fullscreen(picture);
    else
      present_windowed(picture);
  }
  // Only the address is kept, so a remembered picture must stay alive until another present
  // replaces it. This happens even while nothing is shown.
  repaint_image = remember ? &picture : nullptr;
}

void (*messages_pumped)() = nullptr;
void (*key_pressed)(std::uint32_t key) = nullptr;

void pump_messages() {
  message taken;
  while (peek_message(taken)) {
    if (taken.code == message_code::quit) quit();
    translate_message(taken);
    dispatch_message(taken);
  }
  if (messages_pumped) messages_pumped();
}

namespace {
void repaint() {
  // Passing 1 keeps the picture remembered; 0 would leave the next paint message nothing to draw.
  if (display_ready && repaint_image != nullptr) present_image(*repaint_image, 1);
}
}  // namespace

window_result window_proc(window_handle window, message_code code, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (code) {
    case message_code::destroy:
      post_quit_message(0);
      break;
    case message_code::paint:
      // The default procedure still runs afterwards and marks the window as painted, or paint
      // messages would keep coming.
      repaint();
      break;
    case message_code::set_cursor:
      if (fullscreen) {
        // Returning 1 here stops the default handling from putting the arrow back.
        set_cursor(cursor_kind::none);
        return 1;
      }
      break;
    case message_code::key_down:
      if (wparam == key_escape) {
        post_message(window, message_code::close, 0, 0);
      } else if ((wparam == key_enter || wparam == key_f12) && mode_switch_allowed) {
        // Flipped first, because set_video_mode builds for whatever the flag says.
        fullscreen = fullscreen ? 0 : 1;
        set_video_mode();
      }
      // After a switch the new surfaces do not hold the picture yet, so it is drawn again.
      repaint();
      if (key_pressed && wparam != key_escape) key_pressed(static_cast<std::uint32_t>(wparam));
      break;
    default:
      break;
  }
  return default_window_proc(window, code, wparam, lparam);
}

void reset_presentation_state_for_tests() {
  repaint_image = nullptr;
  mode_switch_allowed = 0;
}
