// Picture conversion on the way to the screen: every output size and helper count gives
// the pixels of a plain nearest-neighbour reference, writes nothing outside its
// rectangle, and keeps an exact copy of the indices when asked.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/convert_helpers.h"
#include "platform/picture_convert.h"
#include "support/thread_limit.h"

namespace {

constexpr int source_width = 640, source_height = 480;
constexpr std::uint32_t guard = 0xDEADBEEFu;

struct picture {
  int pitch;
  std::vector<std::uint8_t> indices;
  std::uint32_t lookup[256];

  // Indices at the given pitch (bytes past 640 hold a value no row should show).
  picture(int pitch, int seed) : pitch(pitch), indices(static_cast<std::size_t>(pitch) * source_height, 0xEE) {
    for (int y = 0; y < source_height; ++y)
      for (int x = 0; x < source_width; ++x)
        indices[static_cast<std::size_t>(y) * pitch + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + (x * y >> 5) + seed);
    for (int i = 0; i < 256; ++i) lookup[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010307 + seed);
  }
};

// A width x height output inside guard pixels: 3 rows above and below, 5 columns either side.
struct output {
  int width, height, pitch_pixels;
  std::vector<std::uint32_t> pixels;
  output(int width, int height)
      : width(width), height(height), pitch_pixels(width + 10),
        pixels(static_cast<std::size_t>(pitch_pixels) * (height + 6), guard) {}
  std::uint32_t* first() { return pixels.data() + 3 * pitch_pixels + 5; }
  std::ptrdiff_t pitch() const { return static_cast<std::ptrdiff_t>(pitch_pixels) * 4; }
};

// Checks the output against nearest-neighbour sampling (output pixel x of row y shows
// source pixel x * 640 / width of row y * 480 / height) and the guard around it.
void expect_converted(const picture& source, const output& out) {
  int wrong = 0;
  for (int y = -3; y < out.height + 3; ++y)
    for (int x = -5; x < out.width + 5; ++x) {
      const std::uint32_t got = out.pixels[static_cast<std::size_t>(y + 3) * out.pitch_pixels + x + 5];
      std::uint32_t want = guard;
      if (x >= 0 && x < out.width && y >= 0 && y < out.height)
        want = source.lookup[source.indices[static_cast<std::size_t>(y * source_height / out.height) * source.pitch +
                                            x * source_width / out.width]];
      if (got != want && ++wrong <= 3)
        ADD_FAILURE() << out.width << "x" << out.height << ": pixel " << x << "," << y << " is " << std::hex << got
                      << ", not " << want;
    }
  EXPECT_EQ(wrong, 0) << out.width << "x" << out.height;
}

void expect_kept(const picture& source, const std::vector<std::uint8_t>& kept) {
  for (int y = 0; y < source_height; ++y)
    for (int x = 0; x < source_width; ++x)
      if (kept[static_cast<std::size_t>(y) * source_width + x] != source.indices[static_cast<std::size_t>(y) * source.pitch + x])
        return ADD_FAILURE() << "kept index " << x << "," << y << " differs";
}

class PictureConvert : public ::testing::Test {
 protected:
  void TearDown() override { set_convert_helper_limit(2); }
};

// Helpers that cannot be started (a process limit): the caller converts alone, exactly.
// First in the file: a thread stack freed by an earlier test would be reused without
// mapping new memory (each test runs in a process of its own under ctest).
TEST_F(PictureConvert, ConvertsAloneWhenNoHelperCanStart) {
  if (!threads_can_be_refused()) GTEST_SKIP() << "the address-space limit does not work under a sanitizer";
  stop_convert_helpers();
  const picture source(704, 3);
  output out(1280, 960);
  with_threads_refused([&] {
    for (int repeat = 0; repeat < 2; ++repeat)  // once starting failed, it is not tried every frame
      convert_picture_shared({source.indices.data(), source.pitch, source.lookup, out.first(), out.pitch(), out.width,
                              out.height});
  });
  expect_converted(source, out);
  stop_convert_helpers();
}

// Whole factors (window, full screen, a larger screen), shrinking, and sizes that are
// not a multiple; alone and with one or two helpers; the source rows padded.
TEST_F(PictureConvert, EverySizeAndHelperCountMatchesNearestSampling) {
  const picture source(source_width + 64, 1);
  const int sizes[][2] = {{640, 480}, {1280, 960}, {1920, 1440}, {320, 240}, {800, 600}, {1000, 700}, {641, 479}, {7, 5}};
  for (int helpers : {0, 1, 2}) {
    set_convert_helper_limit(helpers);
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << helpers << " helpers");
      output out(size[0], size[1]);
      std::vector<std::uint8_t> kept(static_cast<std::size_t>(source_width) * source_height, 0);
      convert_picture_shared({source.indices.data(), source.pitch, source.lookup, out.first(), out.pitch(), out.width,
                              out.height, kept.data()});
      expect_converted(source, out);
      expect_kept(source, kept);
    }
  }
  // The single-threaded entry point gives the same.
  output out(1280, 960);
  convert_picture(source.indices.data(), source.pitch, source.lookup, out.first(), out.pitch(), out.width, out.height);
  expect_converted(source, out);
}

