#include "tools/mkdata/music/synth.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "core/portable_math.h"
#include "tools/mkdata/music/dsp.h"

namespace {

using dsp::frames;
using dsp::pi;
using dsp::signal;

constexpr double middle_c = 261.6255653;  // Hz, what note C-4 must sound as
constexpr double rate = dsp::rate;

// Scales to a peak of `peak` (of full scale) and converts to 16 bits.
std::vector<std::int16_t> to_pcm(const signal& x, double peak = 0.97) {
  double m = 1e-12;
  for (double v : x) m = std::max(m, std::abs(v));
  std::vector<std::int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<std::int16_t>(std::lround(x[i] / m * peak * 32767.0));
  return out;
}

// A sound that plays at its own rate on `key` (drums and effects); its offset is taken out.
xm_sample keyed(const char* name, signal x, int key, double peak = 0.97) {
  dsp::remove_dc(x, x.size());
  xm_sample s;
  s.name = name;
  s.data = to_pcm(x, peak);
  xm_tune_sample(s, rate * portable::pow(2.0, (49 - key) / 12.0));
  return s;
}

// A pitched sound whose fundamental is `pitch_hz` when played at `sample_rate`; the
// frames from loop_start on loop (no loop when loop_start is the length). Its offset is
// taken out.
xm_sample pitched(const char* name, signal x, std::size_t loop_start, double pitch_hz, double sample_rate = rate) {
  dsp::remove_dc(x, loop_start);
  xm_sample s;
  s.name = name;
  s.data = to_pcm(x);
  if (loop_start < x.size()) {
    s.loop = true;
    s.loop_start = static_cast<std::uint32_t>(loop_start);
    s.loop_length = static_cast<std::uint32_t>(x.size() - loop_start);
  }
  xm_tune_sample(s, sample_rate * middle_c / pitch_hz);
  return s;
}

// The sample with its own place in the stereo field (0 left .. 255 right): where a
// note with the instrument number puts the channel.
xm_sample panned(xm_sample s, std::uint8_t pan) {
  s.panning = pan;
  return s;
}

// A kit: every key plays the sound whose own key is nearest.
xm_instrument kit(const char* name, std::vector<std::pair<xm_sample, int>> sounds) {
  xm_instrument ins;
  ins.name = name;
  for (int note = 1; note <= 96; ++note) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < sounds.size(); ++i)
      if (std::abs(sounds[i].second - note) < std::abs(sounds[best].second - note)) best = i;
    ins.keymap[note - 1] = static_cast<std::uint8_t>(best);
  }
  for (auto& s : sounds) ins.samples.push_back(std::move(s.first));
  return ins;
}

// A multi-sampled instrument: sample i plays from note splits[i - 1] upwards.
xm_instrument zoned(const char* name, std::vector<xm_sample> samples, std::vector<int> splits) {
  xm_instrument ins;
  ins.name = name;
  for (int note = 1; note <= 96; ++note) {
    std::size_t zone = 0;
    while (zone < splits.size() && note >= splits[zone]) ++zone;
    ins.keymap[note - 1] = static_cast<std::uint8_t>(zone);
  }
  ins.samples = std::move(samples);
  return ins;
}

// Whole cycles of frequency f in n frames (at least one).
int cycles_in(std::size_t n, double f) { return std::max(1, static_cast<int>(std::lround(f * n / rate))); }

// ---------------------------------------------------------------------------------
// Drums

// A short room for the drums' transients: a small, dark plate.
dsp::reverb drum_room() { return dsp::reverb(0.4, 0.68, 0.6, 0.004); }

// Kick, four layers in one sample: the body (a sine dropping from 380 Hz through 120 Hz
// to 64 Hz within 50 ms, held 22 ms, then dying away quickly, gone by 0.4 s, driven so
// its first beats are nearly square: dense, with harmonics at 120-300 Hz that small
// speakers can play; its weight at 60-90 Hz and cut below 40 Hz, so it punches
// instead of booming), a knock (a short shell tone falling from 230 to 140 Hz), the beater (2.5 ms of
// noise between 1.5 and 9 kHz and a tick falling from 2.4 to 1.2 kHz: the click that
// cuts through a full mix, about a tenth of the first 10 ms above 1 kHz) and a small
// dark room under knock and beater.
signal kick_punch() {
  dsp::noise n(0x6b1c0001);
  dsp::svf beater_hp, beater_lp;
  const double length = 0.4;
  signal body(frames(length)), transient(body.size());
  double phase = 0, knock_phase = 0, tick_phase = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    double t = i / rate;
    double f = 64.0 + 56.0 * portable::exp(-t / 0.03) + 260.0 * portable::exp(-t / 0.004);
    phase += 2 * pi * f / rate;
    knock_phase += 2 * pi * (140.0 + 90.0 * portable::exp(-t / 0.01)) / rate;
    tick_phase += 2 * pi * (1200.0 + 1200.0 * portable::exp(-t / 0.0015)) / rate;
    double amp = std::min(1.0, t / 0.0004) * (t < 0.022 ? 1.0 : dsp::decay_to_zero(t - 0.022, 0.075, length - 0.03));
    double knock = portable::sin(knock_phase) * portable::exp(-t / 0.025);
    double drive = 1.0 + 1.8 * portable::exp(-t / 0.05);
    double beater = beater_lp.run(beater_hp.run(n.next(), 1500.0, 0.7).high, 9000.0, 0.7).low;
    double click = std::min(1.0, t / 0.0002) * (3.4 * beater * portable::exp(-t / 0.003) +
                                                 1.5 * portable::sin(tick_phase) * portable::exp(-t / 0.0035));
    // Driven hardest on the attack, its gain made up so the first beats are loudest.
    // The click rides on the body through a last soft clip, so it adds bite, not peak.
    body[i] = dsp::saturate(portable::tanh(drive * (1.25 * amp * portable::sin(phase) + 0.55 * knock)) / portable::tanh(drive) + click, 1.6);
    transient[i] = click + 0.3 * knock;
  }
  signal room = dsp::with_reverb(transient, drum_room(), 0.35, 0.0);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] += room[i] - transient[i];
  dsp::fade_out(body, 0.09);
  dsp::high_pass(body, 40.0);
  dsp::high_pass(body, 40.0);
  return body;
}

