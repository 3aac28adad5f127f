#include "tools/mkdata/music/score.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/fatal.h"
#include "tools/mkdata/music/notation.h"
#include "tools/mkdata/music/synth.h"

namespace {

struct section {
  const char* name;
  int first_bar;
  int bars;
  const char* chords;
  const char* kick = "";
  const char* snare = "";
  const char* hats = "";
  const char* bass = "";
  int bass_volume = 48;
  int pad_volume = 0;  // 0: pads silent in this section
  const char* arp = "";
  const char* pluck = "";  // a melody on the arp channel instead of an arpeggio
  int arp_volume = 32;     // arpeggio or pluck melody
  const char* lead = "";
  int lead_volume = 40;
  const char* bells = "";
  int bell_volume = 36;
};

// The piece, scene by scene (bars count from 0; bar b is order b / 4, row 16 (b % 4)).
const section song[] = {
    // Title: an ambient pad in A minor with slow bells, turning to E to lead into the hall.
    {.name = "title", .first_bar = 0, .bars = 6, .chords = "Am F C G F E",
     .bass = "r...............", .bass_volume = 34, .pad_volume = 32,
     .bells = "E5:8 A5:8 | C6:8 A5:8 | G5:8 E5:8 | D5:8 B4:8 | C5:8 A4:8 | B4:8 G#4:8", .bell_volume = 26},

    // Hall: the beat enters (kick on 1 and 3, snare on 2 and 4, hats on the off-beats),
    // a bass figure, and a lead motif over the second half of the progression.
    {.name = "hall", .first_bar = 6, .bars = 10, .chords = "Am Em F G Dm Am E Am F G",
     .kick = "x.......x.......", .snare = "....x.......x...",
     .hats = "..c...c...c...c.|..c...c...c...o.",
     .bass = "r..r..r.r...o.r.", .bass_volume = 50, .pad_volume = 24,
     .lead = "-:16 | -:16 | -:16 | -:16 | A4:6 D5:2 F5:4 E5:4 | E5:6 C5:2 A4:8 | B4:6 G#4:2 E4:4 B4:4 | A4:12 -:4",
     .lead_volume = 48},

    // Pylons: sixteenth-note arpeggios of plucked saw over the title's progression.
    {.name = "pylons", .first_bar = 16, .bars = 8, .chords = "Am F C G",
     .kick = "x.......x.......|x.......x.......|x.......x.......|x.......x.....o.|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.",
     .hats = "c.C.c.C.c.C.c.C.|c.C.c.C.c.C.c.o.",
     .bass = "r..r..r...r..r..", .bass_volume = 48, .pad_volume = 18,
     .arp = "0123432101234321|0123432101234321|0123432101234321|0123432101234321|"
            "0241302413024130|0241302413024130|0241302413024130|0241302413024135",
     .arp_volume = 30},

    // Globe: bells carry the tune; a lighter beat, the bass on half notes.
    {.name = "globe", .first_bar = 24, .bars = 8, .chords = "Am F C G",
     .kick = "x.......x.......", .snare = "............x...",
     .hats = "..c...c...c...c.|..c...c...c.c.o.",
     .bass = "r.......f.......", .bass_volume = 46, .pad_volume = 24,
     .bells = "A5:2 E5:2 C5:2 E5:2 A5:4 B5:4 | C6:4 A5:2 F5:2 C5:4 A5:4 | G5:2 E5:2 C5:2 E5:2 G5:4 C6:4 |"
              "B5:4 G5:2 D5:2 B4:4 D5:4 | E5:2 A5:2 C6:2 A5:2 E5:4 C5:4 | F5:2 A5:2 C6:2 A5:2 F5:4 A5:4 |"
              "E5:2 G5:2 C6:2 G5:2 E5:4 G5:4 | D5:4 G5:4 B5:4 D6:4",
     .bell_volume = 34},

    // Mask: half time on A minor and F (snare on the third beat), a slow lead;
    // the beat drops out for the last two bars.
    {.name = "mask", .first_bar = 32, .bars = 8, .chords = "Am Am F F",
     .kick = "x.........x.....|x.........x.....|x.........x.....|x.........x.....|"
             "x.........x.....|x.........x.....|................|................",
     .snare = "........x.......|........x.......|........x.......|........x.......|"
              "........x.......|........x.....g.|................|................",
     .hats = "c...c...c...c...|c...c...c...c.c.|c...c...c...c...|c...c...c...o...|"
             "c...c...c...c...|c...c...c...c...|................|................",
     .bass = "r.......r.....o.", .bass_volume = 46, .pad_volume = 29,
     .lead = "E5:12 D5:4 | C5:16 | A4:8 C5:8 | F5:16 | E5:12 G5:4 | A5:12 -:4", .lead_volume = 42},

    // Credits: the full groove, four on the floor, and the main theme over
    // Am Em F G | Dm Am E Am, twice with variation.
    {.name = "credits", .first_bar = 40, .bars = 8, .chords = "Am Em F G Dm Am E Am",
     .kick = "x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x...x.x.xrxr",
     .hats = "..c...c...c...c.|..c...c...c...o.",
     .bass = "r.ror.o.r.ror.of", .bass_volume = 50, .pad_volume = 21,
     .lead = "A4:4 C5:2 E5:2 D5:4 C5:2 B4:2 | B4:6 G4:2 E4:4 G4:4 | A4:4 C5:2 F5:2 E5:4 D5:2 C5:2 |"
             "D5:6 B4:2 G4:4 -:4 | F5:4 E5:2 D5:2 A4:4 D5:4 | E5:4 C5:2 A4:2 C5:4 E5:4 |"
             "D5:4 B4:2 G#4:2 B4:4 E5:4 | C5:2 B4:2 A4:12",
     .lead_volume = 56},
    // Station: a pedal A under A and Bb (the Phrygian half step), building bar by bar:
    // kick alone, then snare, then sixteenth hats and a lead, and E major at the top.
    {.name = "station", .first_bar = 48, .bars = 12, .chords = "A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A E E",
     .kick = "x...x...x...x...",
     .snare = "................|................|................|................|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x...|"
              "....x.......x...|....x.......x...|....x.......x.g.|x.x.x.x.rrrrxxxx",
     .hats = "..c...c...c...c.|..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|"
             "..c...c...c...c.|..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|"
             "cCcCcCcCcCcCcCcC|cCcCcCcCcCcCcCco|cCcCcCcCcCcCcCcC|cCcCcCcCcCcCcCco",
     .bass = "r.r.r.r.r.r.r.r.|r.r.r.r.r.r.r.r.|r.r.r.r.r.r.r.r.|r.r.r.r.r.r.r.r.|"
             "rrr.rrr.rrr.rrr.|rrr.rrr.rrr.rrr.|rrr.rrr.rrr.rrr.|rrr.rrr.rrr.rrr.|"
             "rrrrrrrrrrrrrrrr|rrrrrrrrrrrrrrrr|rrrrrrrrrrrrrrrr|rrrrrrrrrrrrrrrr",
     .bass_volume = 46, .pad_volume = 19,
     .arp = "0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|"
            "0121012101210121|0121012101210121|0121012101210121|0121012101210121|"
            "0123012301230123|0123012301230123|0123456543210123|0123456543210123",
     .arp_volume = 26,
     .lead = "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
             "A4:2 Bb4:2 A4:4 E5:2 F5:2 E5:4 | D5:2 F5:2 Bb5:4 A5:2 F5:2 D5:4 | G#4:4 B4:4 E5:4 G#5:4 | B5:12 -:4",
     .lead_volume = 48},

    // Goo: bouncy F G Am: octave-jumping bass, a skipping beat, a hopping pluck tune.
    {.name = "goo", .first_bar = 60, .bars = 4, .chords = "F G Am Am",
     .kick = "x..x..x.x..x..x.", .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......xgxg",
     .hats = "cc.Ccc.Ccc.Ccc.C",
     .bass = "r..or..or..or.o.", .bass_volume = 50, .pad_volume = 18,
     .pluck = "F5:2 -:2 A5:2 -:2 C6:2 A5:2 -:2 F5:2 | G5:2 -:2 B5:2 -:2 D6:2 B5:2 -:2 G5:2 |"
              "A5:2 -:2 C6:2 -:2 E6:2 C6:2 -:2 A5:2 | E6:2 D6:2 C6:2 B5:2 A5:2 G5:2 E5:2 -:2",
     .arp_volume = 34},

    // Ring: the climax, the theme an octave up over the full groove, arpeggios and
    // bells together.
    {.name = "ring", .first_bar = 64, .bars = 8, .chords = "Am Em F G Dm Am E Am",
     .kick = "x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x...|"
              "....x.......x...|....x.......x...|....x.......x...|....x...x.r.xrxr",
     .hats = "..c.cCc...c.cCc.|..c.cCc...c.cCo.",
     .bass = "r.ror.o.r.ror.of", .bass_volume = 52, .pad_volume = 24,
     .arp = "0123012301230123", .arp_volume = 18,
     .lead = "A5:2 G5:2 E5:2 C5:2 E5:2 G5:2 A5:4 | B5:4 G5:2 E5:2 B4:4 E5:4 | C6:4 A5:2 F5:2 A5:2 C6:2 A5:4 |"
             "B5:4 G5:2 D5:2 G5:4 B5:4 | A5:6 F5:2 D5:4 F5:4 | E5:2 A5:2 C6:4 B5:2 A5:2 E5:4 |"
             "G#5:4 B5:4 E6:4 D6:2 B5:2 | A5:12 -:4",
     .lead_volume = 56,
     .bells = "A4:4 C5:2 E5:2 D5:4 C5:2 B4:2 | B4:6 G4:2 E4:4 G4:4 | A4:4 C5:2 F5:2 E5:4 D5:2 C5:2 |"
              "D5:6 B4:2 G4:4 -:4 | F5:4 E5:2 D5:2 A4:4 D5:4 | E5:4 C5:2 A4:2 C5:4 E5:4 |"
              "D5:4 B4:2 G#4:2 B4:4 E5:4 | C5:2 B4:2 A4:12",
     .bell_volume = 24},

    // Finale: a melodic outro over F G Em Am. Bells as the walkers appear, then the
    // lead sings the closing tune three times, rising; the last order thins out.
    {.name = "finale", .first_bar = 72, .bars = 4, .chords = "F G Em Am",
     .kick = "x.......x.......", .hats = "..c...c...c...c.|..c...c...c...o.",
     .bass = "r.......r...o...", .bass_volume = 46, .pad_volume = 26,
     .bells = "A5:16 | B5:16 | G5:16 | E5:16", .bell_volume = 30},
    {.name = "finale tune", .first_bar = 76, .bars = 12, .chords = "F G Em Am",
     .kick = "x.......x.......",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x...|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x...........",
     .hats = "..c...c...c...c.|..c...c...c...o.",
     .bass = "r..r..r.r...o.r.", .bass_volume = 48, .pad_volume = 24,
     .lead = "C5:6 A4:2 F4:4 A4:4 | B4:6 D5:2 G5:4 D5:4 | E5:6 G5:2 B4:4 E5:4 | C5:4 B4:2 A4:10 |"
             "A5:6 G5:2 F5:4 C5:4 | D5:6 G5:2 B5:4 G5:4 | G5:4 E5:4 B4:4 E5:4 | E5:4 D5:2 C5:2 A4:8 |"
             "F5:4 A5:4 C6:6 A5:2 | B5:4 A5:2 G5:2 D5:8 | E5:4 G5:4 B5:6 G5:2 | A5:12 -:4",
     .lead_volume = 53},
    {.name = "ending", .first_bar = 88, .bars = 4, .chords = "F G Em Am",
     .bass = "r...............|r...............|r...............|r.......-.......", .bass_volume = 36,
     .pad_volume = 22,
     .bells = "A5:8 C6:8 | B5:8 D5:8 | B4:16 | A4:16", .bell_volume = 26},
};

// Scene changes: a riser fills the bar before, a crash marks the downbeat. More
// crashes sit on the globe's zooms and on the finale's zoom cues.
const int scene_change_bars[] = {6, 16, 24, 32, 40, 48, 60, 64, 72};
const int extra_crash_bars[] = {26, 28, 76, 80, 84};

// Sync commands besides the position markers (value 0xFF on rows 0 and 32 of every
// order, placed in make_tarnfield_patterns): order, row, value.
struct cue {
  int order, row, value;
};
const cue scene_cues[] = {
    // hall: fade in, thorns, fade out
    {1, 32, 0x00}, {2, 32, 0x01}, {3, 44, 0x02},
    // globe: swirl on, zoom, sheet on, zoom, swirl off, zoom and darken
    {6, 8, 0x41}, {6, 32, 0x04}, {6, 48, 0x43}, {7, 0, 0x05}, {7, 16, 0x40}, {7, 40, 0x06},
    // mask: stripes on, poster and stripes off, stripes on, fade
    {8, 32, 0x08}, {9, 16, 0x09}, {9, 24, 0x08}, {9, 28, 0x07},
    // credits: name pages one per two bars. Rows 0 and 32 already carry a marker and a
    // bar flash, so those pages come one row later.
    {10, 1, 0x70}, {10, 16, 0x70}, {10, 33, 0x70}, {10, 48, 0x70}, {11, 1, 0x70}, {11, 16, 0x70},
    // ring: fade out
    {17, 16, 0x84},
    // finale: the walkers appear bar by bar, then hide and return on bar starts
    {18, 0, 0x21}, {18, 16, 0x22}, {18, 32, 0x23}, {18, 48, 0x24},
    {19, 16, 0x31}, {19, 16, 0x34}, {19, 32, 0x21}, {19, 48, 0x24}, {19, 48, 0x32},
    {20, 16, 0x22}, {20, 16, 0x33}, {20, 32, 0x23}, {20, 48, 0x31}, {20, 48, 0x32},
    {21, 16, 0x21}, {21, 16, 0x33}, {21, 32, 0x22}, {21, 48, 0x23},
    // finale: zoom cue on every order start, and the last fade one row into the last
    // order (row 0 holds the marker and the zoom)
    {19, 0, 0x10}, {20, 0, 0x10}, {21, 0, 0x10}, {22, 0, 0x10}, {22, 1, 0x98},
};

// ---------------------------------------------------------------------------------

class song_grid {
 public:
  song_grid() {
    for (int i = 0; i < tarnfield_orders; ++i) patterns.push_back(xm_make_pattern(64, tarnfield_channels));
  }
  xm_cell& at(int bar, int row, int channel) {
    int order = bar / bars_per_order;
    if (order < 0 || order >= tarnfield_orders) fatal_error("Score: bar %d beyond the song", bar);
    return patterns[order].at((bar % bars_per_order) * rows_per_bar + row, channel, tarnfield_channels);
  }
  std::vector<xm_pattern> patterns;
};

// Voicing of a chord near the previous one: voice v plays chord tone v in whichever
// octave (3..5) gives the smallest total movement, within an octave's span, no lower
// than G-3 and kept near F-4, so the pads neither sink into the bass nor climb into the lead.
void voice_chord(const chord& c, int voices[3]) {
  const int centre = 4 * 12 + 5 + 1;  // F-4
  int best[3] = {0, 0, 0};
  double best_cost = 1e9;
  for (int o0 = 3; o0 <= 5; ++o0)
    for (int o1 = 3; o1 <= 5; ++o1)
      for (int o2 = 3; o2 <= 5; ++o2) {
        int octave[3] = {o0, o1, o2};
        int n[3];
        for (int v = 0; v < 3; ++v) n[v] = octave[v] * 12 + (c.root + c.intervals[v]) % 12 + 1;
        int low = std::min({n[0], n[1], n[2]}), high = std::max({n[0], n[1], n[2]});
        if (high - low > 12 || low < 3 * 12 + 7 + 1 || n[0] == n[1] || n[1] == n[2] || n[0] == n[2]) continue;
        double cost = std::abs((n[0] + n[1] + n[2]) / 3.0 - centre);
        for (int v = 0; v < 3; ++v) cost += std::abs(n[v] - voices[v]);
        if (cost < best_cost) best_cost = cost, best[0] = n[0], best[1] = n[1], best[2] = n[2];
      }
  if (best[0] == 0) score_error("pads", "no voicing for a chord");
  for (int v = 0; v < 3; ++v) voices[v] = best[v];
}

// The chord's bass root between F#-1 and F-2.
int bass_root(const chord& c) {
  int note = 1 * 12 + c.bass + 1;
  if (note < 1 * 12 + 6 + 1) note += 12;
  return note;
}

class builder {
 public:
  explicit builder(song_grid& grid) : grid_(grid) {}