// Helpers are counted from the processors the process may run on (taskset, cpusets),
// not the machine's: on one allowed processor the caller converts alone.
TEST_F(PictureConvert, HelperCountFollowsLimitAndAllowedProcessors) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int processors = CPU_COUNT(&allowed);
  set_convert_helper_limit(2);
  EXPECT_EQ(convert_helper_count(), processors >= 3 ? 2 : processors == 2 ? 1 : 0);
  set_convert_helper_limit(0);
  EXPECT_EQ(convert_helper_count(), 0);

  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  set_convert_helper_limit(2);
  EXPECT_EQ(convert_helper_count(), 0);
  sched_setaffinity(0, sizeof allowed, &allowed);
  set_convert_helper_limit(2);
}

// A box laid over the picture (the sound setup dialog) is scaled as the picture is: an
// output pixel shows the box exactly where its source pixel lies inside the box.
TEST_F(PictureConvert, OverlayFollowsThePictureScaling) {
  constexpr int box_width = 440, box_height = 214;
  std::vector<std::uint32_t> box(box_width * box_height);
  for (std::size_t i = 0; i < box.size(); ++i) box[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
  const picture_overlay overlay{box.data(), 100, 133, box_width, box_height};
  for (const auto& size : {std::pair{640, 480}, std::pair{1280, 960}, std::pair{1000, 700}}) {
    output out(size.first, size.second);
    draw_overlay(overlay, pixel_order{}, out.first(), out.pitch(), out.width, out.height);
    int wrong = 0;
    for (int y = -3; y < out.height + 3; ++y)
      for (int x = -5; x < out.width + 5; ++x) {
        std::uint32_t want = guard;
        const int source_x = x * source_width / out.width - overlay.x, source_y = y * source_height / out.height - overlay.y;
        if (x >= 0 && y >= 0 && x < out.width && y < out.height && source_x >= 0 && source_y >= 0 &&
            source_x < box_width && source_y < box_height)
          want = box[static_cast<std::size_t>(source_y) * box_width + source_x];
        if (out.pixels[static_cast<std::size_t>(y + 3) * out.pitch_pixels + x + 5] != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << out.width << "x" << out.height;
  }
}

// The box's colours reach an output of any channel order as those colours: every 32-bit
// order an SDL surface can have (a browser's canvas surface is ABGR, an X11 window's ARGB),
// read back through SDL's own view of the format.
TEST_F(PictureConvert, OverlayKeepsItsColoursInEveryChannelOrder) {
  const std::uint32_t box[] = {0xFF123456u, 0xFFFF0080u, 0xFF00FF00u, 0xFF0000FFu, 0x00FEDCBAu};
  const picture_overlay overlay{box, 2, 1, 5, 1};
  for (const Uint32 format_code :
       {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_BGRA8888,
        SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_BGRX8888}) {
    SDL_PixelFormat* format = SDL_AllocFormat(format_code);
    ASSERT_NE(format, nullptr) << SDL_GetError();
    const pixel_order order = pixel_order::from_masks(format->Rmask, format->Gmask, format->Bmask, format->Amask);
    output out(source_width, source_height);
    draw_overlay(overlay, order, out.first(), out.pitch(), out.width, out.height);
    for (int i = 0; i < 5; ++i) {
      Uint8 red, green, blue, alpha;
      SDL_GetRGBA(out.first()[1 * out.pitch_pixels + 2 + i], format, &red, &green, &blue, &alpha);
      EXPECT_EQ((std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue, box[i] & 0xFFFFFFu)
          << SDL_GetPixelFormatName(format_code) << " pixel " << i;
      EXPECT_EQ(alpha, 255) << SDL_GetPixelFormatName(format_code);  // opaque where the format has alpha
    }
    SDL_FreeFormat(format);
  }
}

// Many jobs in a row, each a different picture and size, with the helpers stopped and
// started again in between: a helper that still worked on (or woke late for) the job
// before must never write into the next.
TEST_F(PictureConvert, BackToBackJobsAcrossRestartsStayExact) {
  const picture pictures[2] = {picture(source_width, 3), picture(source_width, 200)};
  const int sizes[][2] = {{64, 48}, {640, 480}, {96, 50}};
  output outputs[3] = {output(64, 48), output(640, 480), output(96, 50)};
  for (int job = 0; job < 300; ++job) {
    if (job % 100 == 50) stop_convert_helpers();
    if (job == 150) set_convert_helper_limit(1);
    const picture& source = pictures[job % 2];
    output& out = outputs[job % 3];
    convert_picture_shared({source.indices.data(), source.pitch, source.lookup, out.first(), out.pitch(), sizes[job % 3][0],
                            sizes[job % 3][1]});
    SCOPED_TRACE(testing::Message() << "job " << job);
    expect_converted(source, out);
  }
}

}  // namespace