// Boom: a long sub sine from 95 to 38 Hz with a soft thump, for scene impacts.
signal kick_boom() {
  dsp::noise n(0x6b1c0002);
  dsp::svf lp;
  const double length = 1.8;
  signal x(frames(length));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double f = 38.0 + 57.0 * portable::exp(-t / 0.07);
    phase += 2 * pi * f / rate;
    double amp = std::min(1.0, t / 0.002) * dsp::decay_to_zero(t, 0.5, length);
    double thump = lp.run(n.next(), 900.0, 0.7).low * portable::exp(-t / 0.02) * 1.2;
    x[i] = dsp::saturate(1.2 * amp * portable::sin(phase), 1.3) + thump;
  }
  dsp::high_pass(x, 20.0);
  return x;
}

// Snare, four layers: the shell (two drum modes near 185 and 330 Hz, bending down as
// the head settles, ringing for a twentieth of a second: the drum's note), the crack (a 6 ms
// burst of noise at 2-6 kHz), the wires (noise band-passed at 1.7-7 kHz with a longer
// tail, dark above 6 kHz) and a snap; driven, then a room whose dark tail rings on for
// more than a second, so the backbeat sounds in a space.
signal snare_layered() {
  dsp::noise n(0x5a7e0001);
  dsp::svf wires_bp, wires_hp, wires_lp, crack_bp, snap_hp;
  signal x(frames(0.3));
  double p1 = 0, p2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    p1 += 2 * pi * (185.0 + 75.0 * portable::exp(-t / 0.008)) / rate;
    p2 += 2 * pi * (330.0 + 60.0 * portable::exp(-t / 0.006)) / rate;
    double shell = portable::sin(p1) * portable::exp(-t / 0.055) + 0.5 * portable::sin(p2) * portable::exp(-t / 0.035);
    double w = n.next();
    double wires = wires_lp.run(wires_hp.run(wires_bp.run(w, 3400.0, 0.6).band, 1700.0, 0.7).high, 6000.0, 0.7).low;
    wires *= 0.75 * portable::exp(-t / 0.06) + 0.25 * dsp::decay_to_zero(t, 0.14, 0.3);
    double crack = crack_bp.run(w, 2800.0, 0.9).band * portable::exp(-t / 0.006);
    double snap = snap_hp.run(w, 6000.0, 0.7).high * portable::exp(-t / 0.0025);
    double attack = std::min(1.0, t / 0.0003);
    x[i] = attack * dsp::saturate(1.0 * shell * dsp::decay_to_zero(t, 0.2, 0.3) + 3.0 * wires + 2.6 * crack + 0.5 * snap, 1.8);
  }
  signal y = dsp::with_reverb(x, dsp::reverb(1.1, 0.87, 0.6, 0.015), 0.85, 1.3);
  dsp::fade_out(y, 0.7);
  return y;
}

// Tom: a drum head's two modes (the second at 1.6 times the first) bending down a fifth
// of their pitch as the head settles, a stick's click and a roomy tail; `hz` is where
// the first mode settles.
signal tom(double hz, std::uint32_t seed) {
  dsp::noise n(seed);
  dsp::svf stick_bp;
  const double length = 0.5;
  signal x(frames(length));
  double p1 = 0, p2 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double bend = 1.0 + 0.35 * portable::exp(-t / 0.03);
    p1 += 2 * pi * hz * bend / rate;
    p2 += 2 * pi * 1.6 * hz * bend / rate;
    double head = portable::sin(p1) * dsp::decay_to_zero(t, 0.16, length) + 0.35 * portable::sin(p2) * portable::exp(-t / 0.05);
    double stick = stick_bp.run(n.next(), 2500.0, 0.8).band * portable::exp(-t / 0.004);
    x[i] = std::min(1.0, t / 0.0004) * dsp::saturate(1.2 * head + 1.5 * stick, 1.5);
  }
  signal y = dsp::with_reverb(x, dsp::reverb(0.9, 0.83, 0.6, 0.012), 0.6, 0.6);
  dsp::fade_out(y, 0.4);
  return y;
}

// Ghost snare: the shell's upper mode and short wires, tight and nearly dry, for fills.
signal snare_ghost() {
  dsp::noise n(0x5a7e0002);
  dsp::svf bp;
  signal x(frames(0.14));
  double p = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    p += 2 * pi * (330.0 + 70.0 * portable::exp(-t / 0.004)) / rate;
    double wires = bp.run(n.next(), 3800.0, 0.9).band * dsp::decay_to_zero(t, 0.03, 0.14);
    x[i] = std::min(1.0, t / 0.0004) * dsp::saturate(0.8 * portable::sin(p) * portable::exp(-t / 0.022) + 1.3 * wires, 1.8);
  }
  signal y = dsp::with_reverb(x, drum_room(), 0.3, 0.2);
  dsp::fade_out(y, 0.15);
  return y;
}

