// The program's entry routine: registers the window class, creates the one centred
// window, shows it and runs demo_main. Main thread.
#pragma once

#include "platform/window.h"

// The window created by win_main: owner of every message box; the display moves it.
extern window_handle main_window;
// Window rectangle read right after creation; the display restores it when leaving
// full screen and overwrites it when entering full screen.
extern window_rect saved_window_rect;

// Parses the options, brings up the window and runs demo_main; returns 0 when the demo ends.
int win_main(int argc, char** argv);

// Registers the class "tarnfield" and creates, shows and paints the window titled
// "kelvaro: tarnfield" of 640 x 480 plus frame, centred on the desktop; fatal
// "InitWindow failed" when no window can be made.
void init_window(int show_state);
