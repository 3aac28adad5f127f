// bench-libraries: gif
// The GIF reader against giflib on the same 640x480 picture (smooth shading with grain,
// written by giflib), both decoding from memory into freshly allocated pixels, in one run.
// Compare the two "bytes_per_second" figures of the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/gif.h"
#include "support/image_giflib.h"

namespace {

const std::vector<std::uint8_t>& picture_file() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::vector<std::uint8_t> pixels = realistic_picture(640, 480);
    const std::vector<std::uint8_t> colours = ramp_palette();
    return giflib_encode(640, 480, pixels.data(), colours.data());
  }();
  return bytes;
}

void ours(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = picture_file();
  for (auto _ : state) {
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(640 * 480));
    auto* work = static_cast<std::uint16_t*>(std::malloc(gif_work_bytes));
    std::uint8_t palette[768];
    if (gif_decode(file.data(), file.size(), pixels, 640 * 480, palette, work) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(pixels[640 * 479]);
    std::free(work);
    std::free(pixels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 640 * 480);
}
BENCHMARK(ours)->Name("gif_decode_640x480");

void theirs(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = picture_file();
  for (auto _ : state) {
    giflib_picture picture = giflib_decode(file);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 640 * 480);
}
BENCHMARK(theirs)->Name("giflib_640x480");

}  // namespace
