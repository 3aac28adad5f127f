// Writes a finished picture file in one go, leaving nothing behind on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "Unable to write picture %s" when the file cannot be written.
void write_picture_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
