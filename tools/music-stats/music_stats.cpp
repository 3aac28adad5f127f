// music-stats: the figures a mix engineer reads off a render, for tarnfield.xm and for
// any module to compare it with.
//
//   music-stats [--scenes] [--solo] FILE...
//
// FILE is a module (rendered with libopenmpt at 44.1 kHz, interpolation as the demo
// plays it: windowed sinc) or a 16-bit stereo WAV file (a capture). Printed for each:
// length, tempo, peak, clipped frames, integrated loudness (ITU-R BS.1770 K-weighted,
// gated, in LUFS) and loudness range, side against mid energy and the left-right
// correlation, the energy shares below 200 Hz, 200 Hz to 4 kHz and above 4 kHz, the
// octave bands against the loudest band, the level of the last second, and for XM and
// MOD files the largest DC offset of any sample. --solo weighs each channel alone
// against the mix (loudness, LU). --scenes (tarnfield.xm only; for a WAV, a render of
// it) gives loudness per scene and the loudness of each part alone against the mix's
// (LU), with the featured part against the loudest.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "tools/mkdata/music/score.h"
#include "tools/mkdata/music/synth.h"

namespace {

constexpr int rate = 44100;
constexpr double seconds_per_row = 0.12;

using stereo = std::vector<float>;  // interleaved, full scale 1

double db(double power_ratio) { return 10 * std::log10(std::max(power_ratio, 1e-20)); }

// --- reading and rendering ---------------------------------------------------------

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool read_wav(const std::vector<char>& bytes, stereo& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 44 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
  std::size_t at = 12;
  int channels = 0, bits = 0;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = le32(b + at + 4);
    if (std::memcmp(b + at, "fmt ", 4) == 0) channels = le16(b + at + 10), bits = le16(b + at + 22);
    if (std::memcmp(b + at, "data", 4) == 0) {
      if (channels != 2 || bits != 16) return false;
      std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(le16(b + at + 8 + 2 * i)) / 32768.0f;
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

stereo render(const std::vector<char>& bytes, const std::vector<int>& solo = {}) {
  openmpt::module_ext mod(bytes);
  mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
  if (!solo.empty()) {
    auto* control = static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
    for (int ch = 0; ch < mod.get_num_channels(); ++ch)
      control->set_channel_mute_status(ch, std::find(solo.begin(), solo.end(), ch) == solo.end());
  }
  stereo out;
  std::vector<float> block(2 * 4096);
  for (;;) {
    std::size_t got = mod.read_interleaved_stereo(rate, 4096, block.data());
    out.insert(out.end(), block.begin(), block.begin() + 2 * got);
    if (got < 4096) break;
  }
  return out;
}

// The largest |mean| of any sample's frames, for XM and ProTracker MOD files; -1 when
// the format is another.
double largest_dc_offset(const std::vector<char>& bytes, std::string& worst) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  double largest = -1;
  auto consider = [&](double dc, const std::string& name) {
    if (std::abs(dc) > std::abs(largest) || largest < 0) largest = std::abs(dc), worst = name;
  };
  if (size > 80 && std::memcmp(b, "Extended Module: ", 17) == 0) {
    largest = 0;
    std::size_t at = 60 + le32(b + 60);
    int patterns = le16(b + 70), instruments = le16(b + 72);
    for (int p = 0; p < patterns && at + 9 <= size; ++p) at += le32(b + at) + le16(b + at + 7);
    for (int i = 0; i < instruments && at + 29 <= size; ++i) {
      std::uint32_t header = le32(b + at);
      int samples = le16(b + at + 27);
      std::string ins_name(reinterpret_cast<const char*>(b + at + 4), 22);
      ins_name = ins_name.c_str();
      std::uint32_t sample_header = samples > 0 ? le32(b + at + 29) : 40;
      at += header;
      std::vector<std::pair<std::uint32_t, bool>> lengths;
      for (int s = 0; s < samples && at + 40 <= size; ++s, at += sample_header)
        lengths.push_back({le32(b + at), (b[at + 14] & 0x10) != 0});
      for (auto [length, sixteen] : lengths) {
        std::size_t n = sixteen ? length / 2 : length;
        double sum = 0;
        int v = 0;
        for (std::size_t k = 0; k < n && at + (sixteen ? 2 * k + 1 : k) < size; ++k) {
          if (sixteen) v = static_cast<std::int16_t>(v + static_cast<std::int16_t>(le16(b + at + 2 * k))), sum += v / 32768.0;
          else v = static_cast<std::int8_t>(v + static_cast<std::int8_t>(b[at + k])), sum += v / 128.0;
        }
        if (n) consider(sum / n, ins_name);
        at += length;
      }
    }
  } else if (size > 1084 && (std::memcmp(b + 1080, "M.K.", 4) == 0 || std::memcmp(b + 1081, "CHN", 3) == 0 ||
                             std::memcmp(b + 1080, "FLT4", 4) == 0)) {
    largest = 0;
    int channels = std::memcmp(b + 1081, "CHN", 3) == 0 ? b[1080] - '0' : 4;
    int orders = b[950], patterns = 0;
    for (int i = 0; i < 128; ++i) patterns = std::max(patterns, b[952 + i] + 1);
    (void)orders;
    std::size_t at = 1084 + static_cast<std::size_t>(patterns) * 64 * 4 * channels;
    for (int s = 0; s < 31; ++s) {
      std::size_t n = 2u * be16(b + 20 + 30 * s + 22);
      double sum = 0;
      for (std::size_t k = 0; k < n && at + k < size; ++k) sum += static_cast<std::int8_t>(b[at + k]) / 128.0;
      if (n > 2) consider(sum / n, std::string(reinterpret_cast<const char*>(b + 20 + 30 * s), 22).c_str());
      at += n;
    }
  }
  return largest;
}

// --- measures ----------------------------------------------------------------------

struct span {
  std::size_t first, last;  // frames
};

double power(const stereo& x, span s) {
  double sum = 0;
  for (std::size_t i = 2 * s.first; i < 2 * s.last; ++i) sum += static_cast<double>(x[i]) * x[i];
  return s.last > s.first ? sum / (2.0 * (s.last - s.first)) : 0.0;
}

struct biquad {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// The K-weighting of BS.1770 at 44.1 kHz: a high shelf near 1.7 kHz and a high-pass
// near 38 Hz, computed from their analogue prototypes.
std::vector<double> k_weighted_power_per_100ms(const stereo& x, span s) {
  const double pi = std::numbers::pi;
  double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
  double k = std::tan(pi * f0 / rate), vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1 + k / q + k * k;
  biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
               (1 - k / q + k * k) / a0};
  f0 = 38.13547087602444, q = 0.5003270373238773, k = std::tan(pi * f0 / rate);
  double d = 1 + k / q + k * k;
  biquad high{1, -2, 1, 2 * (k * k - 1) / d, (1 - k / q + k * k) / d};
  biquad shelf_r = shelf, high_r = high;
  const std::size_t step = rate / 10;
  std::vector<double> out;
  double sum = 0;
  std::size_t in_step = 0;
  for (std::size_t i = s.first; i < s.last; ++i) {
    double l = high.run(shelf.run(x[2 * i])), r = high_r.run(shelf_r.run(x[2 * i + 1]));
    sum += l * l + r * r;
    if (++in_step == step) out.push_back(sum / step), sum = 0, in_step = 0;
  }
  return out;
}

double loudness(double mean_power) { return -0.691 + db(mean_power); }

// Integrated loudness (400 ms blocks, 75 % overlap, gates at -70 LUFS and 10 LU below
// the ungated mean) and the loudness range (3 s blocks, gates at -70 LUFS and 20 LU
// below, the 10th to the 95th percentile).
struct loudness_figures {
  double integrated, range;
};
loudness_figures measure_loudness(const stereo& x, span s) {
  std::vector<double> p = k_weighted_power_per_100ms(x, s);
  auto blocks = [&](std::size_t length) {
    std::vector<double> out;
    for (std::size_t i = 0; i + length <= p.size(); ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < length; ++k) sum += p[i + k];
      out.push_back(sum / length);
    }
    return out;
  };
  auto gated = [](const std::vector<double>& b, double relative) {
    std::vector<double> kept;
    for (double v : b)
      if (loudness(v) > -70) kept.push_back(v);
    double mean = 0;
    for (double v : kept) mean += v;
    mean = kept.empty() ? 0 : mean / kept.size();
    std::vector<double> out;
    for (double v : kept)
      if (loudness(v) > loudness(mean) - relative) out.push_back(v);
    return out;
  };
  std::vector<double> short_blocks = gated(blocks(4), 10);
  double mean = 0;
  for (double v : short_blocks) mean += v;
  double integrated = short_blocks.empty() ? -INFINITY : loudness(mean / short_blocks.size());
  std::vector<double> long_blocks = gated(blocks(30), 20);
  std::vector<double> levels;
  for (double v : long_blocks) levels.push_back(loudness(v));
  std::sort(levels.begin(), levels.end());
  double range = levels.size() < 2 ? 0 : levels[levels.size() * 95 / 100 - (levels.size() * 95 % 100 == 0)] -
                                             levels[levels.size() * 10 / 100];
  return {integrated, range};
}

// Power spectrum of the mono sum (left plus right over two), Hann windows of 8192 frames
// overlapping by half, averaged; bin k is k * rate / 8192 Hz.
std::vector<double> spectrum(const stereo& x, span s) {
  const std::size_t n = 8192;
  std::vector<double> sum(n / 2 + 1, 0.0), window(n);
  for (std::size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  std::vector<std::complex<double>> a(n);
  for (std::size_t start = s.first; start + n <= s.last; start += n / 2) {
    for (std::size_t i = 0; i < n; ++i) a[i] = window[i] * 0.5 * (x[2 * (start + i)] + x[2 * (start + i) + 1]);
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
      std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / len);
      for (std::size_t i = 0; i < n; i += len) {
        std::complex<double> u = 1;
        for (std::size_t k = 0; k < len / 2; ++k, u *= w) {
          std::complex<double> t = a[i + k + len / 2] * u;
          a[i + k + len / 2] = a[i + k] - t;
          a[i + k] += t;
        }
      }
    }
    for (std::size_t k = 0; k <= n / 2; ++k) sum[k] += std::norm(a[k]);
  }
  return sum;
}