// Clap: four hands 9 to 11 ms apart, band-passed near 1.3 kHz, and a roomy tail.
signal clap() {
  dsp::noise n(0x5a7e0003);
  dsp::svf bp, hp;
  signal x(frames(0.3));
  const double hits[] = {0.0, 0.009, 0.019, 0.030};
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double env = 0;
    for (double h : hits)
      if (t >= h) env = std::max(env, portable::exp(-(t - h) / 0.0045));
    if (t >= hits[3]) env = std::max(env, dsp::decay_to_zero(t - hits[3], 0.09, 0.27) * 0.8);
    double w = hp.run(bp.run(n.next(), 1300.0, 1.2).band, 700.0, 0.7).high;
    x[i] = w * env;
  }
  signal y = dsp::with_reverb(x, dsp::reverb(0.7, 0.8, 0.45, 0.01), 0.9, 0.6);
  dsp::fade_out(y, 0.3);
  return y;
}

// Metal: six square waves at the inharmonic ratios of an analogue cymbal circuit, each
// band-limited to 18 kHz (one-cycle tables), so the hats ring rather than hiss and
// nothing folds back from above the rate.
class metal {
 public:
  explicit metal(double scale) : scale_(scale) {
    for (double p : partials) tables_.push_back(dsp::one_cycle(2048, dsp::pulse_harmonics(p * scale, 18000.0, 0.5)));
  }
  double at(double t) const {
    double m = 0;
    for (std::size_t k = 0; k < tables_.size(); ++k) m += dsp::table_at(tables_[k], partials[k] * scale_ * t);
    return m / 4.0;
  }

 private:
  static constexpr double partials[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  double scale_;
  std::vector<signal> tables_;
};

// A hat: metal and a little noise, band-passed and high-passed, a gentle low-pass at
// 16 kHz that keeps the top darker than noise would be but leaves it air, an exponential
// decay and a small room.
signal hat(std::uint32_t seed, double decay, double length, double band_hz, double noise_mix, double scale) {
  dsp::noise n(seed);
  dsp::svf bp, hp, lp, noise_lp;
  const metal m(scale);
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double in = (1.0 - noise_mix) * m.at(t) + noise_mix * noise_lp.run(n.next(), 15000.0, 0.7).low;
    double y = hp.run(bp.run(in, band_hz, 1.1).band + 0.3 * in, 6500.0, 0.7).high;
    y = lp.run(y, 16000.0, 0.6).low;
    x[i] = dsp::saturate(2.2 * y * dsp::decay_to_zero(t, decay, length), 1.2) * std::min(1.0, t / 0.0004);
  }
  signal y = dsp::with_reverb(x, drum_room(), 0.25, 0.2);
  dsp::fade_out(y, 0.15);
  return y;
}

// Shaker: mid-high noise with a soft 6 ms attack and a short decay.
signal shaker() {
  dsp::noise n(0x4a700005);
  dsp::svf bp;
  signal x(frames(0.1));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double env = std::min(1.0, t / 0.006) * dsp::decay_to_zero(std::max(0.0, t - 0.006), 0.028, 0.094);
    x[i] = bp.run(n.next(), 6000.0, 1.2).band * env;
  }
  signal y = dsp::with_reverb(x, drum_room(), 0.3, 0.2);
  dsp::fade_out(y, 0.15);
  return y;
}

// Crash: metal and noise with a long tail that darkens as it dies.
signal crash(double length) {
  dsp::noise n(0xc4a50001);
  dsp::svf hp, lp;
  const metal a(2.37), b(3.11);
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double in = 0.45 * a.at(t) + 0.35 * b.at(t) + 0.8 * n.next();
    double y = hp.run(in, 2400.0, 0.6).high;
    y = lp.run(y, 3000.0 + 6000.0 * portable::exp(-t / 0.4), 0.6).low;
    x[i] = y * (0.7 * dsp::decay_to_zero(t, 0.6, length) + 0.3 * portable::exp(-t / 0.09)) * std::min(1.0, t / 0.0008);
  }
  return x;
}

// The crash played backwards over half a bar, so it swells into the next downbeat.
signal reverse_crash() {
  signal c = crash(2.4);
  signal x(frames(reverse_crash_rows * 0.12));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double u = static_cast<double>(i) / x.size();
    x[i] = c[x.size() - 1 - i] * u * u;
  }
  dsp::fade_out(x, 0.004);
  return x;
}

// Ride: a bell ping over a washy bed of noise and metal. The ping is five inharmonic
// partials that each die within a tenth of a second (the higher the sooner), so ride
// strokes on every beat leave no steady tones ringing from one stroke into the next.
signal ride() {
  dsp::noise n(0x41de0001);
  dsp::svf hp, bp, lp;
  const metal m(4.1);
  const double length = 1.6;
  const double ping_hz[] = {2960.0, 3987.0, 5063.0, 6310.0, 7771.0};
  const double ping_gain[] = {1.0, 0.8, 0.6, 0.45, 0.3};
  const double ping_tau[] = {0.06, 0.045, 0.035, 0.025, 0.018};
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double ping = 0;
    for (int k = 0; k < 5; ++k) ping += ping_gain[k] * portable::sin(2 * pi * ping_hz[k] * t) * portable::exp(-t / ping_tau[k]);
    // The bed more noise than metal, so its fixed partials sink under the hiss as it rings.
    double wash = hp.run(0.3 * m.at(t) + 0.7 * n.next(), 4500.0, 0.6).high * dsp::decay_to_zero(t, 0.3, length);
    wash = lp.run(wash, 8000.0, 0.6).low;
    x[i] = (0.4 * ping + bp.run(wash, 5500.0, 0.7).band + 0.4 * wash) * std::min(1.0, t / 0.0005);
  }
  return x;
}

