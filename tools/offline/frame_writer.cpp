/*
 * Turns finished frames and sound into files: indexed PNGs, a WAV, an MP4 and a contact sheet. PNG
 * pictures are encoded wholly in memory first and then written with one call, either on the
 * caller's thread or by helper threads fed from a bounded queue. For an MP4, frames are converted
 * to YUV and piped to ffmpeg while sound goes to a temporary WAV; close then muxes the two, and
 * commit renames the result into place. The contact sheet thins its thumbnails as the recording
 * grows and picks the final ones only when written. Failures are kept as text or errno until the
 * caller asks for them.
 */
#include "frame_writer.h"

#include <png.h>


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/system.h"
#include "sound/sound_font.h"

namespace {

// libpng reports through these: the message is kept and the encoder unwinds to its setjmp.
struct png_failure {
  std::string message;
};
// libpng requires that an error handler does not return. The message is stored before the jump,
// because png_error_ptr leads to the caller's png_failure, which outlives it.
void png_error_kept(png_structp png, png_const_charp message) {
  static_cast<png_failure*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}
void png_warning_dropped(png_structp, png_const_charp) {}

// Encoded bytes collect in memory and reach the file in one write, so a full disk is
// seen once, on that write or on the close.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the `encoded` vector that encode_png registers with png_set_write_fn.
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void png_flush_nothing(png_structp) {}

// The picture's rows, each a pointer to `width` pixels of `channels` bytes.
using row_source = void (*)(const void* context, int y, std::vector<std::uint8_t>& row);

// Palettised frames need no row filter (it only blurs their runs of one index): zlib's
// fastest level without one encodes a 640x480 frame in about 2 ms into 55 KB (on 708
// frames of the whole run: level 6 takes 6 ms for 47 KB, run-length only as fast
// for 75 KB, libpng's adaptive filters at level 3 5 ms for 60 KB).
bool encode_png(const std::string& path, int width, int height, int colour_type, const palette_entry* colours,
                const void* context, row_source rows, std::string& error) {
  // These are built before setjmp, so a jump back skips none of their destructors and the early
  // return frees them normally.
  std::vector<std::uint8_t> encoded;
  std::vector<std::uint8_t> row;
  png_failure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_error_kept, png_warning_dropped);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // png_destroy_write_struct accepts null pointers, so one call serves whether the first or the
  // second creation failed.
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode " + path + ": out of memory";
    return false;
  }
  // setjmp returns 0 on the first pass and non-zero when png_error_kept jumps back. The variables
  // png and info are not assigned between the two, so their values are still defined here. Every
  // libpng call that can fail below relies on this point being set first.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode " + path + ": " + failure.message;
    return false;
  }
  png_set_write_fn(png, &encoded, png_append, png_flush_nothing);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes the chunks that precede the
  // image data. All 256 entries are read, so colours must hold that many; for RGB it may be null.
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color table[256];
    for (int i = 0; i < 256; ++i) table[i] = {colours[i].red, colours[i].green, colours[i].blue};
    png_set_PLTE(png, info, table, 256);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The same vector is refilled for each line, so its storage is reused rather than allocated
    // per row.
    rows(context, y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);

  // Only a file this call makes is removed when the write fails (a frame of an earlier
  // capture or a device stays what it is).
  std::error_code unknown;
  // This must be asked before open_file creates the path. symlink_status looks at the link itself,
  // so even a link to nothing counts as existing and is not removed.
  const bool existed = std::filesystem::symlink_status(file_path(path), unknown).type() != std::filesystem::file_type::not_found;
  std::FILE* file = open_file(path, "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
  // Saved now because fclose can overwrite errno. fclose runs even after a short write, but its
  // own error counts only when the write had succeeded.
  int reason = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    if (!existed) std::filesystem::remove(file_path(path), unknown);  // no truncated frame stays behind
    error = "cannot write " + path + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

// Context that write_indexed_png hands to its row callback; it only borrows the pixels.
struct indexed_rows {
  const std::uint8_t* pixels;
  int scale;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Outputs that appear whole or not at all

bool staged_file::open(const std::string& path, const std::string& suffix, std::string& error) {
  // Reusing the object drops a temporary that was never committed.
  discard();
  path_ = target_ = path;
  in_place_ = false;
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::status(file_path(path), failure);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    if (std::filesystem::is_directory(status)) {
      error = "cannot write " + path + ": Is a directory";
      return false;
    }
    in_place_ = true;  // a device: its own writes say whether it takes the data
    temporary_ = path;
    return true;
  }
  // For an existing file, links are resolved so that the rename replaces the file behind the link
  // and not the link. If resolving fails, the path is used as given.
  if (std::filesystem::exists(status)) {
    const std::filesystem::path resolved = std::filesystem::canonical(file_path(path), failure);
    if (!failure) target_ = path_text(resolved);
  }
  const std::filesystem::path target = file_path(target_);
  // The temporary sits in the target's own folder, which keeps the later rename within one file
  // system. For out/run.mp4 the prefix is out/.run.mp4- and the suffix is added by
  // make_unique_file.
  const std::string prefix = path_text(target.parent_path() / file_path("." + path_text(target.filename()) + "-"));
  std::string why;
  temporary_ = make_unique_file(prefix, suffix, why);
  if (temporary_.empty()) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

bool staged_file::commit(std::string& error) {
  // An empty name means there is nothing pending: never opened, discarded, or already committed.
  // All of these count as success.
  if (temporary_.empty()) return true;
  // Output written in place is already where it belongs, so there is nothing to rename.
  if (!in_place_) {
    std::error_code failure;
    std::filesystem::rename(file_path(temporary_), file_path(target_), failure);
    if (failure) {
      error = "cannot write " + path_ + ": " + failure.message();
      discard();
      return false;
    }
  }
  // Forgetting the name makes the destructor's discard do nothing after a successful commit.
  temporary_.clear();
  return true;
}

void staged_file::discard() {
  // When writing in place, temporary_ is the caller's own path, so removing it would delete the
  // device entry.
  if (!temporary_.empty() && !in_place_) {
    std::error_code ignored;
    std::filesystem::remove(file_path(temporary_), ignored);
  }
  temporary_.clear();
}

bool write_indexed_png(const std::string& path, const std::uint8_t* pixels, const palette_entry* colours, int scale,
                       std::string& error) {
  // Lives on this stack frame, which is enough because encode_png is finished with it before
  // returning.
  indexed_rows source{pixels, scale};
  // The lambda captures nothing so that it converts to the plain function pointer row_source; its
  // state travels through context.
  auto rows = [](const void* context, int y, std::vector<std::uint8_t>& row) {
    const auto& from = *static_cast<const indexed_rows*>(context);
    // Integer division repeats source rows: at scale 2, output rows 6 and 7 both read source row
    // 3.
    const std::uint8_t* in = from.pixels + static_cast<std::size_t>(y / from.scale) * headless_frame::width;
    if (from.scale == 1) {
      row.assign(in, in + headless_frame::width);
      return;
    }
    row.resize(static_cast<std::size_t>(headless_frame::width) * from.scale);
    std::uint8_t* out = row.data();
    for (int x = 0; x < headless_frame::width; ++x)
      for (int k = 0; k < from.scale; ++k) *out++ = in[x];
  };
  return encode_png(path, headless_frame::width * scale, headless_frame::height * scale, PNG_COLOR_TYPE_PALETTE,
                    colours, &source, rows, error);
}

bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string& error) {
  struct rgb_rows {
    const std::uint8_t* rgb;
    int width;
  } source{rgb, width};
  auto rows = [](const void* context, int y, std::vector<std::uint8_t>& row) {
    const auto& from = *static_cast<const rgb_rows*>(context);
    // Rows are packed with no padding, three bytes a pixel.
    const std::uint8_t* in = from.rgb + static_cast<std::size_t>(y) * from.width * 3;
    row.assign(in, in + static_cast<std::size_t>(from.width) * 3);
  };
  return encode_png(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, &source, rows, error);
}

// ---------------------------------------------------------------------------------------
// PNG frames

png_frame_writer::~png_frame_writer() {
  // Destroying a std::thread that is still joinable ends the program, so the helpers are joined
  // here too. After an earlier close the list is empty and this only repeats its result.
  std::string ignored;
  close(ignored);
}

void png_frame_writer::open(const std::string& folder, int scale, int helpers) {
  folder_ = folder;
  scale_ = scale;
  // Two waiting frames per helper: 4 helpers allow 8 in the queue, besides the ones being encoded.
  // This bounds memory when drawing outruns encoding.
  limit_ = static_cast<std::size_t>(2 * helpers);
  // folder_ and scale_ are set before any thread starts, because helpers read them without the
  // lock.
  for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { work(); });
}

