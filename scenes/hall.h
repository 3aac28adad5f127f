// The hall scene: on the left a camera flight through a hall, three of its objects as
// flat light-grey surfaces and everything else as anti-aliased lines that darken what
// lies under them (nothing erases the view between frames); on the right two still
// pictures, at the left edge an emblem and, while cued, a thorns sprite. The display
// starts white and crossfades into the scene's colours on cue 0x00; cue 0x02 fades it
// to black. Main thread only; everything is built by hall_load and kept for the run.
#pragma once

#include <cstdint>

#include "image/image.h"

class scene;

extern image8 hall_hull;     // hull.gif, right of the view; its palette gives entries 0..127
extern image8 hall_ramp;     // ramp.gif, at the right edge
extern image8 hall_emblem;   // sprites with key pixels set to 0
extern image8 hall_thorns;
extern image8* hall_emblem_mask;  // 255 where the sprite had its key colour, 0 elsewhere
extern image8* hall_thorns_mask;
// Entries 0..127 from hull.gif, 128..255 a grey ramp from black to nearly white.
extern palette hall_palette;
extern scene* hall_wire;     // hall.3ds drawn as wire lines, the three surfaces left out
extern scene* hall_solid;    // hall.3ds again: only the three surfaces, flat
extern std::uint8_t* hall_table;  // darkening blend table of hall_palette
// The left part of screen (stride 640) the hall is rendered into; set by hall_run.
extern image8 hall_view;

void hall_load();
void hall_run();
// Sets the crossfade palette for the current clock; called after each present.
void hall_fade();
// The palette hall_fade shows at clock time `now` (hundredths of a second), from
// white_palette, hall_palette and the hall cues of sync_cues.
void hall_crossfade(double now, palette& out);
