// The ring scene: a ring drawn only as glowing lines that lighten a full-screen
// backdrop tumbles in front of the viewer. Flash cues brighten the whole palette for a
// moment; the fade cue then dims it over about eleven seconds with a slow flicker. The
// runner sets a palette only while the flash cue is set (it has been since the credits),
// so until then the scene shows with whatever palette the display holds. Loader and
// runner run on the main thread; everything they build lives until exit.
#pragma once

#include <cstdint>

#include "image/image.h"

class scene;

extern image8 ring_backdrop;       // flares.gif, 640x480, copied onto screen every frame
extern palette ring_palette;       // flares.gif's palette
extern std::uint8_t* ring_table;   // lightening blend table of ring_palette
// ring.3ds: every object as wire lines except "sphere01" (not drawn), zoom (0.375, 0.5),
// far distance 3000, every edge between faces that are not exactly coplanar drawn.
extern scene* ring_scene;

void ring_load();
void ring_run();

// Brightening at clock `now` (hundredths of a second) from the last flash cue:
// 1 + r / 52 with r the flash time left (0 once it is over). 1 when no flash was cued.
double ring_flash_factor(double now);
// Dimming at `now` after the fade cue: (1 - 0.0009 e, not below 0) times the flicker
// 0.3 cos(e pi / 200) + 0.7, e the time since the cue. 1 when no fade was cued.
double ring_fade_factor(double now);
// colours = every component of ring_palette times `factor`, truncated, at most 255.
void ring_scaled_palette(palette& colours, double factor);
