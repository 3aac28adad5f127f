// The sound kit's core: options, modules, the playback and the mixer that reports sync
// cells. The outputs (sound_kit_sdl.cpp, sound_kit_headless.cpp) only decide where the
// mixed frames go and on which thread sound_mix runs.
#include "sound/sound_kit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "sound/xm_scan.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "sound/sound_output.h"

struct sound_module {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
  xm_sync_table syncs;
  std::unique_ptr<openmpt::module> player;
};

struct sound_playback {
  sound_module* module = nullptr;
  sound_sync_callback callback = nullptr;
  int last_order = -1, last_row = -1;  // the row whose syncs were reported last
  bool loop = false;                   // goes on from the restart position at the song's end
  bool at_end = false;                 // the song's end was reported and nothing played since
  int empty_reads = 0;                 // reads that gave nothing since then
  bool ended = false;                  // the song ended (no looping): silence from now on
};

namespace {

// Every field below is guarded by kit_lock: the main thread's operations and the
// output thread's sound_mix take it; the mixer holds it for one call of sound_mix.
std::mutex kit_lock;

constexpr int option_slots = 16;
int options[option_slots] = {};
bool started = false;
const sound_output* output = nullptr;  // after sound_init
bool playing_in_background = false;
sound_playback current_playback;
bool playback_active = false;
std::string last_error = "No error";
sound_settings settings;

// Reads of at most this many frames, and never longer than 5 ms, so that no row (one
// tick at least, 9.8 ms at the fastest XM tempo) can begin and end inside one read.
constexpr std::size_t max_read_frames = 256;

void set_default_options() {
  std::fill(std::begin(options), std::end(options), 0);
  options[sound_option_mixing_rate] = 44100;
  options[sound_option_output_mode] = 0;
  options[sound_option_buffer_length] = 200;
  options[sound_option_buffer_blocks] = 8;
  options[sound_option_direct_output] = 0;
  options[sound_option_direct_buffer_length] = 100;
  options[sound_option_interpolation] = 1;
}

bool fail(std::string text) {
  last_error = std::move(text);
  return false;
}

bool option_known(int option) {
  switch (option) {
    case sound_option_mixing_rate:
    case sound_option_output_mode:
    case sound_option_buffer_length:
    case sound_option_buffer_blocks:
    case sound_option_direct_output:
    case sound_option_direct_buffer_length:
    case sound_option_interpolation:
      return true;
    default:
      return false;
  }
}

// The valid range of each option's value.
bool option_value_valid(int option, int value) {
  switch (option) {
    case sound_option_mixing_rate: return value >= 8000 && value <= 192000;
    case sound_option_output_mode: return value == 0;
    case sound_option_buffer_length:
    case sound_option_direct_buffer_length: return value >= 10 && value <= 2000;
    case sound_option_buffer_blocks: return value >= 1 && value <= 64;
    case sound_option_direct_output:
    case sound_option_interpolation: return value == 0 || value == 1;
    default: return false;
  }
}

int interpolation_filter_length() { return options[sound_option_interpolation] ? 8 : 1; }

// Power of two nearest to frames, kept within what SDL devices accept well.
int nearest_power_of_two(double frames) {
  int best = 256;
  for (int candidate = 256; candidate <= 16384; candidate *= 2)
    if (std::fabs(candidate - frames) < std::fabs(best - frames)) best = candidate;
  return best;
}

std::size_t render_locked(std::int16_t* out, std::size_t frames) {
  std::size_t done = 0;
  if (playback_active && !current_playback.ended) {
    sound_playback& playback = current_playback;
    openmpt::module& player = *playback.module->player;
    const int rate = options[sound_option_mixing_rate];
    const std::size_t read_frames = std::clamp<std::size_t>(static_cast<std::size_t>(rate / 200), 1, max_read_frames);
    while (done < frames) {
      std::size_t want = std::min(read_frames, frames - done);
      std::size_t got = player.read_interleaved_stereo(rate, want, out + 2 * done);
      done += got;
      if (got < want) {
        // The song ended inside this read: past its last row, or at a jump back to rows
        // it played (libopenmpt's own test, which a pattern loop does not meet). The
        // position libopenmpt reports now is not a row that plays, so it is not looked
        // at. Looping ("continue"), a read or two give nothing and the reads after them
        // go on from the restart position; a song that keeps giving nothing has nothing
        // to play and ends for good.
        if (got > 0 || !playback.at_end) {
          if (playback.callback) playback.callback(sound_song_end, playback.last_order, playback.last_row);
          playback.at_end = true;
          playback.empty_reads = 0;
          playback.last_order = playback.last_row = -1;  // the next pass reports every row again
        }
        if (!playback.loop || (got == 0 && ++playback.empty_reads > 2)) {
          playback.ended = true;
          break;
        }
        continue;
      }
      playback.at_end = false;
      int order = player.get_current_order();
      int row = player.get_current_row();
      if (order == playback.last_order && row == playback.last_row) continue;
      playback.last_order = order;
      playback.last_row = row;
      if (playback.callback == nullptr) continue;
      for (const xm_sync_cell& cell : playback.module->syncs.cells(player.get_current_pattern(), row))
        playback.callback(static_cast<unsigned>(cell.value), order, row);
    }
  }
  std::fill(out + 2 * done, out + 2 * frames, std::int16_t{0});
  return done;
}

}  // namespace

