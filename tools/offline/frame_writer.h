// Where offline frames and sound go: numbered 8-bit indexed PNG files plus a WAV file,
// an MP4 made by ffmpeg (the frames are converted to YUV 4:2:0 here and piped to it;
// the sound is written to a WAV beside and muxed in when the frames are done), and a
// contact sheet of frames spread over the recording. Frames are upscaled by a whole
// factor with nearest-neighbour sampling. Every writer reports its first failure with
// the system's reason and leaves no temporary file behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"

// An output that appears at its path whole or not at all: it is written into a new file
// beside the path, hidden (its name starts with a dot) and named by the system so that
// no other run shares it, and renamed over the path by commit. discard, and the
// destructor, remove that file. Opening it checks that the path's folder takes a new
// file, so a path that cannot be written is refused before any work. A path that names
// something other than a regular file (a device such as /dev/full or /dev/null) is
// written in place, and a link keeps pointing where it did: the file it points to is
// the one replaced.
class staged_file {
 public:
  ~staged_file() { discard(); }
  // suffix ends the temporary's name (ffmpeg takes a file's format from its extension).
  bool open(const std::string& path, const std::string& suffix, std::string& error);
  // Where to write: the temporary, or the path itself when it is written in place.
  const std::string& temporary() const { return temporary_; }
  // Renames the temporary over the path; false with a message naming the path.
  bool commit(std::string& error);
  void discard();

 private:
  std::string path_, target_, temporary_;
  bool in_place_ = false;
};

// Writes an 8-bit indexed PNG of a palettised frame, each pixel scale x scale, with the
// frame's 256 colours as its palette; false with a message on failure.
bool write_indexed_png(const std::string& path, const std::uint8_t* pixels, const palette_entry* colours, int scale,
                       std::string& error);
// Writes an 8-bit RGB PNG; false with a message on failure.
bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error);

// Numbered PNG frames (frame000123.png) in a folder. With helpers > 0 the frames are
// encoded and written on that many threads while the caller draws the next ones; the
// caller's copy of the frame is taken before write returns.
class png_frame_writer {
 public:
  ~png_frame_writer();
  void open(const std::string& folder, int scale, int helpers);
  // false once any frame could not be written (the message is kept for close).
  bool write(const headless_frame& frame, std::int64_t index);
  // Waits for every frame; false with the first failure's message.
  bool close(std::string& error);

 private:
  struct job {
    std::vector<std::uint8_t> pixels;
    palette_entry colours[256];
    std::int64_t index;
  };
  bool encode(const std::uint8_t* pixels, const palette_entry* colours, std::int64_t index);
  void work();

  std::string folder_;
  int scale_ = 1;
  std::vector<std::thread> helpers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<job> queue_;
  std::vector<job> spare_;  // finished jobs whose buffers are reused
  std::size_t limit_ = 0;   // jobs waiting at most
  bool closing_ = false;
  bool failed_ = false;
  std::string error_;
};

// A 16-bit stereo WAV file written as samples arrive; the header is completed on close.
class wav_writer {
 public:
  ~wav_writer();
  // Writes the file at path; messages name it as `name` (path when empty).
  bool open(const std::string& path, int sample_rate, std::string& error, const std::string& name = "");
  // false once a write failed.
  bool write(const std::int16_t* samples, std::size_t frames);
  // Completes the header; false with a message when any write or the close failed.
  bool close(std::string& error);
  // Closes without completing (after a failure elsewhere); the file stays as written.
  void abandon();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int sample_rate_ = 44100;
  std::uint64_t frames_ = 0;
  int failure_ = 0;  // errno of the first failed write
  std::vector<std::uint8_t> buffer_;
};

// True when ffmpeg can be started.
bool ffmpeg_available();

// Palette index to BT.601 limited-range Y, and the U and V terms (packed in one word:
// U in the low half, V in the high) that four pixels of a 2x2 block add up to their
// chroma sample.
struct yuv_table {
  std::uint8_t y[256];
  std::uint64_t uv[256];
  explicit yuv_table(const palette_entry* colours);
};
// Converts a palettised frame, each pixel scale x scale, into planar YUV 4:2:0 (Y plane,
// then U and V at half the width and height): 1.5 bytes a pixel.
void frame_to_yuv420(const headless_frame& frame, int scale, std::vector<std::uint8_t>& out);

// Pipes YUV 4:2:0 frames into ffmpeg (H.264) and muxes a WAV in at the end. The video,
// the sound and the muxed result go to temporaries of their own beside the target (see
// staged_file), and the result is renamed into place only when ffmpeg succeeded.
class video_writer {
 public:
  ~video_writer();
  bool open(const std::string& path, int width, int height, std::int64_t rate_numerator, std::int64_t rate_denominator,
            int sample_rate, std::string& error);
  // false once ffmpeg stopped reading or a sound write failed.
  bool write(const headless_frame& frame, int scale, const std::int16_t* samples, std::size_t frames);
  // Finishes the video and the sound and muxes them into the result's temporary; false
  // with a message naming the cause (and every temporary gone).
  bool close(std::string& error);
  // Renames the finished result into place; false with a message.
  bool commit(std::string& error);
  // Stops ffmpeg and removes every temporary, the finished result's too (after a failure
  // elsewhere, or a signal).
  void abandon();

 private:
  void remove_temporaries();
  staged_file video_only_, sound_, muxed_;
  std::FILE* pipe_ = nullptr;
  std::intptr_t pid_ = -1;  // a program_id of platform/system.h
  wav_writer wav_;
  std::vector<std::uint8_t> yuv_;
  int pipe_failure_ = 0;  // errno of the first failed pipe write
  bool open_ = false;
};

// A contact sheet: frames spread evenly over a recording of unknown length, as
// thumbnails in a grid, each labelled with its frame number, scene and music position.
// Keeps at most a few times `count` half-size thumbnails at any time: every other one
// is dropped and the spacing doubled whenever the store fills.
class contact_sheet {
 public:
  explicit contact_sheet(int count);
  void add(const headless_frame& frame, std::int64_t index, const char* scene, std::int32_t position);
  // Picks `count` of the kept frames (and the last one) spread evenly and writes the
  // sheet as an RGB PNG.
  bool write(const std::string& path, double frames_per_second, std::string& error);

 private:
  struct thumbnail {
    std::int64_t ordinal;  // frames offered before it
    std::int64_t index;
    std::string scene;
    std::int32_t position;
    std::vector<std::uint8_t> rgb;
  };
  static void shrink(const headless_frame& frame, thumbnail& shot);
  int count_;
  std::size_t capacity_;
  std::int64_t spacing_ = 1;
  std::int64_t seen_ = 0;  // frames offered so far
  std::vector<thumbnail> kept_;
  headless_frame last_frame_;
  thumbnail last_{};
};
