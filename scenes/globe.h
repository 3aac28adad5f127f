// The globe scene: a geodesic sphere seen from inside (its faces turned inward),
// flat-shaded in one colour ramp whose dark end swings between two blue-green tones,
// tumbling along a small Lissajous path. Sync cues start zoom pulses, show a sprite at
// the top right and a picture at the bottom right, and finally darken the ramp.
// Palette layout: 0 black background, 1..127 the sphere's ramp, 128..255 the sprite's
// colours (swirl.gif's palette 0..127; sheet.gif is drawn in the same colours).
// Loader and runner run on the main thread; everything they build lives until exit.
#pragma once

#include "anim/matrix.h"
#include "image/image.h"

class scene;

// swirl.gif with its pixels moved to 128..255 (key-colour pixels 0) and its palette
// brightened; its mask (255 where the key colour was, 0 elsewhere).
extern image8 globe_swirl;
extern image8* globe_swirl_mask;
// sheet.gif with its pixels moved to 128..255.
extern image8 globe_sheet;
// globe.3ds turned inside out, flat-shaded ("geosphere0" in colours 22..106).
extern scene* globe_scene;

void globe_load();
void globe_run();

// Projection scale factor at clock `now` (hundredths of a second): 256 until the first
// zoom cue, then 120 at the cue growing by 15 per second. The scene's zoom is
// (z / 320, z / 240).
float globe_zoom(double now);
// View matrix at t hundredths of a second into the scene.
matrix globe_view(double t);
// The palette of frame t at clock `now`: entry 0 black, 1..127 a ramp from the swinging
// dark tone to white raised to the darkening exponent, 128..255 the sprite's colours.
void globe_palette(palette& colours, double t, double now);
