// The finale: four panels side by side along the top of the screen, each its walker
// picture or its empty picture as sync cues say, under a wireframe drawn as glowing
// lines that lighten them. The wireframe is shown four times at once in nested sizes
// that grow into one another every two seconds, each copy fading in and out as it
// grows; it ripples under a three-axis sine displacement. The zoom cue shrinks the
// nesting, which then recovers, and switches between the sphere and the figure; the
// fade cue darkens to black and ends the scene, the last of the run. Loader and runner
// run on the main thread; everything they build lives until exit.
#pragma once

#include "image/image.h"

class object;
class scene;

extern image8 finale_walkers[4];  // walker1.gif .. walker4.gif, 162x480 each
extern image8 finale_empties[4];  // empty1.gif .. empty4.gif, the panels without the figure
// chooser.3ds and figure.3ds twice each: the sources keep the undeformed shapes and are
// never drawn; the drawn copies are wire lines ("geosphere0" with feature edges at 0.1
// radians, "box01" at 0.16).
extern scene* finale_sphere_source;
extern scene* finale_sphere;
extern scene* finale_figure_source;
extern scene* finale_figure;
extern std::uint8_t* finale_table;  // lightening blend table of walker1.gif's palette

void finale_load();
void finale_run();

// Moves every vertex of `target` to its counterpart of `source` displaced by sines of the
// other coordinates at time tau and scaled around the displaced origin. Only the
// vertices both objects have are touched.
void finale_deform(const object& source, object& target, float tau);

// The nesting's scale at clock `now` (hundredths of a second): 1 until the zoom cue,
// then 0.2 at the cue recovering toward 1 (0.6 after 25 hundredths, 0.9 after 175).
float finale_zoom_factor(double now);
// Brightness 0..1 of copy k (0..3) at phase phi (0..1 over two seconds): 0 as it
// appears, 1 in mid-life, back to 0 as it becomes the largest.
float finale_copy_weight(float phi, int k);
// The fade's brightness at `now` after the fade cue: 1 at the cue, 0 after 625
// hundredths, and the scene ends once it reaches -0.1 (687.5 hundredths). 1 when no
// fade was cued.
double finale_fade_factor(double now);
