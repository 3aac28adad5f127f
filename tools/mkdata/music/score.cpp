#include "tools/mkdata/music/score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "core/fatal.h"
#include "core/portable_math.h"
#include "tools/mkdata/music/notation.h"
#include "tools/mkdata/music/synth.h"

namespace {

// What the echo channel repeats in a section.
enum echo_source { echo_none, echo_arp, echo_lead, echo_bells };

struct section {
  const char* name;
  int first_bar;
  int bars;
  const char* chords;
  // Drums and their level in percent, rising from `level` to `level_end` over the
  // section when that is set (a build).
  const char* kick = "";
  const char* snare = "";
  const char* hats = "";
  const char* perc = "";
  int level = 100;
  int level_end = 0;
  // Bass: step figure, its slides ('/' where a note glides from the one before).
  const char* bass = "";
  const char* bass_glide = "";
  int bass_volume = 44;
  std::uint8_t bass_instrument = ins_bass;
  bool bass_soft = false;  // notes start past the filter's snap (sample offset)
  // Pads: three voices of the chord. Swell: they rise from near silence over the
  // first two bars. Pump: they duck on every beat and swell back (the kick's push).
  // Gate: one character per row, '#' full, '+' half, '-' low, '.' held.
  int pad_volume = 0;  // 0: pads silent in this section
  std::uint8_t pad_instrument = ins_strings;
  bool pad_swell = false;
  bool pad_pump = false;
  const char* pad_gate = "";
  // Arpeggio digits, or a plucked tune on the arp channel.
  const char* arp = "";
  const char* pluck = "";
  int arp_volume = 30;
  const char* lead = "";
  int lead_volume = 44;
  std::uint8_t vibrato = 0x53;  // speed 5, depth 3: about 5 Hz, a third of a semitone
  const char* bells = "";
  int bell_volume = 32;
  // The vox's chops: chord-tone digits as the arpeggio's, one syllable each.
  const char* chops = "";
  int chop_volume = 56;
  echo_source echo = echo_none;
};

// The mixing desk: each part's fader (a gain on the volumes the sections write), so
// the balance between the parts is set in one place and the sections keep their own
// dynamics.
struct faders {
  double kick, kick_top, snare, hats, perc, bass, pads, arp, lead, bells, vox;
};
constexpr faders desk = {1.0, 0.8, 1.0, 0.8, 0.85, 0.8, 0.8, 0.9, 0.65, 0.9, 1.0};

section through_desk(section s) {
  auto fade = [](int volume, double gain) { return std::clamp(static_cast<int>(std::lround(volume * gain)), 0, 64); };
  s.bass_volume = fade(s.bass_volume, desk.bass);
  s.pad_volume = fade(s.pad_volume, desk.pads);
  s.arp_volume = fade(s.arp_volume, desk.arp);
  s.lead_volume = fade(s.lead_volume, desk.lead);
  s.bell_volume = fade(s.bell_volume, desk.bells);
  s.chop_volume = fade(s.chop_volume, desk.vox);
  return s;
}

// The piece, scene by scene (bars count from 0; bar b is order b / 4, row 16 (b % 4)).
//
// One hook runs through it, stated whole under the credits (over Am Em F G): a rising
// chord in a 3-3-2 skip that leaps to the octave and holds it, then falls back:
//   A4 C5 E5 A5~ G5 | E5 D5 B4 G4 B4 | A4 C5 F5 A5 G5 F5 | E5 D5 B4 D5~
// The title's bells spell its head in long notes; the hall's lead sings it at half
// speed, its fall turned major over E; the station bends it into the Phrygian mode of
// the A-Bb pedal; the goo's pluck hops through it staccato in D minor; the ring
// harmonises it anew over F G E Am and then lifts it a half step into B flat minor (the
// station's Bb become a key); the finale brings it home and, for once, lets it climb to
// its resolution. The globe's bells and the mask's lead sing tunes of their own. Every
// scene has its own progression.
const section song[] = {
    // Title: a choir rises out of silence over a bass falling A G F to the dominant;
    // after half a bar, slow bells spell the hook's head with their echo; a soft low
    // note from the third bar (the bass without its attack) and a shaker stirring
    // before the hall.
    {.name = "title", .first_bar = 0, .bars = 6, .chords = "Am Am/G Dm/F F Dm E",
     .perc = "................|................|................|................|"
             "..s...s...s...s.|..s.s.s...s.s.ss",
     .level = 80,
     .bass = "................|................|r...............|r...............|"
             "r...............|r...............",
     .bass_volume = 25, .bass_soft = true, .pad_volume = 31, .pad_instrument = ins_choir, .pad_swell = true,
     .bells = "-:8 A4:8 | C5:8 E5:8 | A5:12 G5:4 | F5:8 C5:8 | A4:8 D5:8 | E5:8 G#4:4 B4:4", .bell_volume = 42,
     .echo = echo_bells},

    // Hall: the beat arrives (kick on 1 and 3, snare on 2 and 4, hats on the
    // off-beats) over a lament bass, A G F E; then the lead sings the hook at half
    // speed, its leap landing as a ninth over G, its fall ending on G sharp over E, and
    // answers over F and E. The last beat stops dead before the pylons.
    {.name = "hall", .first_bar = 6, .bars = 10, .chords = "Am Am/G F E Am G Em E F E",
     .kick = "x.......x.......|x.......x.....o.", .snare = "....x.......x...|....x.......x..g",
     .hats = "..c...C...c...C.|..c...C...c.c.o.", .level = 100,
     .bass = "r..r..r.r...o.r.", .bass_volume = 34, .pad_volume = 31, .pad_instrument = ins_choir,
     .lead = "-:16 | -:16 | -:16 | -:16 | A4:6 C5:6 E5:4 | A5:12~ G5:4 | E5:6 D5:6 B4:4 | G#4:12~ B4:4 |"
             "A4:4 C5:4 F5:8~ | E5:12~> -:4",
     .lead_volume = 32, .echo = echo_lead},

    // Pylons: sixteenth arpeggios of the plucked saw over a progression that starts
    // away from home (Dm F C G, then Dm F Am E), panned across the bar with their echo
    // on the other side; the kick goes four to the floor halfway, where soft bells
    // begin a slow line above the arpeggios.
    {.name = "pylons", .first_bar = 16, .bars = 8, .chords = "Dm F C G Dm F Am E",
     .kick = "x.......x.......|x.......x.......|x.......x.......|x.......x.....o.|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x.gg",
     .hats = "c.C.c.C.c.C.c.C.|c.C.c.C.c.C.c.o.|c.C.c.C.c.C.c.C.|c.C.c.C.c.C.cRo.|"
             "cpCpcpCpcpCpcpCp|cpCpcpCpcpCpcpo.|cpCpcpCpcpCpcpCp|cpCpcpCpcpCpcRoR",
     .level = 76, .level_end = 88,
     .bass = "r..r..r...r..r..", .bass_volume = 26, .pad_volume = 22,
     .arp = "0123432101234321|0123432101234321|0123432101234321|0123432101234321|"
            "0241302413024130|0241302413024130|0241302413024130|0241302413024135",
     .arp_volume = 64,
     .bells = "-:16 | -:16 | -:16 | -:16 | F5:16 | A5:8 C6:8 | C6:8 E6:8 | B5:8 G#5:8", .bell_volume = 40,
     .echo = echo_arp},

    // Globe: the bells' own tune, in C major, in a lilt of dotted quarters against the
    // beat (6 + 6 + 4 rows), climbing and falling in two-bar waves over a bass walking
    // down from C to D and up to E; the choir, a lighter beat with a shaker, the bass on
    // half notes; crashes on the zooms.
    {.name = "globe", .first_bar = 24, .bars = 8, .chords = "C G Am G F C/E Dm E",
     .kick = "x.......x.......", .snare = "............x...|............x..g",
     .hats = "..c...c...c...c.|..c...c...c.c.o.", .perc = "s.s.s.s.s.s.s.s.", .level = 80, .level_end = 92,
     .bass = "r.......f.......", .bass_volume = 28, .pad_volume = 34, .pad_instrument = ins_choir,
     .bells = "E5:6 D5:6 C5:4 | D5:6 G5:6 B5:4 | C6:6 B5:6 A5:4 | G5:4 F5:2 E5:2 D5:8 |"
              "A5:6 G5:6 F5:4 | E5:6 G5:6 C6:4 | D6:6 C6:6 A5:4 | B5:6 G#5:2 E5:8",
     .bell_volume = 60, .echo = echo_bells},

    // Mask: half time over an A pedal (Am, Dm/A), then F and E (snare and clap on the
    // third beat), a slow singing lead that slides between its notes; the beat drops
    // out for the last two bars and only the choir and the lead's last note remain.
    {.name = "mask", .first_bar = 32, .bars = 8, .chords = "Am Am Dm/A Dm/A F F E E",
     .kick = "x.........x.....|x.........x.....|x.........x.....|x.........x.....|"
             "x.........x.....|x.........x.....|................|................",
     .snare = "........x.......|........x.......|........x.......|........x.......|"
              "........x.......|........x.....g.|................|................",
     .hats = "c...c...c...c...|c...c...c...c.c.|c...c...c...c...|c...c...c...h...|"
             "c...c...c...c...|c...c...c...c.R.|................|................",
     .perc = "........c.......|........c.......|........c.......|........c.......|"
             "........c.......|........c.......|................|................",
     .level = 76,
     .bass = "r.......r.....o.|r.......r.....o.|r.......r.....o.|r.......r.....o.|"
             "r.......r.....o.|r.......r.......|r.............-.|................",
     .bass_volume = 30, .pad_volume = 34, .pad_instrument = ins_choir,
     .lead = "E5:12~ /D5:4 | C5:16~ | D5:8 F5:8~ | A5:12~ /G5:4 | F5:8~ E5:4 D5:4 | C5:12~ A4:4 | B4:16~> | -:16",
     .lead_volume = 30, .vibrato = 0x43, .echo = echo_lead},

    // Credits: the full groove, four to the floor, open hats on the off-beats, a clap
    // doubling the snare in the second half, the strings pumping with the kick, and
    // the hook at home over Am Em F G, answered over Dm Am E Am in held notes, between
    // which the vox's syncopated chops answer.
    {.name = "credits", .first_bar = 40, .bars = 8, .chords = "Am Em F G Dm Am E Am",
     .kick = "x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x..gx.gdx.rr",
     .hats = "c.o.c.o.c.o.c.o.|c.o.c.o.c.o.cCoC",
     .perc = "................|................|................|................|"
             "....c.......c...|....c.......c...|....c.......c...|....c.......c...",
     .level = 100,
     .bass = "..ro..ro..ro..rf", .bass_volume = 34, .pad_volume = 44, .pad_pump = true,
     .lead = "A4:3 C5:3 E5:2 A5:6~ G5:2 | E5:3 D5:3 B4:2 G4:4 B4:4 | A4:3 C5:3 F5:2 A5:4 G5:2 F5:2 |"
             "E5:3 D5:3 B4:2 D5:6~ -:2 | F5:4 E5:2 D5:2 A4:8~ | E5:4 C5:2 A4:2 E5:8~ |"
             "D5:4 B4:2 G#4:2 B4:4 D5:2 E5:2 | C5:2 B4:2 A4:12~>",
     .lead_volume = 42,
     .chops = "................|................|................|................|"
              "...1..2....1..2.|...1..2....1..2.|...1..2....1..2.|...2..1.........", .echo = echo_lead},

    // Station: a pedal A under A and Bb (the Phrygian half step), an acid line in
    // sixteenths that slides between its octaves and opens on its accents, built bar
    // by bar: kick, acid and choir, the arpeggio from the third bar, then the snare,
    // then sixteenth hats, the ride and the lead with the hook bent to the pedal's mode (its leap falling back
    // through B flat), and E major at the top with a rising snare roll.
    {.name = "station", .first_bar = 48, .bars = 12,
     .chords = "A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A E E",
     .kick = "x...x...x...x...",
     .snare = "................|................|................|................|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x.g.|................",
     .hats = "..c...c...c...c.|..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|"
             "..c...c...c...c.|..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|"
             "cCcCcCcCcCcCcCcC|cCcCcCcCcCcCcCco|cCcCcCcCcCcCcCcC|cCcCcCcCcRcRcRcR",
     .perc = "................|................|................|................|"
             "................|................|................|................|"
             "i...i...i...i...|i...i...i...i...|i...i...i...i...|i...i...i...i...",
     .level = 84, .level_end = 96,
     .bass = "RrOrrRnrRrOrvRfo|RrOrRrnRrROrvrFO|RrOrrRnrRrOrvRfo|RroRrRNrRrOrVrFo", .bass_glide = "../....../....//",
     .bass_volume = 34,
     .bass_instrument = ins_acid, .pad_volume = 36, .pad_instrument = ins_choir,
     .pad_gate = "#.-.+.-.#.-.+.-.",
     .arp = "................|................|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|"
            "0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|"
            "0123012301230123|0123012301230123|0123456543210123|0123456543210123",
     .arp_volume = 46,
     .lead = "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
             "A4:3 C5:3 E5:2 A5:6~ G5:2 | F5:3 D5:3 Bb4:2 F4:4 Bb4:4 | G#4:3 B4:3 E5:2 G#5:4 F5:2 E5:2 | D5:3 F5:3 E5:8~ -:2",
     .lead_volume = 36,
     .chops = "................|................|................|................|"
              "................|................|................|................|"
              "...1..2....1..2.|...2..1....2..1.|...1..2....1..2.|...2..1....2..3.",
     .chop_volume = 48, .echo = echo_lead},

    // Goo: bouncy and bright, climbing Dm G C E: a skipping kick, swung hats, the
    // octave-jumping bass hopping in the kick's gaps, the pluck hopping through the hook staccato in D minor (its
    // leap a chip trill), and the lead holding long notes above it.
    {.name = "goo", .first_bar = 60, .bars = 4, .chords = "Dm G C E",
     .kick = "x..x..x.x..x..x.", .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......xgxg",
     .hats = "ctCtctCtctCtctCt|ctCtctCtctCtcRoR", .level = 84,
     .bass = "..o..r.o..o..r.o", .bass_volume = 36, .pad_volume = 29, .pad_pump = true,
     .pluck = "D5:2 -:1 F5:2 -:1 A5:2 D6:3* C6:1 A5:2 -:2 | B5:2 -:1 G5:2 -:1 D5:2 G5:3* F5:1 D5:2 -:2 |"
              "C5:2 -:1 E5:2 -:1 G5:2 C6:3* B5:1 G5:2 -:2 | B5:2 -:1 G#5:2 -:1 E5:2 B5:4* -:4",
     .arp_volume = 64,
     .lead = "F5:14~ -:2 | D5:14~ -:2 | E5:14~ -:2 | G#5:12~ -:4", .lead_volume = 22, .echo = echo_arp},

    // Ring: the climax, entered by a deceptive step (the goo's E to F). The hook with
    // new harmony (F G E Am: its leap a major seventh over F), then the whole song
    // lifts a half step: the hook again in B flat minor over Bbm Gb Ab F, the station's
    // Bb become the key, falling back to A minor with the finale. The full groove with
    // the ride and the clap, pumping strings, sixteenth arpeggios and the bells in a
    // slow counter-line.
    {.name = "ring", .first_bar = 64, .bars = 8, .chords = "F G E Am Bbm Gb Ab F",
     .kick = "x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x..gx.gdx.rr",
     .hats = "c.o.cCo.c.o.cCo.|c.o.cCo.c.o.cCoC", .perc = "i...c...i...c...", .level = 100,
     .bass = ".rOr.rOr.rOr.rOf", .bass_volume = 34, .pad_volume = 44, .pad_pump = true,
     .arp = "0123012301230123", .arp_volume = 32,
     .lead = "A4:3 C5:3 E5:2 A5:6~ G5:2 | E5:3 D5:3 B4:2 G4:4 B4:4 | G#4:3 B4:3 E5:2 G#5:4 F5:2 E5:2 |"
             "E5:3 D5:3 B4:2 A4:6~ -:2 | Bb4:3 Db5:3 F5:2 Bb5:6~ Ab5:2 | Eb5:3 Db5:3 Bb4:2 Gb4:4 Bb4:4 |"
             "C5:3 Eb5:3 Ab5:2 C6:4 Bb5:2 Ab5:2 | C6:3 Bb5:3 A5:2 F5:8~",
     .lead_volume = 46,
     .bells = "C6:8 A5:8 | B5:8 D6:8 | B5:8 G#5:8 | C6:8 E6:8 | Db6:8 F6:8 | Db6:8 Bb5:8 | Eb6:8 C6:8 | A5:16",
     .bell_volume = 34, .chops = "...1..2....1..2.|...2..1....2..3.", .chop_volume = 60, .echo = echo_arp},

    // Finale: a melodic outro. Over an A pedal (Am, Dm/A, F/A) and E, bells as the
    // walkers appear; then the lead brings the hook home and, where it used to fall,
    // lets it climb: through a deceptive cadence (E to F) to its resolution on A, while
    // the beat thins away under its last phrase.
    {.name = "finale", .first_bar = 72, .bars = 4, .chords = "Am Dm/A F/A E",
     .kick = "x.......x.......", .hats = "..c...c...c...c.|..c...c...c...o.", .perc = "s.s.s.s.s.s.s.s.",
     .level = 94, .bass = "r.......r...o...", .bass_volume = 30, .bass_soft = true, .pad_volume = 36, .pad_instrument = ins_choir,
     .bells = "E5:16 | F5:16 | A5:16 | G#5:8 B5:8", .bell_volume = 52, .echo = echo_bells},
    {.name = "finale tune", .first_bar = 76, .bars = 8, .chords = "Am C/G F Dm Am/E E F F",
     .kick = "x.......x.......",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x...|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.",
     .hats = "..c...c...c...c.|..c...c...c...o.", .perc = "s.s.s.s.s.s.s.s.", .level = 100,
     .bass = "r..r..r.r...o.r.", .bass_volume = 32, .pad_volume = 36,
     .lead = "A4:3 C5:3 E5:2 A5:6~ G5:2 | E5:3 D5:3 C5:2 G4:4 C5:4 | A4:3 C5:3 F5:2 A5:4 G5:2 F5:2 |"
             "F5:3 E5:3 D5:2 A5:6~ -:2 | C6:4 B5:2 A5:2 E5:4 A5:4 | G#5:6~ B5:2 E6:4 D6:4 | C6:12~ A5:4 |"
             "G5:4 A5:4 C6:8~",
     .lead_volume = 36, .echo = echo_lead},
    // The outro: the snare and the hats leave, the kick falls to the first beat and
    // then away, the choir takes over from the strings, and the lead's last phrase
    // turns through the Neapolitan B flat (Dm Bb E Am), climbs to E and comes home to A
    // over a bell answer.
    {.name = "outro", .first_bar = 84, .bars = 4, .chords = "Dm Bb E Am",
     .kick = "x.......x.......|x.......x.......|x...............|................",
     .perc = "s.s.s.s.s.s.s.s.|s.s.s.s.s.s.s.s.|s...s...s...s...|................", .level = 90,
     .bass = "r.......r.......|r.......r.......|r...............|................", .bass_volume = 30,
     .pad_volume = 38, .pad_instrument = ins_choir,
     .lead = "D6:4 C6:2 A5:2 F5:4 A5:4 | Bb5:6 A5:2 F5:4 D5:4 | E5:4 G#5:2 B5:2 E6:8~ | A5:12~> -:4",
     .lead_volume = 34,
     .bells = "-:16 | -:16 | B5:8 G#5:8 | A5:6 E5:6 C5:4", .bell_volume = 36, .echo = echo_lead},
};
constexpr int song_bars = tarnfield_orders * bars_per_order;
// The last order is the ending, written by ending(): one A minor chord dying away.
constexpr int ending_bar = song_bars - bars_per_order;

// Scene changes: what marks each one's downbeat, each its own way.
struct change {
  int bar;
  bool riser;          // a noise riser through the bar before
  bool reverse_crash;  // a reversed crash swelling into the downbeat
  bool boom;           // the sub boom under the first kick
  bool downlifter;     // a falling noise after the downbeat
  bool crash;          // a crash on the downbeat
  int stop_row = 0;    // from this row of the bar before, the drums and the bass stop dead
};
// The title's falling breath comes half a bar in, out of the choir's first whisper, so
// the song's first row is silent: a viewer's last frames may already hear the
// song starting over.
constexpr int title_breath_row = 8;
const change scene_changes[] = {
    {0, false, false, false, true, false},      // title: a falling breath
    {6, true, true, true, false, true},         // hall: the beat arrives with everything
    {16, false, true, false, false, false, 12},  // pylons: a beat of silence, the arps out of it
    {24, false, false, false, true, false},     // globe: a falling breath under the bells
    {32, false, true, false, false, true},      // mask: a swell and a crash into half time
    {40, true, false, true, false, true},       // credits: out of the mask's break, a riser
    {48, false, false, true, false, false, 13},  // station: the groove stops dead, then the boom
    {60, true, true, false, false, true},       // goo: out of the snare roll
    {64, true, true, true, false, true},        // ring: the biggest entry
    {72, false, true, false, true, false},      // finale: a swell and a falling breath, no crash
};
// Crashes without a scene change: the pylons' four to the floor, the globe's zooms and
// the finale's zoom cues.
struct crash_at {
  int bar, row;
};
const crash_at extra_crashes[] = {{20, 0}, {26, 0}, {28, 0}, {29, 8}, {76, 0}, {80, 0}};

// Sync commands besides the position markers (value 0xFF on rows 0 and 32 of every
// order), the flashes and the lamps, which make_tarnfield_patterns places: order, row, value.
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
    // credits: a name page every two bars
    {10, 0, 0x70}, {10, 16, 0x70}, {10, 32, 0x70}, {10, 48, 0x70}, {11, 0, 0x70}, {11, 16, 0x70},
    // ring: the fade (about 11 seconds with its flicker), near its end on the cut into the finale
    {16, 48, 0x84},
    // finale: the walkers appear bar by bar, then hide and return on bar starts
    {18, 0, 0x21}, {18, 16, 0x22}, {18, 32, 0x23}, {18, 48, 0x24},
    {19, 16, 0x31}, {19, 16, 0x34}, {19, 32, 0x21}, {19, 48, 0x24}, {19, 48, 0x32},
    {20, 16, 0x22}, {20, 16, 0x33}, {20, 32, 0x23}, {20, 48, 0x31}, {20, 48, 0x32},
    {21, 16, 0x21}, {21, 16, 0x33}, {21, 32, 0x22}, {21, 48, 0x23},
    // finale: a zoom on every order start, and the last fade with the last order
    {19, 0, 0x10}, {20, 0, 0x10}, {21, 0, 0x10}, {22, 0, 0x10}, {22, 0, 0x98},
};

