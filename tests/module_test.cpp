// test-libraries: libopenmpt tarnfield_music
// The demo's module tarnfield.xm: one pass through the headless sound kit must report
// exactly the sync commands the scenes expect, and the render must be music at a sane
// level (length, peak, loudness per order, bass, mids and highs all present).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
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

// The sync commands the scenes expect, in playback order (within a row: marker first).
// Two deviations, forced by two sync channels: the name pages due on rows that already
// hold a marker and a bar flash (10:0, 10:32, 11:0) come one row later, and the final
// fade comes at 22:1 because 22:0 holds the marker and the zoom cue. The lamp cue 0x74
// runs every four rows on the off-beat hats (rows 2, 6, ... 62).
std::vector<sync_record> expected_syncs() {
  std::vector<sync_record> cues = {
      {0x00, 1, 32}, {0x01, 2, 32}, {0x02, 3, 44},
      {0x41, 6, 8}, {0x04, 6, 32}, {0x43, 6, 48}, {0x05, 7, 0}, {0x40, 7, 16}, {0x06, 7, 40},
      {0x08, 8, 32}, {0x09, 9, 16}, {0x08, 9, 24}, {0x07, 9, 28},
      {0x70, 10, 1}, {0x70, 10, 16}, {0x70, 10, 33}, {0x70, 10, 48}, {0x70, 11, 1}, {0x70, 11, 16},
      {0x84, 17, 16},
      {0x21, 18, 0}, {0x22, 18, 16}, {0x23, 18, 32}, {0x24, 18, 48},
      {0x10, 19, 0}, {0x31, 19, 16}, {0x34, 19, 16}, {0x21, 19, 32}, {0x24, 19, 48}, {0x32, 19, 48},
      {0x10, 20, 0}, {0x22, 20, 16}, {0x33, 20, 16}, {0x23, 20, 32}, {0x31, 20, 48}, {0x32, 20, 48},
      {0x10, 21, 0}, {0x21, 21, 16}, {0x33, 21, 16}, {0x22, 21, 32}, {0x23, 21, 48},
      {0x10, 22, 0}, {0x98, 22, 1},
  };
  for (int order : {10, 11, 16, 17})
    for (int bar = 0; bar < 64; bar += 16) {
      cues.push_back({0x71, order, bar});
      cues.push_back({0x72, order, bar + 4});
      cues.push_back({0x72, order, bar + 12});
    }
  for (int order : {10, 11})
    for (int row = 2; row < 64; row += 4) cues.push_back({0x74, order, row});

  std::vector<sync_record> all;
  for (int order = 0; order < 23; ++order)
    for (int row = 0; row < 64; ++row) {
      if (row == 0 || row == 32) all.push_back({0xFF, order, row});
      // Within a row the flashes come before the other cues (their channel order).
      for (int pass = 0; pass < 2; ++pass)
        for (const sync_record& c : cues)
          if (c.order == order && c.row == row && ((c.value == 0x71) == (pass == 0))) all.push_back(c);
    }
  return all;
}

std::vector<sync_record> reported;
void record(unsigned value, int order, int row) { reported.push_back({static_cast<int>(value), order, row}); }

constexpr int rate = 44100;
constexpr double seconds_per_order = 64 * 6 * 2.5 / 125;  // 7.68

// One pass of the module through the headless kit, rendered once for all tests.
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
  EXPECT_EQ(mod.get_num_channels(), 13);
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 125);
  EXPECT_NEAR(mod.get_duration_seconds(), 23 * seconds_per_order, 0.01);
  std::vector<std::string> names = mod.get_instrument_names();
  std::vector<std::string> want = {"kick", "snare", "closed hat", "open hat", "crash", "bass",
                                   "pad", "pluck", "lead", "bell", "riser"};
  EXPECT_EQ(names, want);
  // The same build always writes the same bytes.
  EXPECT_EQ(xm_encode(make_tarnfield_module()), bytes_);
}

// Every cell of the module, by channel: the last two only sync commands, the others none;
// every pitched note in A minor (G sharp in the E chords, B flat in the station's
// Phrygian bars); a snare under every short flash (0x72).
TEST_F(module_test, channels_keep_to_their_roles_and_the_music_keeps_to_its_key) {
  xm_module m = make_tarnfield_module();
  const std::set<int> a_minor = {9, 11, 0, 2, 4, 5, 7, 8 /* G# */, 10 /* Bb */};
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
          }
          continue;
        }
        EXPECT_FALSE(sync) << order << ":" << row << " channel " << ch;
        if (ch >= ch_bass && ch <= ch_bell && c.note >= 1 && c.note <= 96) {
          ++notes;
          EXPECT_TRUE(a_minor.count((c.note - 1) % 12)) << "note " << int(c.note) << " at " << order << ":" << row;
        }
      }
  }
  EXPECT_GT(notes, 1500);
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

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

