// test-libraries: libopenmpt tarnfield_music
// The demo's module tarnfield.xm: one pass through the headless sound kit must report
// exactly the sync commands the scenes expect, the tracker effects the score writes
// must play as written, and the render must be music with a shape: a quiet opening, a
// climax at the ring well above the hall, never clipped, spread over the spectrum, and
// silent before the demo ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/platform.h"
#include "support/fatal_test.h"
#include "sound/sound_kit.h"

// The generator's sources are not in the engine library; this test builds them in.
#include "tools/mkdata/music/module.h"
#include "tools/mkdata/music/score.h"
#include "tools/mkdata/music/notation.h"
#include "tools/mkdata/music/synth.h"

namespace {

struct sync_record {
  int value, order, row;
  bool operator==(const sync_record&) const = default;
};
std::ostream& operator<<(std::ostream& o, const sync_record& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d=0x%02X", s.order, s.row, s.value);
  return o << text;
}

// The cues the scenes expect, each on the row the scene table names.
std::vector<sync_record> scene_cues() {
  return {
      {0x00, 1, 32}, {0x01, 2, 32}, {0x02, 3, 44},
      {0x41, 6, 8}, {0x04, 6, 32}, {0x43, 6, 48}, {0x05, 7, 0}, {0x40, 7, 16}, {0x42, 7, 40}, {0x06, 7, 40},
      {0x08, 8, 32}, {0x09, 9, 16}, {0x08, 9, 24}, {0x07, 9, 28},
      {0x70, 10, 0}, {0x70, 10, 16}, {0x70, 10, 32}, {0x70, 10, 48}, {0x70, 11, 0}, {0x70, 11, 16},
      {0x84, 17, 32},
      {0x21, 18, 0}, {0x22, 18, 16}, {0x23, 18, 32}, {0x24, 18, 48},
      {0x10, 19, 0}, {0x31, 19, 16}, {0x34, 19, 16}, {0x21, 19, 32}, {0x24, 19, 48}, {0x32, 19, 48},
      {0x10, 20, 0}, {0x22, 20, 16}, {0x33, 20, 16}, {0x23, 20, 32}, {0x31, 20, 48}, {0x32, 20, 48},
      {0x10, 21, 0}, {0x21, 21, 16}, {0x33, 21, 16}, {0x22, 21, 32}, {0x23, 21, 48},
      {0x10, 22, 0}, {0x98, 22, 0},
  };
}

// Everything one pass reports, in order. Within a row the kit reports in channel
// order, and the module fills its four sync channels marker first, then the flash
// (0x71 on every bar's first row, 0x72 on the snares of the credits and the ring),
// then the lamp (0x74 on every beat of the credits), then the row's scene cues.
std::vector<sync_record> expected_syncs() {
  std::vector<sync_record> cues = scene_cues(), all;
  for (int order = 0; order < 23; ++order) {
    bool flashes = order == 10 || order == 11 || order == 16 || order == 17;
    for (int row = 0; row < 64; ++row) {
      if (row == 0 || row == 32) all.push_back({0xFF, order, row});
      if (flashes && row % 16 == 0) all.push_back({0x71, order, row});
      if (flashes && (row % 16 == 4 || row % 16 == 12)) all.push_back({0x72, order, row});
      if ((order == 10 || order == 11) && row % 4 == 0) all.push_back({0x74, order, row});
      for (const sync_record& c : cues)
        if (c.order == order && c.row == row) all.push_back(c);
    }
  }
  return all;
}

std::vector<sync_record> reported;
// The sync cells only: the song's end that closes the pass is not one of them.
void record(unsigned value, int order, int row) {
  if (value != sound_song_end) reported.push_back({static_cast<int>(value), order, row});
}

constexpr int rate = 44100;
constexpr double seconds_per_row = 6 * 2.5 / 125;  // 0.12
constexpr double seconds_per_order = 64 * seconds_per_row;
double at(int order, int row) { return order * seconds_per_order + row * seconds_per_row; }

// The scene windows of the timeline, as music positions (order * 256 + row).
struct scene_window {
  const char* name;
  int start, end;
};
const scene_window windows[] = {
    {"title", 0x000, 0x120},   {"hall", 0x120, 0x400},    {"pylons", 0x400, 0x600}, {"globe", 0x600, 0x800},
    {"mask", 0x800, 0xA00},    {"credits", 0xA00, 0xC00}, {"station", 0xC00, 0xF00}, {"goo", 0xF00, 0x1000},
    {"ring", 0x1000, 0x1200},  {"finale", 0x1200, 0x1600}, {"ending", 0x1600, 0x1700},
};
double position_seconds(int position) { return at(position >> 8, position & 0xFF); }

// One pass of the module through the headless kit, rendered once for all tests, and
// the volume every channel plays at on every tick, from the player's own meters.
class module_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bytes_ = xm_encode(make_tarnfield_module());
    // One file per process: ctest runs the cases of this suite as parallel processes,
    // and one must never read the module while another is rewriting it.
    std::string path = ::testing::TempDir() + "tarnfield_module_test_" + std::to_string(::getpid()) + ".xm";
    write_tarnfield_module(path);
    use_backend(backend::headless);
    ASSERT_TRUE(sound_startup()) << sound_last_error();
    ASSERT_TRUE(sound_set_option(sound_option_interpolation, 1));
    ASSERT_TRUE(sound_config());
    ASSERT_TRUE(sound_init()) << sound_last_error();
    ASSERT_EQ(sound_get_option(sound_option_mixing_rate), rate);
    sound_module* module = sound_load_module(path.c_str());
    ASSERT_NE(module, nullptr) << sound_last_error();
    sound_playback* playback = sound_play_module(module, false);
    ASSERT_TRUE(sound_set_sync_callback(playback, record));
    ASSERT_TRUE(sound_start_background_play());
    std::vector<std::int16_t> block(2 * 4096);
    for (;;) {
      std::size_t got = sound_render_frames(block.data(), 4096);
      audio_.insert(audio_.end(), block.begin(), block.begin() + 2 * got);
      if (got < 4096) break;
    }
    sound_stop_background_play();
    sound_stop_module(playback);
    sound_free_module(module);
    sound_close();
    std::remove(path.c_str());
  }

  static std::vector<std::uint8_t> bytes_;
  static std::vector<std::int16_t> audio_;  // interleaved stereo
};
std::vector<std::uint8_t> module_test::bytes_;
std::vector<std::int16_t> module_test::audio_;