  void place(const section& s) {
    std::vector<std::string> chord_names = words(s.chords);
    std::vector<chord> chords;
    for (const std::string& name : chord_names) chords.push_back(parse_chord(s.name, name));
    auto chord_of = [&](int bar) { return chords[bar % chords.size()]; };

    drums(s, s.kick, ch_kick);
    drums(s, s.snare, ch_snare);
    drums(s, s.hats, ch_hats);
    for (int b = 0; b < s.bars; ++b) pads(s, s.first_bar + b, chord_of(b), b == 0);
    if (*s.bass) bass(s, chords);
    if (*s.arp) arp(s, chords);
    if (*s.pluck) melody(s, s.pluck, ch_pluck, ins_pluck, s.arp_volume, true);
    if (*s.lead) melody(s, s.lead, ch_lead, ins_lead, s.lead_volume, true);
    if (*s.lead && !*s.bells) lead_echo(s);
    if (*s.bells) melody(s, s.bells, ch_bell, ins_bell, s.bell_volume, false);
  }

  // Pads fall silent after the section that uses them last.
  void release_pads(int bar, int row) {
    for (int v = 0; v < 3; ++v) grid_.at(bar, row, ch_pad1 + v).note = xm_note_off;
    pads_on_ = false;
  }

 private:
  void drums(const section& s, const char* text, int channel) {
    if (!*text) return;
    std::string st = steps(text);
    for (int b = 0; b < s.bars; ++b)
      for (int r = 0; r < rows_per_bar; ++r) {
        char c = st[(b * rows_per_bar + r) % st.size()];
        if (c == '.') continue;
        if (std::string("xorgcC").find(c) == std::string::npos) score_error(s.name, std::string("bad drum step ") + c);
        xm_cell& cell = grid_.at(s.first_bar + b, r, channel);
        cell.note = 49;  // C-4: the drum samples play at their own rate
        int volume = 0;
        switch (channel) {
          case ch_kick: cell.instrument = ins_kick, volume = c == 'o' ? 40 : 64; break;
          case ch_snare: cell.instrument = ins_snare, volume = c == 'g' ? 22 : c == 'r' ? 40 : 64; break;
          default:
            cell.instrument = c == 'o' ? ins_open_hat : ins_closed_hat;
            volume = c == 'C' ? 56 : c == 'o' ? 44 : 38;
        }
        cell.volume = xm_volume(volume);
      }
  }

