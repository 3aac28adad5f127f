// Watching the show: the viewer's keys over the running scenes, and where it starts.
//
//   Space             pauses the picture and the music together; again resumes them
//   Right, Page Down  jumps to the start of the next scene
//   Left, Page Up     jumps to the start of the current scene (twice quickly: the previous one)
//   Home              jumps to the start of the show
//   F9                saves the frame on screen as an indexed PNG in the pictures folder
//   Tab               a line over the picture: scene, order:row, time, frames a second
//
// A jump lands on the frame the whole show draws there. The show's state at each scene
// start (screen, palette, cues, line state, what the scenes carry between frames, where
// the music is) is kept the first time the show passes that start, and a jump there puts
// it back. A jump to a start the show has not reached yet plays the show there in lock
// step (frames of a fixed rate, each with its own sound mixed on this thread, the syncs
// applied the frame after their row, as the capture tool plays it) without showing it,
// with the music silent, and goes on in real time from the first frame there. A start
// position (a scene or a music position, the forms of the capture tool's --from) plays
// from the show's start in the same way, so its first frame is the capture tool's.
//
// The viewer owns the engine's clock source while it plays (a pause stops it, a jump
// sets it) and the display's frame_presented, messages_pumped and key_pressed hooks.
// Main thread only; the clock it installs is read by the sound thread as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "demo/lockstep.h"

struct viewer_options {
  // Every frame in lock step at `rate`, shown or not (tests, tools): nothing runs in real
  // time. Otherwise the show runs in real time and only jumps play in lock step.
  bool lock_step = false;
  frame_rate rate;  // of the lock step
  // Where the show starts: a scene name or a music position, as TARNFIELD_START gives
  // it; empty: the beginning. Anything else is refused with a message on standard error
  // and the show starts from the beginning.
  std::string start;
  // A file for every sync event the show applies, one a line as the capture tool writes
  // them (clock in hundredths, value, order, row); empty: none.
  std::string sync_log;
  // Called after every frame shown (not those a jump passes unseen), with its index in
  // lock step (the capture tool's frame number), -1 in real time.
  std::function<void(std::int64_t frame)> frame_shown;
  // Called each time round while the show is paused.
  std::function<void()> paused_round;
  // Called after every frame a jump (or the start position) passes unseen.
  std::function<void()> frame_unseen;
};

// Runs the scenes, from the start position, to the show's end with the viewer's keys.
// Called once the show has started (demo_start_show); returns when the last scene ends.
void viewer_play(const viewer_options& options);

// Asks for a jump to the start of a scene, as the keys do (tests, benchmarks).
void viewer_jump_to(int scene);

// The scene whose start a key jumps to from a scene (the one running, or the one a jump
// on its way is going to); quick_again: the same key came quickly after a Left or Page
// Up. -1: none (not a jump key, or no scene after the finale).
int viewer_jump_target(std::uint32_t key, int scene, bool quick_again);

// The line over the picture: scene, order:row (hexadecimal), time since the show's start,
// frames a second, and whether it is paused.
std::string viewer_status_line(int scene, std::int32_t position, double seconds, double frames_per_second, bool paused);

// The file a screenshot of a music position is saved as: tarnfield-OO-RR.png (order and
// row in hexadecimal), or with -2, -3 ... for further ones of the same position.
std::string screenshot_file_name(std::int32_t position, int copy);

// What the last jump cost, from the key to its first frame on screen (benchmarks).
struct viewer_jump_cost {
  double wall_ms = 0;
  double processor_ms = 0;     // of the main thread
  std::int64_t frames_played = 0;  // in lock step, unseen
  bool restored = false;       // it put back a scene start the show had kept
};
viewer_jump_cost viewer_last_jump();
// Bytes the kept scene-start states take.
std::size_t viewer_kept_bytes();