std::size_t sound_mix(std::int16_t* out, std::size_t frames) {
  std::lock_guard<std::mutex> hold(kit_lock);
  return render_locked(out, frames);
}

bool sound_startup() {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (started) return fail("Sound kit already started");
  set_default_options();
  started = true;
  last_error = "No error";
  return true;
}

bool sound_set_option(int option, int value) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!started) return fail("Sound kit not started");
  if (!option_known(option)) return fail("Unknown option " + std::to_string(option));
  if (!option_value_valid(option, value))
    return fail("Value " + std::to_string(value) + " is out of range for option " + std::to_string(option));
  options[option] = value;
  if (option == sound_option_interpolation && playback_active)
    current_playback.module->player->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                                                      interpolation_filter_length());
  return true;
}

int sound_get_option(int option) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!option_known(option)) return -1;
  return options[option];
}

sound_settings& sound_current_settings() { return settings; }

namespace {
// The chosen rate and buffer length become the options sound_init uses.
void apply_settings_locked() {
  if (option_value_valid(sound_option_mixing_rate, settings.mixing_rate))
    options[sound_option_mixing_rate] = settings.mixing_rate;
  if (option_value_valid(sound_option_buffer_length, settings.buffer_length_ms))
    options[sound_option_buffer_length] = settings.buffer_length_ms;
}
}  // namespace

bool sound_config() {
  {
    std::lock_guard<std::mutex> hold(kit_lock);
    if (!started) return fail("Sound kit not started");
    if (output != nullptr) return fail("Sound kit already initialised");
    // Headless: no dialog. The settings stand as the host left them (the offline
    // capture chooses its rate there); untouched, they are the defaults.
    if (select_backend() == backend::headless) {
      apply_settings_locked();
      return true;
    }
    settings.mixing_rate = options[sound_option_mixing_rate];
    settings.buffer_length_ms = options[sound_option_buffer_length];
  }

  std::vector<std::string> devices = sound_device_names();
  settings.device = devices.empty() ? std::string() : devices.front();
  bool device_stored = false;
  sound_load_settings(settings, &device_stored);
  const std::string remembered_device = settings.device;
  // A remembered device that is gone is shown as the first one there is.
  if (!settings.device.empty() && std::find(devices.begin(), devices.end(), settings.device) == devices.end())
    settings.device = devices.empty() ? std::string() : devices.front();
  if (!sound_setup_dialog(settings, devices)) return fail("Sound setup cancelled");
  // "No sound" is remembered only when it was chosen over a device. With no device to
  // choose it was the only line: the device remembered before (or none) stays, so the
  // next run with a device offers that device again.
  sound_settings stored = settings;
  if (devices.empty()) stored.device = remembered_device;
  sound_store_settings(stored, !devices.empty() || device_stored);

  std::lock_guard<std::mutex> hold(kit_lock);
  apply_settings_locked();
  return true;
}

bool sound_init() {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!started) return fail("Sound kit not started");
  if (output != nullptr) return fail("Sound kit already initialised");
  const int rate = options[sound_option_mixing_rate];
  const int delay_ms = options[sound_option_direct_output] ? options[sound_option_direct_buffer_length]
                                                            : options[sound_option_buffer_length];
  const double delay_frames = static_cast<double>(rate) * delay_ms / 1000.0;
  const int period = nearest_power_of_two(delay_frames / options[sound_option_buffer_blocks]);
  std::string error;

  if (select_backend() == backend::headless) {
    output = &sound_output_on_demand;
  } else if (!settings.device.empty() &&
             sound_output_sdl.open(rate, period, static_cast<int>(delay_frames), settings.device, error)) {
    output = &sound_output_sdl;
    return true;
  } else {
    // "No sound", or a device that will not open: the module still plays, silently
    // and in real time, so every sync arrives when it would have been heard. A device
    // that failed is named, with the reason, so the silence is explained.
    if (!settings.device.empty()) std::fprintf(stderr, "Sound: %s; playing without sound\n", error.c_str());
    error.clear();
    output = &sound_output_silent;
  }
  if (!output->open(rate, period, static_cast<int>(delay_frames), settings.device, error)) {
    output = nullptr;
    return fail(error);
  }
  return true;
}

const char* sound_output_name() { return output ? output->name : ""; }