// Orders whose bars flash (0x71 on the first row, 0x72 on the snares) and whose
// beats toggle lamps (0x74).
const int flash_orders[] = {10, 11, 16, 17};
const int lamp_orders[] = {10, 11};

// ---------------------------------------------------------------------------------

class song_grid {
 public:
  song_grid() {
    for (int i = 0; i < tarnfield_orders; ++i) patterns.push_back(xm_make_pattern(64, tarnfield_channels));
  }
  xm_cell& at(int bar, int row, int channel) {
    bar += row / rows_per_bar;
    row %= rows_per_bar;
    int order = bar / bars_per_order;
    if (order < 0 || order >= tarnfield_orders) fatal_error("Score: bar %d beyond the song", bar);
    return patterns[order].at((bar % bars_per_order) * rows_per_bar + row, channel, tarnfield_channels);
  }
  // Row r of the song (0 = the first row of bar 0).
  xm_cell& at_row(int song_row, int channel) { return at(song_row / rows_per_bar, song_row % rows_per_bar, channel); }
  std::vector<xm_pattern> patterns;
};

int clamp_volume(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 64); }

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

// The arpeggio that trills a note through its chord: the next two chord tones above
// it, as the 0xy parameter. The note must be a chord tone.
std::uint8_t chord_arpeggio(const char* where, const chord& c, int note) {
  int pc = (note - 1) % 12;
  std::set<int> above;
  bool member = false;
  for (int i = 0; i < 3; ++i) {
    int d = ((c.root + c.intervals[i]) % 12 - pc + 12) % 12;
    if (d == 0) member = true;
    else above.insert(d);
  }
  if (!member) score_error(where, "an arpeggiated note outside its chord");
  std::vector<int> d(above.begin(), above.end());
  if (d.size() == 1) d.push_back(12);
  return static_cast<std::uint8_t>(d[0] << 4 | d[1]);
}

