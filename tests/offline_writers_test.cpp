// The offline tools' parsers and writers: command-line numbers, indexed PNG frames read
// back with libpng's own reader, the palette to YUV 4:2:0 conversion against the
// textbook BT.601 values, and the contact sheet's choice of frames.
// test-libraries: offline_run
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_writer.h"
#include "offline_run.h"

namespace {

// Each test feeds fixed inputs to the offline tools' parsers or writers and checks the results by
// a separate route: literal tables, libpng's simplified reader, or arithmetic on known colours.
// The PNG round trips write a file, decode it to RGB, compare pixels and then delete it. Their
// paths come from this helper, which puts the process id in the name so that test processes
// running side by side do not overwrite each other's files. The conversion test works in memory
// and needs no path.
std::string temporary_path(const char* name) {
  return testing::TempDir() + "offline_writers_" + std::to_string(getpid()) + "_" + name;
}

TEST(OfflineParsers, FrameRates) {
  struct rate_case {
    const char* text;
    bool ok;
    std::int64_t numerator, denominator;
  };
  // The limits apply to the reduced fraction: 6000000000000000/100000000000000 passes because it
  // reduces to 60/1. Rates from 1 to 1000 pass, while 1/2 and 1001 fall outside.
  // 9223372036854775807/9223372036854775806 fits 64 bits and is just above 1, yet consecutive
  // numbers share no factor, so its denominator stays huge and it is refused.
  const rate_case cases[] = {
      {"60", true, 60, 1},
      {"60000/1001", true, 60000, 1001},
      {"120/2", true, 60, 1},  // reduced
      {"6000000000000000/100000000000000", true, 60, 1},
      {"1", true, 1, 1},
      {"1000", true, 1000, 1},
      {"0", false, 0, 0},
      {"1001", false, 0, 0},
      {"1/2", false, 0, 0},
      {"30/0", false, 0, 0},
      {"60000000/1000001", false, 0, 0},  // already in lowest terms: denominator too large
      {"99999999999999999999", false, 0, 0},
      {"99999999999999999999/99999999999999999999", false, 0, 0},
      {"9223372036854775807/9223372036854775806", false, 0, 0},
      {"60.5", false, 0, 0},
      {"+60", false, 0, 0},
      {" 60", false, 0, 0},
      {"60/", false, 0, 0},
      {"/1", false, 0, 0},
      {"abc", false, 0, 0},
  };
  for (const rate_case& c : cases) {
    frame_rate rate;
    EXPECT_EQ(parse_frame_rate(c.text, rate), c.ok) << c.text;
    // The fields are compared after a success alone, so the test does not fix what a refused text
    // leaves in the rate.
    if (c.ok) {
      EXPECT_EQ(rate.numerator, c.numerator) << c.text;
      EXPECT_EQ(rate.denominator, c.denominator) << c.text;
    }
  }
}

TEST(OfflineParsers, PositionsAndCounts) {
  struct position_case {
    const char* text;
    std::int32_t position;
  };
  // A leading zero does not mean octal: "010" is 10. Hexadecimal needs its 0x prefix, names match
  // in capitals too, and -1 reports a refusal, so the largest position is 0x7FFFFFFF.
  const position_case positions[] = {
      {"0x600", 0x600}, {"0X1a", 0x1A}, {"1536", 1536}, {"010", 10}, {"0", 0}, {"hall", 0x120},
      {"FINALE", 0x1200}, {"0x7FFFFFFF", 0x7FFFFFFF}, {"0x80000000", -1}, {"99999999999", -1},
      {"-1", -1}, {"0x", -1}, {"1e3", -1}, {" 12", -1}, {"12 ", -1}, {"", -1}, {"nowhere", -1},
  };
  for (const position_case& c : positions) EXPECT_EQ(parse_music_position(c.text), c.position) << c.text;

  struct count_case {
    const char* text;
    bool ok;
    std::int64_t value;
  };
  // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and wrongly pass. Both ends of the
  // range, 1 and 1000000, are allowed.
  const count_case counts[] = {
      {"300", true, 300}, {"007", true, 7}, {"1000000", true, 1000000}, {"0", false, 0}, {"1000001", false, 0},
      {"1x", false, 0},   {"1e2", false, 0}, {"4294967297", false, 0},   {"-3", false, 0}, {"", false, 0},
  };
  for (const count_case& c : counts) {
    std::int64_t value = -1;
    EXPECT_EQ(parse_count(c.text, 1, 1000000, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A frame whose neighbouring pixels differ and whose 256 colours are all distinct.
headless_frame pattern_frame() {
  headless_frame frame;
  // One step right adds 7 and one step down adds 13, modulo 256. As 7 is odd, any 256 consecutive
  // pixels of a row use every palette index.
  for (int y = 0; y < headless_frame::height; ++y)
    for (int x = 0; x < headless_frame::width; ++x)
      frame.pixels[static_cast<std::size_t>(y) * headless_frame::width + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 255);
  for (int i = 0; i < 256; ++i)
    frame.colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>((i * 37) & 255), 0};
  return frame;
}

TEST(OfflineWriters, IndexedPngDecodesToTheFrameColours) {
  const headless_frame frame = pattern_frame();
  for (int scale : {1, 2, 3}) {
    const std::string path = temporary_path(("frame" + std::to_string(scale) + ".png").c_str());
    std::string error;
    ASSERT_TRUE(write_indexed_png(path, frame.pixels.data(), frame.colours, scale, error)) << error;

    // libpng's simplified reader requires a zeroed structure with its version set before reading
    // begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // The format describes the file itself at this point, so it must be checked before it is
    // overwritten below with the wanted output format.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP) << "not a palette PNG";
    EXPECT_EQ(image.colormap_entries, 256u);
    // A wrong size must stop the test, because the comparison loop indexes the decoded buffer by
    // these dimensions.
    ASSERT_EQ(image.width, static_cast<png_uint_32>(640 * scale));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(480 * scale));
    // This makes libpng expand the palette to three bytes per pixel. It has to come before the
    // buffer is sized, since PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    // Mismatches are counted and reported once; at scale 3 there are 1920 x 1440 pixels that could
    // each fail.
    int wrong = 0;
    for (int y = 0; y < 480 * scale; ++y)
      for (int x = 0; x < 640 * scale; ++x) {
        const palette_entry& want = frame.colours[frame.at(x / scale, y / scale)];
        const std::uint8_t* got = rgb.data() + (static_cast<std::size_t>(y) * 640 * scale + x) * 3;
        if (got[0] != want.red || got[1] != want.green || got[2] != want.blue) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "scale " << scale;
    std::remove(path.c_str());
  }
}

TEST(OfflineWriters, FailedWritesSayWhyAndRemoveOnlyWhatTheyMade) {
  const headless_frame frame = pattern_frame();
  std::string error;
  struct stat info {};
  // On Linux this device can be opened, but writes to it fail with "No space left on device",
  // which imitates a full disk.
  if (stat("/dev/full", &info) == 0) {
    EXPECT_FALSE(write_indexed_png("/dev/full", frame.pixels.data(), frame.colours, 1, error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    // A failed write may delete a partial file it created, but not something that was already at
    // the path.
    EXPECT_EQ(stat("/dev/full", &info), 0) << "the device node was removed";

    wav_writer wav;
    const std::int16_t samples[8] = {};
    ASSERT_TRUE(wav.open("/dev/full", 44100, error)) << error;
    wav.write(samples, 4);  // buffered: the failure shows at the latest on close
    EXPECT_FALSE(wav.close(error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  } else {
    std::printf("SKIP part: no /dev/full on this machine\n");
  }
  EXPECT_FALSE(write_indexed_png("/nonexistent-folder/frame.png", frame.pixels.data(), frame.colours, 1, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(OfflineWriters, YuvMatchesBt601) {
  // Textbook BT.601 limited-range values of the primaries, white and black.
  struct colour_case {
    std::uint8_t r, g, b;
    int y, u, v;
  };
  const colour_case colours[] = {
      {255, 0, 0, 82, 90, 240},    {0, 255, 0, 145, 54, 34}, {0, 0, 255, 41, 240, 110},
      {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},
  };
  headless_frame frame;
  for (int i = 0; i < 5; ++i) frame.colours[i] = {colours[i].r, colours[i].g, colours[i].b, 0};
  std::vector<std::uint8_t> yuv;
  const std::size_t luma = 640 * 480;
  for (int i = 0; i < 5; ++i) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), static_cast<std::uint8_t>(i));
    frame_to_yuv420(frame, 1, yuv);
    // The planes follow one another: 307200 luma bytes, then 76800 for U and 76800 for V, 460800
    // in all.
    ASSERT_EQ(yuv.size(), luma * 3 / 2);
    // The tolerance covers rounding: red's luma is 16 + 0.299 * 219 = 81.48, listed as 82.
    EXPECT_NEAR(yuv[1000], colours[i].y, 1) << i;
    EXPECT_NEAR(yuv[luma + 1000], colours[i].u, 1) << i;
    EXPECT_NEAR(yuv[luma + luma / 4 + 1000], colours[i].v, 1) << i;
  }
  // Columns alternating red and blue: each chroma sample is their mean at scale 1, and a
  // pure colour at scale 2, where every 2x2 block lies inside one source pixel.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.pixels[static_cast<std::size_t>(y) * 640 + x] = x % 2 ? 2 : 0;
  frame_to_yuv420(frame, 1, yuv);
  // Here red must be exactly 82, so a change of rounding that gives 81 passes the check above and
  // fails this one.
  EXPECT_EQ(yuv[0], 82);
  EXPECT_EQ(yuv[1], 41);
  EXPECT_NEAR(yuv[luma], (90 + 240) / 2, 1);
  EXPECT_NEAR(yuv[luma + luma / 4], (240 + 110) / 2, 1);
  frame_to_yuv420(frame, 2, yuv);
  const std::size_t luma2 = 1280 * 960;
  ASSERT_EQ(yuv.size(), luma2 * 3 / 2);
  // At scale 2, output columns 0 and 1 both show source column 0, red, and column 2 starts the
  // blue one.
  EXPECT_EQ(yuv[0], 82);
  EXPECT_EQ(yuv[1], 82);
  EXPECT_EQ(yuv[2], 41);
  EXPECT_NEAR(yuv[luma2], 90, 1);
  EXPECT_NEAR(yuv[luma2 + 1], 240, 1);
  EXPECT_NEAR(yuv[luma2 + luma2 / 4 + 1], 110, 1);
}

TEST(OfflineWriters, ContactSheetSpreadsItsFramesOverTheRecording) {
  // Frame k of 1000 is one flat colour whose red and green say k.
  struct sheet_case {
    int count, frames;
  };
  // The last case has fewer frames than places, so the sheet shows just 3 pictures.
  for (const sheet_case& c : {sheet_case{4, 1000}, sheet_case{12, 1000}, sheet_case{5, 3}}) {
    contact_sheet sheet(c.count);
    headless_frame frame;
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    for (int k = 0; k < c.frames; ++k) {
      // Every pixel has index 0, so this entry colours the whole frame. Frame 999 becomes red 231,
      // green 3, read back below as 231 + 256 * 3.
      frame.colours[0] = {static_cast<std::uint8_t>(k & 255), static_cast<std::uint8_t>(k >> 8), 0, 0};
      sheet.add(frame, 100 + k, "hall", 0x120 + k);
    }
    const std::string path = temporary_path("sheet.png");
    std::string error;
    ASSERT_TRUE(sheet.write(path, 60, error)) << error;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    // Thumbnails of 320x240 with their labels, 8 pixels apart, in rows of `columns`.
    const int shown = std::min(c.count, c.frames);
    // Each column takes 320 + 8 pixels after a left margin of 8, so a width of 1320 would mean 4
    // columns.
    const int columns = (static_cast<int>(image.width) - 8) / 328;
    ASSERT_GE(columns, 1);
    const int rows = (shown + columns - 1) / columns;
    EXPECT_EQ(static_cast<int>(image.height), 8 + rows * 268) << c.count;
    std::vector<int> picked;
    for (int i = 0; i < shown; ++i) {
      // Samples 10 pixels inside each thumbnail, away from its edges; the first is read at 18,18.
      // A row of the sheet is 268 high.
      const std::uint8_t* p = rgb.data() + ((8 + (i / columns) * 268 + 10) * static_cast<std::size_t>(image.width) + 8 + (i % columns) * 328 + 10) * 3;
      picked.push_back(p[0] + 256 * p[1]);
    }
    EXPECT_EQ(picked.front(), 0);
    EXPECT_EQ(picked.back(), c.frames - 1);
    // Even spacing from the first frame to the last: 4 of 1000 gives 999 / 3 = 333.
    const double step = shown > 1 ? (c.frames - 1.0) / (shown - 1) : 0;
    for (int i = 0; i < shown; ++i) {
      if (i > 0) {
        EXPECT_GT(picked[i], picked[i - 1]);
      }
      // The sheet is told how many pictures to show, not how many frames will come, so picks may
      // stray by a quarter step plus one: 84.25 frames when the step is 333.
      EXPECT_LE(std::abs(picked[i] - step * i), step / 4 + 1) << "frame " << i << " of " << c.count;
    }
    // Each label has text on it.
    int lit = 0;
    // Scans one pixel row, y = 258, ten rows below the first thumbnail, and counts pixels whose
    // red exceeds 120.
    for (int x = 8; x < 8 + 320; ++x)
      if (rgb[((8 + 240 + 10) * static_cast<std::size_t>(image.width) + x) * 3] > 120) ++lit;
    EXPECT_GT(lit, 10);
    std::remove(path.c_str());
  }
}

}  // namespace
