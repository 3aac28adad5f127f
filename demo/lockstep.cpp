/*
 * Derives clock times and sample positions from the frame number in whole-number arithmetic, so
 * rounding errors do not add up.
 */
#include "demo/lockstep.h"

#include <cmath>

#include "sound/sound_kit.h"

namespace {
// Division truncates toward zero, so an inexact negative quotient is lowered by one: -1 over 2
// gives -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::uint32_t frame_clock_ms(const frame_rate& rate, std::int64_t frame) {
  return static_cast<std::uint32_t>(floor_div(frame * 1000 * rate.denominator, rate.numerator));
}

std::int64_t frame_first_sample(const frame_rate& rate, int sample_rate, std::int64_t frame) {
  return floor_div(frame * sample_rate * rate.denominator, rate.numerator);
}

std::int64_t frame_at_seconds(const frame_rate& rate, double seconds) {
  // The small addend keeps a boundary time that computes slightly low out of the frame before.
  return static_cast<std::int64_t>(std::floor(seconds * rate.value() + 1e-9));
}

std::size_t mix_frame_sound(const frame_rate& rate, int sample_rate, std::int64_t frame, std::vector<std::int16_t>& sound) {
  const std::int64_t first = frame_first_sample(rate, sample_rate, frame);
  // Differences of floored starts leave no gaps: at 48000 Hz and 60000/1001, frames 0 and 1 get
  // 800 and 801 samples.
  const std::int64_t count = frame_first_sample(rate, sample_rate, frame + 1) - first;
  sound.assign(static_cast<std::size_t>(count) * 2, 0);
  sound_render_frames(sound.data(), static_cast<std::size_t>(count));
  return static_cast<std::size_t>(count);
}