TEST_F(module_test, full_render_is_three_minutes_loud_enough_never_clipped_and_spread_over_the_spectrum) {
  std::size_t frames = audio_.size() / 2;
  double seconds = static_cast<double>(frames) / rate;
  EXPECT_NEAR(seconds, 23 * seconds_per_order, 0.05);

  sound_levels all = sound_measure(audio_.data(), audio_.size());
  std::size_t clipped = 0;
  for (std::int16_t v : audio_) clipped += v == 32767 || v == -32768;
  std::printf("length %.2f s, peak %.2f dBFS, RMS %.2f dBFS, clipped samples %zu\n", seconds, db(all.peak), db(all.rms),
              clipped);
  EXPECT_LT(db(all.peak), -1.0);
  EXPECT_EQ(clipped, 0u);

  // Loudness per order: no order falls silent; the last (the ending) may be quieter.
  std::size_t per_order = static_cast<std::size_t>(seconds_per_order * rate);
  for (int order = 0; order < 23; ++order) {
    std::size_t first = order * per_order;
    std::size_t count = std::min(per_order, frames - std::min(frames, first));
    sound_levels l = sound_measure(audio_.data() + 2 * first, 2 * count);
    std::printf("order %2d RMS %6.2f dBFS peak %6.2f dBFS\n", order, db(l.rms), db(l.peak));
    EXPECT_GT(db(l.rms), order == 22 ? -40.0 : -30.0) << "order " << order;
  }

  // Spectrum spread of the mono sum: below 200 Hz, 200 Hz .. 4 kHz, above 4 kHz.
  biquad low(200, false), high(4000, true);
  double total = 0, bass = 0, treble = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double x = (audio_[2 * i] + audio_[2 * i + 1]) / 65536.0;
    double lo = low.run(x), hi = high.run(x);
    total += x * x, bass += lo * lo, treble += hi * hi;
  }
  double mids = std::max(0.0, total - bass - treble);
  std::printf("energy: bass %.1f %%, mids %.1f %%, highs %.1f %%\n", 100 * bass / total, 100 * mids / total,
              100 * treble / total);
  EXPECT_GT(bass / total, 0.15);
  EXPECT_GT(mids / total, 0.15);
  EXPECT_GT(treble / total, 0.01);
}

// The notation checks its own text, so an edit that breaks a bar is caught when the
// module is made rather than heard as a shifted tune.
class score_notation : public fatal_test {};

TEST_F(score_notation, parses_notes_chords_and_bars_and_names_what_is_wrong) {
  EXPECT_EQ(parse_note("t", "C4"), 49);
  EXPECT_EQ(parse_note("t", "A4"), 58);
  EXPECT_EQ(parse_note("t", "G#5"), 69);
  EXPECT_EQ(parse_note("t", "Bb3"), 47);
  chord c = parse_chord("t", "Bb/A");
  EXPECT_EQ(c.root, 10);
  EXPECT_EQ(c.bass, 9);
  EXPECT_EQ(c.intervals[1], 4);
  EXPECT_EQ(parse_chord("t", "Em").intervals[1], 3);
  std::vector<melody_note> m = parse_melody("t", "A4:4 -:4 C5:8|E5:16");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1].note, xm_note_off);
  EXPECT_EQ(m[3].row, 16);

  EXPECT_FATAL(parse_melody("hall", "A4:4 C5:8 | E5:16"), "Score: hall: bar of 12 rows");
  EXPECT_FATAL(parse_melody("hall", "A4:4 C5:8"), "Score: hall: last bar is not 16 rows");
  EXPECT_FATAL(parse_melody("hall", "A4 C5:12"), "Score: hall: token without length A4");
  EXPECT_FATAL(parse_note("lead", "H4"), "Score: lead: bad note H4");
  EXPECT_FATAL(parse_note("lead", "C9"), "Score: lead: note out of range C9");
  EXPECT_FATAL(parse_chord("pads", "Asus"), "Score: pads: unknown chord quality Asus");
  EXPECT_FATAL(steps("x..."), "Score: x...: step string is not whole bars");
}

}  // namespace