double band(const std::vector<double>& spec, double low_hz, double high_hz) {
  const double hz_per_bin = static_cast<double>(rate) / 8192;
  double sum = 0;
  for (std::size_t k = 1; k < spec.size(); ++k) {
    double f = k * hz_per_bin;
    if (f >= low_hz && f < high_hz) sum += spec[k];
  }
  return sum;
}

// How much the low end pulses with the beat: the 30-150 Hz band of the mono sum in
// 10 ms blocks, the spread between the loudest 5 % and the quietest 20 % of them (dB).
// A kick standing out of a bass that breathes gives 15 dB or more; a bass that never
// lets go under the kick, a few.
double low_pulse(const stereo& x, span s) {
  auto rbj = [](double hz, bool high) {
    const double w = 2 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w), a0 = 1 + alpha;
    double b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    return biquad{b0, (high ? -(1 + c) : (1 - c)) / a0, b0, -2 * c / a0, (1 - alpha) / a0};
  };
  biquad f[4] = {rbj(150, false), rbj(150, false), rbj(30, true), rbj(30, true)};
  std::vector<double> blocks;
  double sum = 0;
  const std::size_t block = rate / 100;
  for (std::size_t i = s.first, n = 0; i < s.last; ++i) {
    double y = 0.5 * (x[2 * i] + x[2 * i + 1]);
    for (biquad& b : f) y = b.run(y);
    sum += y * y;
    if (++n == block) blocks.push_back(db(sum / block + 1e-20)), sum = 0, n = 0;
  }
  if (blocks.size() < 20) return 0;
  std::sort(blocks.begin(), blocks.end());
  return blocks[blocks.size() * 95 / 100] - blocks[blocks.size() * 20 / 100];
}