// The volume a cell gives its note: its volume column, else the sample's full volume.
int cell_volume(const xm_cell& c) { return c.volume >= 0x10 && c.volume <= 0x50 ? c.volume - 0x10 : 64; }

// A drum step: the sound and how it is played.
struct drum_hit {
  std::uint8_t instrument, key;
  int volume;
  std::uint8_t effect = 0, param = 0;
};

drum_hit drum_for(const char* where, int channel, char c) {
  constexpr std::uint8_t ex = xm_effect_extended;
  switch (channel) {
    case ch_kick:
      if (c == 'x') return {ins_kick, key_kick, 64};
      if (c == 'o') return {ins_kick, key_kick, 40};
      if (c == 'B') return {ins_kick, key_boom, 64};
      break;
    case ch_snare:
      if (c == 'x') return {ins_snare, key_snare, 64};
      if (c == 'g') return {ins_snare, key_ghost, 29};
      if (c == 'c') return {ins_snare, key_clap, 63};
      if (c == 'd') return {ins_snare, key_snare, 45, ex, 0x93};  // retrigger on tick 3: a drag
      if (c == 'r') return {ins_snare, key_snare, 38, ex, 0x92};  // every second tick: a roll
      break;
    case ch_hats:
      if (c == 'c') return {ins_hats, key_closed, 36};
      if (c == 'C') return {ins_hats, key_closed_b, 38};
      if (c == 'p') return {ins_hats, key_pedal, 32};
      if (c == 'o') return {ins_hats, key_open, 34};
      if (c == 'h') return {ins_hats, key_open, 34, ex, 0xC3};  // cut on tick 3: half open
      if (c == 's') return {ins_hats, key_shaker, 45};
      if (c == 't') return {ins_hats, key_closed, 32, ex, 0xD2};  // two ticks late: swing
      if (c == 'R') return {ins_hats, key_closed, 30, ex, 0x92};
      break;
    case ch_perc:
      if (c == 'i') return {ins_cymbals, key_ride, 42};
      if (c == 's') return {ins_hats, key_shaker, 38};
      if (c == 'c') return {ins_snare, key_clap, 54};
      if (c == 'o') return {ins_hats, key_open, 47};
      break;
    default: break;
  }
  score_error(where, std::string("bad drum step ") + c);
}