// Riser: two noise layers over one bar, a resonant band sweeping 300 Hz to 7 kHz and
// a high-passed hiss opening behind it, growing towards the downbeat.
signal riser() {
  dsp::noise n(0x5e3e0001);
  dsp::svf bp, hp, lp;
  const double length = 1.92;
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double u = i / (length * rate);
    double w = n.next();
    double band = bp.run(w, 300.0 * portable::pow(7000.0 / 300.0, u), 3.5).band;
    double hiss = lp.run(hp.run(w, 600.0 * portable::pow(8.0, u), 0.7).high, 9000.0, 0.7).low;
    x[i] = (band + 0.3 * hiss) * (0.08 + 0.92 * u * u * u);
  }
  dsp::fade_out(x, 0.012);
  return x;
}

// Downlifter: noise falling from 6 kHz to 150 Hz over one bar, fading, in a hall.
signal downlifter() {
  dsp::noise n(0x5e3e0002);
  dsp::svf bp;
  const double length = 1.92;
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double u = i / (length * rate);
    x[i] = bp.run(n.next(), 6000.0 * portable::pow(150.0 / 6000.0, u), 2.5).band * portable::pow(1.0 - u, 2.0) *
           std::min(1.0, u / 0.01);
  }
  signal y = dsp::with_reverb(x, dsp::reverb(1.0, 0.86, 0.5, 0.02), 0.7, 1.6);
  dsp::fade_out(y, 0.8);
  return y;
}

// ---------------------------------------------------------------------------------
// Pitched sounds

// Band-limited saw table for fundamental f0 (harmonics up to max_hz).
signal saw_table(double f0, double max_hz) { return dsp::one_cycle(2048, dsp::saw_harmonics(f0, max_hz)); }

// A sustained sound in two parts: an attack of `attack` seconds, then one loop of
// `loop_seconds` in which the oscillators make whole cycles, so the loop repeats exactly.
struct attack_loop {
  signal x;
  std::size_t loop_start;
  double pitch_hz;  // the fundamental the whole cycles give
};

// Bass: a saw and a second saw one cycle apart over the two-second loop (a slow
// beating), with a sine under them, through a low-pass that snaps open on the attack
// and then breathes over the loop; warmed by a soft clip; struck hard and settling to
// under half its level by the loop, as a plucked string does.
attack_loop bass_wave(double f0, double closed_hz, double snap) {
  std::size_t loop = frames(2.0), start = frames(bass_attack_seconds);
  int c = cycles_in(loop, f0);
  double f = c * rate / loop;
  signal saw = saw_table(f, 9000.0);
  signal x(start + loop);
  dsp::svf lp;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double p = f * t;
    double osc = dsp::table_at(saw, p) + 0.4 * dsp::table_at(saw, p * (c + 1.0) / c + 0.31) + 0.55 * portable::sin(2 * pi * p);
    double breathe = 1.0 + 0.25 * portable::sin(2 * pi * (static_cast<double>(i) - start) / loop);
    double cutoff = closed_hz * breathe * (1.0 + snap * dsp::decay_to_zero(t, 0.08, bass_snap_seconds));
    // Plucked: struck at full strength (after a 3 ms onset, so a note starts without a
    // click), settling to under half by the loop.
    double amp = std::min(1.0, t / 0.003) * (0.45 + 0.55 * dsp::decay_to_zero(t, 0.12, bass_attack_seconds));
    x[i] = amp * dsp::saturate(1.3 * lp.run(osc, cutoff, 1.3).low, 2.2);
  }
  dsp::crossfade_loop(x, start, frames(0.03));
  return {x, start, f};
}

xm_instrument bass() {
  attack_loop low = bass_wave(55.0, 320.0, 7.0), high = bass_wave(110.0, 520.0, 5.0);
  xm_instrument ins = zoned("bass", {pitched("bass A1", low.x, low.loop_start, low.pitch_hz),
                                     pitched("bass A2", high.x, high.loop_start, high.pitch_hz)},
                            {25});  // from C-2 up the higher sample
  // Held at its sustain until released, then gone within three ticks: a bass that
  // stops where the score lets go of it, out of the kick's way.
  ins.volume_envelope = {{{0, 64}, {4, 54}, {7, 0}}, 1, -1, -1};
  ins.fadeout = 0x900;
  return ins;
}

