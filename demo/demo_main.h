// The demo itself, run by win_main once the window exists: start-up with the splash and
// the loaders, the ten scenes in full screen with the music, then a cleared display.
#pragma once

// Returns 0 when the last scene has ended.
int demo_main(int argc, char** argv);
