#include "tools/mkdata/music/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double middle_c = 261.6255653;  // Hz, what note C-4 must sound as

// Deterministic white noise in -1..1 (xorshift32).
class noise {
 public:
  explicit noise(std::uint32_t seed) : state_(seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Two-pole state-variable filter (Chamberlin form, stable well below a sixth of the rate).
struct svf {
  double low = 0, band = 0;
  double high = 0;
  void run(double in, double cutoff_hz, double q) {
    double f = 2.0 * std::sin(pi * std::min(cutoff_hz, synth_rate / 6.5) / synth_rate);
    low += f * band;
    high = in - low - band / q;
    band += f * high;
  }
};

// One period of a band-limited wave, `period` frames long, from harmonic amplitudes
// (index k = harmonic k, k >= 1). Exactly periodic, so it loops without a click.
std::vector<double> one_cycle(int period, const std::vector<double>& harmonics) {
  std::vector<double> wave(period, 0.0);
  for (std::size_t k = 1; k < harmonics.size(); ++k) {
    if (harmonics[k] == 0.0) continue;
    for (int i = 0; i < period; ++i) wave[i] += harmonics[k] * std::sin(2.0 * pi * k * i / period);
  }
  return wave;
}

// Harmonic amplitudes of a saw (1/k) or a pulse of duty d, up to max_hz for fundamental f0.
std::vector<double> saw_harmonics(double f0, double max_hz) {
  int n = static_cast<int>(max_hz / f0);
  std::vector<double> h(n + 1, 0.0);
  for (int k = 1; k <= n; ++k) h[k] = 1.0 / k;
  return h;
}
std::vector<double> pulse_harmonics(double f0, double max_hz, double duty) {
  int n = static_cast<int>(max_hz / f0);
  std::vector<double> h(n + 1, 0.0);
  for (int k = 1; k <= n; ++k) h[k] = std::sin(k * pi * duty) / k;
  return h;
}

// Scales to a peak of `peak` (of full scale) and converts to 16 bits.
std::vector<std::int16_t> to_pcm(const std::vector<double>& x, double peak = 0.95) {
  double m = 1e-9;
  for (double v : x) m = std::max(m, std::abs(v));
  std::vector<std::int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<std::int16_t>(std::lround(x[i] / m * peak * 32767.0));
  return out;
}

int frames(double seconds) { return static_cast<int>(seconds * synth_rate); }

// A sample whose frames form a loop of `loop_frames` at the end; its pitch is
// `pitch_hz` at the synthesis rate, so C-4 must play it at rate * middle_c / pitch_hz.
xm_sample pitched(const char* name, const std::vector<double>& x, int loop_frames, double pitch_hz) {
  xm_sample s;
  s.name = name;
  s.data = to_pcm(x);
  if (loop_frames > 0) {
    s.loop = true;
    s.loop_length = loop_frames;
    s.loop_start = static_cast<std::uint32_t>(x.size() - loop_frames);
  }
  xm_tune_sample(s, synth_rate * middle_c / pitch_hz);
  return s;
}

xm_sample unpitched(const char* name, const std::vector<double>& x, double peak = 0.95) {
  xm_sample s;
  s.name = name;
  s.data = to_pcm(x, peak);
  xm_tune_sample(s, synth_rate);
  return s;
}

xm_instrument instrument(const char* name, xm_sample sample, std::uint8_t panning = 128) {
  sample.panning = panning;
  xm_instrument ins;
  ins.name = name;
  ins.samples.push_back(std::move(sample));
  return ins;
}

// Kick: a sine falling from 150 to 45 Hz with a fast exponential decay and a short click.
xm_instrument kick() {
  std::vector<double> x(frames(0.42));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / synth_rate;
    double f = 45.0 + 105.0 * std::exp(-t / 0.035);
    phase += 2 * pi * f / synth_rate;
    double amp = std::exp(-t / 0.16) * std::min(1.0, t / 0.0015);
    double click = std::exp(-t / 0.003) * 0.35;
    x[i] = std::tanh(1.6 * amp * std::sin(phase)) + click * std::sin(phase * 7.0);
  }
  for (std::size_t i = x.size() - frames(0.03); i < x.size(); ++i) x[i] *= (x.size() - i) / (0.03 * synth_rate);
  return instrument("kick", unpitched("kick", x));
}

// Snare: band-passed noise with a 180 Hz body tone.
xm_instrument snare() {
  noise n(0x5eed0001);
  svf hp, bp;
  std::vector<double> x(frames(0.32));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / synth_rate;
    double w = n.next();
    hp.run(w, 1800.0, 0.7);
    bp.run(w, 5000.0, 0.8);
    phase += 2 * pi * (180.0 + 40.0 * std::exp(-t / 0.01)) / synth_rate;
    double tone = std::sin(phase) * std::exp(-t / 0.05) * 0.9;
    double rattle = (0.6 * hp.high + 0.4 * bp.band) * std::exp(-t / 0.085);
    x[i] = std::tanh(2.5 * (tone + rattle)) * std::min(1.0, t / 0.001);  // driven: a fuller, louder crack
  }
  return instrument("snare", unpitched("snare", x));
}

