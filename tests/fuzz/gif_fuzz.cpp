// Every input is served as a GIF entry of an in-memory library and loaded through
// image8::load: it either loads or raises a fatal error, never anything else.
#include <cstdint>
#include <cstring>

#include "files/file_system.h"
#include "files/library_writer.h"
#include "image/image.h"
#include "support/fatal_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static throwing_fatal_handlers handlers;
  // No size is skipped: the reader refuses a size its data cannot encode before it
  // allocates the pixels (at most 4,096 pixels per 3 bits), so a claim costs little.
  const std::vector<std::uint8_t> library = build_library({{"in.gif", {data, data + size}}});
  openlib_memory("fuzz", library.data(), library.size());
  try {
    image8 picture;
    picture.load("in.gif");
  } catch (const fatal_exception&) {
  }
  reset_file_system_for_tests();
  return 0;
}