TEST_F(module_test, one_pass_reports_exactly_the_scene_sync_table) {
  std::vector<sync_record> expected = expected_syncs();
  ASSERT_EQ(reported.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(reported[i], expected[i]) << "event " << i;
}

TEST_F(module_test, position_markers_reach_every_scene_window_end_in_turn) {
  const int window_ends[] = {0x120, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xF00, 0x1000, 0x1200};
  std::size_t next = 0;
  int last = -1;
  for (const sync_record& s : reported) {
    if (s.value != 0xFF) continue;
    int position = s.order * 256 + s.row;
    EXPECT_GT(position, last);
    last = position;
    if (next < std::size(window_ends) && position >= window_ends[next]) {
      EXPECT_EQ(position, window_ends[next]);
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(window_ends));
}

TEST_F(module_test, loads_without_warnings_and_keeps_its_shape) {
  std::ostringstream log;
  openmpt::module mod(bytes_, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(mod.get_metadata("warnings"), "");
  EXPECT_EQ(mod.get_num_orders(), 23);
  EXPECT_EQ(mod.get_num_channels(), 28);
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 125);
  EXPECT_NEAR(mod.get_duration_seconds(), 23 * seconds_per_order, 0.01);
  std::vector<std::string> names = mod.get_instrument_names();
  std::vector<std::string> want = {"kick", "snare", "hats", "cymbals", "sweep", "bass",
                                   "acid", "strings", "choir", "pluck", "lead", "bell", "lead double", "acid open", "vox"};
  EXPECT_EQ(names, want);
  EXPECT_GE(mod.get_num_samples(), 2 * static_cast<int>(want.size()));  // kits and registers
  // The same build always writes the same bytes.
  EXPECT_EQ(xm_encode(make_tarnfield_module()), bytes_);
}

// Every cell of the module, by channel: the last four only sync commands, the others
// none; every pitched note in the key its scene is written in: A minor with the
// harmonic minor's G sharp and the Dorian F sharp, D minor with A major's C sharp in the
// pylons, C major with the borrowed A flat in the globe, the station's B flat, B flat
// minor where the ring lifts a half step, A major at the end; the full snare under every
// short flash (0x72).
TEST_F(module_test, channels_keep_to_their_roles_and_the_music_keeps_to_its_key) {
  xm_module m = make_tarnfield_module();
  auto scale = [](std::initializer_list<int> pcs) { return std::set<int>(pcs); };
  const std::set<int> a_minor = scale({9, 11, 0, 2, 4, 5, 7, 8 /* G# */, 6 /* F# */});
  const std::set<int> d_minor = scale({2, 4, 5, 7, 9, 10, 0, 1 /* C# */});
  const std::set<int> c_major = scale({0, 2, 4, 5, 7, 9, 11, 8 /* Ab */});
  const std::set<int> phrygian = scale({9, 10, 0, 2, 4, 5, 7, 8 /* G# */, 11});
  const std::set<int> b_flat_minor = scale({10, 0, 1, 3, 5, 6, 8, 7 /* G */, 9 /* A */});
  std::set<int> into_the_lift = a_minor;
  into_the_lift.insert(10);  // the pickup into B flat minor
  const std::set<int> a_major_close = scale({9, 11, 1, 2, 4, 6, 8, 5 /* F */, 0 /* C */, 7 /* G */});
  const std::set<int> a_major = scale({9, 1, 4});
  const std::set<int>* key[23] = {&a_minor,  &a_minor,  &a_minor,       &a_minor,  &d_minor,  &d_minor,       &c_major,       &c_major,
                                  &a_minor,  &a_minor,  &a_minor,       &a_minor,  &phrygian, &phrygian,      &phrygian,      &a_minor,
                                  &into_the_lift, &b_flat_minor, &a_minor, &a_minor, &a_major_close, &a_major_close, &a_major};
  const std::set<int> pitched = {ch_bass, ch_pad1,   ch_pad2,   ch_pad3,   ch_arp,   ch_echo,  ch_lead,
                                 ch_lead2, ch_bell,  ch_echo2,  ch_bell2,  ch_voice, ch_choir1, ch_choir2,
                                 ch_choir3, ch_voice2};
  int notes = 0;
  for (int order = 0; order < 23; ++order) {
    const xm_pattern& p = m.patterns[m.orders[order]];
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < m.channels; ++ch) {
        const xm_cell& c = p.at(row, ch, m.channels);
        bool sync = c.effect == xm_effect_sync;
        if (ch >= ch_sync1) {
          EXPECT_TRUE(c.empty() || (sync && c.note == 0 && c.instrument == 0 && c.volume == 0)) << order << ":" << row;
          if (sync && c.param == 0x72) {
            EXPECT_EQ(p.at(row, ch_snare, m.channels).instrument, ins_snare) << order << ":" << row;
            EXPECT_EQ(p.at(row, ch_snare, m.channels).note, key_snare) << order << ":" << row;
          }
          continue;
        }
        EXPECT_FALSE(sync) << order << ":" << row << " channel " << ch;
        if (pitched.count(ch) && c.note >= 1 && c.note <= 96) {
          ++notes;
          // The echoes of an order's last beat ring on into the next one's first rows.
          int pc = (c.note - 1) % 12;
          bool spill = (ch == ch_echo || ch == ch_echo2) && row < 6 && order > 0 && key[order - 1]->count(pc);
          EXPECT_TRUE(key[order]->count(pc) || spill) << "note " << int(c.note) << " at " << order << ":" << row << " channel " << ch;
        }
      }
  }
  EXPECT_GT(notes, 1500);
}

// Every note ends. A note of an instrument that sustains (a looped sample) sounds
// until a key-off, a cut, the next note or its volume reaching 0; one left without
// them drones on through whatever follows. No note may outlast its phrase: two bars
// on a melodic, bass or drum channel, eight on a pad voice (which holds a tone common
// to the chords it glides through).
TEST_F(module_test, every_sustained_note_ends_within_its_phrase) {
  xm_module m = make_tarnfield_module();
  struct held {
    int start = -1, volume = 0;
    bool sustains = false;
  };
  std::vector<held> notes(static_cast<std::size_t>(m.channels));
  std::vector<std::string> droning;
  auto close = [&](int ch, int row) {
    held& h = notes[static_cast<std::size_t>(ch)];
    bool pad = (ch >= ch_pad1 && ch <= ch_pad3) || (ch >= ch_choir1 && ch <= ch_choir3);
    if (h.start >= 0 && h.sustains && row - h.start > (pad ? 128 : 32))
      droning.push_back(std::to_string(h.start / 64) + ":" + std::to_string(h.start % 64) + " channel " + std::to_string(ch) +
                        ", " + std::to_string(row - h.start) + " rows");
    h.start = -1;
  };
  int instrument_of[32] = {};
  for (int order = 0; order < tarnfield_orders; ++order) {
    const xm_pattern& p = m.patterns[m.orders[order]];
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < ch_sync1; ++ch) {
        const xm_cell& c = p.at(row, ch, m.channels);
        const int at = order * 64 + row;
        held& h = notes[static_cast<std::size_t>(ch)];
        if (c.instrument) instrument_of[ch] = c.instrument;
        bool cut = c.effect == xm_effect_extended && (c.param >> 4) == 0xC;
        if (c.note == xm_note_off || cut) {
          close(ch, at);
          continue;
        }
        if (c.note >= 1 && c.note <= 96 && instrument_of[ch]) {
          close(ch, at);
          const xm_instrument& ins = m.instruments[instrument_of[ch] - 1];
          h.start = at;
          h.sustains = ins.samples[ins.keymap[c.note - 1]].loop;
          if (c.instrument) h.volume = 64;
        }
        if (c.volume >= 0x10 && c.volume <= 0x50) h.volume = c.volume - 0x10;
        if (c.volume >> 4 == 0x6) h.volume -= 5 * (c.volume & 0xF);
        if (c.volume >> 4 == 0x7) h.volume += 5 * (c.volume & 0xF);
        if (c.volume >> 4 == 0x8) h.volume -= c.volume & 0xF;
        if (c.volume >> 4 == 0x9) h.volume += c.volume & 0xF;
        h.volume = std::clamp(h.volume, 0, 64);
        if (h.start >= 0 && h.volume == 0) close(ch, at);
      }
  }
  for (int ch = 0; ch < ch_sync1; ++ch) close(ch, tarnfield_orders * 64);
  EXPECT_TRUE(droning.empty()) << ::testing::PrintToString(droning);
}

