/*
 * Turns an in-memory module into the bytes of an .xm file and saves them. xm_encode first runs
 * check over the whole module, then appends header, patterns and instruments in file order to one
 * byte_writer, whose growing vector is the only state the helpers share. Later steps lean on that
 * check: indexing, narrowing to bytes and the packed cell form all assume its limits hold.
 * xm_make_pattern and xm_tune_sample serve callers earlier, while they build the module.
 */
#include "tools/mkdata/music/xm_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/portable_math.h"
#include "platform/system.h"

namespace {

// Sizes the format fixes. The header size counts from its own field (offset 60) to the
// end of the 256-byte order table; instrument headers are 263 bytes when they carry
// samples (the layout below plus reserved bytes), sample headers 40.
constexpr std::uint32_t header_size = 276;
constexpr std::uint32_t instrument_header_size = 263;
// Length, name, type and sample count: 4 + 22 + 1 + 2 = 29 bytes, where the record of an
// instrument without samples stops.
constexpr std::uint32_t empty_instrument_header_size = 29;
constexpr std::uint32_t sample_header_size = 40;
constexpr std::uint32_t pattern_header_size = 9;

class byte_writer {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  // Low byte first, so 0x0104 is stored as 04 01. Bits above the sixteenth are dropped silently,
  // so callers must keep values in range.
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // A fixed-size text field, cut or padded with pad.
  void text(const std::string& s, std::size_t size, char pad = '\0') {
    for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<unsigned char>(s[i]) : pad);
  }
  void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  // Overwrites two bytes already written, for a size known only afterwards; at + 1 must lie inside
  // the buffer.
  void put16_at(std::size_t at, unsigned v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = (v >> 8) & 0xFF;
  }
};

[[noreturn]] void invalid(const char* what) { fatal_error("Invalid module: %s", what); }

void check_envelope(const xm_envelope& e) {
  if (static_cast<int>(e.points.size()) > xm_max_envelope_points) invalid("envelope has more than 12 points");
  int n = static_cast<int>(e.points.size());
  for (int i = 0; i < n; ++i) {
    if (e.points[i].value > 64) invalid("envelope value above 64");
    if (i > 0 && e.points[i].tick <= e.points[i - 1].tick) invalid("envelope ticks not increasing");
  }
  // A sustain of -1 passes as "none"; an envelope without points accepts nothing else.
  if (e.sustain >= n || (n == 0 && e.sustain >= 0)) invalid("envelope sustain point out of range");
  // Both loop ends must be set or both left at -1. Bounding loop_end by n also bounds loop_start,
  // which may not exceed it.
  if ((e.loop_start >= 0) != (e.loop_end >= 0) || e.loop_end >= n || e.loop_start > e.loop_end)
    invalid("envelope loop out of range");
}

void check(const xm_module& m) {
  if (m.channels < 1 || m.channels > xm_max_channels) invalid("channel count outside 1..32");
  if (m.orders.empty() || static_cast<int>(m.orders.size()) > xm_max_orders) invalid("order count outside 1..256");
  if (m.restart < 0 || m.restart >= static_cast<int>(m.orders.size())) invalid("restart position beyond the orders");
  if (m.patterns.empty() || static_cast<int>(m.patterns.size()) > xm_max_patterns) invalid("pattern count outside 1..256");
  if (static_cast<int>(m.instruments.size()) > xm_max_instruments) invalid("more than 128 instruments");
  if (m.speed < 1 || m.speed > 31) invalid("speed outside 1..31");
  if (m.bpm < 32 || m.bpm > 255) invalid("tempo outside 32..255");
  for (std::uint8_t o : m.orders)
    if (o >= m.patterns.size()) invalid("order names a missing pattern");
  for (const xm_pattern& p : m.patterns) {
    if (p.rows < 1 || p.rows > xm_max_rows) invalid("pattern rows outside 1..256");
    // Pattern::at indexes without a bounds check and takes the channel count from the module, so a
    // pattern made for another channel count has to be stopped here.
    if (p.cells.size() != static_cast<std::size_t>(p.rows) * m.channels) invalid("pattern cells do not match rows x channels");
    for (const xm_cell& c : p.cells) {
      if (c.note > xm_note_off) invalid("note above 97");
      // Cells count instruments from 1, so a number equal to the size is the last instrument, and
      // 0 means none.
      if (c.instrument > m.instruments.size()) invalid("cell names a missing instrument");
      if (c.effect > 35) invalid("effect number above 35");
    }
  }
  for (const xm_instrument& ins : m.instruments) {
    if (ins.samples.size() > 16) invalid("more than 16 samples in an instrument");
    // An instrument without samples is exempt: its default keymap of zeros would otherwise name a
    // missing sample 0, and its keymap is not stored anyway.
    for (std::uint8_t k : ins.keymap)
      if (!ins.samples.empty() && k >= ins.samples.size()) invalid("keymap names a missing sample");
    check_envelope(ins.volume_envelope);
    check_envelope(ins.panning_envelope);
    if (ins.fadeout > 0xFFF) invalid("fadeout above 0xFFF");
    if (ins.vibrato_type > 3 || ins.vibrato_depth > 15 || ins.vibrato_rate > 63) invalid("vibrato outside its range");
    for (const xm_sample& s : ins.samples) {
      if (s.volume > 64) invalid("sample volume above 64");
      // Lengths are stored in bytes, two per frame; this limit keeps the doubled value within 32
      // bits.
      if (s.data.size() > 0x3FFFFFFF) invalid("sample too long");
      // The order matters: loop_start is known to be within the data before it is subtracted, so
      // the difference cannot wrap, as the sum of start and length could. With 100 frames and a
      // start of 40, length 60 passes and 61 fails.
      if (s.loop && (s.loop_length == 0 || s.loop_start > s.data.size() || s.loop_length > s.data.size() - s.loop_start))
        invalid("sample loop outside the sample");
    }
  }
}

