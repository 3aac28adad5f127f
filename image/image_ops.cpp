#include "image/image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fatal.h"
#include "core/portable_math.h"

namespace {

// The rectangle of the destination a source placed at (x, y) covers, clipped.
struct blit_span {
  int source_x, source_y, dest_x, dest_y, width, height;
};

[[gnu::always_inline]] inline bool clip(const image8& destination, const image8& source, int x, int y,
                                        blit_span& span) {
  // Wholly inside (the mask's dot sprites mostly are): the source as it is.
  if (x >= 0 && y >= 0 && static_cast<long long>(x) + source.width <= destination.width &&
      static_cast<long long>(y) + source.height <= destination.height) {
    span = {0, 0, x, y, source.width, source.height};
    return source.width > 0 && source.height > 0;
  }
  span.source_x = x < 0 ? -x : 0;
  span.dest_x = x < 0 ? 0 : x;
  const long long end_x = std::min<long long>(static_cast<long long>(x) + source.width, destination.width);
  span.source_y = y < 0 ? -y : 0;
  span.dest_y = y < 0 ? 0 : y;
  const long long end_y = std::min<long long>(static_cast<long long>(y) + source.height, destination.height);
  if (span.dest_x >= end_x || span.dest_y >= end_y) return false;
  span.width = static_cast<int>(end_x - span.dest_x);
  span.height = static_cast<int>(end_y - span.dest_y);
  return true;
}

// op(d, s, width) on every row of a clipped span.
template <class Combine>
inline void combine(image8& destination, const image8& source, const blit_span& span, Combine op) {
  const std::uint8_t* s = source.data + static_cast<std::ptrdiff_t>(span.source_y) * source.stride + span.source_x;
  std::uint8_t* d = destination.data + static_cast<std::ptrdiff_t>(span.dest_y) * destination.stride + span.dest_x;
  for (int row = 0; row < span.height; ++row, s += source.stride, d += destination.stride) op(d, s, span.width);
}

template <class Combine>
void combine(image8& destination, const image8& source, int x, int y, Combine op) {
  blit_span span;
  if (clip(destination, source, x, y, span)) combine(destination, source, span, op);
}

}  // namespace

void blit(image8& destination, const image8& source, int x, int y) {
  combine(destination, source, x, y, [](std::uint8_t* d, const std::uint8_t* s, int n) { std::memmove(d, s, n); });
}

namespace {

// d[i] = max(d[i] - s[i], 0) for n bytes, in whole words of `word` bytes with SSE2
// (n >= word; 1 is byte by byte): a row's last word overlaps the one before instead of a
// byte-by-byte tail. Both are computed from the bytes as they were before either is
// stored, so the overlapped bytes get the same value twice.
template <int word>
inline void subtract_saturating(std::uint8_t* d, const std::uint8_t* s, int n) {
#if defined(__SSE2__)
  auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto load8 = [](const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  auto load4 = [](const std::uint8_t* p) {
    std::int32_t bytes;
    std::memcpy(&bytes, p, 4);
    return _mm_cvtsi32_si128(bytes);
  };
  auto load2 = [](const std::uint8_t* p) {
    std::uint16_t bytes;
    std::memcpy(&bytes, p, 2);
    return _mm_cvtsi32_si128(bytes);
  };
  if constexpr (word == 16) {
    const __m128i last = _mm_subs_epu8(load16(d + n - 16), load16(s + n - 16));
    for (int i = 0; i < n - 16; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_subs_epu8(load16(d + i), load16(s + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), last);
    return;
  } else if constexpr (word == 8) {
    const __m128i first = _mm_subs_epu8(load8(d), load8(s)), last = _mm_subs_epu8(load8(d + n - 8), load8(s + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + n - 8), last);
    return;
  } else if constexpr (word == 4) {
    const std::int32_t first = _mm_cvtsi128_si32(_mm_subs_epu8(load4(d), load4(s)));
    const std::int32_t last = _mm_cvtsi128_si32(_mm_subs_epu8(load4(d + n - 4), load4(s + n - 4)));
    std::memcpy(d, &first, 4);
    std::memcpy(d + n - 4, &last, 4);
    return;
  } else if constexpr (word == 2) {
    const auto first = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_subs_epu8(load2(d), load2(s))));
    const auto last = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_subs_epu8(load2(d + n - 2), load2(s + n - 2))));
    std::memcpy(d, &first, 2);
    std::memcpy(d + n - 2, &last, 2);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(d[i] > s[i] ? d[i] - s[i] : 0);
}

}  // namespace

// Every row of a blit has the same width, so the word size is chosen once per blit.
// The mask scene's dot sprites are 2 to 16 bytes wide; the 2-wide ones (most of the
// field) are one 2-byte word per row.
void blit_sub(image8& destination, const image8& source, int x, int y) {
  blit_span span;
  if (!clip(destination, source, x, y, span)) return;
  const int n = span.width;
#if defined(__SSE2__)
  if (n >= 16) return combine(destination, source, span, subtract_saturating<16>);
  if (n >= 8) return combine(destination, source, span, subtract_saturating<8>);
  if (n >= 4) return combine(destination, source, span, subtract_saturating<4>);
  if (n >= 2) return combine(destination, source, span, subtract_saturating<2>);
#endif
  combine(destination, source, span, subtract_saturating<1>);
}

