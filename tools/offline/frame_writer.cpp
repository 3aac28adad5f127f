/*
 * Turns palettised frames and 16-bit stereo sound into files. frame_to_rgb expands a picture into
 * packed RGB, which then goes either to write_png or through video_writer's pipe to ffmpeg.
 * video_writer keeps its own wav_writer for the sound and joins picture and sound in a second
 * ffmpeg run on close. Both writers expect open, then the writes, then close, because the WAV
 * header and the MP4 are only completed at the end.
 */
#include "frame_writer.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>

#include "platform/system.h"

void frame_to_rgb(const headless_frame& frame, int scale, std::vector<std::uint8_t>& rgb) {
  const int width = headless_frame::width * scale;
  // The size is the same for every frame of a run, so a buffer that is passed in again is not
  // reallocated.
  rgb.resize(static_cast<std::size_t>(width) * headless_frame::height * scale * 3);
  std::uint8_t* out = rgb.data();
  for (int y = 0; y < headless_frame::height; ++y) {
    // Remembers where the finished output row starts, so that it can be copied scale - 1 times
    // instead of looking up the colours again.
    std::uint8_t* row = out;
    for (int x = 0; x < headless_frame::width; ++x) {
      const palette_entry& colour = frame.colours[frame.at(x, y)];
      for (int k = 0; k < scale; ++k) {
        *out++ = colour.red;
        *out++ = colour.green;
        *out++ = colour.blue;
      }
    }
    for (int k = 1; k < scale; ++k) {  // the other rows of this pixel row are copies
      std::copy(row, row + static_cast<std::size_t>(width) * 3, out);
      out += static_cast<std::size_t>(width) * 3;
    }
  }
}

bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any png call below lands
  // in this branch and is cleaned up here. The null tests come first because png_jmpbuf needs a
  // valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "cannot encode " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, so row y starts at byte y * width * 3.
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only now, so a full disk can first show up here.
  if (std::fclose(file) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

namespace {
// Writes the low byte first whatever the machine's own order, as WAV requires: 0x01020304 is
// stored as 04 03 02 01.
void put_u32(std::FILE* file, std::uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  std::fwrite(bytes, 1, 4, file);
}
void put_u16(std::FILE* file, std::uint16_t value) {
  unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  std::fwrite(bytes, 1, 2, file);
}
// The header is always 44 bytes long, so close can write it again over the one from open without
// touching the samples.
void write_wav_header(std::FILE* file, int sample_rate, std::uint64_t frames) {
  std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * 4);
  std::fwrite("RIFF", 1, 4, file);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the sample data.
  put_u32(file, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  put_u32(file, 16);
  put_u16(file, 1);  // PCM
  put_u16(file, 2);  // stereo
  put_u32(file, static_cast<std::uint32_t>(sample_rate));
  // Bytes per second: 44100 stereo frames of 4 bytes make 176400.
  put_u32(file, static_cast<std::uint32_t>(sample_rate) * 4);
  put_u16(file, 4);
  put_u16(file, 16);
  std::fwrite("data", 1, 4, file);
  put_u32(file, data_bytes);
}
}  // namespace

bool wav_writer::open(const std::string& path, int sample_rate, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot write " + path;
    return false;
  }
  sample_rate_ = sample_rate;
  frames_ = 0;
  // A header for zero frames reserves the space until close knows the real count.
  write_wav_header(file_, sample_rate_, 0);
  return true;
}

// A frame is one left and right pair, so frames * 2 values are read.
void wav_writer::write(const std::int16_t* samples, std::size_t frames) {
  if (!file_) return;
  for (std::size_t i = 0; i < frames * 2; ++i) put_u16(file_, static_cast<std::uint16_t>(samples[i]));
  frames_ += frames;
}

// Returns true when nothing is open, so a second call does no harm.
bool wav_writer::close(std::string& error) {
  if (!file_) return true;
  std::fseek(file_, 0, SEEK_SET);
  write_wav_header(file_, sample_rate_, frames_);
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok) error = "cannot finish the WAV file";
  return ok;
}

bool ffmpeg_available() {
  return wait_program(start_program({"ffmpeg", "-version"}, nullptr, true));
}

bool video_writer::open(const std::string& path, int width, int height, std::int64_t rate_numerator,
                        std::int64_t rate_denominator, int sample_rate, std::string& error) {
  path_ = path;
  video_only_ = path + ".video.mp4";
  sound_ = path + ".sound.wav";
  // 640 x 480 at three bytes per pixel is 921600 bytes; write sends exactly this many per picture.
  frame_bytes_ = static_cast<std::size_t>(width) * height * 3;
  if (!wav_.open(sound_, sample_rate, error)) return false;
  // Raw video has no header, so ffmpeg must be told pixel format, size and rate before it reads
  // frames from standard input. This first pass has no sound.
  pid_ = start_program({"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                        std::to_string(width) + "x" + std::to_string(height), "-framerate",
                        std::to_string(rate_numerator) + "/" + std::to_string(rate_denominator), "-i", "-", "-c:v",
                        "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-an", video_only_},
                       &pipe_, false);
  if (pid_ < 0 || !pipe_) {
    error = "cannot start ffmpeg";
    return false;
  }
  return true;
}

// Needs a successful open. The result covers the picture only.
bool video_writer::write(const std::uint8_t* rgb, const std::int16_t* samples, std::size_t frames) {
  wav_.write(samples, frames);
  return std::fwrite(rgb, 1, frame_bytes_, pipe_) == frame_bytes_;
}

bool video_writer::close(std::string& error) {
  if (!wav_.close(error)) return false;
  // Closing the pipe is what tells ffmpeg that the frames are complete; waiting for it before this
  // would never end.
  if (pipe_) std::fclose(pipe_);
  pipe_ = nullptr;
  if (!wait_program(pid_)) {
    error = "ffmpeg could not encode the video";
    return false;
  }
  // The video stream is copied without encoding it again; only the sound is encoded, to AAC.
  bool ok = wait_program(start_program({"ffmpeg", "-loglevel", "error", "-y", "-i", video_only_, "-i", sound_, "-c:v",
                                        "copy", "-c:a", "aac", "-b:a", "192k", path_},
                                       nullptr, false));
  std::filesystem::remove(video_only_);
  std::filesystem::remove(sound_);
  if (!ok) error = "ffmpeg could not add the sound";
  return ok;
}
