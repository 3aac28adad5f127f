// Builds data library files: every entry's bytes XOR-ed with library_key, then the
// directory of 21-byte records, then the trailer (directory offset, entry count, "OYZO").
// Used by the mklib tool and by the content generator in-process. Entries keep their
// order; a name longer than 12 characters is fatal before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct library_source {
  std::string name;  // the entry name, at most 12 characters (an 8.3 file name)
  std::vector<std::uint8_t> bytes;
};

// Fatal "Library entry name %s is longer than 12 characters" for a name that does not fit.
void check_library_entry_name(const std::string& name);

// The library file's bytes.
std::vector<std::uint8_t> build_library(const std::vector<library_source>& entries);

// Writes the library to path, whole or not at all (see replace_file): on any failure
// ("Library entry name %s is longer than 12 characters", "Unable to write library %s",
// the system's reason on standard error) what path named before is untouched.
void write_library(const std::string& path, const std::vector<library_source>& entries);
