// The title scene: the title picture as dark strokes on white, cut into horizontal bands
// whose strength is a sum of drifting sine waves; the pattern weakens steadily until the
// picture has dissolved into white. Ends on a white display.
#pragma once

#include <cstdint>

#include "image/image.h"

// Grey levels of title.gif, the per-row band values, and the mix blitted each frame.
extern image8 title_grey;
extern image8 title_bands;
extern image8 title_mix;

void title_load();
void title_run();

// Band value of row i at T hundredths since the music started: the sine sum truncated
// toward zero and limited to 0..255.
std::uint8_t title_band_value(int row, double elapsed);