bool png_frame_writer::encode(const std::uint8_t* pixels, const palette_entry* colours, std::int64_t index) {
  char name[40];
  // The number is padded to at least six digits, so 123 gives /frame000123.png. Forty bytes hold
  // even the longest 64-bit value.
  std::snprintf(name, sizeof name, "/frame%06lld.png", static_cast<long long>(index));
  std::string error;
  if (write_indexed_png(folder_ + name, pixels, colours, scale_, error)) return true;
  // Called without the lock held, so encoding runs in parallel and only recording a failure is
  // serialised. A caller that already held lock_ would deadlock here.
  std::lock_guard<std::mutex> hold(lock_);
  if (!failed_) error_ = error;  // the first failure is the one reported
  failed_ = true;
  // Wakes a write waiting for room and idle helpers alike, so that they see failed_ and stop.
  changed_.notify_all();
  return false;
}

void png_frame_writer::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return closing_ || failed_ || !queue_.empty(); });
    // While closing, helpers go on until the queue is empty, so queued frames are still written.
    // After a failure they leave at once and drop what is queued.
    if (queue_.empty() || failed_) {
      if (closing_ || failed_) return;
      continue;
    }
    job frame = std::move(queue_.front());
    queue_.pop_front();
    // All waiters are woken because one condition variable serves both kinds: helpers waiting for
    // a job and the caller waiting for room. Waking just one could pick the wrong kind.
    changed_.notify_all();  // room in the queue
    hold.unlock();
    encode(frame.pixels.data(), frame.colours, frame.index);
    hold.lock();
    // The job goes back with its pixel buffer so that write can fill it again without allocating.
    spare_.push_back(std::move(frame));
  }
}

