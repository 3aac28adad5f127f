/*
 * Takes the demo through start-up, show, all ten scenes and shutdown.
 */
#include "demo/demo_main.h"

#include "demo/timeline.h"
#include "scenes/framework.h"

int demo_main(int argc, char** argv) {
  demo_startup(argc, argv);
  demo_start_show();
  demo_run(0, demo_scene_count);
  demo_finish();
  return 0;
}
