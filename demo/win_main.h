// The program's entry routine: registers the window class, creates the one centred
// window, shows it and runs demo_main. Main thread.
#pragma once

#include "display/display.h"

// Parses the options, brings up the window and runs demo_main; returns 0 when the demo ends.
int win_main(int argc, char** argv);

// Registers the class "tarnfield" and creates, shows and paints the window titled
// "kelvaro: tarnfield" of 640 x 480 plus frame, centred on the desktop; fatal
// "InitWindow failed" when no window can be made.
void init_window(int show_state);
