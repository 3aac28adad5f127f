// Signal building blocks for the module's instruments: seeded noise, filters, a plate
// reverb, band-limited periodic waves and the loop making that keeps a sustained
// sample's baked movement and tail seamless. Everything works in double precision at
// synth_rate and depends only on its arguments and seeds, so a run always gives the
// same samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/portable_math.h"

namespace dsp {

constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;

using signal = std::vector<double>;

inline int frames(double seconds) { return static_cast<int>(seconds * rate + 0.5); }

// White noise in -1..1 from a fixed seed (xorshift32).
class noise {
 public:
  explicit noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }
  // Uniform in 0..1.
  double unit() { return 0.5 * (next() + 1.0); }

 private:
  std::uint32_t state_;
};

// State-variable filter in the trapezoidal form: stable and accurate up to near half
// the rate, so its cutoff may sweep freely. One call gives all three outputs.
class svf {
 public:
  struct out {
    double low, band, high;
  };
  out run(double in, double cutoff_hz, double q);

 private:
  double s1_ = 0, s2_ = 0;
  // Coefficients of the last cutoff and q, kept while they stay the same.
  double cutoff_ = -1, q_ = -1, k_ = 0, a1_ = 0, a2_ = 0, a3_ = 0;
};

// One-pole low-pass (and the high-pass as input minus it).
class one_pole {
 public:
  double low(double in, double cutoff_hz);
  double high(double in, double cutoff_hz) { return in - low(in, cutoff_hz); }

 private:
  double z_ = 0;
};

// A mono plate: eight damped combs in parallel, four all-passes in series (the classic
// lengths, scaled by `size`), with a pre-delay. `decay` (0..1) sets the comb feedback,
// `damp` (0..1) how fast the highs die in the tail.
class reverb {
 public:
  reverb(double size, double decay, double damp, double predelay_seconds);
  double run(double in);

 private:
  struct line {
    std::vector<double> buffer;
    std::size_t at = 0;
    double filter = 0;
  };
  std::vector<line> combs_, allpasses_;
  std::vector<double> predelay_;
  std::size_t predelay_at_ = 0;
  double feedback_, damp_;
};

// x plus a reverberated copy at `wet`, `tail_seconds` longer than x.
signal with_reverb(const signal& x, reverb r, double wet, double tail_seconds);

// For a sample that is one whole loop: the reverb of that loop repeated forever. The
// loop is processed `passes` times and the last pass is kept, so the tail that rings
// past the loop's end comes back at its start and the seam stays clean (the plates
// here fall 60 dB within two seconds, so two passes of a loop of a second or more do).
signal with_looped_reverb(const signal& loop, reverb r, double wet, int passes = 2);

// For a sample of an attack (frames before loop_start) and one loop period after it:
// the attack reverberated once, the loop as with_looped_reverb, and the attack's last
// `blend` frames turning into the frames that precede the loop's start in the looped
// reverb, so the sound enters its loop without a seam.
signal with_attack_loop_reverb(const signal& x, std::size_t loop_start, reverb r, double wet, std::size_t blend);

// An envelope that decays like exp(-t / tau) but reaches exactly 0 at t = end and
// stays there, so what it shapes is steady from then on (and can loop).
inline double decay_to_zero(double t, double tau, double end) {
  if (t >= end) return 0.0;
  double floor = portable::exp(-end / tau);
  return (portable::exp(-t / tau) - floor) / (1.0 - floor);
}

// One period (`period` frames) of a wave from harmonic amplitudes (index k = harmonic
// k); exactly periodic. `phases` (radians per harmonic) may be empty.
signal one_cycle(int period, const std::vector<double>& harmonics, const std::vector<double>& phases = {});

// Harmonics of a saw (1/k) or a pulse of duty d, for fundamental f0, up to max_hz.
std::vector<double> saw_harmonics(double f0, double max_hz);
std::vector<double> pulse_harmonics(double f0, double max_hz, double duty);

// Reads a one-cycle table at fractional position p (in cycles), linearly interpolated.
double table_at(const signal& table, double p);

// The last `crossfade` frames of the loop [loop_start, end) blend into the frames just
// before loop_start, so that playing on from the loop's end continues the sound that
// led into its start: a seamless loop for any sustained sound.
void crossfade_loop(signal& x, std::size_t loop_start, std::size_t crossfade);

// Soft saturation that keeps small signals linear: tanh(drive x) / drive.
inline double saturate(double x, double drive) { return portable::tanh(drive * x) / drive; }

// x at half the rate: low-passed below the new Nyquist by a windowed-sinc filter,
// then every second frame.
signal halve(const signal& x);

// A gentle (one-pole) high-pass over the whole of x: takes out offset and rumble below
// the music.
void high_pass(signal& x, double cutoff_hz);

// Takes the offset out of a sample. A looped one loses the mean of its attack and of
// its loop, eased so that it still starts from silence and the loop stays seamless; a
// one-shot (loop_start at its end) goes through a 20 Hz high-pass.
void remove_dc(signal& x, std::size_t loop_start);

// Linear fade over the last `seconds` of x.
void fade_out(signal& x, double seconds);

// Scales x so its largest magnitude is `peak`.
void normalise(signal& x, double peak = 1.0);

}  // namespace dsp
