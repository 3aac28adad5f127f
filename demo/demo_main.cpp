#include "demo/demo_main.h"

#include "demo/timeline.h"
#include "demo/viewer.h"
#include "platform/system.h"
#include "scenes/framework.h"

int demo_main(int argc, char** argv) {
  demo_startup(argc, argv);
  demo_start_show();
  // The viewer's keys run the scenes; where they start and the sync log come from the
  // environment (the command line's listing stays as it is).
  viewer_options viewing;
  viewing.start = environment_value("TARNFIELD_START");
  viewing.sync_log = environment_value("TARNFIELD_SYNC_LOG");
  viewer_play(viewing);
  demo_finish();
  return 0;
}