class builder {
 public:
  explicit builder(song_grid& grid) : grid_(grid) {}

  void place(const section& written) {
    const section s = through_desk(written);
    std::vector<chord> chords;
    for (const std::string& name : words(s.chords)) chords.push_back(parse_chord(s.name, name));
    chords_ = chords;

    drums(s, s.kick, ch_kick);
    drums(s, s.snare, ch_snare);
    drums(s, s.hats, ch_hats);
    drums(s, s.perc, ch_perc);
    for (int b = 0; b < s.bars; ++b) pads(s, b, chords[b % chords.size()]);
    if (*s.bass) bass(s);
    if (*s.arp) chord_steps(s, s.arp, ch_arp, ins_pluck, s.arp_volume, true);
    if (*s.chops) chord_steps(s, s.chops, ch_voice, ins_vox, s.chop_volume, false);
    if (*s.pluck) melody(s, s.pluck, ch_arp, ins_pluck, s.arp_volume, true);
    if (*s.lead) melody(s, s.lead, ch_lead, ins_lead, s.lead_volume, true);
    if (*s.bells) melody(s, s.bells, ch_bell, ins_bell, s.bell_volume, false);
    // Two repeats a dotted eighth apart: the first on the other side, the second,
    // softer, back on the source's side (a ping-pong delay).
    switch (s.echo) {
      case echo_arp: echo(s, ch_arp, ch_echo, 3, 0.45, 0xE0, true), echo(s, ch_arp, ch_echo2, 6, 0.22, 0x20, false); break;
      case echo_lead: echo(s, ch_lead, ch_echo, 3, 0.42, 0xE0, true), echo(s, ch_lead, ch_echo2, 6, 0.22, 0x20, false); break;
      case echo_bells:  // the bells sit right
        echo(s, ch_bell, ch_echo, 3, 0.45, 0x20, true), echo(s, ch_bell, ch_echo2, 6, 0.24, 0xE0, false);
        break;
      case echo_none: break;
    }
  }