bool png_frame_writer::write(const headless_frame& frame, std::int64_t index) {
  // Without helpers the frame is encoded right here, so limit_, which is 0 then, is never
  // consulted. No other thread exists, so failed_ needs no lock.
  if (helpers_.empty()) return !failed_ && encode(frame.pixels.data(), frame.colours, index);
  std::unique_lock<std::mutex> hold(lock_);
  // Blocks the caller while the queue is full; a failure also ends the wait, since the helpers may
  // have stopped emptying it.
  changed_.wait(hold, [this] { return failed_ || queue_.size() < limit_; });
  if (failed_) return false;
  job next;
  if (!spare_.empty()) {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  // The pixels are copied outside the lock so that helpers can take jobs meanwhile. With a single
  // calling thread the queue can only shrink during the copy, so the limit still holds at the
  // push.
  hold.unlock();
  next.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  std::memcpy(next.colours, frame.colours, sizeof next.colours);
  next.index = index;
  hold.lock();
  queue_.push_back(std::move(next));
  changed_.notify_all();
  return true;
}

bool png_frame_writer::close(std::string& error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so a helper cannot test the condition, miss this change and then sleep
    // through the notification.
    closing_ = true;
    changed_.notify_all();
  }
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
  // All helpers have been joined, so failed_ and error_ can be read without the lock.
  if (failed_) error = error_;
  return !failed_;
}

// ---------------------------------------------------------------------------------------
// WAV