// Hats: high-passed noise with a little metallic ring, closed (50 ms) or open (300 ms).
xm_instrument hat(const char* name, double decay, std::uint32_t seed) {
  noise n(seed);
  svf hp1, hp2;
  std::vector<double> x(frames(decay * 1.6));
  // Inharmonic square partials give the metallic colour of a struck hat.
  const double partials[] = {3204.0, 4750.0, 5770.0, 8153.0};
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / synth_rate;
    double metal = 0;
    for (double p : partials) metal += std::sin(2 * pi * p * t) > 0 ? 0.25 : -0.25;
    double in = n.next() + 0.35 * metal;
    hp1.run(in, 6500.0, 0.7);
    hp2.run(hp1.high, 6500.0, 0.7);
    double env = std::exp(-t / (decay * 0.4));
    x[i] = std::tanh(2.0 * hp2.high) * env;
  }
  for (std::size_t i = x.size() - frames(0.01); i < x.size(); ++i) x[i] *= (x.size() - i) / (0.01 * synth_rate);
  return instrument(name, unpitched(name, x), 150);  // hats a little to the right
}

// Crash: bright noise with a long tail, for the downbeats of new scenes.
xm_instrument crash() {
  noise n(0x5eed0004);
  svf hp, bp;
  std::vector<double> x(frames(2.2));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / synth_rate;
    double w = n.next();
    hp.run(w, 4200.0, 0.6);
    bp.run(w, 7800.0, 1.5);
    x[i] = (0.7 * hp.high + 0.5 * bp.band) * std::exp(-t / 0.55) * std::min(1.0, t / 0.002);
  }
  for (std::size_t i = x.size() - frames(0.2); i < x.size(); ++i) x[i] *= (x.size() - i) / (0.2 * synth_rate);
  return instrument("crash", unpitched("crash", x, 0.9));
}

// A periodic wave run through a low-pass whose cutoff closes from `open_hz` to
// `closed_hz` over `sweep` seconds, then stays: the tail is periodic and becomes the loop.
std::vector<double> filtered_cycle(const std::vector<double>& cycle, double open_hz, double closed_hz, double sweep,
                                   double q, double seconds) {
  int period = static_cast<int>(cycle.size());
  int total = frames(seconds);
  total += period - total % period;  // whole periods, so the last ones can loop
  std::vector<double> x(total);
  svf lp;
  for (int i = 0; i < total; ++i) {
    double t = i / synth_rate;
    double u = std::max(0.0, 1.0 - t / sweep);
    double cutoff = closed_hz + (open_hz - closed_hz) * u * u * u;
    lp.run(cycle[i % period], cutoff, q);
    x[i] = lp.low;
  }
  return x;
}

// Bass: a saw through a low-pass that closes quickly, sustaining on the closed tone.
xm_instrument bass() {
  const int period = 800;  // 55.125 Hz, about A-1, so low notes keep their harmonics
  double f0 = synth_rate / period;
  std::vector<double> x = filtered_cycle(one_cycle(period, saw_harmonics(f0, 9000.0)), 2600.0, 420.0, 0.35, 1.4, 0.55);
  xm_instrument ins = instrument("bass", pitched("bass", x, period * 4, f0));
  ins.volume_envelope = {{{0, 64}, {6, 56}, {30, 40}, {31, 40}}, 3, -1, -1};
  ins.fadeout = 0x800;
  return ins;
}

// Pluck for the arpeggios: saw plus square, bright attack closing fast.
xm_instrument pluck() {
  const int period = 168;  // 262.5 Hz, about C-4
  double f0 = synth_rate / period;
  std::vector<double> h = saw_harmonics(f0, 10000.0);
  std::vector<double> sq = pulse_harmonics(f0, 10000.0, 0.5);
  for (std::size_t k = 0; k < h.size(); ++k) h[k] = 0.6 * h[k] + 0.5 * sq[k];
  std::vector<double> x = filtered_cycle(one_cycle(period, h), 7000.0, 900.0, 0.3, 1.8, 0.4);
  xm_instrument ins = instrument("pluck", pitched("pluck", x, period * 8, f0), 100);  // left of centre
  ins.volume_envelope = {{{0, 64}, {4, 44}, {14, 22}, {40, 8}, {80, 0}}, -1, -1, -1};
  ins.fadeout = 0x600;
  return ins;
}

