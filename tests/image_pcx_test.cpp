// The PCX reader and writer: round trips, a file from an independent tool (ImageMagick,
// when installed), the run-length corner cases and the refused forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/gif_writer.h"
#include "image/image.h"
#include "image/pcx.h"
#include "image/pcx_writer.h"
#include "support/fatal_test.h"
#include "support/image_files.h"

namespace {

class pcx_test : public fatal_test {
 protected:
  void TearDown() override { reset_file_system_for_tests(); }
};

std::unique_ptr<image8> load_pcx_bytes(const std::vector<std::uint8_t>& bytes, std::uint8_t old_palette = 0) {
  served_library library({{"t.pcx", bytes}});
  auto picture = std::make_unique<image8>();
  std::memset(picture->palette.colors, old_palette, 768);
  picture->load("t.pcx");
  return picture;
}

std::vector<std::uint8_t> pixels_of(const image8& picture) {
  return {picture.data, picture.data + static_cast<std::size_t>(picture.width) * picture.height};
}

// A hand-made PCX: header fields, raw run-length data, and optionally a palette.
struct pcx_file {
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0, bits = 8, planes = 1, bytes_per_line = 1;
  std::vector<std::uint8_t> data;
  bool with_palette = true;

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(128, 0);
    auto u16 = [&](int at, int v) { out[at] = static_cast<std::uint8_t>(v), out[at + 1] = static_cast<std::uint8_t>(v >> 8); };
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = static_cast<std::uint8_t>(bits);
    u16(4, xmin), u16(6, ymin), u16(8, xmax), u16(10, ymax);
    out[65] = static_cast<std::uint8_t>(planes);
    u16(66, bytes_per_line);
    for (std::uint8_t byte : data) out.push_back(byte);
    if (with_palette) {
      out.push_back(0x0C);
      for (int i = 0; i < 768; ++i) out.push_back(static_cast<std::uint8_t>(i / 3));
    }
    return out;
  }
};

TEST_F(pcx_test, written_pictures_read_back_exactly) {
  struct { int width, height; } sizes[] = {{1, 1}, {7, 3}, {130, 5}, {640, 480}};
  for (auto size : sizes) {
    image8 picture(size.width, size.height);
    for (int i = 0; i < size.width * size.height; ++i)
      picture.data[i] = static_cast<std::uint8_t>((i / 70) % 3 == 0 ? 0xC5 : i * 31 / 7);  // long runs, run-like values
    for (int i = 0; i < 768; ++i) picture.palette.colors[i] = static_cast<std::uint8_t>(255 - i % 256);
    const std::vector<std::uint8_t> bytes = encode_pcx(picture);
    EXPECT_EQ(bytes[bytes.size() - 769], 0x0C);
    auto back = load_pcx_bytes(bytes);
    EXPECT_EQ(back->width, size.width);
    EXPECT_EQ(back->height, size.height);
    EXPECT_EQ(pixels_of(*back), pixels_of(picture)) << size.width << "x" << size.height;
    EXPECT_TRUE(back->palette.equals(picture.palette));
  }
}

TEST_F(pcx_test, reads_what_imagemagick_writes) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick not installed";
  image8 picture(37, 21);
  for (int i = 0; i < 37 * 21; ++i) picture.data[i] = static_cast<std::uint8_t>((i % 37) * 6 + (i / 37));
  for (int i = 0; i < 256; ++i) picture.palette.set(i, (i * 3) % 256, 255 - i, i);
  const std::string gif = scratch_path("magick.gif"), pcx = scratch_path("magick.pcx"), rgb = scratch_path("rgb.pcx");
  write_gif(picture, gif);
  ASSERT_EQ(std::system(("convert " + gif + " " + pcx).c_str()), 0);
  ASSERT_EQ(std::system(("convert " + gif + " -type TrueColor " + rgb).c_str()), 0);

  // The tool may renumber the colours: compare the colour of every pixel.
  auto theirs = load_pcx_bytes(read_file_bytes(pcx));
  ASSERT_EQ(theirs->width, 37);
  ASSERT_EQ(theirs->height, 21);
  for (int i = 0; i < 37 * 21; ++i)
    ASSERT_EQ(std::memcmp(theirs->palette.colors + 3 * theirs->data[i], picture.palette.colors + 3 * picture.data[i], 3), 0)
        << "pixel " << i;
  EXPECT_FATAL(load_pcx_bytes(read_file_bytes(rgb)), "t.pcx is not 256 colors");
}

