/*
 * Turns the score's text into numbers: notes, chords, step strings and melodies. parse_melody
 * splits its text with words(), reads each pitch with parse_note and keeps a running row to place
 * notes and check bars. Notes and chords share one table of semitones. A failed check ends in
 * score_error, which does not return, so callers receive only complete results.
 */
#include "tools/mkdata/music/notation.h"

#include <cctype>
#include <sstream>

#include "core/fatal.h"
#include "tools/mkdata/music/xm_write.h"
#include "tools/mkdata/music/score.h"

// Being noreturn, it lets the parsers read on after a check without a branch for the failed case.
[[noreturn]] void score_error(const char* where, const std::string& what) {
  fatal_error("Score: %s: %s", where, what.c_str());
}

namespace {
// The letter must already be checked as A to G, as it indexes the table directly.
int semitone_of(char letter) {
  static const int table[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  return table[letter - 'A'];
}
}  // namespace

std::uint8_t parse_note(const char* where, const std::string& text) {
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') score_error(where, "bad note " + text);
  int s = semitone_of(text[0]);
  std::size_t i = 1;
  if (text[i] == '#') ++s, ++i;
  else if (text[i] == 'b') --s, ++i;
  // Exactly one character, the octave digit, may be left here.
  if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) score_error(where, "bad note " + text);
  // A4 gives 4 * 12 + 9 + 1 = 58. An accidental may cross the octave: Cb4 gives 48, the same as
  // B3.
  int note = (text[i] - '0') * 12 + s + 1;
  if (note < 1 || note > 96) score_error(where, "note out of range " + text);
  return static_cast<std::uint8_t>(note);
}

chord parse_chord(const char* where, const std::string& text) {
  chord c{};
  std::size_t i = 0;
  if (text.empty() || text[0] < 'A' || text[0] > 'G') score_error(where, "bad chord " + text);
  c.root = semitone_of(text[i++]);
  if (i < text.size() && text[i] == '#') c.root++, i++;
  else if (i < text.size() && text[i] == 'b') c.root--, i++;
  // Brings Cb (-1) round to 11 and B# (12) to 0.
  c.root = (c.root + 12) % 12;
  std::string quality;
  while (i < text.size() && text[i] != '/') quality += text[i++];
  // Semitones above the root. The melody's trills and the pads need three entries, so "5" fills
  // its third with the octave.
  if (quality.empty()) c.intervals[0] = 0, c.intervals[1] = 4, c.intervals[2] = 7;
  else if (quality == "m") c.intervals[0] = 0, c.intervals[1] = 3, c.intervals[2] = 7;
  else if (quality == "5") c.intervals[0] = 0, c.intervals[1] = 7, c.intervals[2] = 12;
  else if (quality == "+") c.intervals[0] = 0, c.intervals[1] = 4, c.intervals[2] = 8;
  else if (quality == "sus4") c.intervals[0] = 0, c.intervals[1] = 5, c.intervals[2] = 7;
  else score_error(where, "unknown chord quality " + text);
  c.bass = c.root;
  if (i < text.size()) {
    if (i + 1 >= text.size()) score_error(where, "bad bass note " + text);
    // The bass is read as a chord of its own and only its root is kept: F/A has root 5 and bass 9.
    c.bass = (parse_chord(where, text.substr(i + 1)).root);
  }
  return c;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string steps(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p)
    if (*p != '|' && *p != ' ') s += *p;
  // Empty text passes, as 0 is a multiple of the bar. Callers take positions modulo the length, so
  // they test for empty text first.
  if (s.size() % rows_per_bar != 0) score_error(text, "step string is not whole bars");
  return s;
}

std::vector<melody_note> parse_melody(const char* where, const char* text) {
  std::vector<melody_note> out;
  int row = 0, bar_start = 0;
  std::string spaced;
  // Spaces around each bar mark make it a word of its own, even when written against a note.
  for (const char* p = text; *p; ++p) spaced += *p == '|' ? std::string(" | ") : std::string(1, *p);
  for (const std::string& w : words(spaced)) {
    if (w == "|") {
      // Bar marks only check the count and never move the row. A leading or doubled mark fails,
      // with a bar of 0 rows.
      if (row - bar_start != rows_per_bar) score_error(where, "bar of " + std::to_string(row - bar_start) + " rows");
      bar_start = row;
      continue;
    }
    std::size_t colon = w.find(':');
    if (colon == std::string::npos) score_error(where, "token without length " + w);
    melody_note m;
    std::string pitch = w.substr(0, colon);
    if (pitch == "_") {
      // A tie: the note before goes on, across the bar line, with any marks added.
      if (out.empty() || out.back().note == xm_note_off) score_error(where, "a tie without a note before it " + w);
      std::string length = w.substr(colon + 1);
      melody_note& held = out.back();
      // Marks come off the end in any order. A tie takes only these two; another mark stays in the
      // length and fails the digit check.
      while (!length.empty() && std::string("~>").find(length.back()) != std::string::npos) {
        (length.back() == '~' ? held.vibrato : held.fade) = true;
        length.pop_back();
      }
      // The digit check comes before std::stoi, which would otherwise throw on text or accept
      // trailing characters.
      if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos || std::stoi(length) < 1)
        score_error(where, "bad length in " + w);
      // The held note grows instead of a new one being added: A4:16 | _:4 is one note of 20 rows.
      held.length += std::stoi(length);
      row += std::stoi(length);
      continue;
    }
    if (!pitch.empty() && pitch[0] == '/') m.slide = true, pitch.erase(0, 1);
    std::string length = w.substr(colon + 1);
    while (!length.empty() && std::string("~>*!").find(length.back()) != std::string::npos) {
      char mark = length.back();
      length.pop_back();
      (mark == '~' ? m.vibrato : mark == '>' ? m.fade : mark == '*' ? m.arpeggio : m.accent) = true;
    }
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos || std::stoi(length) < 1)
      score_error(where, "bad length in " + w);
    m.row = row;
    m.length = std::stoi(length);
    // An empty pitch, as in ":4", is also refused by parse_note.
    m.note = pitch == "-" ? xm_note_off : parse_note(where, pitch);
    if (m.note == xm_note_off && (m.slide || m.vibrato || m.fade || m.arpeggio || m.accent))
      score_error(where, "marks on a rest " + w);
    out.push_back(m);
    row += m.length;
  }
  // The closing bar mark is optional: after one, row equals bar_start; without it, the last bar
  // must be full.
  if (row - bar_start != rows_per_bar && row != bar_start) score_error(where, "last bar is not 16 rows");
  return out;
}