// Lead: a pulse of 30 % duty, softened above 6 kHz, with a vibrato that sets in late.
xm_instrument lead() {
  const int period = 168;
  double f0 = synth_rate / period;
  std::vector<double> h = pulse_harmonics(f0, 11000.0, 0.3);
  for (std::size_t k = 1; k < h.size(); ++k) h[k] /= 1.0 + std::pow(k * f0 / 6000.0, 2.0);
  std::vector<double> cycle = one_cycle(period, h);
  std::vector<double> x(period * 16);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = cycle[i % period];
  xm_instrument ins = instrument("lead", pitched("lead", x, period * 16, f0));
  ins.volume_envelope = {{{0, 0}, {2, 64}, {10, 52}, {11, 52}}, 3, -1, -1};
  ins.fadeout = 0x300;
  ins.vibrato_type = 0;
  ins.vibrato_sweep = 40;  // full depth after 0.8 s
  ins.vibrato_depth = 4;
  ins.vibrato_rate = 12;
  return ins;
}

// Pad: three saws detuned by about 7 cents, looping over one second, in which each
// makes a whole number of cycles (261, 262 and 263); slow attack and long release.
xm_instrument pad() {
  const int loop = 44100;
  const int cycles[] = {261, 262, 263};
  const int table_size = 4096;
  std::vector<double> h = saw_harmonics(263.0, 7000.0);
  for (std::size_t k = 1; k < h.size(); ++k) h[k] /= 1.0 + std::pow(k * 262.0 / 2200.0, 2.0);
  std::vector<double> table = one_cycle(table_size, h);
  std::vector<double> x(loop, 0.0);
  for (int c = 0; c < 3; ++c) {
    double offset = c * 0.37;  // start phases apart so the sum does not begin as one saw
    for (int i = 0; i < loop; ++i) {
      double p = std::fmod(offset + static_cast<double>(cycles[c]) * i / loop, 1.0) * table_size;
      int a = static_cast<int>(p);
      double f = p - a;
      x[i] += table[a] * (1 - f) + table[(a + 1) % table_size] * f;
    }
  }
  xm_instrument ins = instrument("pad", pitched("pad", x, loop, 262.0));
  ins.volume_envelope = {{{0, 0}, {25, 38}, {60, 58}, {90, 64}}, 3, -1, -1};
  ins.fadeout = 0x100;
  return ins;
}

// Bell: two-operator FM, modulator at 3.5 times the carrier, the index falling from 3.2
// to 0.7 over half a second; two carrier cycles are one period (7 modulator cycles),
// so the tail loops and the volume envelope gives the long decay.
xm_instrument bell() {
  const int period = 168;  // two carrier cycles: carrier 525 Hz, about C-5
  double fc = 2.0 * synth_rate / period;
  int total = frames(0.6);
  total += period - total % period;
  std::vector<double> x(total);
  for (int i = 0; i < total; ++i) {
    double t = i / synth_rate;
    double u = std::max(0.0, 1.0 - t / 0.5);
    double index = 0.7 + 2.5 * u * u;
    double m = std::sin(2 * pi * 7.0 * (i % period) / period);
    x[i] = std::sin(2 * pi * 2.0 * (i % period) / period + index * m) * std::min(1.0, t / 0.001);
  }
  xm_instrument ins = instrument("bell", pitched("bell", x, period * 16, fc), 160);  // right of centre
  ins.volume_envelope = {{{0, 64}, {10, 48}, {40, 28}, {90, 14}, {160, 5}, {240, 0}}, -1, -1, -1};
  ins.fadeout = 0x200;
  return ins;
}

// Riser: noise through a resonant band-pass sweeping from 250 Hz to 7 kHz over one bar
// (1.92 s at 125 BPM), growing louder towards the next downbeat.
xm_instrument riser() {
  noise n(0x5eed0007);
  svf bp;
  const double length = 1.92;
  std::vector<double> x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double u = i / (length * synth_rate);
    double cutoff = 250.0 * std::pow(7000.0 / 250.0, u);
    bp.run(n.next(), cutoff, 4.0);
    double amp = 0.1 + 0.9 * u * u;
    x[i] = bp.band * amp;
  }
  for (std::size_t i = x.size() - frames(0.015); i < x.size(); ++i) x[i] *= (x.size() - i) / (0.015 * synth_rate);
  return instrument("riser", unpitched("riser", x, 0.9));
}

}  // namespace

std::vector<xm_instrument> make_tarnfield_instruments() {
  std::vector<xm_instrument> list = {kick(), snare(),  hat("closed hat", 0.05, 0x5eed0002), hat("open hat", 0.3, 0x5eed0003),
                                     crash(), bass(), pad(), pluck(), lead(), bell(), riser()};
  return list;
}
