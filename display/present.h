// Showing frames and serving the window: present copies an image8 to the screen with
// current_palette (stretched into the window in windowed state, copied into the locked
// display surface and flipped in full screen); pump_messages empties the message queue
// and window_proc handles close, Escape, the Enter/F12 full-screen toggle, the cursor
// and repaints. Main thread only.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "platform/window.h"

// The picture a paint message redraws; set by present_image with remember, cleared by
// every other present.
extern image8* repaint_image;
// 0 at start; set by the demo once loading is finished: Enter and F12 toggle only then.
extern std::uint8_t mode_switch_allowed;

// present_image with remember clear: one frame of a scene.
void present(image8& picture);
// Called after every present, once the frame is on the screen; nullptr: nothing. Offline
// tools count frames here (palette changes and colour fills between frames are not frames).
extern void (*frame_presented)();
// Shows the picture (any size: the window stretches it to 640x480; full screen clips
// it to 640x480). A frame whose surface cannot be locked is dropped. While the
// presentation is held (hold_presentation) nothing is shown.
void present_image(image8& picture, int remember);
// Handles every queued message, then calls messages_pumped; does not return when the
// viewer has quit (quit()).
void pump_messages();
// Called at the end of every pump_messages, when the queue is empty; nullptr: nothing.
// The demo's viewer pauses here, and leaves a frame here for a jump.
extern void (*messages_pumped)();
// Called for every key pressed, after the window's own handling of it (Escape, Enter,
// F12); nullptr: nothing.
extern void (*key_pressed)(std::uint32_t key);
// The window procedure of the demo's window class.
window_result window_proc(window_handle window, message_code message, std::uintptr_t wparam, std::intptr_t lparam);

// Tests only: forget the remembered picture and the mode-switch permission.
void reset_presentation_state_for_tests();