// Every sample is centred on zero (an offset is a thump at every note's start and end
// and wasted headroom); a sustained sound whose instrument starts it at full volume eases
// in (within its first half millisecond it stays under half its peak: the bass once
// stepped to full scale within ten frames, a click on every note); and every one-shot
// dies away without a cliff: after its loudest 10 ms, no 10 ms is more than 12 dB below
// the one before while the sound is still within 50 dB of that loudest (a fade cut
// short, or a dry note stopping under its reverb, drops 20 dB at once).
TEST_F(module_test, every_sample_is_centred_eases_in_and_every_one_shot_dies_smoothly) {
  xm_module m = make_tarnfield_module();
  const std::size_t window = rate / 100;
  for (const xm_instrument& ins : m.instruments)
    for (const xm_sample& s : ins.samples) {
      double sum = 0;
      for (std::int16_t v : s.data) sum += v / 32768.0;
      EXPECT_LT(std::abs(sum / s.data.size()), 0.005) << ins.name << ": " << s.name;
      const auto& envelope = ins.volume_envelope.points;
      if (s.loop && (envelope.empty() || envelope[0].value > 0)) {
        int onset = 0, peak = 0;
        for (std::size_t i = 0; i < s.data.size(); ++i) {
          peak = std::max(peak, std::abs(static_cast<int>(s.data[i])));
          if (i < static_cast<std::size_t>(rate / 2000)) onset = peak;
        }
        EXPECT_LT(onset, peak / 2) << ins.name << ": " << s.name << " starts with a step";
      }
      if (s.loop) continue;
      std::vector<double> level;
      for (std::size_t at = 0; at + window <= s.data.size(); at += window) {
        double p = 0;
        for (std::size_t i = at; i < at + window; ++i) p += static_cast<double>(s.data[i]) * s.data[i];
        level.push_back(10 * std::log10(std::max(p / window, 1e-12)));
      }
      std::size_t loudest = std::max_element(level.begin(), level.end()) - level.begin();
      for (std::size_t w = loudest + 1; w < level.size(); ++w)
        if (level[w - 1] > level[loudest] - 50) {
          EXPECT_GT(level[w] - level[w - 1], -12.0) << ins.name << ": " << s.name << " at " << w * 10 << " ms";
        }
    }
}

