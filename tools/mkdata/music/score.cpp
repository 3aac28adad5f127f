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

// What the echo channels repeat in a section, and how often.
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
  const char* toms = "";
  int level = 100;
  int level_end = 0;
  // Bass: step figure, its slides ('/' where a note glides from the one before).
  const char* bass = "";
  const char* bass_glide = "";
  int bass_volume = 44;
  int bass_octave = 0;  // octaves above the usual register (F#1 to F2)
  std::uint8_t bass_instrument = ins_bass;
  bool bass_soft = false;  // notes start past the filter's snap (sample offset)
  // Pads, two layers of three voices each holding the chord: the strings and the choir,
  // either or both (a volume of 0 leaves a layer out). A layer that goes on from the
  // section before glides into the new chords; one that stops is released, so its tail
  // rings under what comes. Swell: they rise from silence over the first two bars. Pump:
  // they duck on every beat and swell back (the kick's push). Gate: one character per
  // row, '#' full, '+' half, '-' low, '.' held.
  int strings = 0;
  int choir = 0;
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
  // The singer: a line of its own (a melody), or chops (chord-tone digits as the
  // arpeggio's, one syllable each).
  const char* voice = "";
  int voice_volume = 40;
  const char* harmony = "";  // the singer's second voice over the line
  int harmony_volume = 30;
  const char* chops = "";
  int chop_volume = 56;
  echo_source echo = echo_none;
  bool echo_once = false;  // only the first repeat (where the texture is already full)
  // The section's place in the song's arc, in dB: a gain on every part at once (drums,
  // bass, pads and tunes), so a scene sits lower or higher without its inner balance
  // moving.
  double trim_db = 0.0;
};

// The mixing desk: each part's fader (a gain on the volumes the sections write), so
// the balance between the parts is set in one place and the sections keep their own
// dynamics.
struct faders {
  double kick, kick2, snare, toms, hats, perc, bass, pads, arp, lead, bells, vox;
};
constexpr faders desk = {1.0, 1.0, 0.95, 1.0, 0.97, 1.05, 1.5, 0.78, 0.85, 0.52, 1.07, 1.5};

section through_desk(section s) {
  auto fade = [](int volume, double gain) { return std::clamp(static_cast<int>(std::lround(volume * gain)), 0, 64); };
  const double trim = portable::pow(10.0, s.trim_db / 20.0);
  // The drums' level is a percentage; the bass follows its square root, so it takes
  // the rest of the trim on its own volume.
  s.level = static_cast<int>(std::lround(s.level * trim));
  if (s.level_end) s.level_end = static_cast<int>(std::lround(s.level_end * trim));
  s.bass_volume = fade(s.bass_volume, desk.bass * std::sqrt(trim));
  s.strings = fade(s.strings, desk.pads * trim);
  s.choir = fade(s.choir, desk.pads * trim);
  s.arp_volume = fade(s.arp_volume, desk.arp * trim);
  s.lead_volume = fade(s.lead_volume, desk.lead * trim);
  s.bell_volume = fade(s.bell_volume, desk.bells * trim);
  s.voice_volume = fade(s.voice_volume, desk.vox * trim);
  s.harmony_volume = fade(s.harmony_volume, desk.vox * trim);
  s.chop_volume = fade(s.chop_volume, desk.vox * trim);
  return s;
}