// Acid: a saw and a little square through a four-pole low-pass (two filters in a row,
// the second resonant, so a whistling peak rides on the cutoff) whose envelope sweeps
// the peak down from 3 kHz (5 kHz on an accent) to the note's low harmonics, the squelch
// of the line, then a gentle drive after the filter that keeps the peak; the
// loop's cutoff breathes once a second, so a held or sliding note keeps moving. `open` is
// the accent: the envelope starts twice as high, falls three times slower and the peak
// rings harder. Accents pick it, glides (tone portamento) carry the sweep on. Every note
// eases in over 1.5 ms, so an accent does not click.
attack_loop acid_wave(double f0, bool open) {
  std::size_t loop = frames(1.0), start = frames(open ? 0.5 : 0.3);
  int c = cycles_in(loop, f0);
  double f = c * rate / loop;
  signal square = dsp::one_cycle(2048, dsp::pulse_harmonics(f, 12000.0, 0.5));
  signal saw = saw_table(f, 12000.0);
  signal x(start + loop);
  dsp::svf lp1, lp2;
  const double peak_hz = open ? 5200.0 : 3000.0, tau = open ? 0.26 : 0.11, q = open ? 11.0 : 8.0;
  const double snap_end = static_cast<double>(start) / rate - 0.03;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double osc = 0.8 * dsp::table_at(saw, f * t) + 0.3 * dsp::table_at(square, f * t);
    double breathe = i < start ? 1.0 : 1.0 + 1.2 * (0.5 - 0.5 * portable::cos(2 * pi * (static_cast<double>(i) - start) / loop));
    double cutoff = f0 * 6.0 * breathe + peak_hz * dsp::decay_to_zero(t, tau, snap_end);
    double y = lp2.run(lp1.run(osc, cutoff, 0.6).low, cutoff, q).low;
    x[i] = std::min(1.0, t / 0.0015) * dsp::saturate(0.5 * y, 1.4);
  }
  dsp::crossfade_loop(x, start, frames(0.02));
  return {x, start, f};
}

xm_instrument acid_instrument(const char* name, bool open) {
  attack_loop low = acid_wave(55.0, open), high = acid_wave(110.0, open);
  xm_instrument ins = zoned(name, {pitched("acid A1", low.x, low.loop_start, low.pitch_hz),
                                   pitched("acid A2", high.x, high.loop_start, high.pitch_hz)},
                            {25});
  ins.volume_envelope = {{{0, 64}, {3, 50}, {6, 0}}, 1, -1, -1};
  ins.fadeout = 0xA00;
  return ins;
}
xm_instrument acid() { return acid_instrument("acid", false); }
xm_instrument acid_open() { return acid_instrument("acid open", true); }

// Strings: seven saws spread half a hertz apart (whole cycles over an eight-second
// loop, so their beating loops too), through a low-pass that swells slowly once per
// loop and three times more quickly against it, then into a plate whose tail wraps
// round the loop.
signal ensemble(double f0, double cutoff_hz, std::uint32_t seed) {
  dsp::noise n(seed);
  std::size_t loop = frames(8.0);
  int c0 = cycles_in(loop, f0);
  signal saw = saw_table(c0 * rate / loop, 14000.0);
  signal x(loop, 0.0);
  for (int v = -3; v <= 3; ++v) {
    double cycles = c0 + 4 * v;  // half a hertz apart
    double phase = n.unit();
    double gain = v == 0 ? 1.0 : 0.75;
    for (std::size_t i = 0; i < loop; ++i) x[i] += gain * dsp::table_at(saw, phase + cycles * i / loop);
  }
  // Two passes of the filter; the second, settled one is kept, so the loop is seamless.
  dsp::svf lp;
  signal y(loop);
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < loop; ++i) {
      // One slow swell and three quicker ones against it, so the colour never comes
      // round the same way within the loop.
      double sweep = 0.35 - 0.35 * portable::cos(2 * pi * i / loop) + 0.15 - 0.15 * portable::cos(2 * pi * 3.0 * i / loop);
      y[i] = lp.run(x[i], cutoff_hz * (0.6 + 0.9 * sweep), 0.9).low;
    }
  return dsp::with_looped_reverb(y, dsp::reverb(1.1, 0.88, 0.45, 0.02), 0.9);
}

xm_instrument strings() {
  const double g3 = 196.0, g4 = 392.0;
  xm_instrument ins = zoned("strings", {pitched("strings G3", ensemble(g3, 5500.0, 0x57a10001), 0, g3),
                                        pitched("strings G4", ensemble(g4, 8500.0, 0x57a10002), 0, g4)},
                            {53});  // from E-4 up the higher sample
  ins.volume_envelope = {{{0, 0}, {20, 40}, {50, 58}, {80, 64}}, 3, -1, -1};
  ins.fadeout = 0x120;
  return ins;
}

// Choir: five voices of a soft glottal wave (harmonics falling 9 dB an octave), each
// with its own slow vibrato (whole cycles per loop), through the three formants of an
// open "aah", with breath, into a long hall.
signal choir_wave(double f0, std::uint32_t seed) {
  dsp::noise n(seed);
  std::size_t loop = frames(4.0);
  int c0 = cycles_in(loop, f0);
  double f = c0 * rate / loop;
  std::vector<double> h = dsp::saw_harmonics(f, 12000.0);
  for (std::size_t k = 1; k < h.size(); ++k) h[k] = portable::pow(k, -1.5);
  signal glottal = dsp::one_cycle(2048, h);
  signal x(loop, 0.0);
  const signal cosine = dsp::one_cycle(1024, {0.0, 1.0}, {0.0, pi / 2});
  const int detune[] = {0, -3, 3, -5, 5};
  const int vibrato_cycles[] = {19, 21, 18, 22, 20};  // about 5 Hz
  for (int v = 0; v < 5; ++v) {
    double cycles = c0 + detune[v];
    double phase = n.unit(), vphase = n.unit() * 2 * pi;
    double depth = 0.004;  // 7 cents
    double fv = vibrato_cycles[v] * rate / loop;
    for (std::size_t i = 0; i < loop; ++i) {
      double t = i / rate;
      double wobble = dsp::table_at(cosine, fv * t + vphase / (2 * pi));
      double p = phase + cycles * i / loop - depth * cycles * rate / loop / (2 * pi * fv) * wobble;
      x[i] += dsp::table_at(glottal, p);
    }
  }
  // The three formants of "aah", a singer's formant near 3.3 kHz, and air: breath
  // high in the band (near 7 kHz) that keeps the choir open at the top.
  const double formant_hz[] = {730.0, 1090.0, 2440.0, 3300.0};
  const double formant_q[] = {7.0, 9.0, 14.0, 8.0};
  const double formant_gain[] = {1.0, 0.55, 0.3, 0.3};
  dsp::svf bands[4], breath, air;
  signal y(loop);
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < loop; ++i) {
      double hiss = n.next();
      double in = x[i] + 0.6 * breath.run(hiss, 2500.0, 0.8).band;
      double out = 0.22 * in + 1.2 * air.run(hiss, 7000.0, 0.7).band;
      for (int b = 0; b < 4; ++b) out += formant_gain[b] * bands[b].run(in, formant_hz[b], formant_q[b]).band;
      y[i] = out;
    }
  return dsp::with_looped_reverb(y, dsp::reverb(1.25, 0.9, 0.5, 0.03), 1.2);
}