namespace {
void put_u32(std::uint8_t* out, std::uint32_t value) {
  // Lowest byte first, as WAV requires, whatever the host's byte order: 0x12345678 is stored as 78
  // 56 34 12.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}
bool write_wav_header(std::FILE* file, int sample_rate, std::uint64_t frames) {
  // The sizes are 32-bit: a longer recording keeps the largest size the format can say.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFFu - 36));
  std::uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data. For
  // 44100 frames that is 176400 + 36 = 176436.
  put_u32(header + 4, 36 + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);  // PCM
  put_u16(header + 22, 2);  // stereo
  put_u32(header + 24, static_cast<std::uint32_t>(sample_rate));
  put_u32(header + 28, static_cast<std::uint32_t>(sample_rate) * 4);
  put_u16(header + 32, 4);
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
  return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}
}  // namespace

wav_writer::~wav_writer() { abandon(); }

bool wav_writer::open(const std::string& path, int sample_rate, std::string& error, const std::string& name) {
  path_ = name.empty() ? path : name;
  file_ = open_file(path, "wb");
  if (!file_) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  sample_rate_ = sample_rate;
  frames_ = 0;
  failure_ = 0;
  // A header for zero frames reserves the first 44 bytes until close rewrites it with the real
  // length. A failure here does not fail open: it is kept in failure_ and comes out through write
  // and close. EIO stands in when errno is 0, since a zero failure_ means no error.
  if (!write_wav_header(file_, sample_rate_, 0)) failure_ = errno ? errno : EIO;
  return true;
}

bool wav_writer::write(const std::int16_t* samples, std::size_t frames) {
  if (!file_) return false;
  if (failure_) return false;
  buffer_.resize(frames * 4);
  // Two samples per frame, each stored low byte first. The cast keeps the bit pattern, so -2
  // becomes FE FF.
  for (std::size_t i = 0; i < frames * 2; ++i) put_u16(buffer_.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    failure_ = errno ? errno : EIO;
    return false;
  }
  // Counted only after a full write, so the final header never claims samples that failed.
  frames_ += frames;
  return true;
}

bool wav_writer::close(std::string& error) {
  // Closing a writer that is not open, or closing twice, succeeds and leaves error untouched.
  if (!file_) return true;
  // Flushing first brings out a failed write of buffered samples before the header is touched.
  // Later steps are skipped once failure_ is set, so the first cause is the one reported, yet
  // fclose still runs to release the file.
  if (!failure_ && std::fflush(file_) != 0) failure_ = errno ? errno : EIO;
  if (!failure_ && (std::fseek(file_, 0, SEEK_SET) != 0 || !write_wav_header(file_, sample_rate_, frames_)))
    failure_ = errno ? errno : EIO;
  if (std::fclose(file_) != 0 && !failure_) failure_ = errno ? errno : EIO;
  file_ = nullptr;
  if (failure_) error = "cannot write " + path_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

void wav_writer::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// ffmpeg

bool ffmpeg_available() {
  // Runs ffmpeg to its end just for its version; start_program's result goes straight to
  // wait_program, which gives the verdict.
  return wait_program(start_program({"ffmpeg", "-version"}, nullptr, true));
}

yuv_table::yuv_table(const palette_entry* colours) {
  for (int i = 0; i < 256; ++i) {
    const int r = colours[i].red, g = colours[i].green, b = colours[i].blue;
    // Adding 128 rounds the division by 256. Black gives 0 + 16 = 16 and white (56100 + 128) >> 8
    // = 219, plus 16 = 235, the limits of the range.
    y[i] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    // Offset so that sums stay positive: four of them plus 512, shifted by 10, give the
    // rounded mean of (-38R - 74G + 112B) / 256 plus 128. U and V share one word, so a
    // chroma sample takes four look-ups.
    const std::uint64_t u = static_cast<std::uint64_t>(-38 * r - 74 * g + 112 * b + 32768);
    // Each term lies between 4208 and 61328, so four of them total at most 245312. That is far
    // below 32 bits, so the U half never carries into V when packed words are added. A grey has
    // 32768 in both halves: (4 * 32768 + 512) >> 10 = 128.
    const std::uint64_t v = static_cast<std::uint64_t>(112 * r - 94 * g - 18 * b + 32768);
    uv[i] = u | v << 32;
  }
}

namespace {
// The chroma sample of four pixels from their packed U and V sums.
inline void put_chroma(std::uint64_t sum, std::uint8_t* u, std::uint8_t* v) {
  *u = static_cast<std::uint8_t>(((sum & 0xFFFFFFFFu) + 512) >> 10);
  *v = static_cast<std::uint8_t>(((sum >> 32) + 512) >> 10);
}
}  // namespace

void frame_to_yuv420(const headless_frame& frame, int scale, std::vector<std::uint8_t>& out) {
  const int width = headless_frame::width * scale, height = headless_frame::height * scale;
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  // Chroma planes are a quarter of the luma size each, so 640x480 takes 307200 + 2 * 76800 =
  // 460800 bytes. The layout relies on even output dimensions.
  out.resize(luma + luma / 2);
  const yuv_table table(frame.colours);
  std::uint8_t* y_plane = out.data();
  std::uint8_t* u_plane = y_plane + luma;
  std::uint8_t* v_plane = u_plane + luma / 4;
  const std::uint8_t* pixels = frame.pixels.data();
  const int w = headless_frame::width;
  // At scale 1 both luma and chroma of a 2x2 block come from the same four pixels, so one pass
  // writes all three planes without any division.
  if (scale == 1) {
    for (int cy = 0; cy < height / 2; ++cy) {
      const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * cy) * w;
      const std::uint8_t* bottom = top + w;
      std::uint8_t* y_top = y_plane + static_cast<std::size_t>(2 * cy) * w;
      std::uint8_t* y_bottom = y_top + w;
      for (int cx = 0; cx < w / 2; ++cx) {
        const int a = top[2 * cx], b = top[2 * cx + 1], c = bottom[2 * cx], d = bottom[2 * cx + 1];
        y_top[2 * cx] = table.y[a];
        y_top[2 * cx + 1] = table.y[b];
        y_bottom[2 * cx] = table.y[c];
        y_bottom[2 * cx + 1] = table.y[d];
        put_chroma(table.uv[a] + table.uv[b] + table.uv[c] + table.uv[d], u_plane++, v_plane++);
      }
    }
    return;
  }
  // Larger scales fill the whole Y plane first, repeating each source pixel and row scale times.
  for (int oy = 0; oy < height; ++oy) {
    const std::uint8_t* in = pixels + static_cast<std::size_t>(oy / scale) * w;
    std::uint8_t* row = y_plane + static_cast<std::size_t>(oy) * width;
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < scale; ++k) *row++ = table.y[in[x]];
  }
  for (int cy = 0; cy < height / 2; ++cy) {
    const std::uint8_t* top = pixels + static_cast<std::size_t>((2 * cy) / scale) * w;
    const std::uint8_t* bottom = pixels + static_cast<std::size_t>((2 * cy + 1) / scale) * w;
    for (int cx = 0; cx < width / 2; ++cx) {
      // A chroma block can straddle two source pixels when the scale is odd. At scale 3, cx = 1
      // covers output columns 2 and 3, which are source columns 0 and 1.
      const int left = (2 * cx) / scale, right = (2 * cx + 1) / scale;
      put_chroma(table.uv[top[left]] + table.uv[top[right]] + table.uv[bottom[left]] + table.uv[bottom[right]], u_plane++,
                 v_plane++);
    }
  }
}

