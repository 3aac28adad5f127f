// Writes an image8 as a 256-colour PCX the reader accepts: version 5, one 8-bit plane,
// run-length encoded lines of even length, then the marker byte and the 768-byte
// palette. Deterministic: the same picture gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// Sizes up to 65535 x 65535 ("Picture too large for PCX: %dx%d" otherwise).
std::vector<std::uint8_t> encode_pcx(const image8& picture);
// "Unable to write picture %s" when the file cannot be written (nothing is left behind).
void write_pcx(const image8& picture, const std::string& path);
