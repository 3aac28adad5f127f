// Bringing up the headless engine for scene tests: the window, the display in windowed
// state, the generated data library of the build folder, screen and the palettes, the
// render buffers, and fresh sync state; then running a scene runner for a number of
// frames on the virtual clock. Main thread only; call scene_test_setup at the start of
// every test (it puts the process-wide state back as the demo has it before its first
// loader).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/image.h"
#include "platform/headless.h"

// Headless back end reset (clock at 0), window created, "moravel" of the build folder
// open (once per process), display windowed, setup_screen, render buffers allocated,
// sync cues and queue, music_position and the scene window back to their start values.
void scene_test_setup();

// Called after each present with the frame number (0 first) and what the screen shows.
using scene_frame_callback = std::function<void(int frame, const headless_frame& shown)>;

// Runs `run` until it has presented `frames` frames (or returns by itself; frames 0 or
// less: until it returns), advancing the virtual clock by `ms_per_frame` after every
// present. The run is cut short by an exception thrown from the present hook, so the
// runner's epilogue does not happen when the frame count is reached. Returns the number
// of frames presented.
int scene_test_frames(void (*run)(), int frames, std::uint32_t ms_per_frame = 40,
                      const scene_frame_callback& on_frame = {});

// Applies one sync code now, as the dispatcher would when its event falls due.
void scene_test_cue(int code);

// Copies the shown frame and its colours into `out`, a 640x480 image8 (e.g. for writing
// it out); a picture of any other size is left unchanged.
void scene_frame_picture(const headless_frame& shown, image8& out);

// Where scene tests write frames for looking: <build>/scene_pictures/FILE (the folder
// is created when missing).
std::string scene_picture_path(const std::string& file);

// Sets the virtual clock to a time in hundredths of a second.
void scene_test_set_clock(double hundredths);

// The colours a shown frame was displayed with, as a palette.
palette shown_palette(const headless_frame& shown);
