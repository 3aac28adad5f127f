// The demo's script: start-up (library, display, splash, sound, loaders, full screen,
// music), the ten scene windows in music positions, and the end. The scenes are kept
// as data, so tools (offline capture, benchmarks) can run any stretch of the timeline.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct demo_scene {
  const char* name;       // "title", "hall", ...
  void (*load)();         // the scene's loader, run once before the music starts
  void (*run)();          // the scene's runner: draws frames until its window ends
  std::int32_t increment; // window length in music positions (the first scene's is its end)
};

// The scenes in run order, with their windows' lengths.
extern const demo_scene demo_scenes[];
constexpr int demo_scene_count = 10;
// Indices into demo_scenes, in the order the loaders run.
extern const int demo_load_order[demo_scene_count];

// Index of a scene by name (ASCII case ignored), or -1.
int find_demo_scene(const char* name);
// Music position where a scene's window starts and ends.
std::int32_t demo_window_start(int scene);
std::int32_t demo_window_end(int scene);
// The scene whose window holds a music position (the last one for positions beyond).
int demo_scene_at(std::int32_t position);
// A scene name (title .. finale, its window start) or a music position order * 256 + row
// written in decimal ("1536", leading zeros read as decimal) or hexadecimal with 0x
// ("0x600"). -1 when it is neither or beyond 0x7FFFFFFF. Whether the song has the
// position is not looked at.
std::int32_t parse_music_position(const std::string& text);

// Wall-clock milliseconds the ten loaders (with their message pumps) took at start-up.
extern double demo_loaders_ms;

// Start-up steps up to and including the loaders (the program is still windowed with
// the splash, the music loaded and silent).
void demo_startup(int argc, char** argv);
// Full screen, mode switching allowed, music playing, demo_start_time taken.
void demo_start_show();
// Runs the runners first .. last-1, setting each one's window first.
void demo_run(int first, int last);
// Clears the display, runs the pre-exit hooks and lets the splash go.
void demo_finish();
