// CPU cost of mixing the demo's module in real time: each iteration mixes one second
// of sound (44100 frames, in device periods of 1024 frames) with sync reporting, as
// the audio thread does. 1 / realtime_factor is the share of one core real-time play takes.
// The module is $TARNFIELD_XM, else tarnfield.xm in the working folder (the build
// folder, where mkdata writes it):  cd build && bench/mix_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "sound/sound_kit.h"

namespace {

int syncs_seen = 0;
void count_sync(unsigned, int, int) { ++syncs_seen; }

void mix_one_second(benchmark::State& state) {
  use_backend(backend::headless);
  const char* path = std::getenv("TARNFIELD_XM");
  if (path == nullptr) path = "tarnfield.xm";
  sound_startup();
  sound_set_option(sound_option_interpolation, static_cast<int>(state.range(0)));
  sound_init();
  sound_module* module = sound_load_module(path);
  if (module == nullptr) {
    state.SkipWithError(sound_last_error());
    sound_close();
    return;
  }
  sound_playback* playback = sound_play_module(module, true);
  sound_set_sync_callback(playback, count_sync);
  std::vector<std::int16_t> period(2 * 1024);
  const int rate = sound_get_option(sound_option_mixing_rate);
  for (auto _ : state) {
    for (int done = 0; done < rate; done += 1024) sound_render_frames(period.data(), 1024);
    benchmark::DoNotOptimize(period.data());
  }
  // Seconds of sound mixed per second of time: the share of one core is its inverse.
  state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["syncs"] = syncs_seen;
  sound_stop_module(playback);
  sound_free_module(module);
  sound_close();
}

}  // namespace

// Argument: the interpolation option (1: windowed sinc, what the demo uses; 0: none).
BENCHMARK(mix_one_second)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