// The piece, scene by scene (bars count from 0; bar b is order b / 4, row 16 (b % 4)).
//
// One hook runs through it, stated whole under the credits (over Am F D E): one cell a
// bar, three short notes on rows 0, 3 and 6 (two dotted eighths and an eighth, against
// the beat) that leap a fourth or a fifth and step on to a note held over the bar's
// second half; the cell climbs in the first bar, falls in the second, and ends the
// phrase on the leading tone:
//   E5 A5 B5 C6~ | C6 F5 G5 A5~ | D5 A5 G5 F#5~ | E5 B5 A5 G#5
// and its answer climbs a fourth a bar (C6 F6 E6 C6~, D6 G6 F6 D6~). Each return turns
// its rhythm: the credits' answer starts a sixteenth late and strikes its second cell
// twice, the station's last cell runs on in sixteenths to its top, the ring's second
// cells hiccup (two short notes, a sixteenth's breath, then the step). The title's bells
// play the cell at half speed; the hall's lead plants its first bars over a chromatic
// lament; the station bends it into the half steps of the A-Bb pedal (E5 A5 Bb5 A5~);
// the goo's pluck hops through it staccato in D minor, each bar closing on a chip
// trill; the ring harmonises it anew over F G E Am with its leaps widened to sixths,
// then lifts it a half step into B flat minor and ends on F with the held A, which the
// finale takes as the home key's A (F, the dominant of B flat minor, is A minor's sixth
// degree: the A holds over E with its fourth suspended, then over A minor); the finale sings it in augmentation,
// each cell two bars long, turning to A major (E5 A5 B5 C#6~) while the bells answer
// with the cell at its own speed and the singer sings in two voices below. The globe's
// bells and the mask's lead sing tunes of their own; the singer answers the hook with a
// line of its own in the credits and the finale. Every scene has its own progression, and each its own surprise: the
// Dorian D major (F sharp) in the hall and the credits, A major closing the
// pylons' D minor, the borrowed F minor in the globe's C major, the mask's line cliche
// over its A pedal (A, G sharp, G, F sharp against A minor), the station's Phrygian B
// flat, the ring's lift, the finale's A major.
const section song[] = {
    // Title: a choir rises out of silence over a held A; after two bars slow bells play
    // the hook's cell at half speed over A minor, F and D minor on the A pedal, closing
    // on E; a shaker stirs before the hall.
    {.name = "title", .first_bar = 0, .bars = 6, .chords = "Am Am Am F/A Dm/A E",
     .perc = "................|................|................|................|"
             "..s...s...s...s.|..s.s.s...s.s.ss",
     .level = 80,
     .bass = "................|................|r...............|r...............|"
             "r...............|r...............",
     .bass_volume = 25, .bass_soft = true, .choir = 31, .pad_swell = true,
     .bells = "-:16 | -:16 | E5:6 A5:6 B5:4 | C6:16 | A5:6 D6:6 C6:4 | B5:6 G#5:6 E5:4", .bell_volume = 42,
     .echo = echo_bells},

    // Hall: the beat arrives (kick on 1 and 3, snare on 2 and 4, hats on the
    // off-beats) over a lament bass, A G F E; then the lead plants the hook's first
    // cells while the bass walks down by half steps, A G F F# F E, under the Dorian D
    // major, and ends on the dominant, held under a cymbal swell into the pylons.
    {.name = "hall", .first_bar = 6, .bars = 10, .chords = "Am Am/G F E Am Am/G F D/F# Dm/F E",
     .kick = "x.......x.......|x.......x.....o.", .snare = "....x.......x...|....x.......x..g",
     .hats = "..c...C...c...C.|..c...C...c.c.o.", .level = 88,
     .bass = "r..r..r.r...o.ra", .bass_volume = 30, .choir = 31,
     .lead = "-:16 | -:16 | -:16 | -:16 | E5:3 A5:3 B5:2 C6:8~ | B5:4 A5:4 G5:8 | C6:3 F5:3 G5:2 A5:8~ |"
             "F#5:4 E5:4 D5:8 | A5:3 D5:3 E5:2 F5:8~ | G#5:4 B5:2 E5:10~>",
     .lead_volume = 32, .echo = echo_lead},

    // Pylons: sixteenth arpeggios of the plucked saw over a progression in D minor
    // (Dm Bb F C, then Dm Bb Gm and A major, whose C sharp turns to the globe's C),
    // panned across the bar with their echo on the other side; the kick goes four to
    // the floor halfway, where soft bells begin a slow line of sighs above the
    // arpeggios; the last half bar is a tom fill into the globe.
    {.name = "pylons", .first_bar = 16, .bars = 8, .chords = "Dm Bb F C Dm Bb Gm A",
     .kick = "x.......x.......|x.......x.......|x.......x.......|x.......x.....o.|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...........",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x...........",
     .hats = "c.C.c.C.c.C.c.C.|c.C.c.C.c.C.c.o.|c.C.c.C.c.C.c.C.|c.C.c.C.c.C.cRo.|"
             "cpCpcpCpcpCpcpCp|cpCpcpCpcpCpcpo.|cpCpcpCpcpCpcpCp|cpCpcpCp........",
     .toms = "................|................|................|................|"
             "................|................|................|........1.1.2.23",
     .level = 76, .level_end = 88,
     .bass = "r..r..r...r..r.a", .bass_volume = 34, .strings = 22,
     .arp = "0123432101234321|0123432101234321|0123432101234321|0123432101234321|"
            "0241302413024130|0241302413024130|0241302413024130|0241302413024135",
     .arp_volume = 64,
     .bells = "-:16 | -:16 | -:16 | -:16 | A5:12 G5:4 | C6:12 Bb5:4 | Bb5:8 A5:4 G5:4 | A5:8 E6:8", .bell_volume = 40,
     .echo = echo_arp, .trim_db = -0.5},

    // Globe: the bells' own tune, in C major, in a lilt of dotted quarters against the
    // beat (6 + 6 + 4 rows), climbing and falling in two-bar waves over a bass walking
    // down from C to F, where the borrowed F minor darkens the line (A flat) before it
    // comes home; the choir, a lighter beat with a shaker, the bass on half notes, the
    // singer humming a slow line under the second half; crashes on the zooms.
    {.name = "globe", .first_bar = 24, .bars = 8, .chords = "C G/B Am Em F Fm C/G G",
     .kick = "x.......x.......", .snare = "............x...|............x..g",
     .hats = "..c...c...c...c.|..c...c...c.c.o.", .perc = "s.s.s.s.s.s.s.s.", .level = 72, .level_end = 92,
     .bass = "r.......f.....a.", .bass_volume = 36, .choir = 34,
     .bells = "E5:6 D5:6 G5:4 | A5:6 G5:6 D6:4 | C6:6 B5:6 A5:4 | A5:4 G5:2 E5:2 D5:8 |"
              "A5:6 G5:6 F5:4 | Ab5:6 G5:6 C6:4 | E5:6 G5:6 D6:4 | B5:6 D6:2 G5:8",
     .bell_volume = 60,
     .voice = "-:16 | -:16 | -:16 | -:16 | C4:12 A3:4 | C4:8 Ab3:8 | G3:12 C4:4 | B3:8 D4:8", .voice_volume = 30,
     .echo = echo_bells, .trim_db = -1.0},

    // Mask: half time over an A pedal whose inner line falls by half steps (A minor, its
    // major seventh, its seventh, its sixth: the line cliche), then F, D minor and E
    // (snare and clap on the third beat); a slow singing lead that leans on the note
    // above and slides down onto it; the beat drops out for the last two bars and only
    // the choir and the lead remain, whose last beat leads into the hook.
    {.name = "mask", .first_bar = 32, .bars = 8, .chords = "Am C+/A C/A D/A F Dm E E",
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
     .bass_volume = 30, .choir = 34,
     .lead = "A4:4 C5:4 E5:8~ | F5:4 /E5:12~ | D5:4 C5:4 G5:8~ | F#5:12~ /E5:4 | A5:8~ G5:4 F5:4 | E5:8~ /D5:4 A4:4 |"
             "C5:4 /B4:12~> | -:12 B4:2 D5:2",
     .lead_volume = 30, .vibrato = 0x43, .echo = echo_lead},

    // Credits: the full groove, four to the floor, open hats on the off-beats, a clap
    // doubling the snare in the second half, the strings pumping with the kick, and
    // the hook at home over Am F D E, answered over Am F G E by a phrase that climbs
    // a fourth a bar and ends on the leading tone; the singer's line moves against it,
    // low and slow, and steps where the hook holds. A tom fill rolls down into the station.
    {.name = "credits", .first_bar = 40, .bars = 8, .chords = "Am F D E Am F G E",
     .kick = "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...x...x...|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...........",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x...",
     .hats = "c.o.c.o.c.o.c.o.|c.o.c.o.c.o.cCoC|c.o.c.o.c.o.c.o.|c.o.c.o.c.o.cCoC|"
             "c.o.c.o.c.o.c.o.|c.o.c.o.c.o.cCoC|c.o.c.o.c.o.c.o.|c.o.c.o.........",
     .perc = "................|................|................|................|"
             "....c.......c...|....c.......c...|....c.......c...|....c.......c...",
     .toms = "................|................|................|................|"
             "................|................|................|......1.2.3...33",
     .level = 100,
     .bass = "..ro..ro..rf..ta", .bass_volume = 34, .strings = 40, .pad_pump = true,
     .lead = "E5:3 A5:3 B5:2 C6:8~ | C6:3 F5:3 G5:2 A5:8~ | D5:3 A5:3 G5:2 F#5:8~ | E5:3 B5:3 A5:2 G#5:6 -:2 |"
             "-:1 E5:2 A5:3 B5:2 C6:8~ | C6:3 F6:3 E6:2 C6:3 F6:3 E6:2 | D6:3 G6:3 F6:2 D6:8~ | E6:2 D6:2 B5:2 D6:2 G#5:8~>",
     .lead_volume = 34,
     .voice = "A3:10 B3:2 C4:4 | C4:10 D4:2 E4:4 | F#4:10 E4:2 D4:4 | G#4:6 A4:2 B4:8 | C5:10 B4:2 A4:4 |"
              "A4:10 G4:2 F4:4 | G4:6 A4:2 B4:4 D5:4 | B4:6 A4:2 G#4:8~",
     .voice_volume = 38, .echo = echo_lead, .echo_once = true, .trim_db = -2.0},

    // Station: a pedal A under A and Bb (the Phrygian half step), an acid line in
    // sixteenths that slides between its octaves and opens on its accents, built bar
    // by bar: kick, acid and choir, the arpeggio from the third bar, then the snare;
    // one bar where the beat drops away and the acid sings alone; then sixteenth hats,
    // the ride and the lead with the hook bent to the pedal's mode (its first cell
    // turning on the half step B flat to A), and E major at the top with a rising snare roll.
    {.name = "station", .first_bar = 48, .bars = 12,
     .chords = "A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A A5 Bb/A E E",
     .kick = "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...x...x...|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|................|"
             "x...x...x...x...|x...x...x...x...|x...x...x...x...|x...x...x...x...",
     .snare = "................|................|................|................|"
              "....x.......x...|....x.......x...|....x.......x.g.|................|"
              "....x.......x...|....x.......x...|....x.......x.g.|................",
     .hats = "..c...c...c...c.|..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|"
             "..c...c...c...c.|..c...c...c...c.|..c...c...c...o.|................|"
             "cCcCcCcCcCcCcCcC|cCcCcCcCcCcCcCco|cCcCcCcCcCcCcCcC|cCcCcCcCcRcRcRcR",
     .perc = "................|................|................|................|"
             "................|................|................|................|"
             "i...i...i...i...|i...i...i...i...|i...i...i...i...|i...i...i...i...",
     .level = 96, .level_end = 100,
     .bass = "RrOrrRnrRrOrvRfo|RrOrRrnRrROrvrFO|RrOrrRnrRrOrvRfo|RroRrRNrRrOrVrFo", .bass_glide = "../....../....//",
     .bass_volume = 37, .bass_octave = 1,
     .bass_instrument = ins_acid, .choir = 36,
     .pad_gate = "#.-.+.-.#.-.+.-.",
     .arp = "................|................|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|"
            "0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|0.1.2.1.0.1.2.1.|................|"
            "0123012301230123|0123012301230123|0123456543210123|0123456543210123",
     .arp_volume = 46,
     .lead = "-:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 | -:16 |"
             "E5:3 A5:3 Bb5:2 A5:8~ | F5:3 Bb5:3 C6:2 D6:8~ | E5:3 B5:3 A5:2 G#5:8~ |"
             "B5:2 E6:2 F6:2 E6:2 B5:2 E6:2 F6:4~",
     .lead_volume = 32,
     .chops = "................|................|................|................|"
              "................|................|................|................|"
              "...1..2....1..2.|...2..1....2..1.|...1..2....1..2.|...2..1....2..3.",
     .chop_volume = 48, .echo = echo_lead, .trim_db = -1.5},

    // Goo: bouncy and bright, climbing Dm G C E: a skipping kick, swung hats, the
    // octave-jumping bass hopping in the kick's gaps, the pluck hopping through the
    // hook's cell staccato in D minor (each bar's last note a chip trill) and the lead
    // sighing above it in long notes that slide down a step onto the chord. The roll
    // lands on the goo with a crash and the boom; its last half bar is a tom fill that
    // runs on into the ring.
    {.name = "goo", .first_bar = 60, .bars = 4, .chords = "Dm G C E",
     .kick = "x..x..x.x..x..x.", .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......xgxg",
     .hats = "ctCtctCtctCtctCt|ctCtctCtctCtcRoR",
     .toms = "................|................|................|........1.1.2.33", .level = 96,
     .bass = "R.o..r.o..o..f.a", .bass_volume = 38, .strings = 36, .choir = 30, .pad_pump = true,
     .pluck = "A5:2 -:1 D6:2 -:1 F6:2 E6:3 -:2 D6:3* | D5:2 -:1 G5:2 -:1 B5:2 A5:3 -:2 G5:3* |"
              "G5:2 -:1 C6:2 -:1 E6:2 D6:3 -:2 C6:3* | B5:2 -:1 E6:2 -:1 G#6:2 F6:3 -:2 E6:3*",
     .arp_volume = 64,
     .lead = "G5:8~ /F5:6 -:2 | E5:8~ /D5:6 -:2 | F5:8~ /E5:6 -:2 | A5:8~ /G#5:8", .lead_volume = 30,
     .echo = echo_arp, .trim_db = -3.1},

    // Ring: the climax, entered out of the goo's tom fill by a deceptive step (the goo's
    // E to F). The hook with new harmony (F G E Am: its first cell a major seventh and a
    // sharp eleventh over F) and its leaps widened to sixths, then the whole song lifts
    // a half step: the hook again in B flat minor over Bbm Gb Eb F, the station's Bb
    // become the key, ending on F with the held A that the finale turns home. The full
    // groove with sixteenth hats, the ride, the clap and a crash every second bar,
    // pumping strings over a low choir, the singer's chops low under the hook and the
    // bells in a slow descant above it.
    {.name = "ring", .first_bar = 64, .bars = 8, .chords = "F G E Am Bbm Gb Eb F",
     .kick = "x...x...x...x...",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.|"
              "....x.......x...|....x.......x...|....x.......x...|....x..gx.gdx.rr",
     .hats = "cCoCcCoCcCoCcCoC|cCoCcCoCcCoCcRoC", .perc = "i...c...i...c...", .level = 100,
     .bass = ".rOr.rOr.rOf.t.a", .bass_volume = 35, .strings = 44, .choir = 28, .pad_pump = true,
     .lead = "E5:3 C6:3 B5:2 A5:8~ | D5:2 B5:2 -:1 A5:3 G5:8~ | B4:3 G#5:3 A5:2 B5:8~ | C6:3 A5:3 E5:2 A5:6 F5:2 |"
             "F5:3 Db6:3 C6:2 Bb5:8~ | Db5:2 Bb5:2 -:1 Ab5:3 Gb5:8~ | Bb4:3 G5:3 Ab5:2 Bb5:8~ | C6:3 A5:3 F5:2 A5:8~",
     .lead_volume = 46,
     .bells = "A5:8 C6:4 D6:4 | D6:8 B5:8 | G#5:8 E6:8 | C6:8 E6:8 | Bb5:8 Db6:8 | Eb6:8 Db6:8 | Bb5:8 G5:8 | A5:16",
     .bell_volume = 35, .chops = "...1..2....1..2.|...2..1....2..3.", .chop_volume = 46, .echo = echo_lead, .echo_once = true},

    // Finale: a melodic outro. The ring's held A stays, its F turning to E with the A
    // suspended over it and on to A minor (the pivot home from B flat minor); bells
    // descend over Am and F as the walkers appear; then the lead sings the hook in
    // augmentation over a new walking bass, Am Am/G F Dm and into A major through D and
    // E, the bells answering each held note with the cell at its own speed, the singer
    // in two voices below, while the beat thins away under the last phrase over D F E A.
    {.name = "finale", .first_bar = 72, .bars = 4, .chords = "Esus4 Am F/A E",
     .kick = "x.......x.......", .hats = "..c...c...c...c.|..c...c...c...o.", .perc = "s.s.s.s.s.s.s.s.",
     .toms = "................|................|................|........3...2.1.",
     .level = 94, .bass = "r.......r...o...", .bass_volume = 30, .bass_soft = true, .choir = 36,
     .lead = "A5:16~> | -:16 | -:16 | -:16", .lead_volume = 34,
     .bells = "-:16 | E6:12 D6:4 | C6:12 B5:4 | B5:8 G#5:8", .bell_volume = 42, .echo = echo_bells},
    {.name = "finale tune", .first_bar = 76, .bars = 8, .chords = "Am Am/G F Dm D E A A",
     .kick = "x.......x.......",
     .snare = "....x.......x...|....x.......x...|....x.......x...|....x.......x...|"
              "....x.......x...|....x.......x...|....x.......x...|....x.......x.g.",
     .hats = "..c...c...c...c.|..c...c...c...o.", .perc = "s.s.s.s.s.s.s.s.", .level = 100,
     .bass = "r...f...o...f.ta", .bass_volume = 32, .strings = 36, .choir = 20,
     .lead = "E5:6 A5:6 B5:4 | C6:16~ | C6:6 F5:6 G5:4 | A5:16~ | D5:6 A5:6 F#5:4 | G#5:16~ | E5:6 A5:6 B5:4 | C#6:16~>",
     .lead_volume = 36,
     // While the lead holds, the bells answer with the hook's cell at its own speed.
     .bells = "-:16 | E6:3 A6:3 B6:2 G6:8 | -:16 | C6:3 F6:3 E6:2 D6:8 | -:16 | B5:3 E6:3 D6:2 B5:8 | -:16 |"
              "E6:3 A6:3 B6:2 C#7:8",
     .bell_volume = 30,
     .voice = "C4:8 E4:8 | E4:8 D4:8 | C4:8 A3:8 | A3:8 F4:8 | F#4:8 A4:8 | G#4:8 B4:8 | A4:8 C#5:8 | E5:16~",
     .voice_volume = 34,
     .harmony = "E4:8 A4:8 | G4:8 F4:8 | F4:8 C4:8 | D4:8 A4:8 | A4:8 D5:8 | B4:8 E5:8 | C#5:8 E5:8 | C#5:16~",
     .harmony_volume = 26, .echo = echo_lead, .trim_db = -1.0},
    // The outro: the snare and the hats leave, the kick falls to the first beat and
    // then away, the choir takes over from the strings, and the lead's last phrase
    // sighs over D major, F (borrowed from the minor) and E and comes home to A over the
    // bells' A major.
    {.name = "outro", .first_bar = 84, .bars = 4, .chords = "D F E A",
     .kick = "x.......x.......|x.......x.......|x...............|................",
     .perc = "s.s.s.s.s.s.s.s.|s.s.s.s.s.s.s.s.|s...s...s...s...|................", .level = 90,
     .bass = "r.......r.......|r.......r.......|r...............|................", .bass_volume = 30,
     .choir = 38,
     .lead = "B5:8 A5:8 | D6:8 C6:4 A5:4 | C6:4 B5:4 G#5:8 | A5:12~> -:4", .lead_volume = 34,
     .bells = "-:16 | -:16 | E6:8 B5:8 | C#6:6 A5:6 E5:4", .bell_volume = 36, .echo = echo_lead},
};
constexpr int song_bars = tarnfield_orders * bars_per_order;
// The last order is the ending, written by ending(): one A major chord dying away.
constexpr int ending_bar = song_bars - bars_per_order;
// The whole module's volume (of 64), set on the first row: the headroom that keeps the
// loudest stroke of the climax under full scale in players whose default gain is a few
// dB above another's.
constexpr std::uint8_t master_volume = 54;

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
    {0, false, false, false, true, false},       // title: a falling breath
    {6, true, false, true, false, true},         // hall: the beat arrives with everything
    {16, false, true, false, false, false},      // pylons: the hall's last chord held under a cymbal swell, the arps out of it
    {24, false, false, false, true, false},      // globe: out of the tom fill, a falling breath under the bells
    {32, false, true, false, false, true},       // mask: a swell and a crash into half time
    {40, true, false, true, false, true},        // credits: out of the mask's break, a riser
    {48, false, false, true, false, false, 13},  // station: the toms roll on after the groove stops, then the boom
    {60, false, false, true, false, true},       // goo: the snare roll lands on a crash and the boom
    {64, true, true, true, false, true},         // ring: the biggest entry, a tom fill and a riser running into it
    {72, false, false, false, true, false, 13},  // finale: a dead stop under the bass's dive, a falling breath
};
// Crashes without a scene change: the pylons' four to the floor, the globe's zooms, the
// station's return after its one bar without a beat, every second bar of the ring (the
// lift among them), the finale's zoom cues.
struct crash_at {
  int bar, row;
};
const crash_at extra_crashes[] = {{20, 0}, {26, 0}, {28, 0}, {29, 8}, {56, 0}, {66, 0}, {68, 0}, {70, 0}, {76, 0}, {80, 0}};