  // Pads hold the chord; later chords glide there with an instant tone portamento
  // (3FF), so the slow attack is not restarted every bar.
  void pads(const section& s, int bar, const chord& c, bool section_start) {
    if (s.pad_volume == 0) {
      if (pads_on_) release_pads(bar, 0);
      return;
    }
    int previous[3] = {voices_[0], voices_[1], voices_[2]};
    voice_chord(c, voices_);
    static const std::uint8_t pan[3] = {0x50, 0x80, 0xB0};
    for (int v = 0; v < 3; ++v) {
      xm_cell& cell = grid_.at(bar, 0, ch_pad1 + v);
      cell.note = static_cast<std::uint8_t>(voices_[v]);
      if (!pads_on_) {
        cell.instrument = ins_pad;
        cell.volume = xm_volume(s.pad_volume);
        cell.effect = 0x08;  // set panning: spread the three voices
        cell.param = pan[v];
      } else {
        if (voices_[v] == previous[v]) cell.note = xm_no_note;
        else cell.effect = 0x03, cell.param = 0xFF;
        if (section_start) cell.volume = xm_volume(s.pad_volume);
      }
    }
    pads_on_ = true;
  }

  void bass(const section& s, const std::vector<chord>& chords) {
    std::string st = steps(s.bass);
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords[b % chords.size()];
      int root = bass_root(c);
      for (int r = 0; r < rows_per_bar; ++r) {
        char k = st[(b * rows_per_bar + r) % st.size()];
        if (k == '.') continue;
        xm_cell& cell = grid_.at(s.first_bar + b, r, ch_bass);
        if (k == '-') {
          cell.note = xm_note_off;
          continue;
        }
        int note = root;
        switch (k) {
          case 'r': break;
          case 'o': note += 12; break;
          case 'f': note += 7; break;
          case 't': note += c.intervals[1]; break;
          default: score_error(s.name, std::string("bad bass step ") + k);
        }
        cell.note = static_cast<std::uint8_t>(note);
        cell.instrument = ins_bass;
        cell.volume = xm_volume(s.bass_volume);
      }
    }
  }