void print_figures(const char* name, const stereo& x, const std::vector<char>& bytes) {
  span all{0, x.size() / 2};
  double peak = 0;
  std::size_t clipped = 0;
  double mid = 0, side = 0, lr = 0, ll = 0, rr = 0;
  for (std::size_t i = 0; i < all.last; ++i) {
    double l = x[2 * i], r = x[2 * i + 1];
    peak = std::max({peak, std::abs(l), std::abs(r)});
    clipped += std::abs(l) >= 32767 / 32768.0 || std::abs(r) >= 32767 / 32768.0;
    mid += (l + r) * (l + r) / 4, side += (l - r) * (l - r) / 4;
    lr += l * r, ll += l * l, rr += r * r;
  }
  loudness_figures lf = measure_loudness(x, all);
  std::vector<double> spec = spectrum(x, all);
  double total = band(spec, 0, rate), low = band(spec, 0, 200), high = band(spec, 4000, rate);
  std::printf("%s\n", name);
  std::printf("  length %.1f s, peak %.2f dBFS, clipped frames %zu\n", all.last / double(rate), db(peak * peak), clipped);
  std::printf("  loudness %.1f LUFS, range %.1f LU, RMS %.1f dBFS\n", lf.integrated, lf.range, db(power(x, all)));
  std::printf("  side against mid %.1f dB, left-right correlation %.2f\n", db(side / mid), lr / std::sqrt(ll * rr));
  std::printf("  energy below 200 Hz %.1f %%, 200 Hz - 4 kHz %.1f %%, above 4 kHz %.2f %%\n", 100 * low / total,
              100 * (total - low - high) / total, 100 * high / total);
  std::printf("  octave bands against the loudest (Hz: dB):");
  std::vector<double> bands;
  for (double centre = 31.25; centre <= 16000; centre *= 2) bands.push_back(band(spec, centre / std::sqrt(2.0), centre * std::sqrt(2.0)));
  double loudest = *std::max_element(bands.begin(), bands.end());
  double centre = 31.25;
  for (double b : bands) {
    if (centre >= 1000) std::printf(" %gk: %.1f", centre / 1000, db(b / loudest));
    else std::printf(" %g: %.1f", std::round(centre), db(b / loudest));
    centre *= 2;
  }
  std::printf("\n");
  std::printf("  low-band pulse (30-150 Hz, loudest 5 %% of 10 ms blocks over the quietest 20 %%): %.1f dB\n", low_pulse(x, all));
  span last{all.last > rate ? all.last - rate : 0, all.last};
  double last_peak = 0;
  for (std::size_t i = 2 * last.first; i < 2 * last.last; ++i) last_peak = std::max<double>(last_peak, std::abs(x[i]));
  std::printf("  last second: RMS %.1f dBFS, peak %.1f dBFS\n", db(power(x, last)), db(last_peak * last_peak));
  std::string worst;
  double dc = largest_dc_offset(bytes, worst);
  if (dc >= 0) std::printf("  largest sample DC offset %.4f of full scale (%s)\n", dc, worst.c_str());
}