  // Pads fall silent: a release, which their fadeout turns into a slow decay.
  void release_pads(int bar, int row) {
    for (int v = 0; v < 3; ++v) grid_.at(bar, row, ch_pad1 + v).note = xm_note_off;
    pads_on_ = 0;
  }

  // The pads' current voicing and instrument (the ending continues them).
  const int* voices() const { return voices_; }

 private:
  double level(const section& s, int bar) const {
    if (s.level_end == 0 || s.bars < 2) return s.level / 100.0;
    return (s.level + (s.level_end - s.level) * static_cast<double>(bar) / (s.bars - 1)) / 100.0;
  }

  void drums(const section& s, const char* text, int channel) {
    if (!*text) return;
    std::string st = steps(text);
    for (int b = 0; b < s.bars; ++b)
      for (int r = 0; r < rows_per_bar; ++r) {
        char c = st[(b * rows_per_bar + r) % st.size()];
        if (c == '.') continue;
        drum_hit h = drum_for(s.name, channel, c);
        // The sixteenths between the eighths are played a little lighter.
        double volume = channel == ch_hats && r % 2 == 1 ? h.volume - 4 : h.volume;
        volume *= channel == ch_kick ? desk.kick : channel == ch_snare ? desk.snare : channel == ch_hats ? desk.hats : desk.perc;
        grid_.at(s.first_bar + b, r, channel) =
            xm_cell{h.key, h.instrument, xm_volume(clamp_volume(volume * level(s, b))), h.effect, h.param};
      }
  }

  // Pads hold the chord. Later chords in a section glide there with an instant tone
  // portamento (3FF), so the slow attack is not restarted every bar. A fresh start
  // spreads the three voices across the stereo field.
  void pads(const section& s, int b, const chord& c) {
    int bar = s.first_bar + b;
    if (s.pad_volume == 0) {
      if (pads_on_ != 0) release_pads(bar, 0);
      return;
    }
    int previous[3] = {voices_[0], voices_[1], voices_[2]};
    voice_chord(c, voices_);
    // Struck afresh at every section's start (the scene's new colour), and when the
    // instrument changes.
    bool fresh = pads_on_ != s.pad_instrument || b == 0;
    static const std::uint8_t pan[3] = {0x14, 0x80, 0xEC};
    for (int v = 0; v < 3; ++v) {
      int channel = ch_pad1 + v;
      xm_cell& cell = grid_.at(bar, 0, channel);
      cell.note = static_cast<std::uint8_t>(voices_[v]);
      if (fresh) {
        cell.instrument = s.pad_instrument;
        cell.effect = xm_effect_set_panning;
        cell.param = pan[v];
      } else if (voices_[v] == previous[v]) {
        cell.note = xm_no_note;
      } else {
        cell.effect = xm_effect_tone_portamento;
        cell.param = 0xFF;
      }
      if (b == 0) cell.volume = xm_volume(s.pad_swell ? 0 : s.pad_volume);
      if (s.pad_swell && b < 2) {
        // Rise from silence to the section's level within two bars, a fine slide a row.
        const int step = (s.pad_volume + 29) / 30;
        for (int r = 1; r < rows_per_bar; ++r) {
          int row = b * rows_per_bar + r, reached = std::min(s.pad_volume, step * (row - 1));
          int up = std::min(step, s.pad_volume - reached);
          if (up > 0) grid_.at(bar, r, channel).volume = xm_volume_fine_up(up);
        }
      }
      if (s.pad_pump) {
        // Duck to 45 % on every beat, climb back over the next three rows.
        int up = std::clamp(static_cast<int>(std::lround(0.55 * s.pad_volume / 15.0)), 1, 15);
        for (int r = 0; r < rows_per_bar; ++r) {
          xm_cell& p = grid_.at(bar, r, channel);
          p.volume = r % 4 == 0 ? xm_volume(clamp_volume(0.45 * s.pad_volume)) : xm_volume_slide_up(up);
        }
      }
      if (*s.pad_gate) {
        std::string gate = steps(s.pad_gate);
        for (int r = 0; r < rows_per_bar; ++r) {
          char g = gate[(b * rows_per_bar + r) % gate.size()];
          if (g == '.') continue;
          if (g != '#' && g != '+' && g != '-') score_error(s.name, std::string("bad gate step ") + g);
          double share = g == '#' ? 1.0 : g == '+' ? 0.55 : 0.2;
          grid_.at(bar, r, channel).volume = xm_volume(clamp_volume(share * s.pad_volume));
        }
      }
    }
    pads_on_ = s.pad_instrument;
  }

