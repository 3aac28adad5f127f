/*
 * Serialises named byte blocks into one library image in memory, then hands it to replace_file.
 * Contents come first, so their offsets are known when the directory is written, and the trailer
 * comes last, where a reader can find it from the file's end.
 */
#include "files/library_writer.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "files/file_system.h"
#include "platform/system.h"

namespace {

// Low byte first, and bits above 32 are dropped: 0x1234 becomes 34 12 00 00.
void put_u32le(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void check_library_entry_name(const std::string& name) {
  if (name.size() > static_cast<std::size_t>(library_name_length))
    fatal_error("Library entry name %s is longer than 12 characters", name.c_str());
}

std::vector<std::uint8_t> build_library(const std::vector<library_source>& entries) {
  for (const library_source& entry : entries) check_library_entry_name(entry.name);

  std::vector<std::uint8_t> out;
  std::vector<std::uint64_t> offsets;
  for (const library_source& entry : entries) {
    // Entries of 10 and 5 bytes get offsets 0 and 10, and the directory starts at 15.
    offsets.push_back(out.size());
    for (std::uint8_t byte : entry.bytes) out.push_back(byte ^ library_key);
  }
  const std::uint64_t directory_offset = out.size();
  // Bounding the directory's end also keeps each offset, size and the count within the 32 bits
  // put_u32le stores.
  if (directory_offset + entries.size() * library_entry_bytes > 0xFFFFFFFFu)
    fatal_error("Library too large: %zu bytes", static_cast<std::size_t>(directory_offset));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Zero-filled, so a 12-character name still ends in NUL; the name check above keeps the copy
    // inside the array.
    char name[library_name_length + 1] = {};
    std::memcpy(name, entries[i].name.data(), entries[i].name.size());
    out.insert(out.end(), name, name + sizeof name);
    put_u32le(out, entries[i].bytes.size());
    put_u32le(out, offsets[i]);
  }
  put_u32le(out, directory_offset);
  put_u32le(out, entries.size());
  out.insert(out.end(), library_magic, library_magic + 4);
  return out;
}

void write_library(const std::string& path, const std::vector<library_source>& entries) {
  const std::vector<std::uint8_t> bytes = build_library(entries);  // refuses bad names first
  std::string error;
  if (!replace_file(path, bytes.data(), bytes.size(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    fatal_error("Unable to write library %s", path.c_str());
  }
}