// --- tarnfield's scenes ------------------------------------------------------------

struct scene {
  const char* name;
  int start, end;         // music positions, order * 256 + row
  const char* featured;   // the part the scene is about, or null
};
const scene scenes[] = {
    {"title", 0x000, 0x120, nullptr},     {"hall", 0x120, 0x400, nullptr},      {"pylons", 0x400, 0x600, "arp"},
    {"globe", 0x600, 0x800, "bells"},     {"mask", 0x800, 0xA00, nullptr},      {"credits", 0xA00, 0xC00, nullptr},
    {"station", 0xC00, 0xF00, nullptr},   {"goo", 0xF00, 0x1000, nullptr},      {"ring", 0x1000, 0x1200, "lead"},
    {"finale", 0x1200, 0x1600, nullptr},  {"ending", 0x1600, 0x1700, nullptr},
};
std::size_t frame_at(int position) {
  return static_cast<std::size_t>(((position >> 8) * 64 + (position & 0xFF)) * seconds_per_row * rate + 0.5);
}

void print_parts(const std::vector<char>& bytes, const stereo& mix, bool per_scene) {
  std::vector<tarnfield_part> parts = tarnfield_parts();
  std::vector<stereo> alone;
  for (const tarnfield_part& p : parts) alone.push_back(render(bytes, p.channels));
  // Each part's loudness alone (gated, as a listener weighs it) against the mix's, in
  // LU; "-" where the part is silent.
  auto row = [&](const char* name, span s, const char* featured) {
    double m = measure_loudness(mix, s).integrated;
    std::vector<double> spec = spectrum(mix, s);
    std::printf("  %-8s %6.1f LUFS %6.1f dBFS RMS %4.1f %% >4k |", name, m, db(power(mix, s)),
                100 * band(spec, 4000, rate) / band(spec, 0, rate));
    double loudest = -1e9, feature = -1e9;
    const char* top = "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      double level = measure_loudness(alone[i], s).integrated - m;
      if (!std::isfinite(level) || level < -60) {
        std::printf(" %s     -", parts[i].name);
        continue;
      }
      std::printf(" %s %5.1f", parts[i].name, level);
      if (level > loudest) loudest = level, top = parts[i].name;
      if (featured && std::strcmp(featured, parts[i].name) == 0) feature = level;
    }
    std::printf(" | loudest %s", top);
    if (featured) std::printf(", %s %.1f LU under it", featured, loudest - feature);
    std::printf("\n");
  };
  // Where the top end comes from: each part's energy above 4 kHz, as a share of all
  // the mix's energy, and (in brackets) of the part's own: how bright the part is.
  span all{0, mix.size() / 2};
  const double mix_total = band(spectrum(mix, all), 0, rate);
  std::printf("  each part's energy above 4 kHz, in %% of the mix's energy (of its own):");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::vector<double> spec = spectrum(alone[i], all);
    double own = band(spec, 0, rate);
    std::printf(" %s %.2f (%.1f)", parts[i].name, 100 * band(spec, 4000, rate) / mix_total, own > 0 ? 100 * band(spec, 4000, rate) / own : 0.0);
  }
  std::printf("\n");
  std::printf("  low-band pulse (30-150 Hz, dB):");
  for (const scene& sc : scenes)
    std::printf(" %s %.1f", sc.name, low_pulse(mix, {frame_at(sc.start), std::min(frame_at(sc.end), mix.size() / 2)}));
  std::printf("\n");
  std::printf("  loudness per order (LUFS):");
  for (int order = 0; frame_at(order * 256) < mix.size() / 2; ++order)
    std::printf(" %d: %.1f", order, measure_loudness(mix, {frame_at(order * 256), std::min(frame_at((order + 1) * 256), mix.size() / 2)}).integrated);
  std::printf("\n");
  std::printf("  each part alone against the mix (LU):\n");
  if (per_scene)
    for (const scene& s : scenes) row(s.name, {frame_at(s.start), std::min(frame_at(s.end), mix.size() / 2)}, s.featured);
  else
    row("whole", {0, mix.size() / 2}, nullptr);
}

