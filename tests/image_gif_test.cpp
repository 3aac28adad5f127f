// test-libraries: gif
// The GIF reader and writer against an independent codec (giflib): files giflib writes
// decode to exactly its pixels and palette, files we write decode identically in both,
// and hand-made code streams cover the table corner cases. Malformed files are refused.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/gif.h"
#include "image/gif_writer.h"
#include "image/image.h"
#include "support/fatal_test.h"
#include "support/image_files.h"
#include "support/image_giflib.h"

namespace {

class gif_test : public fatal_test {
 protected:
  void TearDown() override { reset_file_system_for_tests(); }
};

// Loads the bytes as the library entry t.gif through image8::load.
std::unique_ptr<image8> load_gif_bytes(const std::vector<std::uint8_t>& bytes) {
  served_library library({{"t.gif", bytes}});
  auto picture = std::make_unique<image8>();
  picture->load("t.gif");
  return picture;
}

void expect_same(const image8& ours, const giflib_picture& theirs) {
  ASSERT_EQ(ours.width, theirs.width);
  ASSERT_EQ(ours.height, theirs.height);
  ASSERT_EQ(theirs.pixels.size(), static_cast<std::size_t>(ours.width) * ours.height);
  EXPECT_EQ(std::memcmp(ours.data, theirs.pixels.data(), theirs.pixels.size()), 0);
  ASSERT_EQ(theirs.palette.size(), 768u);
  EXPECT_EQ(std::memcmp(ours.palette.colors, theirs.palette.data(), 768), 0);
}

std::vector<std::uint8_t> noise(int count, unsigned seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(count));
  for (auto& p : pixels) p = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return pixels;
}

struct sample {
  const char* what;
  int width, height;
  std::vector<std::uint8_t> pixels;
};

std::vector<sample> samples() {
  return {{"one pixel", 1, 1, {42}},
          {"odd size", 7, 3, noise(21, 3)},
          {"flat runs", 300, 17, std::vector<std::uint8_t>(300 * 17, 9)},
          {"picture 64", 64, 64, realistic_picture(64, 64)},
          {"picture 640x480", 640, 480, realistic_picture(640, 480)},
          {"noise fills the table", 256, 256, noise(65536, 7)}};
}

TEST_F(gif_test, files_written_by_giflib_decode_to_its_pixels_and_palette) {
  std::vector<std::uint8_t> colours = ramp_palette();
  colours[3 * 200] = 255, colours[3 * 200 + 1] = 128, colours[3 * 200 + 2] = 0;  // taken unscaled
  const std::vector<giflib_extension> extensions = {
      {GRAPHICS_EXT_FUNC_CODE, {0x04, 0x0A, 0x00, 0x07}},
      {COMMENT_EXT_FUNC_CODE, bytes_of("made for the reader test")},
  };
  for (const sample& s : samples()) {
    for (bool with_extensions : {false, true}) {
      SCOPED_TRACE(std::string(s.what) + (with_extensions ? " with extensions" : ""));
      const auto bytes =
          giflib_encode(s.width, s.height, s.pixels.data(), colours.data(), with_extensions ? extensions : std::vector<giflib_extension>{});
      auto ours = load_gif_bytes(bytes);
      expect_same(*ours, giflib_decode(bytes));
      EXPECT_EQ(std::memcmp(ours->data, s.pixels.data(), s.pixels.size()), 0);
      EXPECT_EQ(ours->palette.colors[3 * 200 + 1], 128);
    }
  }
}

TEST_F(gif_test, files_we_write_decode_identically_with_giflib) {
  for (const sample& s : samples()) {
    SCOPED_TRACE(s.what);
    image8 picture(s.width, s.height);
    std::memcpy(picture.data, s.pixels.data(), s.pixels.size());
    std::vector<std::uint8_t> colours = ramp_palette();
    std::memcpy(picture.palette.colors, colours.data(), 768);
    const auto bytes = encode_gif(picture);
    EXPECT_EQ(encode_gif(picture), bytes);  // deterministic
    const giflib_picture theirs = giflib_decode(bytes);
    EXPECT_EQ(theirs.pixels, s.pixels);
    expect_same(*load_gif_bytes(bytes), theirs);
  }
  // A picture inside a wider surface is written row by row at its stride.
  std::vector<std::uint8_t> surface = noise(10 * 4, 5);
  image8 view(6, 4, surface.data());
  view.stride = 10;
  auto back = load_gif_bytes(encode_gif(view));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(back->data + y * 6, surface.data() + y * 10, 6), 0) << y;
}

// Builds a GIF from a list of LZW codes, packing each with the code size the decoder
// will be using, and counts the pixels they stand for.
struct code_stream {
  int min_code_size = 8;
  std::vector<int> codes;
  bool end_with_terminator = true;

