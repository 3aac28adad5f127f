// Running the demo offline: the headless back end with a virtual clock that advances one
// video frame per present (the scenes' present calls: palette changes and fills between
// frames are not frames), and the module mixed in lock step, exactly one frame's worth
// of samples per frame, its sync commands reported as the mixing passes them. Start and
// end can be any scene or music position: starting later seeks the module and applies
// every earlier cue in playback order at the clock it would have had. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"

// Frames per second as a fraction (60, or 60000/1001).
struct frame_rate {
  std::int64_t numerator = 60;
  std::int64_t denominator = 1;
  double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

// Parses "60", "30" or "60000/1001"; false for anything else or a rate outside 1..1000.
bool parse_frame_rate(const std::string& text, frame_rate& rate);
// A scene name (title .. finale) or a music position ("0x600", "1536"). -1 when neither.
std::int32_t parse_music_position(const std::string& text);

// One sync cell of the module in playback order, with where the music is when it plays.
struct module_sync {
  int code;
  int order;
  int row;
  double seconds;  // music time of its row from the start of the song
};

// The module's timeline: every sync cell in playback order over one pass of the song,
// and the music time of any position.
class module_timeline {
 public:
  // Reads the module file; false with a message when it cannot be read.
  bool load(const std::string& path, std::string& error);
  const std::vector<module_sync>& syncs() const { return syncs_; }
  // Music time of a position (order * 256 + row); past the song end: its length.
  double seconds_at(std::int32_t position) const;
  double length_seconds() const { return length_seconds_; }
  // Whether the song has this order position and its pattern this row.
  bool has_position(std::int32_t position) const;

 private:
  std::vector<module_sync> syncs_;
  std::vector<std::vector<double>> row_seconds_;  // per order position, per row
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
  // same index whatever position the recording started at).
  std::function<void(const headless_frame&, const std::int16_t* samples, std::size_t frames, std::int64_t index)> on_frame;
  // Called for every sync event as the demo applies it: clock (hundredths), code, position, row.
  std::function<void(double clock, int code, int position, int row)> on_sync;
  // Called once per frame for progress: frame index, music position, scene index.
  std::function<void(std::int64_t frame, std::int32_t position, int scene)> on_progress;
  // Stop after this many frames of each scene and go on with the next (benchmark); 0: no limit.
  int frames_per_scene = 0;
  // With frames_per_scene: how many times the scenes are run, each time from each scene's
  // start, so that a frame's cost can be taken as its best over the passes.
  int passes = 1;
  // Called just before the demo draws a frame (after the previous present returned) and
  // right after it presents, for timing the drawing alone.
  std::function<void()> before_draw;
  std::function<void(int scene)> after_draw;
  // Called as each scene's run begins, with the scene and the pass (benchmark).
  std::function<void(int scene, int pass)> on_scene_start;
  // Time the loaders took, milliseconds of wall-clock time.
  double* loader_ms = nullptr;
};

// Runs the demo from options.from to options.to (or its end). Returns the number of
// frames recorded. Any fatal error ends the process as in the demo.
std::int64_t run_offline(const offline_options& options);