// One channel (or a few) alone, played by libopenmpt from order:row for `rows` rows, in
// ticks of 20 ms (882 frames): the probe that shows what an effect does to the sound.
class solo {
 public:
  static constexpr int frames_per_tick = rate / 50;
  solo(const std::vector<std::uint8_t>& bytes, int channel, int order, int row, int rows)
      : solo(bytes, std::vector<int>{channel}, order, row, rows) {}
  solo(const std::vector<std::uint8_t>& bytes, const std::vector<int>& channels, int order, int row, int rows)
      : first_(order * 64 + row) {
    openmpt::module_ext mod(bytes);
    auto* control = static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
    for (int ch = 0; ch < mod.get_num_channels(); ++ch)
      control->set_channel_mute_status(ch, std::find(channels.begin(), channels.end(), ch) == channels.end());
    mod.set_position_order_row(order, row);
    audio_.resize(static_cast<std::size_t>(2 * frames_per_tick * 6 * rows));
    mod.read_interleaved_stereo(rate, audio_.size() / 2, audio_.data());
  }
  // RMS of the left, the right or both sides during tick `tick` of order:row.
  double rms(int order, int row, int tick, int side = 2) const {
    double sum = 0;
    std::size_t first = tick_start(order, row, tick);
    for (std::size_t i = first; i < first + frames_per_tick; ++i)
      for (int s = 0; s < 2; ++s)
        if (side == 2 || side == s) sum += audio_[2 * i + s] * audio_[2 * i + s];
    return std::sqrt(sum / (side == 2 ? 2 * frames_per_tick : frames_per_tick));
  }
  // RMS above about 1 kHz (a second difference of the mono sum) over `ticks` ticks.
  double high_rms(int order, int row, int tick, int ticks) const {
    std::size_t first = tick_start(order, row, tick);
    double sum = 0;
    auto mono = [&](std::size_t i) { return audio_[2 * i] + audio_[2 * i + 1]; };
    for (std::size_t i = first + 2; i < first + static_cast<std::size_t>(ticks * frames_per_tick); ++i) {
      double h = mono(i) - 2 * mono(i - 1) + mono(i - 2);
      sum += h * h;
    }
    return std::sqrt(sum / (ticks * frames_per_tick));
  }
  // Mean power below about 150 Hz (two one-pole low-passes over the mono sum, run from
  // the start of the render) over `ticks` ticks from order:row.
  double low_power(int order, int row, int ticks) const {
    const std::size_t first = tick_start(order, row, 0), last = first + static_cast<std::size_t>(ticks * frames_per_tick);
    const double a = 1.0 - std::exp(-2 * std::numbers::pi * 150.0 / rate);
    double z1 = 0, z2 = 0, sum = 0;
    for (std::size_t i = 0; i < last; ++i) {
      z1 += a * (audio_[2 * i] + audio_[2 * i + 1] - z1);
      z2 += a * (z1 - z2);
      if (i >= first) sum += z2 * z2;
    }
    return sum / static_cast<double>(last - first);
  }
  // The pitch from tick `tick` of order:row on, over `ticks` ticks, between `lowest`
  // Hz and 4 kHz: the first clear dip of the cumulative-mean-normalised difference of
  // the mono sum with itself (the YIN method), refined between lags by a parabola.
  double pitch(int order, int row, int tick, int ticks = 1, double lowest = 80) const {
    std::size_t first = tick_start(order, row, tick);
    const int length = ticks * frames_per_tick, low = rate / 4000, high = static_cast<int>(rate / lowest);
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) x[i] = audio_[2 * (first + i)] + audio_[2 * (first + i) + 1];
    const int span = length - high - 1;  // frames compared at every lag, up to high + 1
    std::vector<double> d(static_cast<std::size_t>(high + 2), 1.0);
    double running = 0;
    for (int lag = 1; lag <= high + 1; ++lag) {
      double sum = 0;
      for (int i = 0; i < span; ++i) sum += (x[i] - x[i + lag]) * (x[i] - x[i + lag]);
      running += sum;
      d[lag] = running > 0 ? sum * lag / running : 1.0;
    }
    int best = low;
    for (int lag = low; lag <= high; ++lag)
      if (d[lag] < d[best]) best = lag;
    for (int lag = low; lag <= high; ++lag)
      if (d[lag] < 0.2) {
        while (lag < high && d[lag + 1] < d[lag]) ++lag;
        best = lag;
        break;
      }
    double a = d[best - 1], b = d[best], c = d[best + 1];
    double offset = a - 2 * b + c > 0 ? std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5) : 0.0;
    return static_cast<double>(rate) / (best + offset);
  }

 private:
  std::size_t tick_start(int order, int row, int tick) const {
    return static_cast<std::size_t>(((order * 64 + row - first_) * 6 + tick) * frames_per_tick);
  }
  int first_;
  std::vector<float> audio_;
};