xm_instrument choir() {
  const double a3 = 220.0, a4 = 440.0;
  xm_instrument ins = zoned("choir", {pitched("choir A3", choir_wave(a3, 0xc401e001), 0, a3),
                                      pitched("choir A4", choir_wave(a4, 0xc401e002), 0, a4)},
                            {56});  // from G-4 up the higher sample
  ins.volume_envelope = {{{0, 0}, {30, 44}, {70, 60}, {100, 64}}, 3, -1, -1};
  ins.fadeout = 0xC0;
  return ins;
}

// Pluck: saw and square through a resonant low-pass that closes within 0.2 s, a little
// drive, a second low-pass at 6 kHz after it (the drive's own harmonics stay soft), a
// natural decay that reaches silence by 1.3 s and a room around it; one shot.
signal pluck_wave(double f0) {
  signal saw = saw_table(f0, 12000.0);
  signal square = dsp::one_cycle(2048, dsp::pulse_harmonics(f0, 12000.0, 0.5));
  const double length = 1.3;
  signal x(frames(length));
  dsp::svf lp, soft;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double osc = 0.75 * dsp::table_at(saw, f0 * t) + 0.3 * dsp::table_at(square, f0 * t + 0.25);
    double cutoff = 400.0 + 1.5 * f0 + 3000.0 * portable::exp(-t / 0.07);
    // Driven into a soft clip: a denser, rounder pluck that holds its level through a
    // sixteenth instead of spiking on the attack.
    double y = dsp::saturate(1.6 * lp.run(osc, cutoff, 2.0).low, 1.0);
    x[i] = soft.run(y, 6000.0, 0.6).low * dsp::decay_to_zero(t, 0.36, length) * std::min(1.0, t / 0.0008);
  }
  signal y = dsp::with_reverb(x, dsp::reverb(0.9, 0.84, 0.55, 0.015), 0.65, 1.1);
  dsp::fade_out(y, 0.6);
  return y;
}

xm_instrument pluck() {
  // The upper register is kept at half the rate: it needs no more, and its notes then
  // sit low enough on the player's note scale for arpeggios to climb a ninth above them.
  signal low = pluck_wave(middle_c), high = dsp::halve(pluck_wave(2 * middle_c));
  xm_instrument ins = zoned("pluck", {panned(pitched("pluck C4", low, low.size(), middle_c), 0x50),
                                      panned(pitched("pluck C5", high, high.size(), 2 * middle_c, rate / 2), 0x50)},
                            {55});  // from F#4 up the higher sample
  ins.volume_envelope = {{{0, 64}, {6, 54}, {24, 34}, {60, 16}, {100, 4}, {130, 0}}, -1, -1, -1};
  ins.fadeout = 0x400;
  return ins;
}

// Lead: a singing synth. Two saws a few cents apart and a pulse whose width swings
// with the loop, sung through the three formants of a vowel:
// every note opens from "oo" to "ah" within a quarter of a second, and the held note
// then turns slowly from "ah" to "eh" and back over its two-second loop (whole cycles of
// every oscillator), so the tone moves while it sustains. Under the formants, a low-pass
// that follows the pitch and opens on the attack gives the body; a little drive and a
// room tail are baked into the loop.
// Over it all a low-pass with its own envelope: bright on the attack (9 kHz), darkening
// to about 3 kHz as the note sustains, breathing a little with the loop.
// `variant` 1 is the double for the other side: other detunes and phases, its vowel
// turning against the first, so the two sides sing different vowels at each moment.
attack_loop lead_wave(double f0, int variant) {
  std::size_t loop = frames(2.0), start = frames(0.4);
  int c = cycles_in(loop, f0);
  double f = c * rate / loop;
  signal saw = saw_table(f, 9000.0);
  signal x(start + loop);
  dsp::svf lp, soft, formant[3];
  const double detune = variant == 0 ? 1.0 : -1.0, phase = variant == 0 ? 0.4 : 0.13;
  const double attack_end = static_cast<double>(start) / rate - 0.02;
  const double oo[3] = {320.0, 870.0, 2240.0}, ah[3] = {730.0, 1090.0, 2440.0}, eh[3] = {530.0, 1840.0, 2480.0};
  const double q[3] = {5.0, 7.0, 10.0}, gain[3] = {1.0, 0.8, 0.45};
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double p = f * t;
    double in_loop = (static_cast<double>(i) - start) / loop;
    double width = 0.3 + 0.15 * portable::sin(2 * pi * in_loop + variant * 1.7);
    double pulse = dsp::table_at(saw, p + 0.21 * variant) - dsp::table_at(saw, p + 0.21 * variant + width);
    double osc = 0.55 * dsp::table_at(saw, p) + 0.5 * dsp::table_at(saw, p * (c + detune) / c + phase) + 0.3 * pulse;
    // The vowel: "oo" opening to "ah" on the attack, then "ah" turning to "eh" and back.
    double open = 1.0 - portable::exp(-t / 0.08);
    double turn = i < start ? 0.0 : 0.5 - 0.5 * portable::cos(2 * pi * in_loop + variant * pi);
    double sung = 0;
    for (int k = 0; k < 3; ++k) {
      double hz = oo[k] + (ah[k] - oo[k]) * open + (eh[k] - ah[k]) * turn;
      sung += gain[k] * formant[k].run(osc, hz, q[k]).band;
    }
    double cutoff = (900.0 + 1.5 * f0) + 2600.0 * dsp::decay_to_zero(t, 0.11, attack_end);
    double body = lp.run(osc, cutoff, 1.2).low;
    double tone = i < start ? 1.0 : 1.0 + 0.18 * portable::sin(2 * pi * in_loop + variant * 2.1);
    double bright = 3000.0 * tone + 6000.0 * dsp::decay_to_zero(t, 0.16, attack_end);
    x[i] = soft.run(dsp::saturate(0.55 * body + 0.9 * sung, 1.3), bright, 0.75).low;
  }
  dsp::crossfade_loop(x, start, frames(0.02));
  x = dsp::with_attack_loop_reverb(x, start, dsp::reverb(0.85, 0.82, 0.55, 0.015), 0.55, frames(0.03));
  return {x, start, f};
}

