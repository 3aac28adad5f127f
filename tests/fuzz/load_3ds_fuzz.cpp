// Every input is served as a .3ds file from memory and loaded with load_3ds: it either
// loads into a prepared scene or raises a fatal error, never anything else.
#include <cstdint>

#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static throwing_fatal_handlers handlers;
  memory_file_system files;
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
