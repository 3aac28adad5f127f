// The sound kit: plays one XM module looping and reports its sync commands (effect W,
// see sound/xm_scan.h) with their value, order position and row. libopenmpt mixes;
// the output is the SDL audio device, a silent real-time thread ("No sound"), or, on
// the headless back end, nothing at all: the host renders on demand.
//
// Calls are made on the main thread; the mixing happens on the output's thread, which
// alone touches the module while background play runs, and which calls the sync
// callback. Operations that fail return false (or nullptr) and leave a text for
// sound_last_error; the kit never raises fatal errors itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Option numbers.
enum sound_option : int {
  sound_option_mixing_rate = 1,             // Hz, 8000..192000
  sound_option_output_mode = 2,             // 0: 16-bit stereo (the only mode)
  sound_option_buffer_length = 3,           // "BufferLength": output delay in milliseconds
  sound_option_buffer_blocks = 4,           // blocks the output delay is split into (device period)
  sound_option_direct_output = 5,           // non-zero: the second output path is offered
  sound_option_direct_buffer_length = 8,    // "DSoundBufferLength", milliseconds
  sound_option_interpolation = 11,          // "Interpolation": 0 none, 1 windowed-sinc
};

// Called on the mixing thread for every sync cell of every row as mixing reaches it,
// and with sound_song_end when the song reaches its end.
using sound_sync_callback = void (*)(unsigned value, int order, int row);
// Not a sync value (those are 0..255): the song has reached its end, as libopenmpt sees
// it (past its last row, or a jump back to rows it has played), reported with the last
// row that played. A looping playback goes on from the song's restart position.
constexpr unsigned sound_song_end = 0x100;

struct sound_module;    // a loaded module (file bytes, player object, sync table)
struct sound_playback;  // the playing of a module

// The device choice the setup dialog offers. device is an SDL playback device name;
// an empty name means "No sound".
struct sound_settings {
  std::string device;
  int mixing_rate = 44100;
  int buffer_length_ms = 200;
};

bool sound_startup();
bool sound_set_option(int option, int value);
int sound_get_option(int option);  // -1 for an unknown option
// Shows the setup dialog and applies the choice (SDL back end); the headless back end
// shows nothing and applies sound_current_settings() as they stand. false when the
// viewer cancelled or the dialog cannot be shown.
bool sound_config();
// Opens the output chosen by the options and the setup dialog.
bool sound_init();
// Reads an XM module from disk. nullptr when it cannot be read; the error names the file.
sound_module* sound_load_module(const char* file_name);
// Attaches the module to the mixer from its first order; loop: repeat forever.
sound_playback* sound_play_module(sound_module* module, bool loop);
bool sound_set_sync_callback(sound_playback* playback, sound_sync_callback callback);
bool sound_start_background_play();
bool sound_stop_background_play();
bool sound_stop_module(sound_playback* playback);
bool sound_free_module(sound_module* module);
bool sound_close();
const char* sound_last_error();

// What the output is: "sdl" (a device), "silent" (No sound) or "on demand" (headless);
// "" before sound_init.
const char* sound_output_name();

// Every SDL playback device name (empty on the headless back end or without a driver).
std::vector<std::string> sound_device_names();
// The settings the dialog starts from and stores; sound_config updates them. They
// outlive sound_close, so a host may set them before the kit starts.
sound_settings& sound_current_settings();

// On demand rendering (headless back end, offline capture, tests): mixes frames of
// 16-bit interleaved stereo into out at the mixing rate and reports syncs exactly as
// the mixing passes them. Returns the frames that carried music; the rest of out is
// silence (song end without looping, or nothing playing).
std::size_t sound_render_frames(std::int16_t* out, std::size_t frames);
// Moves the playing module to a music position; the next frames rendered report the
// sync cells of that row first.
bool sound_seek(int order, int row);
// The row the mixing has reached, order * 256 + row (the last one whose syncs were
// reported, or would have been); -1 before the first row or with nothing playing.
std::int32_t sound_position();

// Peak and RMS of 16-bit samples, as fractions of full scale (statistics for tests).
struct sound_levels {
  double peak = 0;
  double rms = 0;
};
sound_levels sound_measure(const std::int16_t* samples, std::size_t count);