void blit_add(image8& destination, const image8& source, int x, int y) {
  combine(destination, source, x, y, [](std::uint8_t* d, const std::uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(std::min(255, d[i] + s[i]));
  });
}

void blit_and(image8& destination, const image8& source, int x, int y) {
  combine(destination, source, x, y, [](std::uint8_t* d, const std::uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] &= s[i];
  });
}

image8* make_mask(image8& picture, std::uint8_t key) {
  auto* mask = check_alloc(new image8(picture.width, picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* p = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
    std::uint8_t* m = mask->data + static_cast<std::ptrdiff_t>(y) * mask->stride;
    for (int x = 0; x < picture.width; ++x) {
      if (p[x] == key) {
        m[x] = 255;
        p[x] = 0;
      } else {
        m[x] = 0;
      }
    }
  }
  return mask;
}

void fill_rect(image8& picture, int x, int y, int width, int height, std::uint8_t value) {
  const long long x0 = std::max(x, 0), y0 = std::max(y, 0);
  const long long x1 = std::min<long long>(static_cast<long long>(x) + width, picture.width);
  const long long y1 = std::min<long long>(static_cast<long long>(y) + height, picture.height);
  if (x1 <= x0) return;
  for (long long row = y0; row < y1; ++row)
    std::memset(picture.data + row * picture.stride + x0, value, static_cast<std::size_t>(x1 - x0));
}

namespace {

// Remaps every pixel of source into destination through a 256-entry table. Packed
// pictures are taken as one block of the smaller byte count; otherwise the overlapping
// rows and columns are remapped row by row.
void remap(const image8& source, image8& destination, const std::uint8_t* table) {
  if (source.data == nullptr || destination.data == nullptr) return;
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) return;
  if (source.stride == source.width && destination.stride == destination.width) {
    const std::size_t n = std::min(static_cast<std::size_t>(source.width) * source.height,
                                   static_cast<std::size_t>(destination.width) * destination.height);
    const std::uint8_t* s = source.data;
    std::uint8_t* d = destination.data;
    for (std::size_t k = 0; k < n; ++k) d[k] = table[s[k]];
    return;
  }
  const int w = std::min(source.width, destination.width), h = std::min(source.height, destination.height);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = source.data + static_cast<std::ptrdiff_t>(y) * source.stride;
    std::uint8_t* d = destination.data + static_cast<std::ptrdiff_t>(y) * destination.stride;
    for (int x = 0; x < w; ++x) d[x] = table[s[x]];
  }
}

alignas(256) std::uint8_t scale_table[256];
alignas(256) std::uint8_t clamp_table[256];

}  // namespace

void scale_pixels(const image8& source, image8& destination, float factor) {
  for (int i = 0; i < 256; ++i) {
    const float value = static_cast<float>(i) * factor;
    scale_table[i] = value >= 255.0f ? 255 : static_cast<std::uint8_t>(std::max(0.0f, value));
  }
  remap(source, destination, scale_table);
}

void scale_pixels_in_place(image8& picture, float factor) { scale_pixels(picture, picture, factor); }

void clamp_pixels(const image8& source, image8& destination, int offset, int low, int high) {
  for (int i = 0; i < 256; ++i) clamp_table[i] = static_cast<std::uint8_t>(std::min(std::max(i + offset, low), high));
  remap(source, destination, clamp_table);
}

void clamp_pixels_in_place(image8& picture, int offset, int low, int high) {
  clamp_pixels(picture, picture, offset, low, high);
}

void glow(image8& picture, float cx, float cy, float rx, float ry, float start, float extent) {
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - rx)));
  const int x1 = std::min(picture.width, static_cast<int>(std::ceil(cx + rx)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ry)));
  const int y1 = std::min(picture.height, static_cast<int>(std::ceil(cy + ry)));
  // Pixel centres sit half a pixel from their corners.
  const float ccx = cx - 0.5f, ccy = cy - 0.5f;
  constexpr float two_pi = 6.2831855f;
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
    for (int x = x0; x < x1; ++x) {
      const float dx = static_cast<float>(x) - ccx;
      const float dy = ccy - static_cast<float>(y);  // y grows upward here
      const float dist = std::sqrt(dx * dx + dy * dy);
      const float u = dx / rx, v = dy / ry;
      const float e = std::sqrt(u * u + v * v);
      // dist / e is the rim's distance in this pixel's direction: 1 inside, 0 outside,
      // a one-pixel ramp across the rim.
      float c = e == 0.0f ? 1.0f : std::clamp(dist / e - dist + 0.5f, 0.0f, 1.0f);
      if (extent > 0.0f && e != 0.0f) {
        float a = portable::acos(std::clamp(u / e, -1.0f, 1.0f));
        if (v < 0.0f) a = two_pi - a;
        const float w = std::sqrt((v * rx) * (v * rx) + (u * ry) * (u * ry));
        float b = a - start + 0.5f / w;
        if (b < 0.0f) b += two_pi;
        c *= std::clamp(w * b, 0.0f, 1.0f) * std::clamp(1.0f + w * (extent - b), 0.0f, 1.0f);
      }
      if (!(c >= 0.0f)) c = 0.0f;  // NaN from a zero radius covers nothing
      row[x] = static_cast<std::uint8_t>(c * 255.0f);
    }
  }
}
