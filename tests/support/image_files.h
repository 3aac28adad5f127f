// Test helpers for the file layer and the picture readers: serving byte buffers as
// entries of an in-memory data library, and scratch files unique to the test process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/library_writer.h"

// Makes the given entries the active file system until destroyed.
class served_library {
 public:
  explicit served_library(const std::vector<library_source>& entries) {
    bytes_ = build_library(entries);
    openlib_memory("moravel", bytes_.data(), bytes_.size());
  }
  ~served_library() { reset_file_system_for_tests(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A path in a scratch folder of this test process (removed by the caller if it cares).
inline std::string scratch_path(const std::string& name) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnfield-spine-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

inline std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
