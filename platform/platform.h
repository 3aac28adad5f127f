// Which platform back end serves the window, display, timer and sound services.
// sdl: the real window, screen and sound device. headless: everything in memory, with a
// virtual clock, for tests and offline tools. The choice is made once per process, on
// the first call, from the environment (TARNFIELD_PLATFORM=headless) unless a test or
// tool chose first with use_backend. Main thread.
#pragma once

enum class backend { sdl, headless };

// The back end in use; the first call fixes it.
backend select_backend();

// Chooses the back end before anything has used the platform (tests, tools). Choosing
// again later is allowed only for the same back end.
void use_backend(backend chosen);

// Whether the SDL back end waits for the vertical blank when it shows a frame (default
// on). Takes effect for windows created afterwards; benchmarks turn it off to measure
// the presentation itself.
void set_present_vsync(bool on);
bool present_vsync();
