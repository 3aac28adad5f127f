// Where offline frames and sound go: numbered PNG files plus a WAV file, or an MP4 made
// by ffmpeg (the frames are piped to it as raw RGB; the sound is written to a WAV beside
// and muxed in when the frames are done). Frames are upscaled by a whole factor with
// nearest-neighbour sampling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless.h"

// Converts a palettised frame to RGB at scale x scale per pixel.
void frame_to_rgb(const headless_frame& frame, int scale, std::vector<std::uint8_t>& rgb);

// Writes an 8-bit RGB PNG; false with a message on failure.
bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error);

// A 16-bit stereo WAV file written as samples arrive; the header is completed on close.
class wav_writer {
 public:
  bool open(const std::string& path, int sample_rate, std::string& error);
  void write(const std::int16_t* samples, std::size_t frames);
  bool close(std::string& error);
  std::uint64_t frames_written() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  int sample_rate_ = 44100;
  std::uint64_t frames_ = 0;
};

// True when ffmpeg can be started.
bool ffmpeg_available();

// Pipes RGB frames into ffmpeg (H.264, yuv420p) and muxes a WAV in at the end.
class video_writer {
 public:
  bool open(const std::string& path, int width, int height, std::int64_t rate_numerator, std::int64_t rate_denominator,
            int sample_rate, std::string& error);
  bool write(const std::uint8_t* rgb, const std::int16_t* samples, std::size_t frames);
  bool close(std::string& error);

 private:
  std::string path_, video_only_, sound_;
  std::FILE* pipe_ = nullptr;
  std::intptr_t pid_ = -1;  // a program_id of platform/system.h
  wav_writer wav_;
  std::size_t frame_bytes_ = 0;
};