video_writer::~video_writer() {
  // After a successful close open_ is false, and an uncommitted result is removed by muxed_'s own
  // destructor.
  if (open_) abandon();
}

// Reserves the three temporaries, opens the WAV, then starts ffmpeg reading raw frames from its
// standard input. Raw video carries no header, so size and rate must be given before the input and
// must match what write sends. The rate stays a fraction, so 30000/1001 is passed exactly.
bool video_writer::open(const std::string& path, int width, int height, std::int64_t rate_numerator,
                        std::int64_t rate_denominator, int sample_rate, std::string& error) {
  // Every temporary is this run's own, so two runs naming one video never take each
  // other's; ffmpeg takes each file's format from its extension.
  open_ = true;
  // The chain stops at the first failure, whose message is kept, and abandon clears up what was
  // opened before it. wav_ writes into sound_'s temporary, so sound_ must come first; its messages
  // name the final path instead.
  if (!muxed_.open(path, ".mp4", error) || !video_only_.open(path + ".video", ".mp4", error) ||
      !sound_.open(path + ".sound", ".wav", error) || !wav_.open(sound_.temporary(), sample_rate, error, path)) {
    abandon();
    return false;
  }
  // x264's fastest preset with CABAC, B-frames and the deblocking filter back: on one
  // core the whole run encodes in about 80 % of the time superfast takes (which is
  // already 60 % of veryfast's), for files a fifth larger and 0.5 dB less at the same
  // CRF. BT.601 limited range, as the table converts, is said in the stream so players agree.
  pid_ = start_program({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        "-s", std::to_string(width) + "x" + std::to_string(height), "-framerate",
                        std::to_string(rate_numerator) + "/" + std::to_string(rate_denominator), "-i", "-", "-c:v",
                        "libx264", "-preset", "ultrafast", "-x264-params", "cabac=1:bframes=3:deblock=1", "-crf", "18",
                        "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "smpte170m", "-color_primaries",
                        "smpte170m", "-color_trc", "smpte170m", "-an", video_only_.temporary()},
                       &pipe_, false);
  if (pid_ < 0 || !pipe_) {
    error = "cannot start ffmpeg";
    abandon();
    return false;
  }
  return true;
}

