// Shared by the picture generator's files (pictures.cpp and one file per scene that has
// grown large): small helpers over the drawing layer, and the pictures each scene file
// makes for make_pictures. Internal to mkdata.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/mkdata/draw.h"

namespace mkdata {

namespace kit {

inline constexpr float pi = 3.14159265f;

// A field from a function of the pixel centre (x + 0.5, y + 0.5).
field make_field(int w, int h, const std::function<float(float, float)>& fn);
// Rows coloured from the stops, top (0) to bottom (1).
canvas vertical_gradient(int w, int h, const std::vector<stop>& stops);
void centred_text(field& f, const text_style& s, float cx, float baseline, const std::string& text);
// The shape blurred by `radius`: its glow.
field glow_of(const field& shape, int radius);
// Hall palette: entries 128..255 the scene's grey ramp.
void grey_ramp_upper(palette_bytes& pal);
// Entry i is the grey (i, i, i).
palette_bytes grey_palette();
// Grows a coverage field by `radius` pixels (the largest value within that distance,
// with the distance's fraction as an anti-aliased edge).
field dilate(const field& f, float radius);

}  // namespace kit

// The title (title.gif, grey levels only) and the splash shown while loading
// (intro.gif), the same print in colour.
picture title();
picture intro();

// The hall scene's panel (hull.gif and ramp.gif, one picture in two) and its two
// sprites (emblem.gif, thorns.gif), in one palette.
struct hall_set {
  picture hull, ramp, emblem, thorns;
};
hall_set hall_pictures();

// The globe scene's sprite (swirl.gif) and picture (sheet.gif), in one palette.
struct globe_set {
  picture swirl, sheet;
};
globe_set globe_pictures();

// The mask scene's poster (poster.gif) and strip (stripes.gif), in the poster's palette.
struct mask_set {
  picture poster, stripes;
};
mask_set mask_pictures();

// The finale's eight panels: walker1.gif .. walker4.gif, then empty1.gif .. empty4.gif,
// in one palette.
std::vector<picture> finale_pictures();

}  // namespace mkdata