// Below 150 Hz, the bass against the kick in the 60 ms after every kick: how far the
// bass gets out of the kick's way, per scene.
void print_bass_under_kick(const std::vector<char>& bytes) {
  openmpt::module mod(bytes);
  auto low = [&](int channel) {
    stereo x = render(bytes, {channel});
    const double w = 2 * std::numbers::pi * 150.0 / rate, alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w);
    const double a0 = 1 + alpha;
    biquad f[2] = {{(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0},
                   {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0}};
    std::vector<double> y(x.size() / 2);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = f[1].run(f[0].run(0.5 * (x[2 * i] + x[2 * i + 1])));
    return y;
  };
  std::vector<double> kick = low(ch_kick), bass = low(ch_bass);
  std::printf("  below 150 Hz, the bass against the kick in the 60 ms after each kick (dB):");
  for (const scene& sc : scenes) {
    double k = 0, b = 0;
    for (int position = sc.start; position < sc.end; ++position) {
      int order = position >> 8, row = position & 0xFF;
      if (row >= 64) {
        position = (order + 1) * 256 - 1;
        continue;
      }
      if (order >= mod.get_num_orders()) break;
      int pattern = mod.get_order_pattern(order);
      if (mod.get_pattern_row_channel_command(pattern, row, ch_kick, openmpt::module::command_note) != key_kick + 12) continue;  // libopenmpt counts notes from C-(-1)
      std::size_t first = frame_at(position), last = std::min(first + rate * 6 / 100, kick.size());
      for (std::size_t i = first; i < last; ++i) k += kick[i] * kick[i], b += bass[i] * bass[i];
    }
    if (k > 0) std::printf(" %s %.1f", sc.name, db(b / k));
  }
  std::printf("\n");
}