bool video_writer::write(const headless_frame& frame, int scale, const std::int16_t* samples, std::size_t frames) {
  if (pipe_failure_) return false;
  // Sound goes to disk before the picture goes to the pipe; either failure ends the recording.
  if (!wav_.write(samples, frames)) return false;
  frame_to_yuv420(frame, scale, yuv_);
  // This blocks while ffmpeg is behind, which holds the caller to the encoder's pace.
  if (std::fwrite(yuv_.data(), 1, yuv_.size(), pipe_) != yuv_.size()) {
    pipe_failure_ = errno ? errno : EPIPE;
    return false;
  }
  return true;
}

void video_writer::remove_temporaries() {
  // discard does nothing for a file already discarded or committed, so this can be called at any
  // stage.
  video_only_.discard();
  sound_.discard();
  muxed_.discard();
}

// Ends both streams, checks them, then muxes. The finished file stays under its temporary name
// until commit.
bool video_writer::close(std::string& error) {
  if (!open_) return true;
  open_ = false;
  std::string sound_error;
  const bool sound_ok = wav_.close(sound_error);
  bool pipe_ok = pipe_failure_ == 0;
  // Closing the pipe is what tells ffmpeg that the frames have ended, so it must come before
  // wait_program, which would otherwise wait for a process still reading. The close also flushes
  // buffered frames and can therefore fail itself.
  if (pipe_ && std::fclose(pipe_) != 0 && pipe_ok) {
    pipe_ok = false;
    pipe_failure_ = errno;
  }
  pipe_ = nullptr;
  const bool encoded = wait_program(pid_);
  // Cleared so that a later abandon does not wait for the same process again.
  pid_ = -1;
  // A broken pipe is usually the result of ffmpeg ending early, so its own failure takes
  // precedence in the message.
  if (!encoded || !pipe_ok) {
    // ffmpeg's own message (a full disk, say) stands above this one.
    error = encoded ? std::string("cannot send frames to ffmpeg: ") + std::strerror(pipe_failure_)
                    : "ffmpeg could not encode the video";
    remove_temporaries();
    return false;
  }
  if (!sound_ok) {
    error = sound_error;
    remove_temporaries();
    return false;
  }
  // The video stream is copied as it is and only the sound is encoded, to AAC. Both inputs are
  // complete here because the WAV is closed and the encoder has exited.
  const bool muxed = wait_program(start_program({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-i",
                                                 video_only_.temporary(), "-i", sound_.temporary(), "-c:v", "copy",
                                                 "-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k",
                                                 muxed_.temporary()},
                                                nullptr, false));
  // The two inputs have served their purpose whether muxing worked or not.
  video_only_.discard();
  sound_.discard();
  if (!muxed) {
    error = "ffmpeg could not add the sound";
    muxed_.discard();
  }
  return muxed;
}

bool video_writer::commit(std::string& error) { return muxed_.commit(error); }

void video_writer::abandon() {
  open_ = false;
  // The WAV is closed before its file is removed, since some systems refuse to delete an open
  // file.
  wav_.abandon();
  // As in close, the pipe goes first: ffmpeg sees the end of its input and exits, and the wait can
  // finish.
  if (pipe_) std::fclose(pipe_);
  pipe_ = nullptr;
  if (pid_ >= 0) wait_program(pid_);
  pid_ = -1;
  remove_temporaries();
}

// ---------------------------------------------------------------------------------------
// Contact sheet

