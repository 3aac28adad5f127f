/*
 * Runs a single looping module through the sound kit, from start-up and loading to play, stop,
 * free and close. The two file-level pointers record how far that got, so stopping or freeing does
 * nothing when its stage was never reached or is already undone. A kit call that fails ends the
 * program with a message, except during the final close.
 */
#include "music/music.h"

#include "core/fatal.h"
#include "files/data_folder.h"
#include "sound/sound_kit.h"

double music_latency = 50.0;
music_sync_function music_sync_handler = nullptr;

namespace {
sound_module* module = nullptr;      // the loaded tarnfield.xm
sound_playback* playback = nullptr;  // while it plays
}  // namespace

void sound_error() { fatal_error("Sound error: %s", sound_last_error()); }

void music_init() {
  if (!sound_startup()) sound_error();
  if (!sound_set_option(sound_option_interpolation, 1)) sound_error();
  if (!sound_set_option(sound_option_direct_output, 0)) sound_error();
  if (!sound_set_option(sound_option_buffer_length, 200)) sound_error();
  if (!sound_set_option(sound_option_buffer_blocks, 8)) sound_error();
  if (!sound_config()) quit();  // cancelled, or no way to show the dialog
  if (!sound_init()) sound_error();
}

void music_load(const char* name) {
  module = sound_load_module(find_data_file(name).c_str());  // found where the library is looked for
  if (module == nullptr) sound_error();  // the kit's text names the file
}

// With the 200 ms asked for in music_init still in force, 200 * 0.1 gives 20.0 hundredths of a
// second.
double music_buffer_delay() {
  int milliseconds = sound_get_option(sound_option_direct_output) != 0
                         ? sound_get_option(sound_option_direct_buffer_length)
                         : sound_get_option(sound_option_buffer_length);
  music_latency = milliseconds * 0.1;
  return music_latency;
}

void music_play() {
  playback = sound_play_module(module, true);
  if (playback == nullptr) sound_error();
  // The callback goes in before background play starts, so no early sync is missed; if it is
  // refused, play is not started.
  if (!sound_set_sync_callback(playback, music_sync) || !sound_start_background_play())
    fatal_error("MIDASstartBackgroundPlay failed");
}

void music_stop() {
  if (playback == nullptr) return;  // the music never started (quit during loading)
  if (!sound_stop_module(playback)) sound_error();
  // Cleared so that a second call returns at the test above.
  playback = nullptr;
}

void music_free() {
  if (module == nullptr) return;
  if (!sound_free_module(module)) sound_error();
  module = nullptr;
}

void music_close() {
  sound_stop_background_play();
  sound_close();
}

// music_sync passes the kit's value on with a plain cast, so the two constants must stay equal.
static_assert(music_song_end == static_cast<int>(sound_song_end), "the kit's song end is passed on as it is");

void music_sync(unsigned value, int position, int row) {
  music_sync_function handler = music_sync_handler;
  if (handler != nullptr) handler(static_cast<int>(value), position, row);
}
