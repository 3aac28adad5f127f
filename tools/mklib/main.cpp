// mklib OUT FILE...: writes the data library OUT holding each FILE under its base name.
// A fatal error (unreadable input, a base name longer than 12 characters) goes to
// standard error, exits with -1 and leaves no OUT behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/fatal.h"
#include "files/library_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mklib OUT FILE...\n");
    return 2;
  }
  std::vector<library_source> entries;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) fatal_error("Unable to open file %s", argv[i]);
    library_source entry;
    entry.name = std::filesystem::path(argv[i]).filename().string();
    entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) fatal_error("Unable to read file %s", argv[i]);
    entries.push_back(std::move(entry));
  }
  write_library(argv[1], entries);
  return 0;
}
