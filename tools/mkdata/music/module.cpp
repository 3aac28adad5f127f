#include "tools/mkdata/music/module.h"

#include "tools/mkdata/music/score.h"
#include "tools/mkdata/music/synth.h"

xm_module make_tarnfield_module() {
  xm_module m;
  m.name = "tarnfield";
  m.tracker = "varnek mkdata";
  m.channels = tarnfield_channels;
  m.restart = 0;  // the demo plays it looping from the top
  m.speed = 6;
  m.bpm = 125;
  m.linear_frequencies = true;
  m.patterns = make_tarnfield_patterns();
  for (int order = 0; order < tarnfield_orders; ++order) m.orders.push_back(static_cast<std::uint8_t>(order));
  m.instruments = make_tarnfield_instruments();
  return m;
}

void write_tarnfield_module(const std::string& path) { xm_write(make_tarnfield_module(), path); }
