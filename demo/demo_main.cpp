#include "demo/demo_main.h"

#include <cstdlib>

#include "demo/timeline.h"
#include "demo/viewer.h"
#include "scenes/framework.h"

namespace {
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

int demo_main(int argc, char** argv) {
  demo_startup(argc, argv);
  demo_start_show();
  // The viewer's keys run the scenes; where they start and the sync log come from the
  // environment (the command line's listing stays as it is).
  viewer_options viewing;
  viewing.start = environment("TARNFIELD_START");
  viewing.sync_log = environment("TARNFIELD_SYNC_LOG");
  viewer_play(viewing);
  demo_finish();
  return 0;
}
