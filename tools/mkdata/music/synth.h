// The module's instruments, synthesised at 44.1 kHz from fixed seeds so every run gives
// the same samples. Pitched samples are single-cycle or few-cycle loops after their attack,
// tuned so that note C-4 sounds as middle C (261.63 Hz); drums play at their own rate on C-4.
#pragma once

#include "tools/mkdata/music/xm_write.h"

// Instrument numbers as cells use them (1-based, in module order).
enum tarnfield_instrument : std::uint8_t {
  ins_kick = 1,
  ins_snare,
  ins_closed_hat,
  ins_open_hat,
  ins_crash,
  ins_bass,
  ins_pad,
  ins_pluck,
  ins_lead,
  ins_bell,
  ins_riser,
  tarnfield_instrument_count = ins_riser
};

// All instruments, index i holding instrument number i + 1.
std::vector<xm_instrument> make_tarnfield_instruments();

// Frames per second of every synthesised sample.
constexpr double synth_rate = 44100.0;