  std::vector<std::uint8_t> gif(int width, int height) const {
    std::vector<std::uint8_t> out = bytes_of("GIF89a");
    auto u16 = [&](int v) { out.push_back(static_cast<std::uint8_t>(v)), out.push_back(static_cast<std::uint8_t>(v >> 8)); };
    u16(width), u16(height);
    out.insert(out.end(), {0xF7, 0, 0});
    std::vector<std::uint8_t> colours = ramp_palette();
    out.insert(out.end(), colours.begin(), colours.end());
    out.push_back(0x2C);
    u16(0), u16(0), u16(width), u16(height);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    std::vector<std::uint8_t> data;
    std::uint32_t bits = 0;
    int count = 0;
    walk([&](int code, int size) {
      bits |= static_cast<std::uint32_t>(code) << count;
      for (count += size; count >= 8; count -= 8, bits >>= 8) data.push_back(static_cast<std::uint8_t>(bits));
    });
    if (count > 0) data.push_back(static_cast<std::uint8_t>(bits));
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (end_with_terminator) out.push_back(0);
    out.push_back(0x3B);
    return out;
  }

  // Follows the decoder's table: calls put(code, size) and returns the pixel count.
  template <class Put>
  long walk(Put put) const {
    const int clear = 1 << min_code_size, end = clear + 1;
    std::vector<int> length(4096, 1);
    int size = min_code_size + 1, next_free = clear + 2, previous = -1;
    long pixels = 0;
    for (int code : codes) {
      put(code, size);
      if (code == clear) {
        size = min_code_size + 1, next_free = clear + 2, previous = -1;
        continue;
      }
      if (code == end) continue;
      if (previous == -1 && code >= clear) continue;  // invalid: only counted for files meant to be refused
      pixels += code == next_free ? length[previous] + 1 : length[code];
      if (previous != -1 && next_free < 4096) {
        length[next_free] = length[previous] + 1;
        if (++next_free > (1 << size) - 1 && size < 12) ++size;
      }
      previous = code;
    }
    return pixels;
  }
  long pixel_count() const {
    return walk([](int, int) {});
  }
};

// Reads the LZW codes of a GIF written with minimum code size 8 and returns, for every
// clear code after the first, how many table entries were defined when it came.
std::vector<int> table_sizes_at_clear(const std::vector<std::uint8_t>& gif) {
  std::size_t at = 13 + 768 + 10;
  EXPECT_EQ(gif[at++], 8);
  std::vector<std::uint8_t> data;
  for (std::size_t n; (n = gif[at++]) != 0; at += n) data.insert(data.end(), gif.begin() + static_cast<long>(at), gif.begin() + static_cast<long>(at + n));
  std::vector<int> sizes;
  std::size_t bit = 0;
  int size = 9, next_free = 258;
  bool first = true;
  while (bit + static_cast<std::size_t>(size) <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < size; ++i, ++bit) code |= (data[bit / 8] >> (bit % 8) & 1) << i;
    if (code == 257) break;
    if (code == 256) {
      if (bit > 9) sizes.push_back(next_free);
      size = 9, next_free = 258, first = true;
      continue;
    }
    if (!first && next_free < 4096 && ++next_free > (1 << size) - 1 && size < 12) ++size;
    first = false;
  }
  return sizes;
}

TEST_F(gif_test, writer_fills_the_whole_table_before_clearing) {
  image8 picture(256, 256);
  const std::vector<std::uint8_t> pixels = noise(65536, 11);
  std::memcpy(picture.data, pixels.data(), pixels.size());
  const std::vector<int> sizes = table_sizes_at_clear(encode_gif(picture));
  ASSERT_FALSE(sizes.empty());
  for (int size : sizes) EXPECT_EQ(size, 4096);
}

TEST_F(gif_test, table_corner_cases_agree_with_giflib) {
  // A code equal to the next free code: the previous string plus its own first byte.
  code_stream repeat{8, {256, 5, 258, 259, 7, 257}};
  ASSERT_EQ(repeat.pixel_count(), 7);
  auto bytes = repeat.gif(7, 1);
  auto ours = load_gif_bytes(bytes);
  expect_same(*ours, giflib_decode(bytes));
  EXPECT_EQ(std::vector<std::uint8_t>(ours->data, ours->data + 7), (std::vector<std::uint8_t>{5, 5, 5, 5, 5, 5, 7}));

  // Fill all 4,096 entries, keep sending 12-bit codes (old and new strings) without a
  // clear, then clear and go on with 9-bit codes.
  code_stream full{8, {256}};
  for (int i = 0; i < 3839; ++i) full.codes.push_back((i * 7) % 256);
  for (int i = 0; i < 300; ++i) full.codes.push_back(i % 3 == 0 ? 4095 : i % 3 == 1 ? 258 + i : (i * 11) % 256);
  full.codes.insert(full.codes.end(), {256, 1, 2, 258, 3, 257});
  const long count = full.pixel_count();
  bytes = full.gif(static_cast<int>(count), 1);
  expect_same(*load_gif_bytes(bytes), giflib_decode(bytes));

  // Codes before any clear code; a minimum code size below 8.
  code_stream small{2, {1, 3, 6, 0, 5}};
  bytes = small.gif(static_cast<int>(small.pixel_count()), 1);
  expect_same(*load_gif_bytes(bytes), giflib_decode(bytes));
}