// Sync commands besides the position markers (value 0xFF on rows 0 and 32 of every
// order), the flashes and the lamps, which make_tarnfield_patterns places: order, row, value.
struct cue {
  int order, row, value;
};
const cue scene_cues[] = {
    // hall: fade in, thorns, fade out
    {1, 32, 0x00}, {2, 32, 0x01}, {3, 44, 0x02},
    // globe: swirl on, zoom, sheet on, zoom, swirl off, then sheet off as the zoom and
    // the darkening start (the darkening leaves the picture's colours as they are)
    {6, 8, 0x41}, {6, 32, 0x04}, {6, 48, 0x43}, {7, 0, 0x05}, {7, 16, 0x40}, {7, 40, 0x42}, {7, 40, 0x06},
    // mask: stripes on, poster and stripes off, stripes on, fade
    {8, 32, 0x08}, {9, 16, 0x09}, {9, 24, 0x08}, {9, 28, 0x07},
    // credits: a name page every two bars
    {10, 0, 0x70}, {10, 16, 0x70}, {10, 32, 0x70}, {10, 48, 0x70}, {11, 0, 0x70}, {11, 16, 0x70},
    // ring: the fade's first three seconds of flicker on the way out, so the climax holds
    // at full strength until then instead of sinking for eight seconds before the cut
    {17, 32, 0x84},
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

// Voicing of a chord near the previous one: three voices, each on any tone of the chord
// in whichever octave (3..5) gives the smallest total movement, never crossing (voice 0
// the lowest, so a layer's left, middle and right stay low, middle and high), all three
// tones present, within an octave's span, no lower than `lowest` and kept near
// `centre`, so the pads neither sink into the bass nor climb into the lead.
void voice_chord(const chord& c, int voices[3], int centre, int lowest) {
  int tone[3];
  for (int v = 0; v < 3; ++v) tone[v] = (c.root + c.intervals[v]) % 12;
  int best[3] = {0, 0, 0};
  double best_cost = 1e9;
  const int order[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& pick : order)
    for (int o0 = 3; o0 <= 5; ++o0)
      for (int o1 = 3; o1 <= 5; ++o1)
        for (int o2 = 3; o2 <= 5; ++o2) {
          int octave[3] = {o0, o1, o2};
          int n[3];
          for (int v = 0; v < 3; ++v) n[v] = octave[v] * 12 + tone[pick[v]] + 1;
          if (!(n[0] < n[1] && n[1] < n[2]) || n[2] - n[0] > 12 || n[0] < lowest) continue;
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
    case ch_toms:
      if (c == '1') return {ins_snare, key_tom_high, 50};
      if (c == '2') return {ins_snare, key_tom_middle, 50};
      if (c == '3') return {ins_snare, key_tom_low, 50};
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

// The pads' two layers: three channels each, their instrument, where their voicings sit.
struct pad_layer {
  int first_channel;
  std::uint8_t instrument;
  int centre, lowest;  // notes (C-0 = 1)
  int voices[3];
  bool on = false;
  std::uint8_t pan[3];
};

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
    drums(s, s.toms, ch_toms);
    pads(s, layers_[0], s.strings);
    pads(s, layers_[1], s.choir);
    if (*s.bass) bass(s);
    if (*s.arp) chord_steps(s, s.arp, ch_arp, ins_pluck, s.arp_volume, true);
    if (*s.chops) chord_steps(s, s.chops, ch_voice, ins_vox, s.chop_volume, false);
    if (*s.voice) melody(s, s.voice, ch_voice, ins_vox, s.voice_volume, true);
    if (*s.harmony) melody(s, s.harmony, ch_voice2, ins_vox, s.harmony_volume, true);
    if (*s.pluck) melody(s, s.pluck, ch_arp, ins_pluck, s.arp_volume, true);
    if (*s.lead) melody(s, s.lead, ch_lead, ins_lead, s.lead_volume, true);
    if (*s.bells) melody(s, s.bells, ch_bell, ins_bell, s.bell_volume, false);
    // Two repeats a dotted eighth apart: the first on the other side, the second,
    // softer, back on the source's side (a ping-pong delay). The lead's repeats are a
    // quarter apart instead: its hook moves in dotted eighths, which a dotted-eighth
    // repeat would strike again on the tune's own next notes.
    const bool twice = !s.echo_once;
    switch (s.echo) {
      case echo_arp:
        echo(s, {ch_arp}, ch_echo, 3, 0.45, 0xF0, true);
        if (twice) echo(s, {ch_arp}, ch_echo2, 6, 0.22, 0x10, false);
        break;
      case echo_lead:
        echo(s, {ch_lead}, ch_echo, 4, 0.42, 0xF0, true);
        if (twice) echo(s, {ch_lead}, ch_echo2, 8, 0.22, 0x10, false);
        break;
      case echo_bells:  // the bells sit right
        echo(s, {ch_bell, ch_bell2}, ch_echo, 3, 0.45, 0x10, true);
        if (twice) echo(s, {ch_bell, ch_bell2}, ch_echo2, 6, 0.24, 0xF0, false);
        break;
      case echo_none: break;
    }
  }

  // The pads' layers as the last section left them (the ending continues them).
  pad_layer* layers() { return layers_; }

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
        volume *= channel == ch_kick    ? desk.kick
                  : channel == ch_snare ? desk.snare
                  : channel == ch_toms  ? desk.toms
                  : channel == ch_hats  ? desk.hats
                                        : desk.perc;
        // The kick follows a section's level only halfway: the beat stays the floor.
        double l = channel == ch_kick ? std::sqrt(level(s, b)) : level(s, b);
        grid_.at(s.first_bar + b, r, channel) = xm_cell{h.key, h.instrument, xm_volume(clamp_volume(volume * l)), h.effect, h.param};
      }
  }

  // A pad layer holds the section's chords at `volume`. It glides between chords with
  // an instant tone portamento (3FF), so its slow attack is struck only where the layer
  // begins, not at every bar or scene; a layer the section leaves out is released on
  // its first row, and its long fadeout rings under the next scene's sound.
  void pads(const section& s, pad_layer& layer, int volume) {
    if (volume == 0) {
      if (layer.on)
        for (int v = 0; v < 3; ++v) grid_.at(s.first_bar, 0, layer.first_channel + v).note = xm_note_off;
      layer.on = false;
      return;
    }
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords_[b % chords_.size()];
      const int bar = s.first_bar + b;
      int previous[3] = {layer.voices[0], layer.voices[1], layer.voices[2]};
      voice_chord(c, layer.voices, layer.centre, layer.lowest);
      const bool fresh = !layer.on;
      for (int v = 0; v < 3; ++v) {
        int channel = layer.first_channel + v;
        xm_cell& cell = grid_.at(bar, 0, channel);
        cell.note = static_cast<std::uint8_t>(layer.voices[v]);
        if (fresh) {
          cell.instrument = layer.instrument;
          cell.effect = xm_effect_set_panning;
          cell.param = layer.pan[v];
        } else if (layer.voices[v] == previous[v]) {
          cell.note = xm_no_note;
        } else {
          cell.effect = xm_effect_tone_portamento;
          cell.param = 0xFF;
        }
        if (b == 0) cell.volume = xm_volume(s.pad_swell ? 0 : volume);
        if (s.pad_swell && b < 2) {
          // Rise from silence to the section's level within two bars, a fine slide a row.
          const int step = (volume + 29) / 30;
          for (int r = 1; r < rows_per_bar; ++r) {
            int row = b * rows_per_bar + r, reached = std::min(volume, step * (row - 1));
            int up = std::min(step, volume - reached);
            if (up > 0) grid_.at(bar, r, channel).volume = xm_volume_fine_up(up);
          }
        }
        if (s.pad_pump) {
          // Duck to 40 % on every beat, climb back over the next three rows.
          int up = std::clamp(static_cast<int>(std::lround(0.6 * volume / 15.0)), 1, 15);
          for (int r = 0; r < rows_per_bar; ++r) {
            xm_cell& p = grid_.at(bar, r, channel);
            p.volume = r % 4 == 0 ? xm_volume(clamp_volume(0.4 * volume)) : xm_volume_slide_up(up);
          }
        }
        if (*s.pad_gate) {
          std::string gate = steps(s.pad_gate);
          for (int r = 0; r < rows_per_bar; ++r) {
            char g = gate[(b * rows_per_bar + r) % gate.size()];
            if (g == '.') continue;
            if (g != '#' && g != '+' && g != '-') score_error(s.name, std::string("bad gate step ") + g);
            double share = g == '#' ? 1.0 : g == '+' ? 0.55 : 0.2;
            grid_.at(bar, r, channel).volume = xm_volume(clamp_volume(share * volume));
          }
        }
      }
      layer.on = true;
    }
  }

  // The chord of the bar after `b`: the section's next, or the first of the section
  // that follows it.
  chord next_chord(const section& s, int b) const {
    if (b + 1 < s.bars) return chords_[(b + 1) % chords_.size()];
    for (const section& next : song)
      if (next.first_bar == s.first_bar + s.bars) return parse_chord(next.name, words(next.chords).front());
    return chords_.front();
  }

  // The approach into the next bar, so the line leans into the change instead of
  // jumping onto it: the first of a half step below the next bass note (a leading
  // tone), a whole step below, a half or a whole step above, or the next chord's fifth
  // below, that this chord or the next holds (so it stays in the key); else the root.
  int approach(const section& s, int b, const chord& c, int root) const {
    const chord next = next_chord(s, b);
    const int target = bass_root(next) + 12 * s.bass_octave;
    auto holds = [](const chord& h, int pc) {
      for (int i : h.intervals)
        if ((h.root + i) % 12 == pc) return true;
      return h.bass == pc;
    };
    for (int step : {-1, -2, 1, 2, -5}) {
      int pc = (next.bass + step + 12) % 12;
      if (!holds(c, pc) && !holds(next, pc)) continue;
      int note = target + step;
      if (note > root + 12) note -= 12;
      return note;
    }
    return root;
  }

  void bass(const section& s) {
    std::string st = steps(s.bass);
    std::string glide = *s.bass_glide ? steps(s.bass_glide) : std::string();
    for (int b = 0; b < s.bars; ++b) {
      const chord& c = chords_[b % chords_.size()];
      int root = bass_root(c) + 12 * s.bass_octave;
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
          case 'a': note = approach(s, b, c, root); break;  // a step into the next bar
          default: score_error(s.name, std::string("bad bass step ") + k);
        }
        cell.note = static_cast<std::uint8_t>(note);
        cell.volume = xm_volume(clamp_volume((s.bass_volume + (accent ? 10 : 0)) * std::sqrt(level(s, b))));
        if (!glide.empty() && glide[at % glide.size()] == '/') {
          cell.effect = xm_effect_tone_portamento;
          cell.param = 0x28;  // an octave in about one row
        } else {
          cell.instrument = s.bass_instrument;
          if (s.bass_instrument == ins_acid) {
            // The acid opens through the section in thirds: closed at first (accents only
            // louder), then its accents open, then every note.
            int third = b * 3 / s.bars;
            if (third == 2 || (third == 1 && accent)) cell.instrument = ins_acid_open;
          }
          if (s.bass_soft) cell.effect = xm_effect_offset, cell.param = bass_soft_start;
        }
      }
    }
  }

  // Chord tones by step digits on `channel`: the arpeggio, panned along a slow sine
  // over two bars (`sweep`), or the singer's chops, which are let go after a sixteenth
  // and take turns on the singer's two channels (the second a little right of the
  // first), so each chop's release and hall ring on under the next instead of being
  // cut by it.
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
        int ch = channel;
        if (!sweep) ch = next_chop_, next_chop_ = next_chop_ == ch_voice ? ch_voice2 : ch_voice;
        xm_cell& cell = grid_.at(s.first_bar + b, r, ch);
        cell.note = static_cast<std::uint8_t>(root + c.intervals[i % 3] + 12 * (i / 3));
        cell.instrument = instrument;
        // Accent the beats a little so the figure grooves.
        int volume = r % 4 == 0 ? full : full * 3 / 4;
        cell.volume = xm_volume(clamp_volume(volume * level(s, b)));
        if (!sweep) {
          if (ch == ch_voice2) cell.effect = xm_effect_set_panning, cell.param = 0x90;
          int off = s.first_bar * rows_per_bar + b * rows_per_bar + r + 1;
          if (grid_.at_row(off, ch).empty()) grid_.at_row(off, ch).note = xm_note_off;
          continue;
        }
        double phase = 2 * 3.14159265358979 * ((b % 2) * rows_per_bar + r) / (2 * rows_per_bar);
        cell.effect = xm_effect_set_panning;
        cell.param = static_cast<std::uint8_t>(std::lround(128 + 92 * portable::sin(phase)));
      }
    }
  }

  // A melody on `channel`; the bells take turns on their two channels, so each note
  // rings on under the next.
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
      int ch = channel;
      if (channel == ch_bell) ch = next_bell_, next_bell_ = next_bell_ == ch_bell ? ch_bell2 : ch_bell;
      // The singer's second voice sings from the other side.
      const bool harmony = channel == ch_voice2;
      int v = clamp_volume(volume + (m.accent ? 8 : 0));
      // A sustained voice is released where its note ends, unless another note (or
      // the next section's) starts there: no note outlasts what the score wrote.
      if (release && first + m.row + m.length < song_rows) {
        xm_cell& end = grid_.at_row(first + m.row + m.length, ch);
        if (end.note == xm_no_note) end.note = xm_note_off;
      }
      xm_cell& cell = grid_.at_row(first + m.row, ch);
      cell.note = m.note;
      cell.volume = xm_volume(v);
      if (m.slide) {
        // Glide from the previous note; no instrument, so the sound is not restarted.
        cell.effect = xm_effect_tone_portamento;
        cell.param = 0x08;  // half a semitone a tick: a whole tone in four
      } else {
        cell.instrument = instrument;
        // The bells take turns left and right of centre, so their tails ring from both
        // sides; the harmony sings from the right.
        if (ch == ch_bell || ch == ch_bell2 || harmony)
          cell.effect = xm_effect_set_panning, cell.param = ch == ch_bell ? 0x50 : ch == ch_bell2 ? 0xD0 : 0xD0;
      }
      if (m.arpeggio) {
        if (m.slide) score_error(s.name, "a note cannot both slide and trill");
        const chord& c = chords_[((m.row / rows_per_bar)) % chords_.size()];
        std::uint8_t param = chord_arpeggio(s.name, c, m.note);
        for (int r = 0; r < m.length; ++r) {
          xm_cell& a = grid_.at_row(first + m.row + r, ch);
          a.effect = xm_effect_arpeggio;
          a.param = param;
        }
      }
      if (m.vibrato) {
        // The vibrato sets in after a third of the note, as a singer's would.
        for (int r = std::max(2, m.length / 3); r < m.length; ++r) {
          xm_cell& a = grid_.at_row(first + m.row + r, ch);
          a.effect = xm_effect_vibrato;
          a.param = s.vibrato;
        }
      }
      if (m.fade && m.length > 1) {
        // Down to about a quarter by the note's end.
        int ticks = 5 * (m.length - 1);
        int step = std::clamp(static_cast<int>(std::lround(0.75 * v / ticks)), 1, 15);
        for (int r = 1; r < m.length; ++r) grid_.at_row(first + m.row + r, ch).volume = xm_volume_slide_down(step);
      }
    }
  }

  // An echo channel repeats the source channels `delay` rows later (the tracker's
  // delay line), softer: on the other side (the mirror of a note's own panning command,
  // else `pan`) when `mirror` is set, else on the note's own side (its panning command,
  // else `pan`). A repeat that would carry a note over a bar line into a chord it does
  // not belong to is left out, so the echoes never rub against the next chord.
  void echo(const section& s, std::vector<int> sources, int target, int delay, double share, std::uint8_t pan, bool mirror) {
    const int first = s.first_bar * rows_per_bar, end = first + s.bars * rows_per_bar;
    auto in_chord = [&](int note, int song_row) {
      const chord& c = chords_[((song_row - first) / rows_per_bar) % chords_.size()];
      for (int i = 0; i < 3; ++i)
        if ((c.root + c.intervals[i]) % 12 == (note - 1) % 12) return true;
      return false;
    };
    for (int row = first; row + delay < end; ++row) {
      const xm_cell* source = &grid_.at_row(row, sources[0]);
      for (int ch : sources)
        if (grid_.at_row(row, ch).note != xm_no_note) source = &grid_.at_row(row, ch);
      const xm_cell& from = *source;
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
    // A repeat still sounding at a bar line (or carried in from the section before),
    // of a note the new bar's chord does not hold, lets go there; bells' repeats (they
    // cannot be let go without a cut) struck in the last half bar before such a line
    // are left out.
    int held = -1;  // the row of the repeat sounding, or -1
    for (int row = first - rows_per_bar; row < end; ++row) {
      if (row < 0) continue;
      xm_cell& c = grid_.at_row(row, target);
      if (row >= first && (row - first) % rows_per_bar == 0) {
        for (int back = row - rows_per_bar / 2; back < row; ++back) {
          xm_cell& b = grid_.at_row(back, target);
          if (back >= 0 && b.instrument == ins_bell && b.note != xm_no_note && !in_chord(b.note, row)) b = xm_cell{};
        }
        if (held >= 0 && c.note == xm_no_note) {
          const xm_cell& h = grid_.at_row(held, target);
          if (h.note != xm_no_note && h.instrument != ins_bell && !in_chord(h.note, row)) c.note = xm_note_off;
        }
        held = -1;
      }
      if (c.note == xm_note_off) held = -1;
      else if (c.note != xm_no_note) held = row;
    }
  }

  song_grid& grid_;
  std::vector<chord> chords_;
  int next_chop_ = ch_voice;
  // The strings near F-4 and no lower than G-3, the choir a fourth lower and no lower
  // than E-3; each spread wide, low on the left.
  pad_layer layers_[2] = {{ch_pad1, ins_strings, 4 * 12 + 5 + 1, 3 * 12 + 7 + 1, {57, 61, 64}, false, {0x08, 0xA0, 0xF8}},
                          {ch_choir1, ins_choir, 4 * 12 + 0 + 1, 3 * 12 + 4 + 1, {52, 56, 59}, false, {0x10, 0x60, 0xF0}}};
  int next_bell_ = ch_bell;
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

// The last order: one A major chord, struck at 22:0 with the final fade, whose sound
// dies away smoothly through the 57 rows before the picture is black and on to the
// module's end: both pad layers glide into it and thin row by row, bells spell it
// upwards (a last, soft high E at row 24) and ring on, a crash, the boom and a falling
// noise carry the last downbeat; and the whole module's volume falls about 0.9 dB a row
// from row 8 (global volume), so the tails fade as one, below -50 dBFS from row 48 and
// still ringing near the end (to row 61). The song's first row sets the volume back for
// the next pass.
void ending(song_grid& grid, pad_layer* layers) {
  const int bar = ending_bar;
  // Every music channel but the pads stops what it held.
  for (int ch = 0; ch < ch_sync1; ++ch)
    if (!(ch >= ch_pad1 && ch <= ch_pad3) && !(ch >= ch_choir1 && ch <= ch_choir3))
      grid.at(bar, 0, ch) = xm_cell{xm_note_off, 0, 0, 0, 0};
  const chord a_major = parse_chord("ending", "A");
  const int pad_volume = 30;
  for (int l = 0; l < 2; ++l) {
    pad_layer& layer = layers[l];
    voice_chord(a_major, layer.voices, layer.centre, layer.lowest);
    for (int v = 0; v < 3; ++v) {
      int ch = layer.first_channel + v;
      xm_cell& cell = grid.at(bar, 0, ch);
      cell = xm_cell{static_cast<std::uint8_t>(layer.voices[v]), 0, xm_volume(pad_volume), xm_effect_tone_portamento, 0xFF};
      if (!layer.on) cell.instrument = layer.instrument, cell.effect = xm_effect_set_panning, cell.param = layer.pan[v];
      // A step a row from row 4 to row 24, then the global fade; released at row 40,
      // their fadeouts carry them to the end.
      for (int r = 4; r < 24; ++r) grid.at(bar, r, ch).volume = xm_volume_fine_down(1);
      grid.at(bar, 40, ch).note = xm_note_off;
    }
    layer.on = true;
  }
  grid.at(bar, 0, ch_bass) = xm_cell{1 * 12 + 9 + 1, ins_bass, xm_volume(40), xm_effect_offset, bass_soft_start};
  for (int r = 4; r < 24; ++r) grid.at(bar, r, ch_bass).volume = xm_volume_fine_down(2);
  grid.at(bar, 26, ch_bass).note = xm_note_off;
  grid.at(bar, 0, ch_kick) = xm_cell{key_boom, ins_kick, xm_volume(56), 0, 0};
  grid.at(bar, 0, ch_cymbal) = xm_cell{key_crash, ins_cymbals, xm_volume(40), 0, 0};
  grid.at(bar, 0, ch_sweep) = xm_cell{key_downlifter, ins_sweep, xm_volume(36), 0, 0};
  const char* chord_tones[] = {"A4", "C#5", "E5", "A5"};
  for (int i = 0; i < 4; ++i) {
    grid.at(bar, 4 * i, i % 2 ? ch_bell2 : ch_bell) =
        xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(40 - 4 * i), 0, 0};
    grid.at(bar, 4 * i + 3, ch_echo) =
        xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(17 - 2 * i), xm_effect_set_panning, 0x40};
    grid.at(bar, 4 * i + 6, ch_echo2) =
        xm_cell{parse_note("ending", chord_tones[i]), ins_bell, xm_volume(9 - i), xm_effect_set_panning, 0xB8};
  }
  grid.at(bar, 24, ch_bell) = xm_cell{parse_note("ending", "E6"), ins_bell, xm_volume(26), 0, 0};
  for (int r = 8; r < 63; ++r) {
    int g = r == 62 ? 0 : std::max(1, static_cast<int>(std::lround(master_volume * portable::pow(10.0, -0.9 * (r - 8) / 20.0))));
    grid.at(bar, r, ch_kick2) = xm_cell{0, 0, 0, xm_effect_global_volume, static_cast<std::uint8_t>(g)};
  }
  // The last row cuts what still rings, so the next pass, which sets the volume back on
  // its first row, starts from silence.
  for (int ch = 0; ch < ch_sync1; ++ch)
    if (ch != ch_kick2) grid.at(bar, 63, ch) = xm_cell{0, 0, 0, xm_effect_extended, 0xC0};
  grid.at(0, 0, ch_sweep) = xm_cell{0, 0, 0, xm_effect_global_volume, master_volume};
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