double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }
double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

// The expression the score writes, read back through libopenmpt: its pattern view
// names each command as intended, and single channels played alone show each at work.
TEST_F(module_test, tracker_effects_play_as_written) {
  openmpt::module mod(bytes_);
  std::map<std::string, int> effects, volume_commands;
  for (int order = 0; order < mod.get_num_orders(); ++order) {
    int pattern = mod.get_order_pattern(order);
    for (int row = 0; row < mod.get_pattern_num_rows(pattern); ++row)
      for (int ch = 0; ch < ch_sync1; ++ch) {
        std::string e = mod.format_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_effect);
        std::string v = mod.format_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_volumeffect);
        if (e != "." && e != " ") ++effects[e];
        if (v != "." && v != " ") ++volume_commands[v];
      }
  }
  std::printf("effect column:");
  for (auto& [k, n] : effects) std::printf(" %s %d", k.c_str(), n);
  std::printf("\nvolume column:");
  for (auto& [k, n] : volume_commands) std::printf(" %s %d", k.c_str(), n);
  std::printf("\n");
  // Arpeggio, portamento down, tone portamento, vibrato, panning, sample offset,
  // extended (retrigger, cut, delay), panning slide, multi-retrigger; set volume,
  // slides up and down, fine slides.
  for (const char* kind : {"0", "2", "3", "4", "8", "9", "E", "P", "R"}) EXPECT_GT(effects[kind], 0) << "effect " << kind;
  for (const char* kind : {"v", "c", "d", "a", "b"}) EXPECT_GT(volume_commands[kind], 0) << "volume command " << kind;

  // What each probe measures is printed, as a level ratio in dB (levels below -100
  // dBFS count as -100) or a pitch in cents.
  auto ratio = [](const std::string& what, double a, double b) {
    double v = db(std::max(a, 1e-5) / std::max(b, 1e-5));
    std::printf("  %-64s %7.1f dB\n", what.c_str(), v);
    return v;
  };
  auto interval = [](const char* what, double hz, double reference) {
    double v = cents(hz, reference);
    std::printf("  %-64s %7.0f cents\n", what, v);
    return v;
  };

  // Volume: the choir swells out of silence (fine slides up); the strings pump with the
  // credits' kick (set low on the beat, slide up after); the hall's last lead note
  // fades (volume column slide down).
  solo title(bytes_, ch_choir1, 0, 0, 32);
  EXPECT_GT(ratio("swell: choir at 0:28 over 0:03", title.rms(0, 28, 3), title.rms(0, 3, 3)), 12.0);
  solo credits(bytes_, ch_pad2, 10, 0, 32);
  EXPECT_LT(ratio("pump: strings on the beat (10:20) over the row before the next", credits.rms(10, 20, 3),
                  credits.rms(10, 23, 5)), -4.5);
  solo hall(bytes_, ch_lead, 3, 48, 16);
  EXPECT_LT(ratio("fade: the hall's last lead note at 3:62 over 3:55", hall.rms(3, 62, 3), hall.rms(3, 55, 3)), -6.0);
  // Sample offset: the title's low A starts past the bass's filter snap (9xx), so its
  // first ticks are darker than the same note started from the top of the sample.
  xm_module unshifted = make_tarnfield_module();
  for (xm_pattern& p : unshifted.patterns)
    for (int row = 0; row < p.rows; ++row) {
      xm_cell& c = p.at(row, ch_bass, unshifted.channels);
      if (c.effect == xm_effect_offset) c.effect = c.param = 0;
    }
  solo soft(bytes_, ch_bass, 0, 32, 2), snap(xm_encode(unshifted), ch_bass, 0, 32, 2);
  EXPECT_LT(ratio("sample offset (945): the title's A1, ticks 0-1 above 1 kHz, against no offset",
                  soft.high_rms(0, 32, 0, 2), snap.high_rms(0, 32, 0, 2)), -10.0);
  // Extended commands on the hats: the half-open hat in the mask is cut on tick 3;
  // the roll in the pylons strikes on ticks 0, 2 and 4 (each restrike at least 4 dB
  // over the closed hat's 30 ms ring in the tick before); the goo's swung hat starts
  // two ticks late.
  solo mask(bytes_, ch_hats, 8, 48, 16);
  EXPECT_LT(ratio("cut (EC3): half-open hat, tick 4 over tick 1", mask.rms(8, 60, 4), mask.rms(8, 60, 1)), -40.0);
  solo pylons_hats(bytes_, ch_hats, 4, 48, 16);
  for (int tick : {2, 4})
    EXPECT_GT(ratio("retrigger (E92): hat roll, tick " + std::to_string(tick) + " over the tick before", pylons_hats.rms(4, 61, tick),
                    pylons_hats.rms(4, 61, tick - 1)), 4.0) << tick;
  solo goo(bytes_, ch_hats, 15, 0, 4);
  EXPECT_GT(ratio("delay (ED2): swung hat, tick 2 over tick 1", goo.rms(15, 1, 2), goo.rms(15, 1, 1)), 20.0);
  // Retriggers on the snare, each seen as a rise where a single stroke would only
  // decay: the ring's drag strikes again on tick 3 (E93); the station's closing roll
  // every third tick (R83), then every second (R82).
  solo drag(bytes_, ch_snare, 17, 48, 16);
  EXPECT_GT(ratio("retrigger (E93): drag, tick 3 over tick 2", drag.rms(17, 59, 3), drag.rms(17, 59, 2)), 0.8);
  // (The player counts a multi-retrigger's ticks from the row's first: R83 strikes on
  // ticks 0 and 3, R82 on 0, 2 and 4.)
  solo roll(bytes_, ch_snare, 14, 48, 16);
  EXPECT_GT(ratio("multi-retrigger (R83): roll, tick 3 over tick 2", roll.rms(14, 56, 3), roll.rms(14, 56, 2)), 3.0);
  for (int tick : {2, 4})
    EXPECT_GT(ratio("multi-retrigger (R82): roll, tick " + std::to_string(tick) + " over the tick before", roll.rms(14, 60, tick),
                    roll.rms(14, 60, tick - 1)), 1.6) << tick;
  // Panning: the arpeggio sits right at the top of its sine, left at the bottom; the
  // globe's shaker slides from the left to the right over four bars.
  solo arp(bytes_, ch_arp, 4, 0, 32);
  EXPECT_GT(ratio("panning (8xx): arpeggio at 4:08, right over left", arp.rms(4, 8, 1, 1), arp.rms(4, 8, 1, 0)), 6.0);
  EXPECT_GT(ratio("panning (8xx): arpeggio at 4:24, left over right", arp.rms(4, 24, 1, 0), arp.rms(4, 24, 1, 1)), 6.0);
  solo shaker(bytes_, ch_perc, 6, 0, 66);
  EXPECT_GT(ratio("panning slide (Pxy): shaker at 6:02, left over right", shaker.rms(6, 2, 1, 0), shaker.rms(6, 2, 1, 1)),
            6.0);
  EXPECT_GT(ratio("panning slide (Pxy): shaker at 7:00, right over left", shaker.rms(7, 0, 1, 1), shaker.rms(7, 0, 1, 0)),
            6.0);
  // Pitch: the goo's pluck trills D6 through A6 and F6 tick by tick (arpeggio 037, the
  // ticks in the player's order: the note, the second, the first); the mask's lead
  // glides from F#5 down to E5 (tone portamento), passing F5; its long F#5 gets a
  // vibrato in its second third, not in its first.
  solo pluck(bytes_, ch_arp, 15, 0, 16);
  double d6 = pluck.pitch(15, 13, 0);
  EXPECT_NEAR(interval("arpeggio (037): pluck at 15:13 tick 0, from D6", d6, 1174.66), 0, 20);
  EXPECT_NEAR(interval("arpeggio (037): tick 1, from tick 0", pluck.pitch(15, 13, 1), d6), 700, 20);
  EXPECT_NEAR(interval("arpeggio (037): tick 2, from tick 0", pluck.pitch(15, 13, 2), d6), 300, 20);
  EXPECT_NEAR(interval("arpeggio (037): tick 3, from tick 0", pluck.pitch(15, 13, 3), d6), 0, 20);
  solo lead(bytes_, ch_lead, 8, 32, 32);
  EXPECT_NEAR(interval("tone portamento (308): lead at 8:60 tick 2, from F#5", lead.pitch(8, 60, 2), 739.99), -100, 30);
  EXPECT_NEAR(interval("tone portamento (308): lead at 8:61 tick 3, from E5", lead.pitch(8, 61, 3), 659.26), 0, 20);
  // The bass dives from A2 (110 Hz) by about an octave over the ring's last beat
  // (portamento down, 9/16 of a semitone a tick).
  solo dive(bytes_, ch_bass, 17, 48, 16);
  EXPECT_NEAR(interval("portamento down (209): bass at 17:60, from A2", dive.pitch(17, 60, 0, 2, 50), 110.0), 0, 50);
  EXPECT_NEAR(interval("portamento down (209): bass at 17:62, from A2", dive.pitch(17, 62, 0, 2, 50), 110.0),
              -100 * 9 / 16.0 * 11, 60);
  auto spread = [&](int row0) {
    double low = 1e9, high = 0;
    for (int row = row0; row < row0 + 3; ++row)
      for (int tick = 0; tick < 6; ++tick) low = std::min(low, lead.pitch(8, row, tick)), high = std::max(high, lead.pitch(8, row, tick));
    return cents(high, low);
  };
  // F#5 from 8:48, its vibrato from 8:52.
  double plain = spread(49), vibrato = spread(54);
  std::printf("  %-64s %7.0f cents\n  %-64s %7.0f cents\n", "vibrato (453): lead's pitch range over 8:49-8:51, before it",
              plain, "vibrato (453): over 8:54-8:56", vibrato);
  EXPECT_LT(plain, 10.0);
  EXPECT_GT(vibrato, 30.0);
}