  void arp(const section& s, const std::vector<chord>& chords) {
    std::string st = steps(s.arp);
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords[b % chords.size()];
      int root = 3 * 12 + c.root + 1;  // near A-3
      if (root < 3 * 12 + 7 + 1) root += 12;
      for (int r = 0; r < rows_per_bar; ++r) {
        char k = st[(b * rows_per_bar + r) % st.size()];
        if (k == '.') continue;
        if (!std::isdigit(static_cast<unsigned char>(k))) score_error(s.name, std::string("bad arp step ") + k);
        int i = k - '0';
        xm_cell& cell = grid_.at(s.first_bar + b, r, ch_pluck);
        cell.note = static_cast<std::uint8_t>(root + c.intervals[i % 3] + 12 * (i / 3));
        cell.instrument = ins_pluck;
        // Accent the beats a little so the figure grooves.
        cell.volume = xm_volume(r % 4 == 0 ? s.arp_volume : s.arp_volume * 3 / 4);
      }
    }
  }

  void melody(const section& s, const char* text, int channel, std::uint8_t instrument, int volume, bool release) {
    for (const melody_note& m : parse_melody(s.name, text)) {
      if (m.row >= s.bars * rows_per_bar) score_error(s.name, "melody longer than its section");
      if (m.note == xm_note_off && !release) continue;  // bells ring out through rests
      xm_cell& cell = grid_.at(s.first_bar + m.row / rows_per_bar, m.row % rows_per_bar, channel);
      cell.note = m.note;
      if (m.note != xm_note_off) {
        cell.instrument = instrument;
        cell.volume = xm_volume(volume);
      }
    }
  }

  // Where the bells rest, their channel echoes the lead three rows (a dotted eighth)
  // later, softer and to the right: the tracker's way to a delay line.
  void lead_echo(const section& s) {
    const int delay = 3;
    for (const melody_note& m : parse_melody(s.name, s.lead)) {
      int row = m.row + delay;
      if (row >= s.bars * rows_per_bar) break;
      xm_cell& cell = grid_.at(s.first_bar + row / rows_per_bar, row % rows_per_bar, ch_bell);
      cell.note = m.note;
      if (m.note != xm_note_off) {
        cell.instrument = ins_lead;
        cell.volume = xm_volume(s.lead_volume * 2 / 5);
        cell.effect = 0x08;  // set panning
        cell.param = 0xC8;
      }
    }
  }

  song_grid& grid_;
  int voices_[3] = {57, 61, 64};  // A-4 C#-5 E-5 region, where the first chord settles
  bool pads_on_ = false;
};