TEST_F(gif_test, pictures_are_never_overrun) {
  // The codes hold 16 pixels but the screen says 2 x 2: exactly 4 are kept.
  image8 source(4, 4);
  for (int i = 0; i < 16; ++i) source.data[i] = static_cast<std::uint8_t>(i + 1);
  std::vector<std::uint8_t> bytes = encode_gif(source);
  bytes[6] = 2, bytes[8] = 2;
  auto small = load_gif_bytes(bytes);
  EXPECT_EQ(small->width, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(small->data, small->data + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(gif_test, sizes_the_data_cannot_encode_are_refused_before_the_pixels_exist) {
  // 32767 x 32767 (a gigabyte of pixels) from a file of a few hundred bytes.
  image8 source(4, 4);
  std::vector<std::uint8_t> bytes = encode_gif(source);
  bytes[6] = 0xFF, bytes[7] = 0x7F, bytes[8] = 0xFF, bytes[9] = 0x7F;
  served_library library({{"t.gif", bytes}});
  image8 picture(1, 1);
  const std::uint8_t* pixels = picture.data;
  EXPECT_FATAL(picture.load("t.gif"), "t.gif is not a valid GIF file");
  EXPECT_EQ(picture.width, 1);  // left as it was: nothing was allocated for the claim
  EXPECT_EQ(picture.data, pixels);
}

TEST_F(gif_test, malformed_files_are_refused) {
  image8 source(4, 4);
  for (int i = 0; i < 16; ++i) source.data[i] = static_cast<std::uint8_t>(i * 13);
  const std::vector<std::uint8_t> good = encode_gif(source);
  const std::size_t descriptor = 13 + 768;  // the image separator
  auto patched = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"unknown version", patched(4, '8')},
      {"128-entry table", patched(10, 0xF6)},
      {"aspect ratio", patched(12, 49)},
      {"trailer before the image", patched(descriptor, 0x3B)},
      {"unknown block", patched(descriptor, 0x00)},
      {"local colour table", patched(descriptor + 9, 0x87)},
      {"interlaced", patched(descriptor + 9, 0x40)},
      {"code size 9", patched(descriptor + 10, 9)},
      {"code size 0", patched(descriptor + 10, 0)},
      {"code size 1 (GIF89a starts at 2)", code_stream{1, {2, 1, 0, 3}}.gif(2, 1)},
      {"negative width", patched(7, 0x80)},
      {"cut inside the data", {good.begin(), good.begin() + static_cast<long>(descriptor) + 14}},
      {"cut inside the table", {good.begin(), good.begin() + 100}},
      {"shorter than a header", {good.begin(), good.begin() + 11}},
      {"empty", {}},
      {"extension without end", {good.begin(), good.begin() + static_cast<long>(descriptor)}},
      {"code above next free", code_stream{8, {256, 1, 300, 257}}.gif(4, 1)},
      {"string code right after clear", code_stream{8, {256, 258, 257}}.gif(4, 1)},
      // Image data that ends before width x height pixels: damaged, not padded.
      {"end code before the last pixels", code_stream{8, {256, 1, 2, 3, 257}}.gif(5, 1)},
      {"end code right after a clear", code_stream{8, {256, 257}}.gif(2, 1)},
      {"data sub-blocks end before the last pixels", code_stream{8, {256, 1, 2, 3}}.gif(5, 1)},
      {"end code before the last rows", [&] {
         code_stream s{8, {256}};
         for (int i = 0; i < 12; ++i) s.codes.push_back(i);
         s.codes.push_back(257);
         return s.gif(4, 4);
       }()},
      {"end of file, no terminator", [] {
         code_stream s{8, {256, 1, 2}};
         s.end_with_terminator = false;
         auto b = s.gif(2, 1);
         b.pop_back();
         return b;
       }()},
  };
  auto& extension_case = cases[14].bytes;
  extension_case.insert(extension_case.end(), {0x21, 0xFE, 5, 'a', 'b'});
  for (auto& c : cases) EXPECT_FATAL(load_gif_bytes(c.bytes), "t.gif is not a valid GIF file") << c.what;
}

}  // namespace