// The bass steps out of the kick's way: below 150 Hz, in the first three ticks (60 ms)
// after every full kick of the hall, the credits and the ring, the bass is at least
// 9 dB under the kick (a bass left sounding through the kick was 2 to 8 dB under it).
TEST_F(module_test, the_bass_steps_out_of_the_kicks_way) {
  xm_module m = make_tarnfield_module();
  for (int order : {2, 10, 16}) {
    solo kick(bytes_, ch_kick, order, 0, 64), bass(bytes_, ch_bass, order, 0, 64);
    double k = 0, b = 0;
    for (int row = 0; row < 64; ++row)
      if (m.patterns[m.orders[order]].at(row, ch_kick, m.channels).note == key_kick)
        k += kick.low_power(order, row, 3), b += bass.low_power(order, row, 3);
    double under = db(std::sqrt(b / k));
    std::printf("order %d: below 150 Hz the bass %.1f dB against the kick in the 60 ms after each kick\n", order, under);
    EXPECT_LT(under, -9.0) << order;
  }
}

// The pads hold on through every scene change: where a scene hands them on, both
// layers alone never fall more than 18 dB under their level half a bar before, in any
// tick of the half bar around the downbeat (pads struck afresh on every new scene fell
// 25 dB and more, to -56..-70 dBFS, for a tenth of a second or more; the station's gate
// alone dips 14 dB).
TEST_F(module_test, the_pads_hold_on_through_every_scene_change) {
  const std::vector<int> pads = {ch_pad1, ch_pad2, ch_pad3, ch_choir1, ch_choir2, ch_choir3};
  const int changes[][2] = {{1, 32}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {15, 0}, {16, 0}, {18, 0}, {22, 0}};
  solo p(bytes_, pads, 0, 0, 23 * 64);  // from the top, so every held note is sounding
  for (const auto& at : changes) {
    int order = at[1] >= 8 ? at[0] : at[0] - 1, row = at[1] >= 8 ? at[1] - 8 : 56;
    double before = p.rms(order, row, 0);
    double lowest = before;
    for (int r = 4; r < 12; ++r)
      for (int tick = 0; tick < 6; ++tick) lowest = std::min(lowest, p.rms(order + (row + r) / 64, (row + r) % 64, tick));
    std::printf("scene change at %d:%d: the pads' lowest tick %.1f dB under their level half a bar before\n", at[0], at[1],
                db(before / std::max(lowest, 1e-9)));
    EXPECT_GT(db(lowest / before), -18.0) << at[0] << ":" << at[1];
  }
}