xm_instrument lead_instrument(const char* name, int variant) {
  attack_loop low = lead_wave(440.0, variant), high = lead_wave(880.0, variant);
  // The lead a little left, its double as far right.
  const std::uint8_t pan = variant == 0 ? 0x28 : 0xD8;
  xm_instrument ins = zoned(name, {panned(pitched("lead A4", low.x, low.loop_start, low.pitch_hz), pan),
                                   panned(pitched("lead A5", high.x, high.loop_start, high.pitch_hz), pan)},
                            {65});  // from E-5 up the higher sample
  ins.volume_envelope = {{{0, 0}, {2, 64}, {12, 54}, {13, 54}}, 3, -1, -1};
  ins.fadeout = 0x1C0;
  ins.vibrato_type = 0;
  ins.vibrato_sweep = 48;  // full depth after about a second
  ins.vibrato_depth = 3;
  ins.vibrato_rate = 10;
  return ins;
}
xm_instrument lead() { return lead_instrument("lead", 0); }
xm_instrument lead_double() { return lead_instrument("lead double", 1); }

// Bell: two-operator FM at 1:3.5 (the strike's index falling from 2.35 to 0.45) over a
// 1:1 tine pair that rings longer, a hair detuned for shimmer, both dying smoothly to
// silence by 3 s; then a long hall, its tail ringing two seconds more.
signal bell_wave(double fc) {
  const double length = 3.0;
  signal x(frames(length));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double index = 0.45 + 1.9 * portable::exp(-t / 0.15);
    double strike = portable::sin(2 * pi * fc * t + index * portable::sin(2 * pi * 3.5 * fc * t)) * dsp::decay_to_zero(t, 0.5, length);
    double tine = portable::sin(2 * pi * fc * 1.0015 * t + 0.8 * portable::exp(-t / 0.4) * portable::sin(2 * pi * fc * t)) *
                  dsp::decay_to_zero(t, 0.8, length);
    x[i] = (0.7 * strike + 0.5 * tine) * std::min(1.0, t / 0.0007);
  }
  signal y = dsp::with_reverb(x, dsp::reverb(1.3, 0.89, 0.5, 0.025), 0.7, 2.2);
  dsp::fade_out(y, 1.6);
  return y;
}

xm_instrument bell() {
  const double c5 = 2 * middle_c, c6 = 4 * middle_c;
  signal low = bell_wave(c5), high = bell_wave(c6);
  xm_instrument ins = zoned("bell", {panned(pitched("bell C5", low, low.size(), c5), 0xA8),
                                     panned(pitched("bell C6", high, high.size(), c6), 0xA8)},
                            {67});  // from F#5 up the higher sample
  ins.volume_envelope = {};
  ins.fadeout = 0x300;
  return ins;
}

