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
  // Pictures beyond 4 megapixels are legal but only slow the search down.
  if (size >= 10) {
    const int width = static_cast<std::int16_t>(data[6] | data[7] << 8);
    const int height = static_cast<std::int16_t>(data[8] | data[9] << 8);
    if (static_cast<long long>(width) * height > (1 << 22)) return 0;
  }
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
