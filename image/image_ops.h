// Whole-image and rectangle operations on 8-bit pictures: clipped combination of one
// picture into another, key-colour masks, rectangle fills, remapping through 256-entry
// tables and an anti-aliased elliptical spot. Pixel values are palette indices that the
// scenes arrange so that larger means brighter; nothing here looks at the palette.
// None of these fails; parts that fall outside the destination are not drawn.
#pragma once

#include <cstdint>

#include "image/image.h"

// Source placed with its top-left pixel at (x, y) of the destination, clipped.
void blit(image8& destination, const image8& source, int x, int y);      // d = s
void blit_sub(image8& destination, const image8& source, int x, int y);  // d = max(0, d - s)
void blit_add(image8& destination, const image8& source, int x, int y);  // d = min(255, d + s)
void blit_and(image8& destination, const image8& source, int x, int y);  // d = d & s

// A new picture of the same size (palette not set; the caller owns it): 255 where the
// image had the key (those image pixels become 0), 0 elsewhere. Sprites are drawn with
// blit_and of the mask, then blit_add of the sprite.
image8* make_mask(image8& picture, std::uint8_t key);

void fill_rect(image8& picture, int x, int y, int width, int height, std::uint8_t value);

// destination = min(255, trunc(source * factor)); factor 0 or positive.
void scale_pixels(const image8& source, image8& destination, float factor);
void scale_pixels_in_place(image8& picture, float factor);
// destination = min(max(source + offset, low), high).
void clamp_pixels(const image8& source, image8& destination, int offset, int low, int high);
void clamp_pixels_in_place(image8& picture, int offset, int low, int high);

// Anti-aliased filled ellipse as intensities 0..255 over its bounding box (pixels of the
// box outside the ellipse become 0). extent > 0 limits it to a sector from the angle
// start (radians, counter-clockwise from +x with y up); 0 draws the whole ellipse.
void glow(image8& picture, float centre_x, float centre_y, float radius_x, float radius_y, float start, float extent);