// One cell in the packed form: a raw five-byte cell when every field is present,
// otherwise a flag byte (bit 7 set; bits 0..4: note, instrument, volume, effect,
// parameter follow) and only the fields that are not zero.
void pack_cell(byte_writer& w, const xm_cell& c) {
  // Note 49 with instrument 1 gives flags 3 and the bytes 0x83, 49, 1; an empty cell is the single
  // byte 0x80. A raw cell can do without a flag byte because its first byte is a note, at most 97,
  // so bit 7 is clear.
  unsigned flags = (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) | (c.param ? 16 : 0);
  if (flags == 31) {
    w.u8(c.note);
    w.u8(c.instrument);
    w.u8(c.volume);
    w.u8(c.effect);
    w.u8(c.param);
    return;
  }
  w.u8(0x80 | flags);
  if (c.note) w.u8(c.note);
  if (c.instrument) w.u8(c.instrument);
  if (c.volume) w.u8(c.volume);
  if (c.effect) w.u8(c.effect);
  if (c.param) w.u8(c.param);
}

// Fills all 12 point slots, 48 bytes, whatever the envelope holds, because the fields after them
// sit at fixed offsets.
void write_envelope_points(byte_writer& w, const xm_envelope& e) {
  for (int i = 0; i < xm_max_envelope_points; ++i) {
    if (i < static_cast<int>(e.points.size())) {
      w.u16(e.points[i].tick);
      w.u16(e.points[i].value);
    } else {
      w.u32(0);
    }
  }
}

// Bit 0 turns the envelope on, bit 1 the sustain point, bit 2 the loop: points with a sustain but
// no loop give 3.
unsigned envelope_type(const xm_envelope& e) {
  if (e.points.empty()) return 0;
  return 1 | (e.sustain >= 0 ? 2 : 0) | (e.loop_start >= 0 ? 4 : 0);
}

}  // namespace

xm_pattern xm_make_pattern(int rows, int channels) {
  xm_pattern p;
  p.rows = rows;
  p.cells.assign(static_cast<std::size_t>(rows) * channels, xm_cell{});
  return p;
}

void xm_tune_sample(xm_sample& sample, double c4_rate_hz) {
  // Linear frequency table: C-4 with relative note 0 and finetune 0 plays at 8363 Hz.
  double semitones = 12.0 * portable::log2(c4_rate_hz / 8363.0);
  // For 44100 Hz the distance is about 28.784 semitones, or 3684 steps; the nearest note is 29,
  // which leaves a finetune of 3684 - 3712 = -28.
  long steps = std::lround(semitones * 128.0);  // in 1/128 semitone
  long note = static_cast<long>(std::floor(steps / 128.0 + 0.5));
  long fine = steps - note * 128;  // -64..63
  if (note < -96 || note > 95) fatal_error("Invalid module: sample rate out of tuning range");
  sample.relative_note = static_cast<std::int8_t>(note);
  sample.finetune = static_cast<std::int8_t>(fine);
}