TEST_F(pcx_test, run_length_corner_cases) {
  struct {
    const char* what;
    pcx_file file;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {"count 0 writes nothing", {0, 0, 2, 0, 8, 1, 4, {0xC0, 0x55, 1, 2, 3, 4}}, {1, 2, 3}},
      {"run crossing a line end is cut", {0, 0, 2, 1, 8, 1, 4, {0xC6, 7, 1, 2, 3, 4}}, {7, 7, 7, 1, 2, 3}},
      {"padding byte of each line dropped", {0, 0, 2, 1, 8, 1, 4, {1, 2, 3, 9, 4, 5, 6, 9}}, {1, 2, 3, 4, 5, 6}},
      {"origin away from zero", {100, 50, 101, 51, 8, 1, 2, {0xC2, 8, 0xC2, 8}}, {8, 8, 8, 8}},
  };
  for (auto& c : cases) {
    auto picture = load_pcx_bytes(c.file.bytes());
    EXPECT_EQ(pixels_of(*picture), c.pixels) << c.what;
  }
  // The palette comes from behind its marker; without the marker the old one stays.
  pcx_file plain{0, 0, 0, 0, 8, 1, 2, {5, 0}};
  EXPECT_EQ(load_pcx_bytes(plain.bytes())->palette.colors[3 * 255], 255);
  plain.with_palette = false;
  plain.data.resize(800, 1);  // long enough to hold a palette, but no marker
  auto unchanged = load_pcx_bytes(plain.bytes(), 0x33);
  EXPECT_EQ(unchanged->palette.colors[0], 0x33);
  EXPECT_EQ(unchanged->palette.colors[767], 0x33);
}

TEST_F(pcx_test, refused_forms) {
  auto with = [](auto change) {
    pcx_file file{0, 0, 3, 3, 8, 1, 4, {0xC4, 1, 0xC4, 1, 0xC4, 1, 0xC4, 1}};
    change(file);
    return file.bytes();
  };
  auto patched = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  const std::vector<std::uint8_t> good = with([](pcx_file&) {});
  EXPECT_EQ(load_pcx_bytes(good)->data[15], 1);
  const std::string invalid = "t.pcx is not a valid PCX file", colours = "t.pcx is not 256 colors";
  struct { const char* what; std::vector<std::uint8_t> bytes; std::string message; } cases[] = {
      {"manufacturer", patched(good, 0, 0x0B), invalid},
      {"encoding", patched(good, 2, 0), invalid},
      {"short header", {good.begin(), good.begin() + 127}, invalid},
      {"xmax below xmin", with([](pcx_file& f) { f.xmin = 5; }), invalid},
      {"lines shorter than rows", with([](pcx_file& f) { f.bytes_per_line = 2; }), invalid},
      // Data that ends before the last scan line: damaged, not padded.
      {"cut right after the header", {good.begin(), good.begin() + 128}, invalid},
      {"cut inside a row", {good.begin(), good.begin() + 128 + 5}, invalid},
      {"data ends early", pcx_file{0, 0, 1, 1, 8, 1, 2, {0xC3, 6}, false}.bytes(), invalid},
      {"run byte without value at the end", pcx_file{0, 0, 1, 1, 8, 1, 2, {1, 2, 0xC5}, false}.bytes(), invalid},
      {"24-bit", with([](pcx_file& f) { f.planes = 3; }), colours},
      {"1-bit", with([](pcx_file& f) { f.bits = 1; }), colours},
      {"4-bit", with([](pcx_file& f) { f.bits = 4; }), colours},
  };
  for (auto& c : cases) EXPECT_FATAL(load_pcx_bytes(c.bytes), c.message) << c.what;
}

TEST_F(pcx_test, sizes_the_data_cannot_fill_are_refused_before_the_pixels_exist) {
  // 65535 x 65535 (4 GB of pixels) from a file of 128 + 769 bytes, with lines as long
  // as the rows, and with lines of no bytes (which no data could ever fill).
  for (int bytes_per_line : {65535, 0}) {
    pcx_file claim{0, 0, 65534, 65534, 8, 1, bytes_per_line, {0xFF, 1}};
    served_library library({{"t.pcx", claim.bytes()}});
    image8 picture(1, 1);
    const std::uint8_t* pixels = picture.data;
    EXPECT_FATAL(picture.load("t.pcx"), "t.pcx is not a valid PCX file") << bytes_per_line;
    EXPECT_EQ(picture.width, 1) << bytes_per_line;  // left as it was: nothing was allocated for the claim
    EXPECT_EQ(picture.data, pixels);
  }
}

TEST_F(pcx_test, general_decoder_writes_planes_one_after_another) {
  // Two planes of 1-bit pixels, 10 wide: each row is 2 bytes per plane.
  pcx_file file{0, 0, 9, 1, 1, 2, 2, {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4}, false};
  const std::vector<std::uint8_t> bytes = file.bytes();
  std::uint8_t out[8], colours[768] = {};
  ASSERT_EQ(pcx_decode_bytes(bytes.data(), bytes.size(), out, sizeof out, colours), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), (std::vector<std::uint8_t>{0x11, 0x22, 1, 2, 0x33, 0x44, 3, 4}));
  // An output smaller than the planes is filled and not overrun.
  std::uint8_t small[3];
  ASSERT_EQ(pcx_decode_bytes(bytes.data(), bytes.size(), small, sizeof small, colours), 0);
  EXPECT_EQ(small[2], 1);
}

}  // namespace