namespace {
// Exactly half the frame each way, so shrink can make each thumbnail pixel from one 2x2 block.
constexpr int thumb_width = headless_frame::width / 2, thumb_height = headless_frame::height / 2;
constexpr int label_height = 20, gap = 8;

// Draws ASCII text with the built-in font, its coverage blended over the background.
void draw_text(std::vector<std::uint8_t>& rgb, int sheet_width, int sheet_height, int x, int baseline,
               const std::string& text, const std::uint8_t colour[3]) {
  // Read as unsigned so that bytes above 127 are not negative. They and control characters are
  // drawn as a question mark; the glyph table starts at the space, hence the 32 subtracted.
  for (unsigned char c : text) {
    const sound_glyph& glyph = sound_font_glyphs[(c >= 32 && c < 127 ? c : '?') - 32];
    for (int gy = 0; gy < glyph.height; ++gy)
      for (int gx = 0; gx < glyph.width; ++gx) {
        const int coverage = sound_font_pixel(glyph.offset + static_cast<std::size_t>(gy * glyph.width + gx));
        // x is the pen position and baseline the line the letters stand on; left and top place the
        // glyph's bitmap relative to them. Pixels off the sheet are skipped below, so long labels
        // are cut at the edge.
        const int px = x + glyph.left + gx, py = baseline - glyph.top + gy;
        if (coverage == 0 || px < 0 || px >= sheet_width || py < 0 || py >= sheet_height) continue;
        std::uint8_t* out = rgb.data() + (static_cast<std::size_t>(py) * sheet_width + px) * 3;
        // Coverage runs to 15, which gives the pure text colour. Coverage 6 of 235 over 40 gives
        // (40 * 9 + 235 * 6) / 15 = 118.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>((out[k] * (15 - coverage) + colour[k] * coverage) / 15);
      }
    x += glyph.advance;
  }
}
}  // namespace

// Room for eight times count up to 128, but never under twice count, so that halving the store
// still leaves count thumbnails. A count of 12 gives 96, 20 gives 128 and 100 gives 200.
contact_sheet::contact_sheet(int count)
    : count_(count), capacity_(static_cast<std::size_t>(std::max(2 * count, std::min(8 * count, 128)))) {}

void contact_sheet::shrink(const headless_frame& frame, thumbnail& shot) {
  shot.rgb.resize(static_cast<std::size_t>(thumb_width) * thumb_height * 3);
  std::uint8_t* out = shot.rgb.data();
  for (int y = 0; y < thumb_height; ++y)
    for (int x = 0; x < thumb_width; ++x) {
      // Colours are averaged, not indices, because neighbouring palette indices need not be
      // similar colours. The 2 added before dividing by 4 rounds to nearest: 10, 10, 11, 11 gives
      // 11.
      const palette_entry& a = frame.colours[frame.at(2 * x, 2 * y)];
      const palette_entry& b = frame.colours[frame.at(2 * x + 1, 2 * y)];
      const palette_entry& c = frame.colours[frame.at(2 * x, 2 * y + 1)];
      const palette_entry& d = frame.colours[frame.at(2 * x + 1, 2 * y + 1)];
      *out++ = static_cast<std::uint8_t>((a.red + b.red + c.red + d.red + 2) / 4);
      *out++ = static_cast<std::uint8_t>((a.green + b.green + c.green + d.green + 2) / 4);
      *out++ = static_cast<std::uint8_t>((a.blue + b.blue + c.blue + d.blue + 2) / 4);
    }
}

void contact_sheet::add(const headless_frame& frame, std::int64_t index, const char* scene, std::int32_t position) {
  // ordinal counts calls and drives the spacing; index is the caller's own frame number and is
  // used just for the label.
  const std::int64_t ordinal = seen_++;
  // The latest frame is kept whole, so that the sheet can end on the last one.
  last_frame_.pixels = frame.pixels;
  std::memcpy(last_frame_.colours, frame.colours, sizeof last_frame_.colours);
  // The pixels are left empty: shrinking the last frame is put off until write needs it.
  last_ = thumbnail{ordinal, index, scene, position, {}};
  // Keeps the rule that kept_[i] has ordinal i * spacing_.
  if (ordinal % spacing_ != 0) return;
  // With capacity 96, ordinal 96 finds 0 to 95 stored; 0, 2, ... 94 remain, the spacing becomes 2,
  // and 96 is added after them.
  if (kept_.size() >= capacity_) {
    // Every other kept frame goes; the ones left are 2 * spacing apart from the first.
    std::size_t out = 0;
    // out never passes i, so no entry is overwritten before it is moved. The first entry stays
    // put, as moving a string or vector onto itself could lose its contents.
    for (std::size_t i = 0; i < kept_.size(); i += 2, ++out)
      if (out != i) kept_[out] = std::move(kept_[i]);
    kept_.resize(out);
    spacing_ *= 2;
    if (ordinal % spacing_ != 0) return;
  }
  // Copies the labels from last_ with no pixels yet; shrink then fills them in.
  thumbnail& shot = kept_.emplace_back(last_);
  shrink(frame, shot);
}

