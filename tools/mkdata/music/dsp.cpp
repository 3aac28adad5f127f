/*
 * Generates and shapes signals: filters and a reverb that run frame by frame, and passes over
 * whole signals for waves, loops, offset, fades and level. The filters and the reverb carry state
 * between calls, so each object must be fed one signal, in order. The reverb passes take their
 * reverb by value and ring a copy, leaving the caller's untouched. Loop passes work on the frames
 * around loop_start and the end, which playback joins.
 */
#include "tools/mkdata/music/dsp.h"

#include <algorithm>

#include "core/portable_math.h"

namespace dsp {

svf::out svf::run(double in, double cutoff_hz, double q) {
  // A cutoff within 0.05 % of the last one (under a hundredth of a semitone) keeps
  // its coefficients: slow sweeps then cost a tangent every few hundred frames.
  if (std::abs(cutoff_hz - cutoff_) > 0.0005 * cutoff_ || q != q_) {
    // cutoff_ starts at -1, which makes the threshold negative, so the first call computes the
    // coefficients. Small steps are measured from this stored cutoff and add up until they pass
    // it.
    cutoff_ = cutoff_hz, q_ = q;
    // The upper limit, 21609 Hz, keeps the angle below pi / 2, where the tangent runs off to
    // infinity.
    double g = portable::tan(pi * std::clamp(cutoff_hz, 10.0, rate * 0.49) / rate);
    k_ = 1.0 / q;
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  double v3 = in - s2_;
  double v1 = a1_ * s1_ + a2_ * v3;
  double v2 = s2_ + a2_ * s1_ + a3_ * v3;
  // The states move on only now, because v1 and v2 are both solved from the old pair.
  s1_ = 2 * v1 - s1_;
  s2_ = 2 * v2 - s2_;
  return {v2, v1, in - k_ * v1 - v2};
}

// high() comes through here too, so calling both for one frame would advance z_ twice.
double one_pole::low(double in, double cutoff_hz) {
  double a = 1.0 - portable::exp(-2.0 * pi * cutoff_hz / rate);
  z_ += a * (in - z_);
  return z_;
}

reverb::reverb(double size, double decay, double damp, double predelay_seconds)
    : predelay_(std::max(1, frames(predelay_seconds)), 0.0), feedback_(decay), damp_(damp) {
  static const int comb_lengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int allpass_lengths[] = {556, 441, 341, 225};
  // At least one frame per line, however small the size, because run() reads a buffer before it
  // checks its length.
  for (int n : comb_lengths) combs_.push_back({std::vector<double>(std::max(1, static_cast<int>(n * size)), 0.0)});
  for (int n : allpass_lengths) allpasses_.push_back({std::vector<double>(std::max(1, static_cast<int>(n * size)), 0.0)});
}

double reverb::run(double in) {
  double delayed = predelay_[predelay_at_];
  predelay_[predelay_at_] = in;
  if (++predelay_at_ == predelay_.size()) predelay_at_ = 0;
  // Makes up for the gain of the combs: at decay 0.8 each passes a steady input at 1 / (1 - 0.8) =
  // 5 times, eight make 40, and 40 * 0.015 = 0.6.
  double x = delayed * 0.015;
  double out = 0;
  for (line& c : combs_) {
    double y = c.buffer[c.at];
    // The low-pass sits inside the feedback path, so each trip round the comb dulls the sound
    // further.
    c.filter = y * (1.0 - damp_) + c.filter * damp_;
    c.buffer[c.at] = x + c.filter * feedback_;
    if (++c.at == c.buffer.size()) c.at = 0;
    out += y;
  }
  for (line& a : allpasses_) {
    double y = a.buffer[a.at];
    a.buffer[a.at] = out + y * 0.5;
    if (++a.at == a.buffer.size()) a.at = 0;
    out = y - out;
  }
  return out;
}

signal with_reverb(const signal& x, reverb r, double wet, double tail_seconds) {
  signal y(x.size() + frames(tail_seconds), 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    double in = i < x.size() ? x[i] : 0.0;
    y[i] = in + wet * r.run(in);
  }
  return y;
}

signal with_looped_reverb(const signal& loop, reverb r, double wet, int passes) {
  signal y(loop.size());
  // The reverb is not reset between passes: the tail left by one pass rings into the start of the
  // next.
  for (int pass = 0; pass < passes; ++pass)
    for (std::size_t i = 0; i < loop.size(); ++i) {
      double w = r.run(loop[i]);
      if (pass == passes - 1) y[i] = loop[i] + wet * w;
    }
  return y;
}

signal with_attack_loop_reverb(const signal& x, std::size_t loop_start, reverb r, double wet, std::size_t blend) {
  signal attack(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(loop_start));
  signal loop(x.begin() + static_cast<std::ptrdiff_t>(loop_start), x.end());
  signal looped = with_looped_reverb(loop, r, wet);
  // r is still silent here, as the looped pass ran on its own copy.
  reverb fresh = r;
  signal y(x.size());
  for (std::size_t i = 0; i < loop_start; ++i) y[i] = attack[i] + wet * fresh.run(attack[i]);
  // Keeps both ranges inside their signals. With loop_start 1000, a loop of 4000 and blend 100,
  // frames 900 to 999 turn into looped frames 3900 to 3999.
  blend = std::min({blend, loop_start, loop.size()});
  for (std::size_t i = 0; i < blend; ++i) {
    double u = (i + 0.5) / static_cast<double>(blend);
    std::size_t at = loop_start - blend + i;
    y[at] = (1.0 - u) * y[at] + u * looped[loop.size() - blend + i];
  }
  std::copy(looped.begin(), looped.end(), y.begin() + static_cast<std::ptrdiff_t>(loop_start));
  return y;
}

signal one_cycle(int period, const std::vector<double>& harmonics, const std::vector<double>& phases) {
  signal wave(period, 0.0);
  // Index 0 is skipped, so no offset is added. Harmonics above period / 2 would fold back as lower
  // ones.
  for (std::size_t k = 1; k < harmonics.size(); ++k) {
    if (harmonics[k] == 0.0) continue;
    double phase = k < phases.size() ? phases[k] : 0.0;
    for (int i = 0; i < period; ++i) wave[i] += harmonics[k] * portable::sin(2.0 * pi * k * i / period + phase);
  }
  return wave;
}

std::vector<double> saw_harmonics(double f0, double max_hz) {
  // The fundamental stays even when f0 is above max_hz. For 440 Hz up to 16000 Hz, n is 36.
  int n = std::max(1, static_cast<int>(max_hz / f0));
  std::vector<double> h(n + 1, 0.0);
  for (int k = 1; k <= n; ++k) h[k] = 1.0 / k;
  return h;
}

std::vector<double> pulse_harmonics(double f0, double max_hz, double duty) {
  int n = std::max(1, static_cast<int>(max_hz / f0));
  std::vector<double> h(n + 1, 0.0);
  // A duty of 0.5 gives 1, 0, -1/3, 0, 1/5 and so on, a square wave.
  for (int k = 1; k <= n; ++k) h[k] = portable::sin(k * pi * duty) / k;
  return h;
}

double table_at(const signal& table, double p) {
  double n = static_cast<double>(table.size());
  // floor, not truncation, wraps negative positions too: -0.25 reads at 0.75.
  double f = (p - std::floor(p)) * n;
  std::size_t a = static_cast<std::size_t>(f);
  if (a >= table.size()) a = 0;
  double t = f - static_cast<double>(a);
  return table[a] * (1.0 - t) + table[(a + 1) % table.size()] * t;
}

void crossfade_loop(signal& x, std::size_t loop_start, std::size_t crossfade) {
  // loop_start must not exceed x.size(), as the difference is unsigned. The limits keep the source
  // from starting before frame 0 and the blend within the loop's second half.
  crossfade = std::min({crossfade, loop_start, (x.size() - loop_start) / 2});
  std::size_t end = x.size();
  for (std::size_t i = 0; i < crossfade; ++i) {
    // A linear blend: the loops made here hold whole cycles, so the two ends are
    // nearly in phase and an equal-gain blend keeps the level flat.
    double t = (i + 0.5) / static_cast<double>(crossfade);
    std::size_t at = end - crossfade + i;
    x[at] = (1.0 - t) * x[at] + t * x[loop_start - crossfade + i];
  }
}

signal halve(const signal& x) {
  // 63 taps, cutoff at 0.45 of the new rate, Blackman window.
  const int half = 31;
  std::vector<double> taps(2 * half + 1);
  double sum = 0;
  for (int k = -half; k <= half; ++k) {
    double w = 0.42 + 0.5 * portable::cos(pi * k / (half + 1)) + 0.08 * portable::cos(2 * pi * k / (half + 1));
    double c = 0.45;  // of the old Nyquist, halved: cutoff 0.225 of the old rate
    // At k = 0 the quotient would be 0 / 0; its limit is c.
    double sinc = k == 0 ? c : portable::sin(pi * c * k) / (pi * k);
    taps[k + half] = w * sinc;
    sum += taps[k + half];
  }
  signal y((x.size() + 1) / 2);
  for (std::size_t i = 0; i < y.size(); ++i) {
    double acc = 0;
    for (int k = -half; k <= half; ++k) {
      long at = static_cast<long>(2 * i) + k;
      // Frames beyond either end count as zero. The signed index matters, since the first outputs
      // reach back to -31.
      if (at >= 0 && at < static_cast<long>(x.size())) acc += taps[k + half] * x[at];
    }
    // Dividing by the taps' sum gives a steady signal a gain of 1 away from the ends.
    y[i] = acc / sum;
  }
  return y;
}

void high_pass(signal& x, double cutoff_hz) {
  one_pole lp;
  for (double& v : x) v = lp.high(v, cutoff_hz);
}

void remove_dc(signal& x, std::size_t loop_start) {
  // A one-shot has no seam to protect. The filter starts from zero state, which would treat a
  // loop's start and end differently, so looped samples only have means subtracted.
  if (loop_start >= x.size()) {
    high_pass(x, 20.0);
    return;
  }
  auto mean = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += x[i];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
  };
  // The attack and the loop each lose their own mean; the attack's correction eases in
  // over its first 10 ms and turns into the loop's over its last 10 ms, so every frame
  // of the loop loses the same and the sound still starts from silence.
  const double loop_mean = mean(loop_start, x.size()), attack_mean = mean(0, loop_start);
  // Half the attack at most, so the two eases never overlap. A loop_start of 0 makes this 0, but
  // then the dividing branch below is not entered.
  const double ease = std::min<double>(frames(0.01), static_cast<double>(loop_start) / 2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double c = loop_mean;
    if (i < loop_start) {
      double into_loop = std::clamp((static_cast<double>(i) - (static_cast<double>(loop_start) - ease)) / ease, 0.0, 1.0);
      c = std::min(1.0, i / ease) * ((1.0 - into_loop) * attack_mean + into_loop * loop_mean);
    }
    x[i] -= c;
  }
}

void fade_out(signal& x, double seconds) {
  std::size_t n = std::min(x.size(), static_cast<std::size_t>(frames(seconds)));
  // The gain runs from 1 down to 1 / n: for four frames 1, 0.75, 0.5, 0.25.
  for (std::size_t i = 0; i < n; ++i) x[x.size() - n + i] *= static_cast<double>(n - i) / static_cast<double>(n);
}

void normalise(signal& x, double peak) {
  // The tiny floor keeps a silent signal from dividing by zero; it stays silent.
  double m = 1e-12;
  for (double v : x) m = std::max(m, std::abs(v));
  for (double& v : x) v *= peak / m;
}

}  // namespace dsp
