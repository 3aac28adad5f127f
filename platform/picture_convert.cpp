#include "platform/picture_convert.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/backend.h"

picture_place fit_picture(int output_width, int output_height) {
  const int factor = std::min(output_width / client_width, output_height / client_height);
  int width, height;
  if (factor >= 1) {
    width = client_width * factor;
    height = client_height * factor;
  } else if (output_width * client_height < output_height * client_width) {
    width = output_width;
    height = output_width * client_height / client_width;
  } else {
    height = output_height;
    width = output_height * client_width / client_height;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

namespace {

// The target is usually memory the display server reads from on another processor, so
// every line written must first be taken back from that processor's cache. 16-byte stores
// keep many more lines in flight than 4- or 8-byte ones: about twice as fast there.
#if defined(__SSE2__)
inline __m128i pair(std::uint32_t first, std::uint32_t second) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)), _mm_cvtsi32_si128(static_cast<int>(second)));
}
#endif

// One row of 640 indices through the lookup into 640 colours.
inline void convert_row(std::uint32_t* to, const std::uint8_t* from, const std::uint32_t lookup[256]) {
#if defined(__SSE2__)
  for (int x = 0; x < client_width; x += 4) {
    const __m128i four = _mm_unpacklo_epi64(pair(lookup[from[x]], lookup[from[x + 1]]),
                                            pair(lookup[from[x + 2]], lookup[from[x + 3]]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), four);
  }
#else
  for (int x = 0; x < client_width; ++x) to[x] = lookup[from[x]];
#endif
}

// One row of 640 indices into two rows of 1280 colours, each pixel twice across.
inline void convert_row_doubled(std::uint32_t* to, std::uint32_t* below, const std::uint8_t* from,
                                const std::uint32_t lookup[256]) {
#if defined(__SSE2__)
  if (((reinterpret_cast<std::uintptr_t>(to) | reinterpret_cast<std::uintptr_t>(below)) & 15) == 0) {
    // Streaming stores: the lines go to memory without first being taken back from the
    // display server's processor, which only reads them (the frame is written whole).
    // Made visible by the fence at the end of the band.
    for (int x = 0; x < client_width; x += 2) {
      const __m128i two = pair(lookup[from[x]], lookup[from[x + 1]]);
      const __m128i doubled = _mm_unpacklo_epi32(two, two);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 2 * x), doubled);
      _mm_stream_si128(reinterpret_cast<__m128i*>(below + 2 * x), doubled);
    }
    return;
  }
  for (int x = 0; x < client_width; x += 2) {
    const __m128i two = pair(lookup[from[x]], lookup[from[x + 1]]);
    const __m128i doubled = _mm_unpacklo_epi32(two, two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x), doubled);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(below + 2 * x), doubled);
  }
#else
  for (int x = 0; x < client_width; ++x) {
    const std::uint64_t doubled = std::uint64_t{lookup[from[x]]} * 0x100000001u;
    std::memcpy(to + 2 * x, &doubled, sizeof doubled);
    std::memcpy(below + 2 * x, &doubled, sizeof doubled);
  }
#endif
}

}  // namespace

namespace {

int whole_factor(int width, int height) {
  const int factor = width / client_width;
  return factor >= 1 && width == client_width * factor && height == client_height * factor ? factor : 0;
}

}  // namespace

int picture_conversion::bands() const { return whole_factor(width, height) > 0 ? client_height : height; }

void picture_conversion::convert(int first, int end) const {
  if (const int count = bands(); keep != nullptr && count > 0) {
    // Band b keeps source rows b * 480 / bands() up to (b + 1) * 480 / bands(): each row once.
    for (int y = first * client_height / count; y < end * client_height / count; ++y)
      std::memcpy(keep + y * client_width, indices + y * source_pitch, client_width);
  }
  auto* base = static_cast<std::uint8_t*>(target);
  auto dest_row = [&](int y) { return reinterpret_cast<std::uint32_t*>(base + y * pitch); };
  if (const int factor = whole_factor(width, height)) {
    // A whole factor: each source pixel repeated factor times across, each row factor times down.
    for (int y = first; y < end; ++y) {
      std::uint32_t* to = dest_row(y * factor);
      const std::uint8_t* from = indices + y * source_pitch;
      if (factor == 1) {
        convert_row(to, from, lookup);
      } else if (factor == 2) {
        convert_row_doubled(to, dest_row(y * 2 + 1), from, lookup);  // the usual full-screen case
      } else {
        for (int x = 0; x < client_width; ++x) {
          const std::uint32_t colour = lookup[from[x]];
          for (int k = 0; k < factor; ++k) to[x * factor + k] = colour;
        }
        for (int k = 1; k < factor; ++k) std::memcpy(dest_row(y * factor + k), to, sizeof(std::uint32_t) * width);
      }
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are in memory before the band is reported done
#endif
  } else {
    // Any other size: destination pixel d takes source pixel d * 640 / width.
    for (int y = first; y < end; ++y) {
      std::uint32_t* to = dest_row(y);
      const std::uint8_t* from = indices + (y * client_height / height) * source_pitch;
      for (int x = 0; x < width; ++x) to[x] = lookup[from[x * client_width / width]];
    }
  }
}

void convert_picture(const std::uint8_t* indices, std::ptrdiff_t source_pitch, const std::uint32_t lookup[256],
                     void* target, std::ptrdiff_t pitch, int width, int height) {
  const picture_conversion job{indices, source_pitch, lookup, target, pitch, width, height};
  job.convert(0, job.bands());
}

pixel_order pixel_order::from_masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
  auto shift_of = [](std::uint32_t mask) { return mask == 0 ? 0 : __builtin_ctz(mask); };
  return {shift_of(red), shift_of(green), shift_of(blue), alpha};
}

void draw_overlay(const picture_overlay& box, const pixel_order& order, void* target, std::ptrdiff_t pitch, int width,
                  int height) {
  if (box.pixels == nullptr || box.width <= 0 || box.height <= 0 || width <= 0 || height <= 0) return;
  auto* base = static_cast<std::uint8_t*>(target);
  // Output pixel d shows source pixel d * 640 / width: only the output rows and columns
  // from the first whose source lies in the box can show it.
  const int first_y = (std::max(box.y, 0) * height + client_height - 1) / client_height;
  const int first_x = (std::max(box.x, 0) * width + client_width - 1) / client_width;
  for (int y = first_y; y < height; ++y) {
    const int source_y = y * client_height / height - box.y;
    if (source_y >= box.height) break;
    auto* row = reinterpret_cast<std::uint32_t*>(base + y * pitch);
    const std::uint32_t* from = box.pixels + static_cast<std::size_t>(source_y) * box.width;
    for (int x = first_x; x < width; ++x) {
      const int source_x = x * client_width / width - box.x;
      if (source_x >= box.width) break;
      row[x] = order.map(from[source_x]);
    }
  }
}
