// Real-time outputs: an SDL playback device, and "No sound", a thread of our own (in the
// browser a timer of the page) that mixes in real time and discards the frames (so
// syncs still arrive on time).
//
// Device output mixes inside SDL's audio callback, in periods of a power-of-two number
// of frames (PipeWire and PulseAudio crackle with other sizes). The chosen buffer
// length is the delay between mixing and hearing that music_latency assumes: frames
// pass through a delay line of that length minus the one period SDL itself holds.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#if defined(__EMSCRIPTEN__)
#include <emscripten/eventloop.h>
#endif

#include "platform/platform.h"
#include "sound/sound_output.h"

namespace {

// ---- SDL device ----

SDL_AudioDeviceID device_id = 0;
bool audio_subsystem_up = false;
// Delay line of interleaved stereo frames; only the audio callback touches it once
// the device runs.
std::vector<std::int16_t> delay_line;
std::size_t delay_frames = 0, delay_head = 0;
std::vector<std::int16_t> mix_scratch;

bool ensure_audio_subsystem() {
  if (audio_subsystem_up) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  audio_subsystem_up = true;
  return true;
}

void SDLCALL device_callback(void*, Uint8* stream, int length) {
  std::size_t frames = static_cast<std::size_t>(length) / (2 * sizeof(std::int16_t));
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  if (delay_frames == 0 || mix_scratch.size() < frames * 2) {
    sound_mix(out, frames);
    return;
  }
  sound_mix(mix_scratch.data(), frames);
  // Swap the new frames through the ring: the oldest come out, the new ones go in.
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t* slot = &delay_line[2 * delay_head];
    out[2 * i] = slot[0];
    out[2 * i + 1] = slot[1];
    slot[0] = mix_scratch[2 * i];
    slot[1] = mix_scratch[2 * i + 1];
    if (++delay_head == delay_frames) delay_head = 0;
  }
}

bool device_open(int rate, int period_frames, int total_delay_frames, const std::string& device, std::string& error) {
  if (!ensure_audio_subsystem()) {
    error = std::string("No audio driver: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec wanted{}, obtained{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(std::min(period_frames, 32768));
  wanted.callback = device_callback;
  device_id = SDL_OpenAudioDevice(device.c_str(), 0, &wanted, &obtained, 0);
  if (device_id == 0) {
    error = std::string("Cannot open \"") + device + "\": " + SDL_GetError();
    return false;
  }
  delay_frames = static_cast<std::size_t>(std::max(0, total_delay_frames - static_cast<int>(obtained.samples)));
  delay_line.assign(delay_frames * 2, 0);
  delay_head = 0;
  mix_scratch.assign(static_cast<std::size_t>(obtained.samples) * 2, 0);
  return true;
}

bool device_start(std::string&) {
  SDL_PauseAudioDevice(device_id, 0);
  return true;
}

void device_stop() {
  // Once paused, SDL no longer runs the callback; locking waits for one in progress.
  SDL_PauseAudioDevice(device_id, 1);
  SDL_LockAudioDevice(device_id);
  SDL_UnlockAudioDevice(device_id);
}

void device_drop() {
  std::fill(delay_line.begin(), delay_line.end(), std::int16_t{0});
  delay_head = 0;
}

void device_close() {
  if (device_id != 0) SDL_CloseAudioDevice(device_id);
  device_id = 0;
  if (audio_subsystem_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_subsystem_up = false;
}

// ---- No sound ----

std::atomic<bool> silent_running{false};
int silent_rate = 44100;
int silent_period = 1024;
std::vector<std::int16_t> silent_discard;
std::chrono::steady_clock::time_point silent_start_time;
std::uint64_t silent_mixed = 0;

// Mixes the frames due since the start, in small steps, so the syncs of a row are
// reported close to when it is due.
void silent_catch_up() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_start_time).count();
  const auto due = static_cast<std::uint64_t>(elapsed * silent_rate);
  while (silent_mixed < due && silent_running.load()) {
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(due - silent_mixed, 256));
    sound_mix(silent_discard.data(), frames);
    silent_mixed += frames;
  }
}

void silent_begin() {
  silent_discard.assign(static_cast<std::size_t>(std::max(silent_period, 256)) * 2, 0);
  silent_start_time = std::chrono::steady_clock::now();
  silent_mixed = 0;
}

#if defined(__EMSCRIPTEN__)
// In the browser there are no threads: a timer of the page's event loop mixes instead,
// between the program's frames.
long silent_timer = 0;

void silent_tick(void*) { silent_catch_up(); }

bool silent_start_mixing(std::string&) {
  silent_begin();
  silent_timer = emscripten_set_interval(silent_tick, 5, nullptr);
  return true;
}

void silent_stop_mixing() {
  if (silent_timer != 0) emscripten_clear_interval(silent_timer);
  silent_timer = 0;
}
#else
std::thread silent_thread;

void silent_loop() {
  silent_begin();
  while (silent_running.load()) {
    silent_catch_up();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool silent_start_mixing(std::string& error) {
  try {
    silent_thread = std::thread(silent_loop);
  } catch (const std::system_error& failure) {  // a process or memory limit
    error = std::string("Cannot start the sound thread: ") + failure.what();
    return false;
  }
  return true;
}

void silent_stop_mixing() {
  if (silent_thread.joinable()) silent_thread.join();
}
#endif

bool silent_open(int rate, int period_frames, int, const std::string&, std::string&) {
  silent_rate = rate;
  silent_period = period_frames;
  return true;
}

bool silent_start(std::string& error) {
  if (silent_running.load()) {
    error = "Background play already running";
    return false;
  }
  silent_running = true;
  if (!silent_start_mixing(error)) {
    silent_running = false;
    return false;
  }
  return true;
}

void silent_stop() {
  silent_running = false;
  silent_stop_mixing();
}

void silent_close() { silent_stop(); }

}  // namespace

const sound_output sound_output_sdl = {"sdl", device_open, device_start, device_stop, device_close, device_drop};
const sound_output sound_output_silent = {"silent", silent_open, silent_start, silent_stop, silent_close, nullptr};

std::vector<std::string> sound_device_names() {
  std::vector<std::string> names;
  if (select_backend() == backend::headless || !ensure_audio_subsystem()) return names;
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  return names;
}
