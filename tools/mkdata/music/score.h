// The composition of tarnfield.xm as text (chords, drum steps, bass figures, melodies,
// sync cues) and the code that turns it into patterns. 23 orders of 64 rows, one
// pattern each; 16 rows are a bar of four beats; speed 6 at 125 BPM.
#pragma once

#include <vector>

#include "tools/mkdata/music/xm_write.h"

// Channel layout of the module. The last four channels carry sync commands only, so
// every cue sits on its own row even where a marker, a page, a lamp and a flash meet.
enum tarnfield_channel : int {
  ch_kick,
  ch_snare,
  ch_hats,
  ch_perc,   // ride, shaker, the clap layered on the snare
  ch_bass,
  ch_pad1,
  ch_pad2,
  ch_pad3,
  ch_arp,    // arpeggios and the plucked tunes
  ch_echo,   // a delayed, softer copy of the arp, lead or bells on the other side
  ch_lead,
  ch_lead2,  // the lead's double on the other side (its own detunes and phases)
  ch_bell,
  ch_echo2,  // the echo's second, softer repeat, back on the first side
  ch_cymbal, // crashes, reversed crashes
  ch_sweep,  // risers and downlifters
  ch_kick_top,  // the kick's punch, struck with every full kick
  ch_voice,     // a second melodic voice: counter-lines, chops
  ch_sync1,
  ch_sync2,
  ch_sync3,
  ch_sync4,
  tarnfield_channels
};

constexpr int tarnfield_orders = 23;
constexpr int rows_per_bar = 16;
constexpr int bars_per_order = 4;

// One pattern per order, filled with the music and the sync commands.
std::vector<xm_pattern> make_tarnfield_patterns();

// The parts of the mix as a listener hears them apart, each a set of channels that
// music-stats renders alone to weigh it against the whole.
struct tarnfield_part {
  const char* name;
  std::vector<int> channels;
};
std::vector<tarnfield_part> tarnfield_parts();