  void bass(const section& s) {
    std::string st = steps(s.bass);
    std::string glide = *s.bass_glide ? steps(s.bass_glide) : std::string();
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords_[b % chords_.size()];
      int root = bass_root(c);
      for (int r = 0; r < rows_per_bar; ++r) {
        std::size_t at = (b * rows_per_bar + r) % st.size();
        char k = st[at];
        if (k == '.') continue;
        xm_cell& cell = grid_.at(s.first_bar + b, r, ch_bass);
        if (k == '-') {
          cell.note = xm_note_off;
          continue;
        }
        bool accent = std::isupper(static_cast<unsigned char>(k));
        int note = root;
        switch (std::tolower(static_cast<unsigned char>(k))) {
          case 'r': break;
          case 'o': note += 12; break;
          // The chord's fifth and third, above the bass note (which a slash chord moves).
          case 'f': note += (c.root + 7 - c.bass + 12) % 12; break;
          case 't': note += (c.root + c.intervals[1] - c.bass + 12) % 12; break;
          case 'n': note += 1; break;   // the half step above (Bb over A)
          case 'v': note += 10; break;  // the minor seventh
          default: score_error(s.name, std::string("bad bass step ") + k);
        }
        cell.note = static_cast<std::uint8_t>(note);
        cell.volume = xm_volume(clamp_volume((s.bass_volume + (accent ? 10 : 0)) * std::sqrt(level(s, b))));
        if (!glide.empty() && glide[at % glide.size()] == '/') {
          cell.effect = xm_effect_tone_portamento;
          cell.param = 0x28;  // an octave in about one row
        } else {
          cell.instrument = accent && s.bass_instrument == ins_acid ? std::uint8_t{ins_acid_open} : s.bass_instrument;
          if (s.bass_soft) cell.effect = xm_effect_offset, cell.param = bass_soft_start;
        }
      }
    }
  }

  // Chord tones by step digits on `channel`: the arpeggio, panned along a slow sine
  // over two bars (`sweep`), or the vox's chops, which keep the sample's place.
  void chord_steps(const section& s, const char* text, int channel, std::uint8_t instrument, int full, bool sweep) {
    std::string st = steps(text);
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords_[b % chords_.size()];
      int root = 3 * 12 + c.root + 1;  // near A-3
      if (root < 3 * 12 + 7 + 1) root += 12;
      for (int r = 0; r < rows_per_bar; ++r) {
        char k = st[(b * rows_per_bar + r) % st.size()];
        if (k == '.') continue;
        if (!std::isdigit(static_cast<unsigned char>(k))) score_error(s.name, std::string("bad chord step ") + k);
        int i = k - '0';
        xm_cell& cell = grid_.at(s.first_bar + b, r, channel);
        cell.note = static_cast<std::uint8_t>(root + c.intervals[i % 3] + 12 * (i / 3));
        cell.instrument = instrument;
        // Accent the beats a little so the figure grooves.
        int volume = r % 4 == 0 ? full : full * 3 / 4;
        cell.volume = xm_volume(clamp_volume(volume * level(s, b)));
        if (!sweep) continue;
        double phase = 2 * 3.14159265358979 * ((b % 2) * rows_per_bar + r) / (2 * rows_per_bar);
        cell.effect = xm_effect_set_panning;
        cell.param = static_cast<std::uint8_t>(std::lround(128 + 92 * portable::sin(phase)));
      }
    }
  }

  void melody(const section& s, const char* text, int channel, std::uint8_t instrument, int volume, bool release) {
    const int section_rows = s.bars * rows_per_bar;
    const int first = s.first_bar * rows_per_bar;
    const int song_rows = song_bars * rows_per_bar;
    for (const melody_note& m : parse_melody(s.name, text)) {
      if (m.row + m.length > section_rows) score_error(s.name, "melody longer than its section");
      if (m.note == xm_note_off) {
        if (release) grid_.at_row(first + m.row, channel).note = xm_note_off;
        continue;  // bells ring out through rests
      }
      int v = clamp_volume(volume + (m.accent ? 8 : 0));
      // A sustained voice is released where its note ends, unless another note (or
      // the next section's) starts there: no note outlasts what the score wrote.
      if (release && first + m.row + m.length < song_rows) {
        xm_cell& end = grid_.at_row(first + m.row + m.length, channel);
        if (end.note == xm_no_note) end.note = xm_note_off;
      }
      xm_cell& cell = grid_.at_row(first + m.row, channel);
      cell.note = m.note;
      cell.volume = xm_volume(v);
      if (m.slide) {
        // Glide from the previous note; no instrument, so the sound is not restarted.
        cell.effect = xm_effect_tone_portamento;
        cell.param = 0x08;  // half a semitone a tick: a whole tone in four
      } else {
        cell.instrument = instrument;
      }
      if (m.arpeggio) {
        if (m.slide) score_error(s.name, "a note cannot both slide and trill");
        const chord& c = chords_[((m.row / rows_per_bar)) % chords_.size()];
        std::uint8_t param = chord_arpeggio(s.name, c, m.note);
        for (int r = 0; r < m.length; ++r) {
          xm_cell& a = grid_.at_row(first + m.row + r, channel);
          a.effect = xm_effect_arpeggio;
          a.param = param;
        }
      }
      if (m.vibrato) {
        // The vibrato sets in after a third of the note, as a singer's would.
        for (int r = std::max(2, m.length / 3); r < m.length; ++r) {
          xm_cell& a = grid_.at_row(first + m.row + r, channel);
          a.effect = xm_effect_vibrato;
          a.param = s.vibrato;
        }
      }
      if (m.fade && m.length > 1) {
        // Down to about a quarter by the note's end.
        int ticks = 5 * (m.length - 1);
        int step = std::clamp(static_cast<int>(std::lround(0.75 * v / ticks)), 1, 15);
        for (int r = 1; r < m.length; ++r) grid_.at_row(first + m.row + r, channel).volume = xm_volume_slide_down(step);
      }
    }
  }

  // An echo channel repeats a channel `delay` rows later (the tracker's delay line),
  // softer: on the other side (the mirror of a note's own panning command, else `pan`)
  // when `mirror` is set, else on the note's own side (its panning command, else `pan`).
  // A repeat that would carry a note over a bar line into a chord it does not belong to
  // is left out, so the echoes never rub against the next chord.
  void echo(const section& s, int source, int target, int delay, double share, std::uint8_t pan, bool mirror) {
    const int first = s.first_bar * rows_per_bar, end = first + s.bars * rows_per_bar;
    auto in_chord = [&](int note, int song_row) {
      const chord& c = chords_[((song_row - first) / rows_per_bar) % chords_.size()];
      for (int i = 0; i < 3; ++i)
        if ((c.root + c.intervals[i]) % 12 == (note - 1) % 12) return true;
      return false;
    };
    for (int row = first; row + delay < end; ++row) {
      const xm_cell& from = grid_.at_row(row, source);
      xm_cell& to = grid_.at_row(row + delay, target);
      if (!to.empty()) continue;
      if (from.note == xm_note_off) {
        to.note = xm_note_off;
        continue;
      }
      if (from.note == xm_no_note) continue;
      bool crosses = (row - first) / rows_per_bar != (row + delay - first) / rows_per_bar;
      if (crosses && !in_chord(from.note, row + delay)) {
        // The repeat before it lets go too; a bell, which has no envelope to release
        // with (a key-off would cut it dead), rings out.
        if (from.instrument != ins_bell) to.note = xm_note_off;
        continue;
      }
      to.note = from.note;
      to.volume = xm_volume(clamp_volume(cell_volume(from) * share));
      if (from.instrument == 0) {
        to.effect = from.effect;  // a slide stays a slide
        to.param = from.param;
        continue;
      }
      to.instrument = from.instrument;
      to.effect = xm_effect_set_panning;
      bool own = from.effect == xm_effect_set_panning;
      to.param = own ? (mirror ? static_cast<std::uint8_t>(255 - from.param) : from.param) : pan;
    }
  }

  song_grid& grid_;
  std::vector<chord> chords_;
  int voices_[3] = {57, 61, 64};  // A-4 C#-5 E-5 region, where the first chord settles
  std::uint8_t pads_on_ = 0;      // the pads' instrument while they sound, else 0
};