// Biquad low-pass or high-pass (RBJ cookbook), for the spectrum's spread.
struct biquad {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  biquad(double hz, bool high) {
    double w = 2 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w);
    double a0 = 1 + alpha;
    b1 = (high ? -(1 + c) : (1 - c)) / a0;
    b0 = b2 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
  }
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

TEST_F(module_test, full_render_has_its_arc_never_clips_ends_in_silence_and_spreads_over_the_spectrum) {
  std::size_t frames = audio_.size() / 2;
  double seconds = static_cast<double>(frames) / rate;
  EXPECT_NEAR(seconds, 23 * seconds_per_order, 0.05);
  auto levels = [&](double from, double to) {
    std::size_t first = std::min(frames, static_cast<std::size_t>(from * rate));
    std::size_t last = std::min(frames, static_cast<std::size_t>(to * rate));
    return sound_measure(audio_.data() + 2 * first, 2 * (last - first));
  };

  sound_levels all = sound_measure(audio_.data(), audio_.size());
  std::size_t clipped = 0;
  for (std::int16_t v : audio_) clipped += v == 32767 || v == -32768;
  std::printf("length %.2f s, peak %.2f dBFS, RMS %.2f dBFS, clipped samples %zu\n", seconds, db(all.peak), db(all.rms),
              clipped);
  EXPECT_LT(db(all.peak), -1.0);
  EXPECT_EQ(clipped, 0u);

  // The arc: every scene audible, the title and the mask quieter than the hall, the
  // credits and the ring louder, the ring the loudest, at least 3 dB above the hall and
  // clearly over the grooves around it (the credits and the goo), so it is the peak.
  std::map<std::string, double> rms;
  for (const scene_window& w : windows) {
    sound_levels l = levels(position_seconds(w.start), position_seconds(w.end));
    rms[w.name] = db(l.rms);
    std::printf("%-8s RMS %6.2f dBFS peak %6.2f dBFS\n", w.name, db(l.rms), db(l.peak));
    if (std::string(w.name) != "ending") {
      EXPECT_GT(db(l.rms), -30.0) << w.name;
    }
  }
  EXPECT_LT(rms["title"], rms["hall"] - 3.0);
  EXPECT_LT(rms["mask"], rms["hall"]);
  EXPECT_GT(rms["credits"], rms["hall"]);
  EXPECT_GE(rms["ring"], rms["hall"] + 3.0);
  EXPECT_GE(rms["ring"], rms["credits"] + 2.0);
  EXPECT_GE(rms["ring"], rms["goo"] + 2.0);
  for (const auto& [name, level] : rms) EXPECT_LE(level, rms["ring"]) << name;

  // The final fade starts at 22:0 and the demo ends about 6.9 s later: from 22:48 on
  // (and so through the whole last second) the music has died away.
  sound_levels tail = levels(at(22, 48), seconds);
  std::printf("from 22:48: RMS %.2f dBFS peak %.2f dBFS\n", db(tail.rms), db(tail.peak));
  EXPECT_LT(db(tail.peak), -50.0);
  // Yet the last chord still rings below that, to near the module's end, instead of
  // stopping seconds before it.
  sound_levels ringing = levels(at(22, 54), at(22, 58));
  std::printf("22:54 to 22:58: RMS %.2f dBFS\n", db(ringing.rms));
  EXPECT_GT(db(ringing.rms), -100.0);

  // Spectrum spread of the mono sum: below 200 Hz, 200 Hz .. 4 kHz, above 4 kHz, split
  // by three biquads in a row on each side (36 dB an octave), so little leaks across.
  // The top sits where human-made modules put it (0.5 to 3.6 % in five of them), not
  // near white noise.
  biquad low[3] = {{200, false}, {200, false}, {200, false}}, high[3] = {{4000, true}, {4000, true}, {4000, true}};
  double total = 0, bass = 0, treble = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double x = (audio_[2 * i] + audio_[2 * i + 1]) / 65536.0;
    double lo = x, hi = x;
    for (int k = 0; k < 3; ++k) lo = low[k].run(lo), hi = high[k].run(hi);
    total += x * x, bass += lo * lo, treble += hi * hi;
  }
  double mids = std::max(0.0, total - bass - treble);
  std::printf("energy: bass %.1f %%, mids %.1f %%, highs %.1f %%\n", 100 * bass / total, 100 * mids / total,
              100 * treble / total);
  EXPECT_GT(bass / total, 0.2);
  EXPECT_GT(mids / total, 0.25);
  EXPECT_GT(treble / total, 0.005);
  EXPECT_LT(treble / total, 0.04);
}

