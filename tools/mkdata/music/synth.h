// The module's instruments, synthesised at 44.1 kHz from fixed seeds so every run gives
// the same samples. Pitched instruments are multi-sampled (a sample per register, so a
// note is never stretched far from the sound it was made at) and tuned so that C-4
// sounds as middle C; sustained samples carry their movement (filter sweeps, detuned
// beating, reverb) inside a seamless loop. Kits hold several drum sounds, one per key.
#pragma once

#include "tools/mkdata/music/xm_write.h"

// Instrument numbers as cells use them (1-based, in module order).
enum tarnfield_instrument : std::uint8_t {
  ins_kick = 1,  // punchy kick; key_boom: a long sub boom for impacts
  ins_snare,     // layered snare, tight ghost snare, clap
  ins_hats,      // two closed hats, a pedal hat, an open hat, a shaker
  ins_cymbals,   // crash, reversed crash (half a bar), ride
  ins_sweep,     // noise riser and downlifter, one bar each
  ins_bass,      // warm saw bass, filter closing after the attack
  ins_acid,      // resonant square bass for the station's sixteenths
  ins_strings,   // seven-saw ensemble pad, slow filter movement, plate tail
  ins_choir,     // formant "aah" pad, vibrato, long hall tail
  ins_pluck,     // plucked saw for the arpeggios
  ins_lead,      // detuned saws and a moving pulse, driven, with a room tail
  ins_bell,      // FM bell with a tine layer and its tail
  ins_lead_double,  // the lead's double for the other side: other detunes and phases
  ins_acid_open,    // the acid's accent: the filter opens wider and longer, more resonant
  ins_vox,          // a sung chop: "ah" closing to "oh", short, in a small hall
  tarnfield_instrument_count = ins_vox
};

// Keys of the drum and effect sounds: each plays at its own rate on its key.
enum drum_key : std::uint8_t {
  key_kick = 49,      // C-4
  key_kick_top = 50,  // C#4: the kick's punch, layered over it on a channel of its own
  key_boom = 51,      // D-4

  key_snare = 49,
  key_ghost = 51,
  key_clap = 53,  // E-4

  key_closed = 49,
  key_closed_b = 50,  // C#4
  key_pedal = 51,
  key_open = 53,
  key_shaker = 54,  // F-4

  key_crash = 49,
  key_reverse_crash = 51,
  key_ride = 53,

  key_riser = 49,
  key_downlifter = 51,
};

// The bass samples' attack: the filter snaps open and closes again within the first
// 0.40 s, and the loop starts at 0.45 s. A note started at sample offset (9xx)
// bass_soft_start, 0x45 x 256 frames = 0.40 s, skips the snap: a soft, round entry.
constexpr double bass_snap_seconds = 0.40;
constexpr double bass_attack_seconds = 0.45;
constexpr std::uint8_t bass_soft_start = 0x45;

// All instruments, index i holding instrument number i + 1.
std::vector<xm_instrument> make_tarnfield_instruments();

// Frames per second of every synthesised sample.
constexpr double synth_rate = 44100.0;
static_assert(bass_soft_start * 256 >= bass_snap_seconds * synth_rate && bass_soft_start * 256 < bass_attack_seconds * synth_rate,
              "the soft start lands between the snap's end and the loop");
// Rows of the reversed crash: it swells into the beat this many rows after it starts.
constexpr int reverse_crash_rows = 8;