void print_channels(const std::vector<char>& bytes, const stereo& mix) {
  openmpt::module probe(bytes);
  span all{0, mix.size() / 2};
  const double m = measure_loudness(mix, all).integrated, mix_total = band(spectrum(mix, all), 0, rate);
  std::printf("  each channel alone: loudness against the mix (LU), energy above 4 kHz in %% of the mix's:\n");
  for (int ch = 0; ch < probe.get_num_channels(); ++ch) {
    stereo alone = render(bytes, {ch});
    if (power(alone, all) > 0)
      std::printf("    %2d: %6.1f LU %5.2f %%\n", ch + 1, measure_loudness(alone, all).integrated - m,
                  100 * band(spectrum(alone, all), 4000, rate) / mix_total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool scenes_wanted = false, solo = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--scenes") scenes_wanted = true;
    else if (a == "--solo") solo = true;
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "music-stats: unknown option %s\nusage: music-stats [--scenes] [--solo] FILE...\n", a.c_str());
      return 2;
    } else files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: music-stats [--scenes] [--solo] FILE...\n");
    return 2;
  }
  int status = 0;
  for (const std::string& path : files) {
    std::vector<char> bytes = read_file(path);
    if (bytes.empty()) {
      std::fprintf(stderr, "music-stats: cannot read %s\n", path.c_str());
      status = 1;
      continue;
    }
    stereo x;
    bool module = !read_wav(bytes, x);
    try {
      if (module) x = render(bytes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "music-stats: %s: %s\n", path.c_str(), e.what());
      status = 1;
      continue;
    }
    print_figures(path.c_str(), x, bytes);
    if (!module && scenes_wanted) {
      // A render of tarnfield.xm by another player, from its first row: the scenes' loudness.
      std::printf("  per scene (if this is tarnfield.xm from its first row):\n");
      for (const scene& sc : scenes) {
        span w{std::min(frame_at(sc.start), x.size() / 2), std::min(frame_at(sc.end), x.size() / 2)};
        std::printf("  %-8s %6.1f LUFS %6.1f dBFS RMS\n", sc.name, measure_loudness(x, w).integrated, db(power(x, w)));
      }
    }
    if (module) {
      openmpt::module info(bytes);
      std::printf("  speed %d, tempo %d, %d channels\n", info.get_current_speed(), info.get_current_tempo(),
                  info.get_num_channels());
      bool ours = info.get_metadata("title") == "tarnfield";
      if (ours && scenes_wanted) print_parts(bytes, x, true), print_bass_under_kick(bytes);
      if (solo) print_channels(bytes, x);
    }
  }
  return status;
}