// The notation checks its own text, so an edit that breaks a bar is caught when the
// module is made rather than heard as a shifted tune.
class score_notation : public fatal_test {};

TEST_F(score_notation, parses_notes_chords_bars_and_marks_and_names_what_is_wrong) {
  EXPECT_EQ(parse_note("t", "C4"), 49);
  EXPECT_EQ(parse_note("t", "A4"), 58);
  EXPECT_EQ(parse_note("t", "G#5"), 69);
  EXPECT_EQ(parse_note("t", "Bb3"), 47);
  chord c = parse_chord("t", "Bb/A");
  EXPECT_EQ(c.root, 10);
  EXPECT_EQ(c.bass, 9);
  EXPECT_EQ(c.intervals[1], 4);
  EXPECT_EQ(parse_chord("t", "Em").intervals[1], 3);
  std::vector<melody_note> m = parse_melody("t", "A4:4~ -:4 /C5:6> D5:2*!|E5:16");
  ASSERT_EQ(m.size(), 5u);
  EXPECT_TRUE(m[0].vibrato && !m[0].slide && !m[0].fade);
  EXPECT_EQ(m[1].note, xm_note_off);
  EXPECT_TRUE(m[2].slide && m[2].fade && !m[2].vibrato);
  EXPECT_EQ(m[2].length, 6);
  EXPECT_TRUE(m[3].arpeggio && m[3].accent);
  EXPECT_EQ(m[4].row, 16);

  EXPECT_FATAL(parse_melody("hall", "A4:4 C5:8 | E5:16"), "Score: hall: bar of 12 rows");
  EXPECT_FATAL(parse_melody("hall", "A4:4 C5:8"), "Score: hall: last bar is not 16 rows");
  EXPECT_FATAL(parse_melody("hall", "A4 C5:12"), "Score: hall: token without length A4");
  EXPECT_FATAL(parse_melody("hall", "A4:x C5:12"), "Score: hall: bad length in A4:x");
  EXPECT_FATAL(parse_melody("hall", "-:4~ C5:12"), "Score: hall: marks on a rest -:4~");
  EXPECT_FATAL(parse_note("lead", "H4"), "Score: lead: bad note H4");
  EXPECT_FATAL(parse_note("lead", "C9"), "Score: lead: note out of range C9");
  EXPECT_FATAL(parse_chord("pads", "Asus"), "Score: pads: unknown chord quality Asus");
  EXPECT_FATAL(steps("x..."), "Score: x...: step string is not whole bars");
}

}  // namespace
