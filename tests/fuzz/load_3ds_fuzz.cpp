// Every input is served as a .3ds file from memory and loaded with load_3ds: it either
// loads into a prepared scene or raises a fatal error, never anything else. When the
// input's first byte is odd its file claims 4 GB more than it holds, as a damaged file
// layer might: the reader must allocate for the bytes that arrive, not for the claim.
#include <cstdint>

#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static throwing_fatal_handlers handlers;
  claiming_file_system files(size > 0 && (data[0] & 1) ? 0xFFFF0000L : 0);
  files.add("in.3ds", data, size);
  scoped_file_system active(files);
  try {
    delete load_3ds("in.3ds");
  } catch (const fatal_exception&) {
  }
  // Names of deleted scenes are no longer used; without this the heap blocks of names
  // past the pool would pile up over a long run.
  reset_string_pool_for_tests();
  return 0;
}
