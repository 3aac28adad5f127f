// Writer for extended modules (.xm, format version 1.04): header, order list, packed
// patterns, instruments with volume and panning envelopes and auto-vibrato, looped
// 16-bit samples stored delta-coded. Used by the content generator to make the demo's
// module; the player side only reads. Invalid records end in fatal_error with a fixed
// message; nothing is written then. Main thread only, no process-wide state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Limits of the format as players accept it.
constexpr int xm_max_channels = 32;
constexpr int xm_max_orders = 256;
constexpr int xm_max_patterns = 256;
constexpr int xm_max_rows = 256;
constexpr int xm_max_instruments = 128;
constexpr int xm_max_envelope_points = 12;

// Notes: 1 is C-0, 49 is C-4 (the sample's tuning rate), 96 is B-7; 97 releases the note.
constexpr std::uint8_t xm_no_note = 0;
constexpr std::uint8_t xm_note_off = 97;

// Effect numbers of the effect column (0..9, then A = 10 ... Z = 35).
constexpr std::uint8_t xm_effect_arpeggio = 0x00;  // 0xy: the note, +x and +y semitones, tick by tick
constexpr std::uint8_t xm_effect_portamento_up = 0x01;
constexpr std::uint8_t xm_effect_portamento_down = 0x02;
constexpr std::uint8_t xm_effect_tone_portamento = 0x03;  // slide to the cell's note
constexpr std::uint8_t xm_effect_vibrato = 0x04;          // 4xy: speed x, depth y
constexpr std::uint8_t xm_effect_set_panning = 0x08;
constexpr std::uint8_t xm_effect_offset = 0x09;  // start the sample at param x 256 frames
constexpr std::uint8_t xm_effect_volume_slide = 0x0A;
constexpr std::uint8_t xm_effect_set_volume = 0x0C;
constexpr std::uint8_t xm_effect_extended = 0x0E;  // E9x retrigger, ECx cut, EDx delay (param 0x90 + x ...)
constexpr std::uint8_t xm_effect_panning_slide = 25;  // P: Pxy, right by x or left by y a tick
constexpr std::uint8_t xm_effect_global_volume = 16;  // G: Gxx, the whole module's volume, 0..64
constexpr std::uint8_t xm_effect_retrigger = 27;      // R: Rxy, volume change x, every y ticks
// W: the demo's sync command; the parameter is the sync value (0xFF marks positions).
constexpr std::uint8_t xm_effect_sync = 32;

// Volume column: 0 means nothing; 0x10 + v (v in 0..64) sets the volume; the other
// commands take x in 0..15: slides down and up by x on every tick but the first, fine
// slides by x once a row, panning x * 17.
constexpr std::uint8_t xm_volume(int v) { return static_cast<std::uint8_t>(0x10 + v); }
constexpr std::uint8_t xm_volume_slide_down(int x) { return static_cast<std::uint8_t>(0x60 + x); }
constexpr std::uint8_t xm_volume_slide_up(int x) { return static_cast<std::uint8_t>(0x70 + x); }
constexpr std::uint8_t xm_volume_fine_down(int x) { return static_cast<std::uint8_t>(0x80 + x); }
constexpr std::uint8_t xm_volume_fine_up(int x) { return static_cast<std::uint8_t>(0x90 + x); }
constexpr std::uint8_t xm_volume_panning(int x) { return static_cast<std::uint8_t>(0xC0 + x); }

struct xm_cell {
  std::uint8_t note = xm_no_note;  // 0, 1..96 or xm_note_off
  std::uint8_t instrument = 0;     // 0 = none, 1..number of instruments
  std::uint8_t volume = 0;         // volume column byte
  std::uint8_t effect = 0;         // effect number (with param 0 and effect 0: none)
  std::uint8_t param = 0;
  bool empty() const { return note == 0 && instrument == 0 && volume == 0 && effect == 0 && param == 0; }
};

struct xm_pattern {
  int rows = 64;
  std::vector<xm_cell> cells;  // rows x channels, row-major; sized by xm_make_pattern
  xm_cell& at(int row, int channel, int channels) { return cells[row * channels + channel]; }
  const xm_cell& at(int row, int channel, int channels) const { return cells[row * channels + channel]; }
};
xm_pattern xm_make_pattern(int rows, int channels);

struct xm_envelope_point {
  std::uint16_t tick;   // ticks since the note started
  std::uint16_t value;  // 0..64
};

struct xm_envelope {
  std::vector<xm_envelope_point> points;  // empty: envelope off
  int sustain = -1;                       // point index held until the note is released, -1 none
  int loop_start = -1, loop_end = -1;     // point indices, -1 none
};

struct xm_sample {
  std::string name;                // up to 22 characters are stored
  std::vector<std::int16_t> data;  // 16-bit signed frames, mono
  bool loop = false;               // forward loop over [loop_start, loop_start + loop_length)
  std::uint32_t loop_start = 0;    // frames
  std::uint32_t loop_length = 0;   // frames
  std::uint8_t volume = 64;        // 0..64
  std::uint8_t panning = 128;      // 0 left .. 255 right
  std::int8_t finetune = 0;        // 1/128 semitone
  std::int8_t relative_note = 0;   // semitones added to every note
};

// Sets relative_note and finetune so that note C-4 plays the sample at c4_rate_hz
// frames per second (rounded to 1/128 semitone).
void xm_tune_sample(xm_sample& sample, double c4_rate_hz);

struct xm_instrument {
  std::string name;                    // up to 22 characters are stored
  std::vector<xm_sample> samples;      // 0..16
  std::array<std::uint8_t, 96> keymap{};  // sample index for each note 1..96
  xm_envelope volume_envelope;
  xm_envelope panning_envelope;
  std::uint8_t vibrato_type = 0;   // 0 sine, 1 square, 2 ramp down, 3 ramp up
  std::uint8_t vibrato_sweep = 0;  // ticks until full depth (a delayed vibrato)
  std::uint8_t vibrato_depth = 0;  // 0..15
  std::uint8_t vibrato_rate = 0;   // 0..63
  std::uint16_t fadeout = 0;       // volume fade per tick after release, 0..0xFFF
};

struct xm_module {
  std::string name;                 // up to 20 characters are stored
  std::string tracker = "varnek";   // up to 20 characters
  int channels = 8;                 // 1..32
  int restart = 0;                  // order index playback loops back to
  int speed = 6;                    // ticks per row
  int bpm = 125;                    // 2.5 / bpm seconds per tick
  bool linear_frequencies = true;
  std::vector<std::uint8_t> orders;     // pattern index per order position
  std::vector<xm_pattern> patterns;
  std::vector<xm_instrument> instruments;
};

// The file image; fatal_error with "Invalid module: %s" naming the fault when a record
// breaks a limit of the format.
std::vector<std::uint8_t> xm_encode(const xm_module& module);

// Writes xm_encode's bytes to path; fatal_error "Cannot write %s" when it fails.
void xm_write(const xm_module& module, const std::string& path);
