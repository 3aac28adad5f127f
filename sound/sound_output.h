// Inside the sound kit: the outputs it can mix into, the mixer entry point they call,
// the stored settings and the setup dialog. Not for callers outside sound/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound_kit.h"

// Where mixed sound goes. open prepares, start begins calling sound_mix from the
// output's own thread, stop returns only once no sound_mix call is running.
struct sound_output {
  const char* name;
  // rate in Hz; period: frames mixed per call (a power of two); delay: total frames
  // between mixing and hearing; device: an SDL playback device name.
  bool (*open)(int rate, int period_frames, int delay_frames, const std::string& device, std::string& error);
  bool (*start)(std::string& error);
  void (*stop)();
  void (*close)();
  // Empties what is mixed but not heard yet; only while stopped. nullptr: nothing is held.
  void (*drop)();
};

extern const sound_output sound_output_sdl;        // an SDL playback device
extern const sound_output sound_output_silent;     // "No sound": mixes in real time, discards
extern const sound_output sound_output_on_demand;  // headless: the host calls sound_render_frames

// Mixes frames of interleaved 16-bit stereo and reports the syncs they pass. Any thread;
// serialised with the kit's main-thread operations by the kit's lock.
std::size_t sound_mix(std::int16_t* out, std::size_t frames);

// Stored settings: a small text file under the user's configuration directory
// ($XDG_CONFIG_HOME/tarnfield/sound.conf, else ~/.config/tarnfield/sound.conf).
std::string sound_settings_path();
// Reads the stored choice into settings. Fields the file lacks, and rates or buffer
// lengths the dialog does not offer, keep their values. device_stored: whether the file
// names a device (an empty name is "No sound"). false when there is no small, regular,
// readable file.
bool sound_load_settings(sound_settings& settings, bool* device_stored = nullptr);
// Replaces the file with the settings; without a device line unless with_device.
bool sound_store_settings(const sound_settings& settings, bool with_device = true);

// The "Sound setup" dialog in the SDL window: false on Cancel, on closing the window,
// or when no window can be found or drawn into. On OK, settings hold the choice.
bool sound_setup_dialog(sound_settings& settings, const std::vector<std::string>& devices);

// The mixing rates and buffer lengths the dialog offers.
inline constexpr int sound_offered_rates[] = {22050, 32000, 44100, 48000};
inline constexpr int sound_offered_buffers_ms[] = {50, 100, 150, 200, 300, 500};