// The kick's second channel strikes with every full kick, at the desk's share of its
// volume.
void layer_kick(song_grid& grid) {
  for (int row = 0; row < song_bars * rows_per_bar; ++row) {
    const xm_cell& kick = grid.at_row(row, ch_kick);
    if (kick.note != key_kick || kick.instrument != ins_kick) continue;
    grid.at_row(row, ch_kick2) = xm_cell{key_kick, ins_kick, xm_volume(clamp_volume(cell_volume(kick) * desk.kick2)), 0, 0};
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
      // Let go, dropping at once to a fifth so nothing of it is left under the thump
      // while the envelope releases.
      bass.note = xm_note_off;
      bass.volume = xm_volume(clamp_volume(0.2 * level));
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
  return {{"kick", {ch_kick, ch_kick2}},
          {"snare", {ch_snare, ch_toms}},
          {"hats", {ch_hats, ch_perc, ch_cymbal}},
          {"bass", {ch_bass}},
          {"pads", {ch_pad1, ch_pad2, ch_pad3, ch_choir1, ch_choir2, ch_choir3}},
          {"arp", {ch_arp}},
          {"echo", {ch_echo, ch_echo2}},
          {"lead", {ch_lead, ch_lead2}},
          {"bells", {ch_bell, ch_bell2}},
          {"vox", {ch_voice, ch_voice2}},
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
  ending(grid, b.layers());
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
