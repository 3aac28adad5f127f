#include "core/clock.h"

#include <atomic>
#include <chrono>

double demo_start_time = 0;

namespace {
// Read by the sound thread too (sync stamps), so the pointer is atomic.
std::atomic<millisecond_source> clock_source{nullptr};
}  // namespace

std::uint32_t system_milliseconds() {
  // Counted from the first reading, not from the system's start: what the demo shows
  // must not depend on how long the machine has been up. The count still wraps after
  // 2^32 ms (about 49.7 days) of running, as an unsigned 32-bit counter does.
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - origin;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void set_clock_source(millisecond_source source) { clock_source.store(source); }

millisecond_source clock_source_in_use() { return clock_source.load(); }

double get_time() {
  millisecond_source source = clock_source.load();
  std::uint32_t milliseconds = source ? source() : system_milliseconds();
  // Widen as unsigned so the value never goes negative, then ms -> hundredths.
  return static_cast<double>(static_cast<std::uint64_t>(milliseconds)) * 0.1;
}
