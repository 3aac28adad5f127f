#include "tools/mkdata/music/module.h"

xm_module make_tarnfield_module() {
  xm_module m;
  m.name = "tarnfield";
  m.channels = 12;
  m.speed = 6;
  m.bpm = 125;
  for (int order = 0; order < 23; ++order) {
    xm_pattern p = xm_make_pattern(64, m.channels);
    for (int row : {0, 32}) p.at(row, m.channels - 2, m.channels) = xm_cell{0, 0, 0, xm_effect_sync, 0xFF};
    m.patterns.push_back(p);
    m.orders.push_back(static_cast<std::uint8_t>(order));
  }
  return m;
}

void write_tarnfield_module(const std::string& path) { xm_write(make_tarnfield_module(), path); }
