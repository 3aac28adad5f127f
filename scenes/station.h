// The station scene: a flight through a structure seen through three of its cameras in
// turn. Its surfaces are flat-shaded, each named part in a colour band of its own, and
// two tubes are glowing lines that lighten what lies under them. The cameras change at
// fixed music positions inside the window, and each cut also jumps to another point of
// the animation. Palette layout: six bands of 42 entries, band k = 42k .. 42k + 41, dark
// to full colour at 42k + 21 and on to white; 252..255 black. Loader and runner run on
// the main thread; everything they build lives until exit.
#pragma once

#include <cstdint>

#include "image/image.h"

class camera;
class scene;

// station.3ds: flat surfaces (band 0, and bands 1..5 on five named parts), "tube02" and
// "tube03" as wire lines, far distance 2000.
extern scene* station_scene;
// "camera01", "camera02", "camera03" of station_scene.
extern camera* station_cameras[3];
extern palette station_palette;
extern std::uint8_t* station_table;  // lightening blend table of station_palette

void station_load();
void station_run();

// shade_faces on the named object of station_scene with the scene's fixed shading matrix,
// a = 20 and b = 42k + 21: colours 42k + 1 .. 42k + 41 of band k.
void shade_named_object(const char* name, int k);

// Fills the six bands into colours (entries 252..255 black).
void station_build_palette(palette& colours);

// The camera (1, 2 or 3 for "camera01".."camera03") and the animation offset in
// hundredths of a second for a music position inside a window that starts at `start`.
struct station_shot {
  int camera;
  float offset;
};
station_shot station_shot_at(std::int32_t position, std::int32_t start);
