// The score's notation: notes, chords, step strings and melodies written as text, parsed
// with checks that name the section and what is wrong, so an edit that breaks a bar
// stops the generator instead of shifting a tune.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Notation
//
// chords   one chord per bar, repeating: "Am", "F", "Bb", "E", "A5" (root and fifth),
//          "C+" (augmented), "Esus4", "Bb/A" (the bass plays A under Bb).
// drums    one character per row, 16 a bar, repeating; '|' and spaces are only for the eye.
//          kick: x full, o soft, B boom. snare: x full, g ghost, c clap, d drag (two
//          strokes in the row), r roll (three). toms: 1 high, 2 middle, 3 low. hats: c closed, C accented (the second
//          closed hat), p pedal, o open, h half-open (open, cut short), s shaker,
//          t closed and late (swing), R a roll of three. percussion: i ride, s shaker,
//          c clap, o open hat.
// bass     one character per row over the bar's chord: r root, o octave above, f fifth,
//          t third, - release, . nothing; upper case (R O F T) accents the note.
// arp      one character per row: a digit picks a tone of the chord, counted upwards
//          from the root near A-3 (0 root, 1 third, 2 fifth, 3 root an octave up ...).
// melody   NOTE:LENGTH tokens (length in rows), "-:LENGTH" a rest; '|' marks a bar line
//          and is checked: every bar must add up to 16 rows. A note may carry marks:
//          /A4:4  slides into the note from the one before (tone portamento, no new attack)
//          A4:8~  vibrato sets in after the onset and lasts the note
//          A4:8>  the note fades over its length (volume slide)
//          A4:4*  the note trills as an arpeggio of its chord (major or minor)
//          A4:4!  accented
//          _:4    a tie: the note before goes on four rows more (across a bar line);
//                 it may add ~ or >

[[noreturn]] void score_error(const char* where, const std::string& what);

// "A4", "G#5", "Bb3" as an XM note (C-0 = 1).
std::uint8_t parse_note(const char* where, const std::string& text);

struct chord {
  int root;  // semitone 0..11 (C = 0)
  int bass;  // semitone of the bass note
  int intervals[3];
};
chord parse_chord(const char* where, const std::string& text);

// Whitespace-separated words.
std::vector<std::string> words(const std::string& text);
// A step string with the bar marks and spaces taken out; whole bars only.
std::string steps(const char* text);

struct melody_note {
  int row;            // from the section's first row
  std::uint8_t note;  // xm_note_off for a rest
  int length = 0;     // rows
  bool slide = false, vibrato = false, fade = false, arpeggio = false, accent = false;
};
std::vector<melody_note> parse_melody(const char* where, const char* text);