sound_module* sound_load_module(const char* file_name) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!started) return fail("Sound kit not started"), nullptr;
  auto module = std::make_unique<sound_module>();
  module->file_name = file_name ? file_name : "";

  // Only a regular file: a pipe would keep the program waiting in the open for a writer.
  std::string why;
  std::FILE* file = open_regular_file(module->file_name, why);
  if (file == nullptr) return fail("Cannot open module \"" + module->file_name + "\": " + why), nullptr;
  std::uint8_t block[65536];
  std::size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) module->bytes.insert(module->bytes.end(), block, block + count);
  bool read_failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read_failed) return fail("Cannot read module \"" + module->file_name + "\""), nullptr;

  module->syncs = xm_scan(module->bytes.data(), module->bytes.size());
  if (module->syncs.orders.empty() || !module->syncs.complete)
    return fail("\"" + module->file_name + "\" is not a readable XM module"), nullptr;
  try {
    std::ostringstream log;  // libopenmpt's messages are not shown
    // No dither: the same module renders to the same samples every time (offline capture).
    std::map<std::string, std::string> controls{{"play.at_end", "stop"}, {"dither", "0"}};
    module->player = std::make_unique<openmpt::module>(module->bytes.data(), module->bytes.size(), log, controls);
  } catch (const std::exception& error) {
    return fail("\"" + module->file_name + "\" is not a readable XM module: " + error.what()), nullptr;
  }
  return module.release();
}

sound_playback* sound_play_module(sound_module* module, bool loop) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (module == nullptr) return fail("No module to play"), nullptr;
  if (playback_active) return fail("A module is already playing"), nullptr;
  openmpt::module& player = *module->player;
  // The kit loops itself: libopenmpt stops at the song's end, so that the end is seen
  // and reported, and goes on from the restart position at the next read.
  player.set_repeat_count(0);
  player.ctl_set_text("play.at_end", loop ? "continue" : "stop");
  player.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, interpolation_filter_length());
  player.set_position_order_row(0, 0);
  current_playback = sound_playback{};
  current_playback.module = module;
  current_playback.loop = loop;
  playback_active = true;
  return &current_playback;
}

bool sound_set_sync_callback(sound_playback* playback, sound_sync_callback callback) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (playback != &current_playback || !playback_active) return fail("No such playback");
  current_playback.callback = callback;
  return true;
}

bool sound_start_background_play() {
  const sound_output* starting;
  {
    std::lock_guard<std::mutex> hold(kit_lock);
    if (output == nullptr) return fail("Sound kit not initialised");
    if (playing_in_background) return fail("Background play already running");
    starting = output;
    playing_in_background = true;
  }
  // Without the lock, as for stopping: the output's thread takes the device's lock and
  // then ours in every mix, so starting the device while holding ours would take the two
  // in the opposite order.
  std::string error;
  if (starting->start(error)) return true;
  std::lock_guard<std::mutex> hold(kit_lock);
  playing_in_background = false;
  return fail(error);
}

bool sound_stop_background_play() {
  const sound_output* stopping;
  {
    std::lock_guard<std::mutex> hold(kit_lock);
    if (!playing_in_background) return fail("Background play not running");
    stopping = output;
    playing_in_background = false;
  }
  stopping->stop();  // without the lock: the output's thread may be waiting for it
  return true;
}

bool sound_stop_module(sound_playback* playback) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (playback != &current_playback || !playback_active) return fail("No such playback");
  playback_active = false;
  current_playback = sound_playback{};
  return true;
}

bool sound_free_module(sound_module* module) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (module == nullptr) return fail("No module to free");
  // Freeing the playing module stops its playback first; the mixer then plays silence.
  if (playback_active && current_playback.module == module) {
    playback_active = false;
    current_playback = sound_playback{};
  }
  delete module;
  return true;
}

bool sound_close() {
  bool was_playing;
  const sound_output* closing;
  {
    std::lock_guard<std::mutex> hold(kit_lock);
    if (!started) return fail("Sound kit not started");
    was_playing = playing_in_background;
    closing = output;
    playing_in_background = false;
  }
  if (closing && was_playing) closing->stop();
  if (closing) closing->close();
  std::lock_guard<std::mutex> hold(kit_lock);
  output = nullptr;
  playback_active = false;
  current_playback = sound_playback{};
  started = false;
  return true;
}

const char* sound_last_error() { return last_error.c_str(); }

std::size_t sound_render_frames(std::int16_t* out, std::size_t frames) { return sound_mix(out, frames); }

bool sound_seek(int order, int row) {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!playback_active) return fail("No module is playing");
  openmpt::module& player = *current_playback.module->player;
  if (order < 0 || order >= player.get_num_orders()) return fail("Order " + std::to_string(order) + " is not in the song");
  player.set_position_order_row(order, row);
  current_playback.last_order = current_playback.last_row = -1;
  current_playback.at_end = current_playback.ended = false;
  return true;
}

std::int32_t sound_position() {
  std::lock_guard<std::mutex> hold(kit_lock);
  if (!playback_active || current_playback.last_order < 0) return -1;
  return current_playback.last_order * 256 + current_playback.last_row;
}

sound_levels sound_measure(const std::int16_t* samples, std::size_t count) {
  sound_levels levels;
  if (count == 0) return levels;
  double sum = 0;
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int value = samples[i];
    peak = std::max(peak, value < 0 ? -value : value);
    sum += static_cast<double>(value) * value;
  }
  levels.peak = peak / 32768.0;
  levels.rms = std::sqrt(sum / static_cast<double>(count)) / 32768.0;
  return levels;
}