bool contact_sheet::write(const std::string& path, double frames_per_second, std::string& error) {
  // The candidates: the kept frames, `spacing_` apart, and the last one.
  std::vector<const thumbnail*> candidates;
  // Pointers into kept_ stay valid because nothing is added to it during write.
  for (const thumbnail& shot : kept_) candidates.push_back(&shot);
  // The last frame is added only when the spacing missed it, so it cannot appear twice.
  if (seen_ > 0 && (kept_.empty() || kept_.back().ordinal != last_.ordinal)) {
    shrink(last_frame_, last_);
    candidates.push_back(&last_);
  }
  // For each of `count_` even steps over the recording the nearest candidate, each once.
  std::vector<const thumbnail*> picked;
  const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count_), candidates.size()));
  std::size_t next = 0;
  for (int i = 0; i < wanted; ++i) {
    // Targets include both ends: 1001 frames and 5 pictures aim at 0, 250, 500, 750 and 1000. A
    // single picture takes the first frame, which also avoids dividing by zero.
    const double target = wanted == 1 ? 0 : static_cast<double>(seen_ - 1) * i / (wanted - 1);
    std::size_t best = next;
    for (std::size_t k = next; k < candidates.size(); ++k)
      if (std::fabs(static_cast<double>(candidates[k]->ordinal) - target) <
          std::fabs(static_cast<double>(candidates[best]->ordinal) - target))
        best = k;
    // Leave a candidate for each later step.
    best = std::min(best, candidates.size() - static_cast<std::size_t>(wanted - i));
    picked.push_back(candidates[best]);
    // Searching on from the next candidate keeps the picks in order and distinct. The bound above
    // never falls below next, because the previous pick left enough candidates too.
    next = best + 1;
  }
  const int shown = static_cast<int>(picked.size());
  // Aims at a grid with about four columns to three rows: 12 pictures give sqrt(16) = 4 columns
  // and 3 rows, 20 give 5 and 4.
  const int columns = std::max(1, std::min(shown, static_cast<int>(std::lround(std::sqrt(shown * 4.0 / 3.0)))));
  // Rounded up for a partly filled last row. With nothing recorded one empty cell remains, so a
  // sheet is still written.
  const int rows = shown == 0 ? 1 : (shown + columns - 1) / columns;
  // One gap before each column and one after the last; the height follows the same pattern with
  // the label under each picture.
  const int sheet_width = gap + columns * (thumb_width + gap);
  const int sheet_height = gap + rows * (thumb_height + label_height + gap);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(sheet_width) * sheet_height * 3, 40);
  const std::uint8_t text_colour[3] = {235, 235, 235};
  for (int i = 0; i < shown; ++i) {
    const thumbnail& shot = *picked[static_cast<std::size_t>(i)];
    const int left = gap + (i % columns) * (thumb_width + gap);
    const int top = gap + (i / columns) * (thumb_height + label_height + gap);
    // Copied row by row because a sheet row is wider than a thumbnail row.
    for (int y = 0; y < thumb_height; ++y)
      std::memcpy(rgb.data() + (static_cast<std::size_t>(top + y) * sheet_width + left) * 3,
                  shot.rgb.data() + static_cast<std::size_t>(y) * thumb_width * 3, static_cast<std::size_t>(thumb_width) * 3);
    char label[96];
    // The time comes from the frame number, not from the order of arrival. The position is shown
    // as two hexadecimal bytes, so 0x0312 prints as 03:12. A long scene name is cut to fit the
    // buffer.
    std::snprintf(label, sizeof label, "frame %lld  %.2f s  %s  %02X:%02X", static_cast<long long>(shot.index),
                  static_cast<double>(shot.index) / frames_per_second, shot.scene.c_str(), shot.position >> 8,
                  shot.position & 0xFF);
    // draw_text takes a baseline, so the font's ascent is added to the label's top edge.
    draw_text(rgb, sheet_width, sheet_height, left + 2, top + thumb_height + 2 + sound_font_ascent, label, text_colour);
  }
  return write_rgb_png(path, rgb.data(), sheet_width, sheet_height, error);
}