std::vector<std::uint8_t> xm_encode(const xm_module& m) {
  check(m);
  byte_writer w;
  w.text("Extended Module: ", 17);
  w.text(m.name, 20, ' ');
  w.u8(0x1A);
  w.text(m.tracker, 20, ' ');
  w.u16(0x0104);
  w.u32(header_size);
  w.u16(static_cast<unsigned>(m.orders.size()));
  w.u16(m.restart);
  w.u16(m.channels);
  w.u16(static_cast<unsigned>(m.patterns.size()));
  w.u16(static_cast<unsigned>(m.instruments.size()));
  w.u16(m.linear_frequencies ? 1 : 0);
  w.u16(m.speed);
  w.u16(m.bpm);
  // The table takes 256 bytes however few orders there are, as header_size counts it whole; the
  // order count above tells which entries are real.
  for (int i = 0; i < 256; ++i) w.u8(i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);

  for (const xm_pattern& p : m.patterns) {
    w.u32(pattern_header_size);
    w.u8(0);  // packing type
    w.u16(p.rows);
    // Keeps the position of the size field, filled with 0 for now and patched once the cells are
    // packed. It is an index because the vector may reallocate as it grows.
    std::size_t size_at = w.bytes.size();
    w.u16(0);
    std::size_t start = w.bytes.size();
    for (int r = 0; r < p.rows; ++r)
      for (int c = 0; c < m.channels; ++c) pack_cell(w, p.at(r, c, m.channels));
    std::size_t packed = w.bytes.size() - start;
    // Under check's limits a pattern needs at most 256 x 32 x 5 = 40960 bytes, so this matters
    // only if those limits are raised.
    if (packed > 0xFFFF) invalid("packed pattern larger than 65535 bytes");
    w.put16_at(size_at, static_cast<unsigned>(packed));
  }

  for (const xm_instrument& ins : m.instruments) {
    std::size_t header_start = w.bytes.size();
    w.u32(ins.samples.empty() ? empty_instrument_header_size : instrument_header_size);
    w.text(ins.name, 22);
    w.u8(0);  // type
    w.u16(static_cast<unsigned>(ins.samples.size()));
    if (ins.samples.empty()) continue;
    w.u32(sample_header_size);
    for (std::uint8_t k : ins.keymap) w.u8(k);
    write_envelope_points(w, ins.volume_envelope);
    write_envelope_points(w, ins.panning_envelope);
    w.u8(static_cast<unsigned>(ins.volume_envelope.points.size()));
    w.u8(static_cast<unsigned>(ins.panning_envelope.points.size()));
    for (const xm_envelope* e : {&ins.volume_envelope, &ins.panning_envelope}) {
      // An unset index of -1 goes out as 0; the type bytes below tell a reader whether the point
      // is in use.
      w.u8(e->sustain >= 0 ? e->sustain : 0);
      w.u8(e->loop_start >= 0 ? e->loop_start : 0);
      w.u8(e->loop_end >= 0 ? e->loop_end : 0);
    }
    w.u8(envelope_type(ins.volume_envelope));
    w.u8(envelope_type(ins.panning_envelope));
    w.u8(ins.vibrato_type);
    w.u8(ins.vibrato_sweep);
    w.u8(ins.vibrato_depth);
    w.u8(ins.vibrato_rate);
    w.u16(ins.fadeout);
    // The fields so far take 241 bytes, leaving 22. The subtraction is unsigned, so fields added
    // beyond 263 bytes would make it wrap.
    w.zeros(header_start + instrument_header_size - w.bytes.size());  // reserved

    // Sample headers (lengths in bytes), then every sample's data.
    for (const xm_sample& s : ins.samples) {
      w.u32(static_cast<std::uint32_t>(s.data.size() * 2));
      w.u32(s.loop ? s.loop_start * 2 : 0);
      w.u32(s.loop ? s.loop_length * 2 : 0);
      w.u8(s.volume);
      w.u8(static_cast<std::uint8_t>(s.finetune));
      w.u8((s.loop ? 1 : 0) | 0x10);  // forward loop, 16-bit
      w.u8(s.panning);
      w.u8(static_cast<std::uint8_t>(s.relative_note));
      w.u8(0);
      w.text(s.name, 22);
    }
    // Delta coding: each frame is stored as its difference from the previous one
    // (wrapping in 16 bits), which is what keeps such samples compressible.
    for (const xm_sample& s : ins.samples) {
      // Starts again at 0 for each sample, so its first frame is stored as is. Frames 30000 and
      // -30000 become 30000 and 5536: adding them in 16 bits gives 35536, which is -30000 again.
      std::uint16_t previous = 0;
      for (std::int16_t v : s.data) {
        std::uint16_t current = static_cast<std::uint16_t>(v);
        w.u16(static_cast<std::uint16_t>(current - previous));
        previous = current;
      }
    }
  }
  // A member of a local object is not moved implicitly; without std::move the whole image would be
  // copied.
  return std::move(w.bytes);
}

void xm_write(const xm_module& module, const std::string& path) {
  // Encoding comes before opening, so an invalid module ends the run before an existing file is
  // truncated.
  std::vector<std::uint8_t> bytes = xm_encode(module);
  std::FILE* f = open_file(path, "wb");
  if (f == nullptr) fatal_error("Cannot write %s", path.c_str());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so its result counts too. fclose stands
  // first in the condition so that it runs even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) fatal_error("Cannot write %s", path.c_str());
}
