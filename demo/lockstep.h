// Playing the show in lock step: every frame the show presents moves the clock on by one
// frame of a fixed rate, and exactly that frame's sound is mixed on the calling thread,
// so the sync commands the mixing passes are reported in the frame they belong to. The
// offline tools play the whole show this way; the viewer plays the music a jump passes
// this way, without showing it. These are the frame's times; the callers move the clock
// and hand the sound on. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Frames per second as a fraction in lowest terms (60, or 60000/1001).
struct frame_rate {
  std::int64_t numerator = 60;
  std::int64_t denominator = 1;
  double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

// Clock of frame k in milliseconds from the clock of frame 0: k * 1000 / fps, rounded down.
std::uint32_t frame_clock_ms(const frame_rate& rate, std::int64_t frame);
// First sample of frame k: the sound of frame k is samples [first(k), first(k + 1)).
std::int64_t frame_first_sample(const frame_rate& rate, int sample_rate, std::int64_t frame);
// The frame during whose sound a music time (seconds from frame 0's sound) falls.
std::int64_t frame_at_seconds(const frame_rate& rate, double seconds);

// Mixes the sound of frame k (interleaved stereo, resized to fit) with the sound kit's
// on-demand rendering, which reports the sync cells it passes; returns its length in
// stereo frames.
std::size_t mix_frame_sound(const frame_rate& rate, int sample_rate, std::int64_t frame, std::vector<std::int16_t>& sound);
