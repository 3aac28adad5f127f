#include "core/clock.h"

#include <atomic>
#include <chrono>

double demo_start_time = 0;

namespace {
// Read by the sound thread too (sync stamps), so the pointer is atomic.
std::atomic<millisecond_source> clock_source{nullptr};
}  // namespace

std::uint32_t system_milliseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void set_clock_source(millisecond_source source) { clock_source.store(source); }

double get_time() {
  millisecond_source source = clock_source.load();
  std::uint32_t milliseconds = source ? source() : system_milliseconds();
  // Widen as unsigned so the value never goes negative, then ms -> hundredths.
  return static_cast<double>(static_cast<std::uint64_t>(milliseconds)) * 0.1;
}
