/*
 * Writes a byte buffer to disk in one call; a failed open, write or close is fatal.
 */
#include "image/picture_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/fatal.h"
#include "platform/system.h"

void write_picture_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = open_file(path, "wb");
  if (file == nullptr) fatal_error("Unable to write picture %s", path.c_str());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands left of && so it runs even after a short write; buffered data may fail only
  // here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(file_path(path), ignored);
    fatal_error("Unable to write picture %s", path.c_str());
  }
}
