#include "tools/mkdata/music/module.h"

#include "core/fatal.h"
#include "tools/mkdata/music/score.h"
#include "tools/mkdata/music/synth.h"

namespace {

// The player computes an arpeggio's notes on its note scale, where a note counts with
// its sample's relative note; past the scale's last note (96) the arpeggio stops
// climbing, so a trill written there would sound wrong. Every arpeggio is checked
// against the note it trills and the sample that note plays.
void check_arpeggios(const xm_module& m) {
  for (int ch = 0; ch < m.channels; ++ch) {
    int note = 0, instrument = 0;
    for (std::size_t order = 0; order < m.orders.size(); ++order) {
      const xm_pattern& p = m.patterns[m.orders[order]];
      for (int row = 0; row < p.rows; ++row) {
        const xm_cell& c = p.at(row, ch, m.channels);
        if (c.instrument) instrument = c.instrument;
        if (c.note >= 1 && c.note <= 96) note = c.note;
        if (c.effect != xm_effect_arpeggio || c.param == 0 || note == 0 || instrument == 0) continue;
        const xm_instrument& ins = m.instruments[instrument - 1];
        const xm_sample& s = ins.samples[ins.keymap[note - 1]];
        int highest = note + s.relative_note + std::max(c.param >> 4, c.param & 0xF);
        if (highest > 96) fatal_error("Score: the arpeggio at %zu:%d climbs past the player's last note", order, row);
      }
    }
  }
}

}  // namespace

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
  check_arpeggios(m);
  return m;
}

void write_tarnfield_module(const std::string& path) { xm_write(make_tarnfield_module(), path); }
