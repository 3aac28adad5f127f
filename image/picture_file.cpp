/*
 * Stores a byte vector as a file, counting a short write or a failed close as failure.
 */
#include "image/picture_file.h"

#include <cstdio>

#include "core/fatal.h"

void write_picture_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fatal_error("Unable to write picture %s", path.c_str());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so it runs even after a short write; buffered bytes may fail only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::remove(path.c_str());
    fatal_error("Unable to write picture %s", path.c_str());
  }
}