// Vox: a singer. A glottal wave (harmonics falling 9 dB an octave, so the formants,
// not the buzz, make the sound) with a little jitter
// of breath, scooping up to pitch from a quarter tone below, through four formants with a
// singer's bandwidths: the note opens from a hummed "mm" into "ah" within a fifth of a
// second, and the held vowel turns slowly to "oh" and back over its two-second loop,
// with a vibrato of a quarter semitone at 5.5 Hz (whole cycles of voice and vibrato in
// the loop) and a small hall. Short notes are sung chops; long ones a line.
attack_loop vox_wave(double f0, std::uint32_t seed) {
  dsp::noise n(seed);
  std::size_t loop = frames(2.0), start = frames(0.3);
  int c = cycles_in(loop, f0);
  double f = c * rate / loop;
  std::vector<double> h = dsp::saw_harmonics(f, 9000.0);
  for (std::size_t k = 1; k < h.size(); ++k) h[k] = portable::pow(static_cast<double>(k), -1.45);
  const signal glottal = dsp::one_cycle(2048, h);
  const double mm[4] = {280.0, 900.0, 2300.0, 3300.0}, ah[4] = {760.0, 1150.0, 2500.0, 3300.0},
               oh[4] = {450.0, 800.0, 2400.0, 3300.0}, q[4] = {6.0, 8.0, 12.0, 16.0}, gain[4] = {1.0, 0.8, 0.4, 0.22};
  const double vibrato_hz = 11.0 / 2.0, depth = 0.0072;  // 11 cycles a loop; about 12 cents
  dsp::svf bands[4], breath;
  signal x(start + loop);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = i / rate;
    double in_loop = (static_cast<double>(i) - start) / loop;
    // Phase: the loop's whole cycles, less what the scoop (3 % flat at the onset,
    // reaching pitch within 0.1 s) lost, and the vibrato (growing while the vowel opens)
    // as a phase wobble.
    double scoop = -0.03 * f * 0.03 * (1.0 - portable::exp(-t / 0.03));
    double wobble = std::min(1.0, t / 0.3) * depth * f / (2 * pi * vibrato_hz) * portable::sin(2 * pi * vibrato_hz * t);
    double p = f * t + scoop + wobble;
    double in = dsp::table_at(glottal, p) + 0.25 * breath.run(n.next(), 2500.0, 0.7).band * (0.3 + portable::exp(-t / 0.04));
    double open = 1.0 - portable::exp(-t / 0.06);
    double turn = i < start ? 0.0 : 0.5 - 0.5 * portable::cos(2 * pi * in_loop);
    double out = 0.015 * in;
    for (int b = 0; b < 4; ++b) {
      double hz = mm[b] + (ah[b] - mm[b]) * open + (oh[b] - ah[b]) * turn;
      out += gain[b] * bands[b].run(in, hz, q[b]).band;
    }
    x[i] = out * std::min(1.0, t / 0.01);
  }
  dsp::crossfade_loop(x, start, frames(0.03));
  x = dsp::with_attack_loop_reverb(x, start, dsp::reverb(0.9, 0.84, 0.5, 0.015), 0.6, frames(0.03));
  return {x, start, f};
}

xm_instrument vox() {
  attack_loop low = vox_wave(220.0, 0x0a0c0001), high = vox_wave(440.0, 0x0a0c0002);
  xm_instrument ins = zoned("vox", {panned(pitched("vox A3", low.x, low.loop_start, low.pitch_hz), 0x30),
                                    panned(pitched("vox A4", high.x, high.loop_start, high.pitch_hz), 0x30)},
                            {54});  // from F-4 up the higher sample
  ins.volume_envelope = {{{0, 0}, {2, 64}, {10, 56}}, 2, -1, -1};
  ins.fadeout = 0x380;
  return ins;
}

// The kits.
xm_instrument kick_kit() {
  return kit("kick", {{keyed("kick", kick_punch(), key_kick), key_kick}, {keyed("boom", kick_boom(), key_boom), key_boom}});
}

xm_instrument snare_kit() {
  return kit("snare", {{keyed("snare", snare_layered(), key_snare), key_snare},
                       {keyed("ghost snare", snare_ghost(), key_ghost), key_ghost},
                       {panned(keyed("clap", clap(), key_clap), 0x58), key_clap},
                       {panned(keyed("high tom", tom(170.0, 0x70a10001), key_tom_high), 0x40), key_tom_high},
                       {panned(keyed("middle tom", tom(122.0, 0x70a10002), key_tom_middle), 0x88), key_tom_middle},
                       {panned(keyed("low tom", tom(86.0, 0x70a10003), key_tom_low), 0xC0), key_tom_low}});
}

xm_instrument hat_kit() {
  return kit("hats", {{panned(keyed("closed hat", hat(0x4a700001, 0.03, 0.13, 8000.0, 0.3, 1.0), key_closed), 0xD0), key_closed},
                      {panned(keyed("closed hat b", hat(0x4a700002, 0.04, 0.16, 9000.0, 0.35, 1.07), key_closed_b), 0xDC), key_closed_b},
                      {panned(keyed("pedal hat", hat(0x4a700003, 0.015, 0.07, 7000.0, 0.3, 0.93), key_pedal), 0xC8), key_pedal},
                      {panned(keyed("open hat", hat(0x4a700004, 0.2, 0.6, 8500.0, 0.35, 1.0), key_open), 0xD0), key_open},
                      {panned(keyed("shaker", shaker(), key_shaker), 0x28), key_shaker}});
}

xm_instrument cymbal_kit() {
  return kit("cymbals", {{keyed("crash", crash(2.6), key_crash), key_crash},
                         {keyed("reverse crash", reverse_crash(), key_reverse_crash), key_reverse_crash},
                         {panned(keyed("ride", ride(), key_ride), 0x28), key_ride}});
}

xm_instrument sweep_kit() {
  return kit("sweep", {{keyed("riser", riser(), key_riser), key_riser},
                       {keyed("downlifter", downlifter(), key_downlifter), key_downlifter}});
}

}  // namespace

std::vector<xm_instrument> make_tarnfield_instruments() {
  // The instruments share nothing, so each is made on a thread of its own (the
  // choir, the slowest, takes about a third of the serial time).
  using maker = xm_instrument (*)();
  const maker makers[] = {kick_kit, snare_kit, hat_kit, cymbal_kit, sweep_kit, bass,  acid,
                          strings,  choir,     pluck,   lead,       bell,      lead_double, acid_open, vox};
  std::vector<std::future<xm_instrument>> jobs;
  for (maker m : makers) jobs.push_back(std::async(std::launch::async, m));
  std::vector<xm_instrument> list;
  for (auto& job : jobs) list.push_back(job.get());
  return list;
}