// A stop: from `row` of `bar` to its end the drums fall silent and the bass lets go,
// so the next downbeat lands out of a gap.
void stop(song_grid& grid, int bar, int row) {
  for (int r = row; r < rows_per_bar; ++r)
    for (int ch : {ch_kick, ch_snare, ch_hats, ch_perc, ch_bass}) grid.at(bar, r, ch) = xm_cell{};
  grid.at(bar, row, ch_bass).note = xm_note_off;
}

// The bass dives: one note held over the bar's last beat, its pitch sliding down
// (portamento down) about an octave into the next section.
void bass_dive(song_grid& grid, int bar, std::uint8_t note, int volume) {
  for (int r = 12; r < rows_per_bar; ++r) grid.at(bar, r, ch_bass) = xm_cell{};
  grid.at(bar, 12, ch_bass) = xm_cell{note, ins_bass, xm_volume(volume), xm_effect_portamento_down, 0x09};
  for (int r = 13; r < rows_per_bar; ++r) grid.at(bar, r, ch_bass) = xm_cell{0, 0, 0, xm_effect_portamento_down, 0x09};
}

// A sound that sweeps across the stereo field: from the left to the right over the
// first half of `bars` bars and back over the second (panning slides of 5 steps a
// row, on as many rows as the sweep needs). Its later notes drop the instrument
// number: a note with one would reset the panning to the sample's.
void pan_sweep(song_grid& grid, int channel, int first_bar, int bars) {
  const int rows = bars * rows_per_bar, half = rows / 2;
  const int left = 0x30, right = 0xD0;
  grid.at(first_bar, 0, channel).effect = xm_effect_set_panning;
  grid.at(first_bar, 0, channel).param = left;
  int pan = left, instrument = grid.at(first_bar, 0, channel).instrument;
  for (int row = 1; row < rows; ++row) {
    int next = row + 1 <= half ? left + (right - left) * (row + 1) / half : right - (right - left) * (row + 1 - half) / half;
    xm_cell& cell = grid.at(first_bar, row, channel);
    if (cell.instrument == instrument) cell.instrument = 0;
    else if (cell.instrument != 0) score_error("pan sweep", "a second instrument in the sweep");
    if (cell.effect != 0 || cell.param != 0) continue;
    if (next - pan >= 5) cell.effect = xm_effect_panning_slide, cell.param = 0x10, pan += 5;
    else if (pan - next >= 5) cell.effect = xm_effect_panning_slide, cell.param = 0x01, pan -= 5;
  }
}

// Drum roll into a downbeat: `rows` rows of snare before bar `bar`, rising in pitch
// a semitone every two rows and louder row by row, retriggered every third tick from
// halfway, every second tick in the last quarter. (The retriggers keep the row's
// volume: with a volume-column volume the player ignores a retrigger's own change.)
void snare_build(song_grid& grid, int bar, int rows) {
  int start = bar * rows_per_bar - rows;
  for (int i = 0; i < rows; ++i) {
    xm_cell& cell = grid.at_row(start + i, ch_snare);
    double u = static_cast<double>(i) / (rows - 1);
    cell.note = static_cast<std::uint8_t>(key_snare + i / 2);
    cell.instrument = ins_snare;
    cell.volume = xm_volume(clamp_volume(22 + 40 * u));
    if (i >= rows / 2) {
      cell.effect = xm_effect_retrigger;
      cell.param = i >= rows * 3 / 4 ? 0x82 : 0x83;
    } else {
      cell.effect = cell.param = 0;
    }
  }
}

// The last order: one A minor chord, struck at 22:0 with the final fade, that dies away
// well before the picture is black (57 rows later): the choir fades row by row to
// silence by row 28 and the bass by row 24, bells spell the chord upwards and ring out by row 48, a
// crash, the boom and a falling noise carry the last downbeat.
void ending(song_grid& grid, const int voices[3]) {
  const int bar = ending_bar;
  // Every music channel stops what it held.
  for (int ch = 0; ch < ch_sync1; ++ch) grid.at(bar, 0, ch) = xm_cell{xm_note_off, 0, 0, 0, 0};
  const chord am = parse_chord("ending", "Am");
  int v[3] = {voices[0], voices[1], voices[2]};
  voice_chord(am, v);
  const int pad_volume = 30;
  for (int i = 0; i < 3; ++i) {
    int ch = ch_pad1 + i;
    grid.at(bar, 0, ch) = xm_cell{static_cast<std::uint8_t>(v[i]), 0, xm_volume(pad_volume), xm_effect_tone_portamento, 0xFF};
    // Fine slides of two steps a row from row 6, then of one, so the chord thins more
    // slowly as it nears silence: silent at row 28.
    for (int r = 6; r < 14; ++r) grid.at(bar, r, ch).volume = xm_volume_fine_down(2);
    for (int r = 14; r < 14 + pad_volume - 16; ++r) grid.at(bar, r, ch).volume = xm_volume_fine_down(1);
    grid.at(bar, 30, ch).note = xm_note_off;
  }
  grid.at(bar, 0, ch_bass) = xm_cell{1 * 12 + 9 + 1, ins_bass, xm_volume(40), xm_effect_offset, bass_soft_start};
  for (int r = 4; r < 24; ++r) grid.at(bar, r, ch_bass).volume = xm_volume_fine_down(2);
  grid.at(bar, 26, ch_bass).note = xm_note_off;
  grid.at(bar, 0, ch_kick) = xm_cell{key_boom, ins_kick, xm_volume(56), 0, 0};
  grid.at(bar, 0, ch_cymbal) = xm_cell{key_crash, ins_cymbals, xm_volume(40), 0, 0};
  grid.at(bar, 0, ch_sweep) = xm_cell{key_downlifter, ins_sweep, xm_volume(36), 0, 0};
  const char* chord_tones[] = {"A4", "C5", "E5", "A5"};
  for (int i = 0; i < 4; ++i) {
    grid.at(bar, 4 * i, ch_bell) = xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(40 - 4 * i), 0, 0};
    grid.at(bar, 4 * i + 3, ch_echo) =
        xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(17 - 2 * i), xm_effect_set_panning, 0x40};
    grid.at(bar, 4 * i + 6, ch_echo2) =
        xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(9 - i), xm_effect_set_panning, 0xB8};
  }
}

// The lead's double: every cell of the lead, played by the double's instrument on its
// own channel a little softer, so the line sounds from both sides as two players.
void double_lead(song_grid& grid) {
  for (int row = 0; row < song_bars * rows_per_bar; ++row) {
    xm_cell cell = grid.at_row(row, ch_lead);
    if (cell.instrument == ins_lead) cell.instrument = ins_lead_double;
    if (cell.volume >= 0x10 && cell.volume <= 0x50) cell.volume = xm_volume(clamp_volume(0.9 * (cell.volume - 0x10)));
    grid.at_row(row, ch_lead2) = cell;
  }
}

