// PNG output for looking at content: single pictures (through their palette) and the
// contact sheet of every picture of the library with its name.
#pragma once

#include <string>
#include <vector>

#include "tools/mkdata/draw.h"

namespace mkdata {

// Writes an 8-bit RGB PNG of width x height pixels, 3 bytes each, rows top first.
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb_bytes);
// The same PNG as bytes in memory; empty on failure.
std::vector<unsigned char> encode_rgb_png(int width, int height, const std::vector<unsigned char>& rgb_bytes);
// Writes an 8-bit RGB PNG of the picture seen through its own palette. False on failure.
bool write_png(const std::string& path, const picture& p);
// Writes one PNG holding every picture, scaled down to fit its cell, with its name.
bool write_contact_sheet(const std::string& path, const std::vector<picture>& pictures);

}  // namespace mkdata
