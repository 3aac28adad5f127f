// The goo scene: over a full-screen backdrop, a geodesic sphere wobbles (its vertices
// scaled by the product of two travelling sine waves along its height and depth, with a
// slowly varying strength) while it turns about all three axes, flat-shaded in a
// blue-grey ramp that is re-shaded every frame from its orientation.
// Palette layout: 0..93 black to blue-grey, 94..127 on to white (the sphere's shades lie
// in 4..124), 128..255 the backdrop's colours (backdrop.gif's palette 0..127).
// Loader and runner run on the main thread; everything they build lives until exit.
#pragma once

#include "anim/matrix.h"
#include "image/image.h"

class object;
class scene;

// backdrop.gif with its pixels moved up by 128 (640 x 480, copied onto screen each frame).
extern image8 goo_backdrop;
// goo.3ds as loaded: the undeformed shape, never drawn.
extern scene* goo_source;
// goo.3ds again, flat with the placeholder texture, far distance 3000: what is drawn.
extern scene* goo_scene;

void goo_load();
void goo_run();

// The wobble at phase tau: vertex i of target = vertex i of source times
// F = max(0, 1 + m sin(0.05 z - 0.013 tau)) * max(0, 1 + m sin(0.05 y - 0.013 tau)),
// m = 0.05 sin(0.001 tau) + 0.25. Every vertex moves along its line through the origin.
void goo_deform(const object& source, object& target, float tau);
// Wobble strength at phase tau: 0.2..0.3.
float goo_strength(float tau);
// View matrix t hundredths of a second into the scene.
matrix goo_view(double t);
// The runner's palette: the two ramps and the backdrop's colours.
void goo_palette(palette& colours);