// The kick's top layer strikes with every full kick, at the desk's share of its volume.
void layer_kick(song_grid& grid) {
  for (int row = 0; row < song_bars * rows_per_bar; ++row) {
    const xm_cell& kick = grid.at_row(row, ch_kick);
    if (kick.note != key_kick || kick.instrument != ins_kick) continue;
    int volume = kick.volume >= 0x10 && kick.volume <= 0x50 ? kick.volume - 0x10 : 64;
    grid.at_row(row, ch_kick_top) = xm_cell{key_kick_top, ins_kick, xm_volume(clamp_volume(volume * desk.kick_top)), 0, 0};
  }
}

// The bass steps out of the kick's way, so the kick's thump has the low end to itself
// and the low end pulses with the beat: a bass note still sounding when a kick (or the
// boom) strikes is released there (its envelope lets go within three ticks); a bass
// note struck with the kick plays at a fifth of its volume on that row and climbs back
// over the next two where no note of its own sets a volume, and one struck on the row
// after a kick comes in at 60 % (the pump of a side-chained compressor).
void duck_bass_under_kick(song_grid& grid) {
  const int rows = song_bars * rows_per_bar;
  auto plain_volume = [](const xm_cell& c) { return c.volume == 0 || (c.volume >= 0x10 && c.volume <= 0x50); };
  int level = 0;  // the bass's volume as its last note or volume command set it
  for (int row = 0; row < rows; ++row) {
    xm_cell& bass = grid.at_row(row, ch_bass);
    if (bass.note == xm_note_off) level = 0;
    if (bass.volume >= 0x10 && bass.volume <= 0x50) level = bass.volume - 0x10;
    else if (bass.note >= 1 && bass.note <= 96 && bass.instrument) level = 64;
    auto kicks = [&](int r) {
      std::uint8_t k = grid.at_row(r, ch_kick).note;
      return k == key_kick || k == key_boom;
    };
    bool kick = kicks(row);
    if (!kick && row > 0 && kicks(row - 1) && bass.note >= 1 && bass.note <= 96 &&
        plain_volume(bass) && level > 0) {
      // A note struck while the kick still rings comes in at 60 %, the compressor recovering.
      bass.volume = xm_volume(clamp_volume(0.6 * level));
      continue;
    }
    if (!kick || level == 0 || !plain_volume(bass)) continue;
    if (bass.note == xm_no_note && bass.effect == 0 && bass.volume == 0) {
      bass.note = xm_note_off;
      level = 0;
      continue;
    }
    bass.volume = xm_volume(clamp_volume(0.2 * level));
    const double back[2] = {0.6, 1.0};
    for (int k = 1; k <= 2 && row + k < rows; ++k) {
      xm_cell& c = grid.at_row(row + k, ch_bass);
      if (c.note != xm_no_note || c.volume != 0) break;  // its own note or volume takes over
      c.volume = xm_volume(clamp_volume(back[k - 1] * level));
    }
  }
}

void place_sync(song_grid& grid, int order, int row, int value) {
  for (int channel = ch_sync1; channel < tarnfield_channels; ++channel) {
    xm_cell& cell = grid.at(order * bars_per_order, row, channel);
    if (cell.effect == 0 && cell.param == 0) {
      cell.effect = xm_effect_sync;
      cell.param = static_cast<std::uint8_t>(value);
      return;
    }
  }
  fatal_error("Score: more than four sync commands at %d:%d", order, row);
}

}  // namespace

std::vector<tarnfield_part> tarnfield_parts() {
  return {{"kick", {ch_kick, ch_kick_top}},
          {"snare", {ch_snare}},
          {"hats", {ch_hats, ch_perc, ch_cymbal}},
          {"bass", {ch_bass}},
          {"pads", {ch_pad1, ch_pad2, ch_pad3}},
          {"arp", {ch_arp}},
          {"echo", {ch_echo, ch_echo2}},
          {"lead", {ch_lead, ch_lead2}},
          {"bells", {ch_bell}},
          {"vox", {ch_voice}},
          {"sweep", {ch_sweep}}};
}

std::vector<xm_pattern> make_tarnfield_patterns() {
  song_grid grid;
  builder b(grid);
  int last_bar = 0;
  for (const section& s : song) {
    if (s.first_bar != last_bar) fatal_error("Score: section %s starts at bar %d, not %d", s.name, s.first_bar, last_bar);
    b.place(s);
    last_bar = s.first_bar + s.bars;
  }
  if (last_bar != ending_bar) fatal_error("Score: the sections end at bar %d", last_bar);

  for (const change& c : scene_changes) {
    if (c.riser) grid.at(c.bar - 1, 0, ch_sweep) = xm_cell{key_riser, ins_sweep, xm_volume(40), 0, 0};
    if (c.downlifter)
      grid.at(c.bar, c.bar == 0 ? title_breath_row : 0, ch_sweep) =
          xm_cell{key_downlifter, ins_sweep, xm_volume(c.bar == 0 ? 22 : 34), 0, 0};  // a softer first breath
    if (c.reverse_crash)
      grid.at(c.bar - 1, rows_per_bar - reverse_crash_rows, ch_cymbal) =
          xm_cell{key_reverse_crash, ins_cymbals, xm_volume(34), 0, 0};
    if (c.crash) grid.at(c.bar, 0, ch_cymbal) = xm_cell{key_crash, ins_cymbals, xm_volume(46), 0, 0};
    if (c.stop_row) stop(grid, c.bar - 1, c.stop_row);
    if (c.boom) grid.at(c.bar, 0, ch_kick) = xm_cell{key_boom, ins_kick, xm_volume(60), 0, 0};
  }
  for (const crash_at& c : extra_crashes) grid.at(c.bar, c.row, ch_cymbal) = xm_cell{key_crash, ins_cymbals, xm_volume(38), 0, 0};
  // The station's top bar ends in a snare roll that climbs into the goo.
  snare_build(grid, 60, 16);
  // The ring's last beat: the bass dives from A into the finale's quiet opening.
  bass_dive(grid, 71, 2 * 12 + 9 + 1, 40);
  // The globe's shaker sways from side to side, four bars each way.
  pan_sweep(grid, ch_perc, 24, 8);
  ending(grid, b.voices());
  double_lead(grid);
  layer_kick(grid);
  duck_bass_under_kick(grid);

  // Markers first in every row that has one, so they are reported first; then the
  // flashes, the lamps and the scenes' own cues.
  for (int order = 0; order < tarnfield_orders; ++order)
    for (int row : {0, 32}) place_sync(grid, order, row, 0xFF);
  for (int order : flash_orders)
    for (int row = 0; row < 64; row += rows_per_bar) {
      place_sync(grid, order, row, 0x71);
      for (int snare : {4, 12}) place_sync(grid, order, row + snare, 0x72);
    }
  for (int order : lamp_orders)
    for (int row = 0; row < 64; row += 4) place_sync(grid, order, row, 0x74);
  for (const cue& c : scene_cues) place_sync(grid, c.order, c.row, c.value);
  return std::move(grid.patterns);
}
