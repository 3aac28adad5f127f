// Writes an image8 as a GIF the reader accepts: GIF87a, a 256-entry global colour table,
// one full-size non-interlaced image, LZW with minimum code size 8. The encoder fills
// the string table to all 4,096 entries before it sends a clear code. Deterministic:
// the same picture gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// Sizes up to 32767 x 32767 ("Picture too large for GIF: %dx%d" otherwise).
std::vector<std::uint8_t> encode_gif(const image8& picture);
// "Unable to write picture %s" when the file cannot be written (nothing is left behind).
void write_gif(const image8& picture, const std::string& path);
