// PNG files: 8-bit indexed pictures with their own 256 colours (the capture tool's frames
// and the demo's screenshots) and 8-bit RGB pictures (contact sheets), encoded with
// libpng in memory and written in one go. A failed write names the path and the system's
// reason, and removes only a file it made itself. Any thread; nothing here is fatal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display_device.h"

// Writes a 640x480 picture of palette indices (rows 640 bytes apart) as an 8-bit indexed
// PNG, each pixel scale x scale, with the 256 colours as its palette; false with a
// message on failure.
bool write_indexed_png(const std::string& path, const std::uint8_t* pixels, const palette_entry* colours, int scale,
                       std::string& error);
// Writes an 8-bit RGB PNG of width x height pixels, 3 bytes each, rows packed; false with
// a message on failure.
bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error);
// The same RGB picture as PNG bytes in memory (an icon's largest size, say); false with
// a message on failure.
bool encode_rgb_png(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& encoded,
                    std::string& error);
