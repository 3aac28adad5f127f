/*
 * Brings the demo up, runs its scenes against windows of music positions and shuts it down. The
 * scene table stores only window lengths; starts and ends are summed from it on demand. Callers go
 * through demo_startup, then demo_start_show, then the scenes, then demo_finish, since each step
 * relies on what the one before set up. The splash picture lives from start-up to the finish.
 */
#include "demo/timeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "core/clock.h"
#include "demo/demo_main.h"
#include "core/fatal.h"
#include "core/options.h"
#include "display/display.h"
#include "display/present.h"
#include "files/data_folder.h"
#include "files/file_system.h"
#include "image/image.h"
#include "music/music.h"
#include "platform/system.h"
#include "render/render_buffers.h"
#include "scenes/framework.h"
#include "scenes/credits.h"
#include "scenes/finale.h"
#include "scenes/globe.h"
#include "scenes/goo.h"
#include "scenes/hall.h"
#include "scenes/mask.h"
#include "scenes/pylons.h"
#include "scenes/ring.h"
#include "scenes/station.h"
#include "scenes/title.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web_page.h"
#endif

// Inserting or resizing a scene shifts every later window. The load order and the mask test in
// demo_startup use indices into this table, so reordering it means changing them too.
const demo_scene demo_scenes[] = {
    {"title", title_load, title_run, 0x120},       {"hall", hall_load, hall_run, 0x2E0},
    {"pylons", pylons_load, pylons_run, 0x200},    {"globe", globe_load, globe_run, 0x200},
    {"mask", mask_load, mask_run, 0x200},          {"credits", credits_load, credits_run, 0x200},
    {"station", station_load, station_run, 0x300}, {"goo", goo_load, goo_run, 0x100},
    {"ring", ring_load, ring_run, 0x200},          {"finale", finale_load, finale_run, 0x2000},
};

// title, hall, globe, credits, pylons, goo, finale, ring, station, then (after the
// display is blacked out) mask.
const int demo_load_order[demo_scene_count] = {0, 1, 3, 5, 2, 7, 9, 8, 6, 4};

double demo_loaders_ms = 0;

namespace {
// The splash picture (intro.gif), shown and repainted in the window while loading.
image8* splash = nullptr;
}  // namespace

int find_demo_scene(const char* name) {
  for (int i = 0; i < demo_scene_count; ++i)
    if (strcasecmp(demo_scenes[i].name, name) == 0) return i;
  return -1;
}

// Sums the lengths up to and including the scene: hall ends at 0x120 + 0x2E0 = 0x400. A negative
// scene gives 0, one past the table the end of the show.
std::int32_t demo_window_end(int scene) {
  std::int32_t end = 0;
  for (int i = 0; i <= scene && i < demo_scene_count; ++i) end += demo_scenes[i].increment;
  return end;
}

std::int32_t demo_window_start(int scene) { return scene <= 0 ? 0 : demo_window_end(scene - 1); }

// Ends are exclusive, so 0x11F is still title and 0x120 is already hall. Negative positions give
// scene 0.
int demo_scene_at(std::int32_t position) {
  for (int i = 0; i < demo_scene_count; ++i)
    if (position < demo_window_end(i)) return i;
  return demo_scene_count - 1;
}

void demo_startup(int argc, char** argv) {
  parse_options(argc, argv, option_table);
  engine_init();
  // Exit handlers run in reverse order of registration, so music_close, registered later, runs
  // before engine_exit.
  std::atexit(engine_exit);
  openlib("moravel");
  // The sound kit opens the module only after its setup dialog: a missing one is said now.
  if (!data_file_found("tarnfield.xm"))
    fatal_error("Music file tarnfield.xm not found\n%s", data_search_report().c_str());
  video_init();
  set_video_mode();

  splash = new image8();
  splash->load("intro.gif");
  set_pal(splash->palette);
  present_image(*splash, 1);

  black_palette.fill(0, 0, 0);
  white_palette.fill(255, 255, 255);
  // Entry 0 stays black in the otherwise white palette.
  white_palette.set(0, 0, 0, 0);

  music_init();
  std::atexit(music_close);
#if defined(__EMSCRIPTEN__)
  page_stage("loading");
#endif

  setup_screen();
  alloc_render_buffers(262144, 262144);

  music_load("tarnfield.xm");
  atpreexit(music_free);
  music_sync_handler = on_music_sync;
  music_latency = music_buffer_delay();

  auto loaders_started = std::chrono::steady_clock::now();
  for (int i = 0; i < demo_scene_count; ++i) {
    const demo_scene& scene = demo_scenes[demo_load_order[i]];
    // The 4 is the mask's index in demo_scenes, not its place in the load order.
    if (demo_load_order[i] == 4) {  // the mask loads last, after the display is blacked out
      set_pal(black_palette);
      clear_screens(0);
    }
    if (scene.load) scene.load();
    pump_messages();
  }
  demo_loaders_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loaders_started).count();
}

void demo_start_show() {
  set_topmost(1);
  set_fullscreen(1);
  mode_switch_allowed = 1;
  music_play();
  atpreexit(music_stop);
  // Taken after the switch to full screen and the start of the music, so the time those take is
  // not counted as show time.
  demo_start_time = get_time();
}

void demo_run(int first, int last) {
  for (int i = first; i < last && i < demo_scene_count; ++i) {
    // Runners take no arguments; their window is handed over in these two globals, which must be
    // set before the call.
    scene_window_start = demo_window_start(i);
    scene_window_end = demo_window_end(i);
#if defined(__EMSCRIPTEN__)
    page_stage(demo_scenes[i].name);
#endif
    if (demo_scenes[i].run) demo_scenes[i].run();
  }
}

void demo_finish() {
  screen.clear(0);
  for (int i = 0; i < 3; ++i) present(screen);  // every buffer of a triple chain shows colour 0
  flush_console_input();  // drop keystrokes typed at the console
  run_preexit();
  delete splash;
  splash = nullptr;
}
