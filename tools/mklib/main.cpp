// mklib OUT FILE...: writes the data library OUT holding each FILE under its base name.
// Every input is checked before any is read: it must be a regular file, no two base
// names may be equal ignoring ASCII case (the library's lookup would only ever serve the
// first), none may be OUT itself, and together they must fit the library's 32-bit
// offsets. OUT is written whole or not at all. A failure goes to standard error and
// exits with -1; whatever OUT named before stays as it was. Without any FILE it is a
// usage error (exit code 2).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/fatal.h"
#include "core/version.h"
#include "files/file_system.h"
#include "files/library_writer.h"
#include "platform/system.h"

namespace {

bool same_entry_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

std::vector<std::uint8_t> read_input(const char* path, std::uintmax_t size) {
  std::FILE* file = open_file(path, "rb");
  if (file == nullptr) fatal_error("Unable to open file %s", path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  // A file that changed size since it was looked at is not packed half.
  const bool whole = got == bytes.size() && std::fgetc(file) == EOF && !std::ferror(file);
  std::fclose(file);
  if (!whole) fatal_error("Unable to read file %s", path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs(version_line("mklib").c_str(), stdout);
    return 0;
  }
  if (argc < 3) {  // a library of nothing is a mistake, not a request
    std::fprintf(stderr, "usage: mklib OUT FILE...\n       mklib --version\n");
    return 2;
  }
  struct input {
    const char* path;
    std::string name;
    std::uintmax_t size;
  };
  std::vector<input> inputs;
  std::uint64_t total = 0;
  for (int i = 2; i < argc; ++i) {
    std::error_code failure;
    const std::filesystem::path path = file_path(argv[i]);
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    if (!std::filesystem::exists(status)) fatal_error("Unable to open file %s", argv[i]);
    if (!std::filesystem::is_regular_file(status)) fatal_error("Unable to read file %s: not a regular file", argv[i]);
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) fatal_error("Unable to read file %s", argv[i]);
    // Writing the library over one of its inputs would pack the input and lose it; any
    // name of the same file counts (a link, another path).
    if (std::filesystem::equivalent(file_path(argv[1]), path, failure))
      fatal_error("Unable to write library %s: it is one of the inputs (%s)", argv[1], argv[i]);
    input next{argv[i], path_text(path.filename()), size};
    check_library_entry_name(next.name);
    for (const input& earlier : inputs)
      if (same_entry_name(earlier.name, next.name))
        fatal_error("Entry name %s given twice: %s and %s", next.name.c_str(), earlier.path, next.path);
    total += size + library_entry_bytes;
    if (total + library_trailer_bytes > 0xFFFFFFFFu)
      fatal_error("Library too large: %llu bytes", static_cast<unsigned long long>(total + library_trailer_bytes));
    inputs.push_back(next);
  }

  std::vector<library_source> entries;
  for (const input& in : inputs) entries.push_back({in.name, read_input(in.path, in.size)});
  write_library(argv[1], entries);
  return 0;
}
