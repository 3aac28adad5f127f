#include "platform/convert_helpers.h"

#include "platform/system.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bands per run: 16 source rows are 40 KB of output in the window, 160 KB at full
// screen; 30 runs per frame keep the threads evenly loaded when one starts late.
constexpr int run_bands = 16;
constexpr int most_helpers = 2;

inline void relax() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Waits until value holds wanted: spins briefly (a run takes tens of microseconds), then
// sleeps in the kernel until notified.
void await(const std::atomic<int>& value, int wanted) {
  for (int spin = 0; spin < 1000; ++spin) {
    if (value.load(std::memory_order_acquire) == wanted) return;
    relax();
  }
  for (int now = value.load(std::memory_order_acquire); now != wanted; now = value.load(std::memory_order_acquire))
    word_wait(value, now);
}

// The job and its counters. The job is written by the caller only while no helper looks
// at it: before it publishes a job (a new generation) the caller waits until every helper
// has acknowledged the one before.
struct helper_pool {
  std::vector<std::thread> threads;
  int limit = most_helpers;
  std::atomic<std::uint32_t> generation{0};  // one more per job; helpers sleep on it
  std::atomic<bool> stopping{false};
  std::atomic<int> next_run{0};      // the next run to take
  std::atomic<int> runs_done{0};     // runs written
  std::atomic<int> acknowledged{0};  // helpers finished with the current job
  picture_conversion job;
  int runs = 0;

  ~helper_pool() { stop(); }

  // Set once starting was tried since the last stop: a limit that refused the threads
  // is not asked again every frame.
  bool start_tried = false;

  // One helper per processor the process may use besides the caller's, up to the limit.
  // Counted from the affinity mask: under taskset or a container's cpuset three threads
  // on one processor would only take turns.
  int wanted_helpers() const {
    const int spare = usable_processor_count() - 1;
    return std::clamp(std::min(spare, limit), 0, most_helpers);
  }

  void start() {
    start_tried = true;
    const int count = wanted_helpers();
    // The generation before any job of theirs: read here, not in the new thread, which may
    // start only after the first job was published.
    const std::uint32_t seen = generation.load(std::memory_order_relaxed);
    for (int n = 0; n < count; ++n) {
      try {
        threads.emplace_back([this, seen] { serve(seen); });
      } catch (const std::system_error&) {
        break;  // a process or memory limit: the helpers that started (maybe none) do the work
      }
    }
    // No job yet to wait for. Helpers touch this only once a job is published.
    acknowledged.store(static_cast<int>(threads.size()), std::memory_order_relaxed);
  }

  void stop() {
    start_tried = false;
    if (threads.empty()) return;
    stopping.store(true, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    word_wake_all(generation);
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    stopping.store(false, std::memory_order_relaxed);
  }

  // Takes runs until none is left; the thread that writes the last one wakes the caller.
  void take_runs() {
    for (int run = next_run.fetch_add(1, std::memory_order_relaxed); run < runs;
         run = next_run.fetch_add(1, std::memory_order_relaxed)) {
      const int first = run * run_bands;
      job.convert(first, std::min(first + run_bands, job.bands()));
      if (runs_done.fetch_add(1, std::memory_order_acq_rel) + 1 == runs) word_wake_one(runs_done);
    }
  }

  void serve(std::uint32_t seen) {
    for (;;) {
      word_wait(generation, seen);
      seen = generation.load(std::memory_order_acquire);
      if (stopping.load(std::memory_order_relaxed)) return;
      take_runs();
      acknowledged.fetch_add(1, std::memory_order_release);
      word_wake_one(acknowledged);
    }
  }

  void convert(const picture_conversion& next) {
    if (threads.empty() && !start_tried) start();
    if (threads.empty()) {
      next.convert(0, next.bands());
      return;
    }
    const int helpers = static_cast<int>(threads.size());
    await(acknowledged, helpers);  // every helper is done with the last job
    job = next;
    runs = (job.bands() + run_bands - 1) / run_bands;
    next_run.store(0, std::memory_order_relaxed);
    runs_done.store(0, std::memory_order_relaxed);
    acknowledged.store(0, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    word_wake_all(generation);
    take_runs();
    await(runs_done, runs);  // and the runs helpers took are written
  }
};

helper_pool pool;

}  // namespace

void convert_picture_shared(const picture_conversion& job) { pool.convert(job); }

void set_convert_helper_limit(int helpers) {
  pool.stop();
  pool.limit = helpers;
}

int convert_helper_count() { return pool.threads.empty() ? pool.wanted_helpers() : static_cast<int>(pool.threads.size()); }

void stop_convert_helpers() { pool.stop(); }
