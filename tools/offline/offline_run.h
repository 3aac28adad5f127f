// Running the demo offline: the headless back end with a virtual clock that advances one
// video frame per present (the scenes' present calls: palette changes and fills between
// frames are not frames), and the module mixed in lock step, exactly one frame's worth
// of samples per frame, its sync commands reported as the mixing passes them.
//
// A recording always plays the show from its start: the frames before the start
// position are drawn and mixed but not handed on, so a frame is the same whichever
// start it was recorded from, with everything the earlier scenes left behind (palette,
// screen contents, cues, the random state, the mixer). The benchmark instead jumps to
// each scene's start and applies the sync cells before it, so that it can run a scene
// again. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace openmpt {
class module;
}

// Frames per second as a fraction in lowest terms (60, or 60000/1001).
struct frame_rate {
  std::int64_t numerator = 60;
  std::int64_t denominator = 1;
  double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

// Parses "60", "30" or "60000/1001" (decimal digits only) and reduces the fraction;
// false for anything else, a denominator above 1000000 after reducing, or a rate outside
// 1 to 1000 frames a second.
bool parse_frame_rate(const std::string& text, frame_rate& rate);
// A whole decimal number (digits only, leading zeros allowed) from low to high; false otherwise.
bool parse_count(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value);
// A scene name (title .. finale, its window start) or a music position order * 256 + row
// written in decimal ("1536", leading zeros read as decimal) or hexadecimal with 0x
// ("0x600"). -1 when it is neither or beyond 0x7FFFFFFF.
std::int32_t parse_music_position(const std::string& text);

// One sync cell of the module in pattern order, with where the music is when it plays.
struct module_sync {
  int code;
  int order;
  int row;
  double seconds;  // music time of its row from the start of the song
};

// What the tools need to know of the module without playing it: its order list and
// pattern lengths, its sync cells, and the music time of a position. Times come from
// the player's own seek, which walks the song from its start to the position: each
// call costs time in proportion to the rows before it.
class module_timeline {
 public:
  module_timeline();
  ~module_timeline();
  // Reads the module file (a regular file); false with a message when it cannot be read.
  bool load(const std::string& path, std::string& error);
  // Whether the song has this order position and its pattern this row.
  bool has_position(std::int32_t position) const;
  int order_count() const { return static_cast<int>(rows_.size()); }
  // Rows of the pattern at an order position (0 for one the song lacks).
  int rows_at(int order) const { return order >= 0 && order < order_count() ? rows_[static_cast<std::size_t>(order)] : 0; }
  // Music time at which a position plays; positions the song lacks: its length.
  double seconds_at(std::int32_t position);
  double length_seconds() const { return length_seconds_; }
  // The sync cells of the rows before a position, in pattern order, with their times.
  std::vector<module_sync> syncs_before(std::int32_t position);

 private:
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<openmpt::module> player_;
  std::vector<int> rows_;      // rows of each order position's pattern
  std::vector<int> patterns_;  // pattern of each order position
  double length_seconds_ = 0;
};

struct offline_options {
  frame_rate rate;
  std::int32_t from = 0;          // music position where recording starts
  std::int32_t to = -1;           // music position where it stops; -1: the demo's end
  std::string data_dir;           // where moravel and tarnfield.xm are; empty: the usual search
  int sample_rate = 44100;
  // Called for every recorded frame with the picture, its sound (interleaved stereo) and
  // its index counted from the start of the music (the same frame of the demo has the
  // same index whatever position the recording started at). Returning false ends the
  // recording after this frame (an output that cannot be written).
  std::function<bool(const headless_frame&, const std::int16_t* samples, std::size_t frames, std::int64_t index)> on_frame;
  // Called for every sync event as the demo applies it, from the start of the music:
  // clock (hundredths), code, position, row.
  std::function<void(double clock, int code, int position, int row)> on_sync;
  // Called once per frame drawn, before on_frame: frame index, the row the music is at as
  // the frame is shown (order * 256 + row), scene index, and whether it is recorded.
  std::function<void(std::int64_t frame, std::int32_t position, int scene, bool recorded)> on_progress;
  // Stop after this many frames of each scene and go on with the next (benchmark); 0: no
  // limit. A scene whose window ends first draws what it holds, in every pass.
  int frames_per_scene = 0;
  // With frames_per_scene: how many times the scenes are run, each time from each scene's
  // start, so that a frame's cost can be taken as its best over the passes.
  int passes = 1;
  // Called just before the demo draws a frame (after the previous present returned) and
  // right after it presents, for timing the drawing alone (benchmark).
  std::function<void()> before_draw;
  std::function<void(int scene)> after_draw;
  // Called as each scene's run begins, with the scene and the pass (benchmark).
  std::function<void(int scene, int pass)> on_scene_start;
  // Asked at every present: true ends the run there, before the frame is handed on (a
  // signal reached the tool).
  std::function<bool()> cancelled;
  // Time the loaders took, milliseconds of wall-clock time.
  double* loader_ms = nullptr;
};

// Runs the demo from options.from to options.to (or its end). Returns the number of
// frames recorded. Any fatal error ends the process as in the demo.
std::int64_t run_offline(const offline_options& options);
