// Every input is opened as a data library; each entry it lists is opened, measured,
// read whole (as the picture readers do, from its size), seeked and closed. Every step
// either works or raises a fatal error; no entry is larger than the input.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/file_system.h"
#include "support/fatal_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static throwing_fatal_handlers handlers;
  try {
    openlib_memory("fuzz", data, size);
    const int entries = std::min(library_files.entry_count, 64);
    for (int i = 0; i < entries; ++i) {
      try {
        file_system& files = *active_file_system;
        std::FILE* file = files.fopen(library_files.directory[i].name, "rb");
        const long length = files.filesize(file);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(length, 0L)));
        files.fread(buffer.data(), 1, buffer.size(), file);
        files.fgetc(file);
        files.fseek(file, -1, 2);
        files.fgetc(file);
        files.fseek(file, 3, 1);
        files.ftell(file);
        files.fseek(file, 0, static_cast<int>(i % 4));
        files.fclose(file);
      } catch (const fatal_exception&) {
        library_files.open_entry = -1;
      }
    }
    active_file_system->fopen("no such entry", "rb");
  } catch (const fatal_exception&) {
  }
  reset_file_system_for_tests();
  return 0;
}