void place_sync(song_grid& grid, int order, int row, int value) {
  for (int channel : {ch_sync1, ch_sync2}) {
    xm_cell& cell = grid.at(order * bars_per_order + row / rows_per_bar, row % rows_per_bar, channel);
    if (cell.effect == 0 && cell.param == 0) {
      cell.effect = xm_effect_sync;
      cell.param = static_cast<std::uint8_t>(value);
      return;
    }
  }
  fatal_error("Score: more than two sync commands at %d:%d", order, row);
}

}  // namespace

std::vector<xm_pattern> make_tarnfield_patterns() {
  song_grid grid;
  builder b(grid);
  int last_bar = 0;
  for (const section& s : song) {
    b.place(s);
    last_bar = s.first_bar + s.bars;
  }
  if (last_bar != tarnfield_orders * bars_per_order) fatal_error("Score: the sections end at bar %d", last_bar);
  b.release_pads(last_bar - 1, 8);

  for (int bar : scene_change_bars) {
    xm_cell& riser = grid.at(bar - 1, 0, ch_fx);
    riser = xm_cell{49, ins_riser, xm_volume(56), 0, 0};
    grid.at(bar, 0, ch_fx) = xm_cell{49, ins_crash, xm_volume(44), 0, 0};
  }
  for (int bar : extra_crash_bars) grid.at(bar, 0, ch_fx) = xm_cell{49, ins_crash, xm_volume(36), 0, 0};

  // Position markers first in every row that has one, so they are reported first.
  for (int order = 0; order < tarnfield_orders; ++order)
    for (int row : {0, 32}) place_sync(grid, order, row, 0xFF);

  // Credits and ring: a long flash on every bar's first row, a short one on every snare.
  for (int order : {10, 11, 16, 17})
    for (int row = 0; row < 64; row += 16) {
      place_sync(grid, order, row, 0x71);
      for (int snare : {4, 12}) place_sync(grid, order, row + snare, 0x72);
    }
  // Credits: the lamp matrix flips on every off-beat hat, rows 2, 6, 10 ... 62.
  for (int order : {10, 11})
    for (int row = 2; row < 64; row += 4) place_sync(grid, order, row, 0x74);
  for (const cue& c : scene_cues) place_sync(grid, c.order, c.row, c.value);
  return std::move(grid.patterns);
}
