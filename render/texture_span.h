// Texture span loops and the fixed-point format of the texture mappers (private to
// render/). A texture is 256x256 bytes; texel (u, v) is byte (v mod 256) * 256 +
// (u mod 256), so coordinates wrap in both directions.
//
// Fixed point "8.32": a coordinate is a 32-bit fraction plus an 8-bit integer part,
// held in the low 40 bits of a uint64_t. Adding a step carries from the fraction into
// the integer part; whatever carries past bit 39 is ignored, so the integer part wraps
// modulo 256 (and so does the 2^64 wrap of the addition itself).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/polygon_walk.h"

namespace raster_detail {

// The unrolled loops assemble four pixels into a word lowest address first.
static_assert(std::endian::native == std::endian::little);

using fixed_8_32 = std::uint64_t;

// A span's u and v in fixed point side by side, u in lane 0: the span loops take their
// start and step so, and those for SSE4.1 step both with one addition.
using fixed_lanes = std::uint64_t __attribute__((vector_size(16)));

// floor(f) mod 256 as the integer part and the distance above floor(f) as the fraction,
// rounded up to the next 2^-32. Negative values come out as their two's complement, so
// negative steps work by the same addition. Values outside +-2^20 (a step from a
// near-degenerate polygon, a tile corner where the depth term reaches zero) carry no
// meaningful texture position; they become 0 instead of an undefined conversion.
inline fixed_8_32 to_fixed(double f) {
  double scaled = f * 4294967296.0;  // exact: a power of two
  if (!(std::fabs(scaled) < 4503599627370496.0)) return 0;  // 2^52, also catches NaN
  std::int64_t whole = static_cast<std::int64_t>(scaled);  // toward zero ...
  whole += static_cast<double>(whole) < scaled;             // ... then up: the ceiling
  return static_cast<fixed_8_32>(whole);
}

// The same conversion for a float, without widening it to double. Both scalings by
// 2^32 are exact, so they truncate the same value. From 2^-9 up the scaled value is
// a whole number (a float's last bit is worth at least 2^-32 there), so truncation is
// already the ceiling; only smaller values take the ceiling test, and there the
// truncated integer is below 2^23, so converting it back to float is exact. Gives
// to_fixed(double(f)) for every float f.
inline fixed_8_32 to_fixed(float f) {
  const float magnitude = std::fabs(f);
  float scaled = f * 4294967296.0f;  // exact: a power of two, and no overflow below 2^20
  if (magnitude >= 0x1p-9f && magnitude < 0x1p20f) return static_cast<fixed_8_32>(static_cast<std::int64_t>(scaled));
  if (!(magnitude < 0x1p20f)) return 0;  // also catches NaN
  std::int64_t whole = static_cast<std::int64_t>(scaled);
  whole += static_cast<float>(whole) < scaled;
  return static_cast<fixed_8_32>(whole);
}

// to_fixed(float) for functions compiled for SSE4.1: the scaling by 2^32 is exact, so
// rounding the product up to a whole number is the ceiling to_fixed takes, in one
// instruction. Elsewhere __builtin_ceilf would be a library call.
[[gnu::always_inline]] inline fixed_8_32 to_fixed_rounded(float f) {
  if (!(std::fabs(f) < 0x1p20f)) return 0;  // also catches NaN
  return static_cast<fixed_8_32>(static_cast<std::int64_t>(__builtin_ceilf(f * 4294967296.0f)));
}

// to_fixed_rounded(u) and to_fixed_rounded(v) in the two lanes, for the SSE4.1 copies
// of the mappers, when both |u| and |v| lie below 2^19: computed in the vector
// registers where the span's texel walk uses them, without a trip through integer
// registers per value. f + 1.5 * 2^20 as a double then lies in [2^20, 2^21), whose
// doubles are the multiples of 2^-32 there: the addition rounds f * 2^32 to the nearest
// integer and leaves that integer in the low bits of the sum's mantissa, under an
// exponent that does not change. Subtracting the bits of 1.5 * 2^20 gives it as a two's
// complement int64; where the nearest integer lies below f * 2^32, one more is the
// ceiling. Both steps back (the widening of f, the subtraction of 1.5 * 2^20 from the
// sum) are exact.
[[gnu::always_inline]] inline fixed_lanes to_fixed_lanes_small(coordinate_pair uv) {
  using doubles = double __attribute__((vector_size(16)));
  using signed_lanes = std::int64_t __attribute__((vector_size(16)));
  const doubles exact = __builtin_convertvector(uv, doubles);
  constexpr doubles shift = {0x1.8p20, 0x1.8p20};
  const doubles sum = exact + shift;
  const fixed_lanes nearest = reinterpret_cast<fixed_lanes>(sum) - reinterpret_cast<fixed_lanes>(shift);
  const signed_lanes below = (sum - shift) < exact;  // -1 where the nearest integer is too small
  return nearest - reinterpret_cast<fixed_lanes>(below);
}

// The same for any pair: values from 2^19 up, infinities and NaN take to_fixed_rounded.
[[gnu::always_inline]] inline fixed_lanes to_fixed_lanes_rounded(coordinate_pair uv) {
  using words = std::int32_t __attribute__((vector_size(8)));
  const words small = (reinterpret_cast<words>(uv) & 0x7FFFFFFF) < 0x49000000;  // 2^19 as float bits
  if (__builtin_expect(reinterpret_cast<std::uint64_t>(small) == ~0ull, 1)) return to_fixed_lanes_small(uv);
  return fixed_lanes{to_fixed_rounded(uv[0]), to_fixed_rounded(uv[1])};
}

// Whether a pair stepped `rows - 1` times by float additions of `step` stays below 2^19
// in both lanes, so that every value it takes may go to to_fixed_lanes_small. Tested
// once for a run of rows instead of once per row: the exact values start + k * step lie
// between the two ends, which must lie below 2^18; each addition then rounds by at most
// 2^-6 (half a float's last bit below 2^19), so `rows` of them (at most 4096) move the
// pair by at most 64 from the exact values. NaN and infinities fail the test.
[[gnu::always_inline]] inline bool pair_run_small(coordinate_pair start, coordinate_pair step, int rows) {
  using words = std::int32_t __attribute__((vector_size(8)));
  const coordinate_pair end = start + static_cast<float>(rows - 1) * step;
  const words small = ((reinterpret_cast<words>(start) & 0x7FFFFFFF) < 0x48800000) &  // 2^18 as float bits
                      ((reinterpret_cast<words>(end) & 0x7FFFFFFF) < 0x48800000);
  return rows <= 4096 && reinterpret_cast<std::uint64_t>(small) == ~0ull;
}

// How a mapper rounds coordinates to pixels and converts them to fixed point: without
// library calls, or through the SSE4.1 rounding instruction. Same results either way.
// Whether four pairs (a tile's corners) all lie below 2^18 in both lanes. What a tile
// row starts from is their bilinear interpolation, computed with a few float operations
// of at most 2^-6 rounding each, so it stays below 2^19 and may go to
// to_fixed_lanes_small. NaN and infinities fail the test.
[[gnu::always_inline]] inline bool corners_small(coordinate_pair a, coordinate_pair b, coordinate_pair c,
                                                 coordinate_pair d) {
  using words = std::int32_t __attribute__((vector_size(8)));
  constexpr std::int32_t limit = 0x48800000;  // 2^18 as float bits
  const words small = ((reinterpret_cast<words>(a) & 0x7FFFFFFF) < limit) &
                      ((reinterpret_cast<words>(b) & 0x7FFFFFFF) < limit) &
                      ((reinterpret_cast<words>(c) & 0x7FFFFFFF) < limit) &
                      ((reinterpret_cast<words>(d) & 0x7FFFFFFF) < limit);
  return reinterpret_cast<std::uint64_t>(small) == ~0ull;
}

// fixed_small is fixed for pairs of a run that pair_run_small accepts, or of a tile
// whose corners corners_small accepts.
struct plain_rounding {
  static int ceil(float x) { return ceil_int(x); }
  static fixed_8_32 fixed(float f) { return to_fixed(f); }
  static fixed_lanes fixed(coordinate_pair uv) { return fixed_lanes{to_fixed(uv[0]), to_fixed(uv[1])}; }
  static fixed_lanes fixed_small(coordinate_pair uv) { return fixed(uv); }
};
struct sse41_rounding {
  [[gnu::always_inline]] static int ceil(float x) { return round_up(x); }
  [[gnu::always_inline]] static fixed_8_32 fixed(float f) { return to_fixed_rounded(f); }
  [[gnu::always_inline]] static fixed_lanes fixed(coordinate_pair uv) { return to_fixed_lanes_rounded(uv); }
  [[gnu::always_inline]] static fixed_lanes fixed_small(coordinate_pair uv) { return to_fixed_lanes_small(uv); }
};

// The span loop a mapper runs, chosen at compile time: replace or add, unrolled or plain.
// It draws count pixels from dst on, the first at start, each next one step further.
using span_loop = void (*)(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                           fixed_lanes step);

inline std::uint8_t texel(const std::uint8_t* texture, fixed_8_32 u, fixed_8_32 v) {
  return texture[((v >> 24) & 0xFF00) | ((u >> 32) & 0xFF)];
}

// Plain loops: one texel per pixel. The reference for the unrolled loops below.
inline void span_copy_plain(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                            fixed_lanes step) {
  fixed_8_32 u = start[0], v = start[1];
  const fixed_8_32 du = step[0], dv = step[1];
  for (int i = 0; i < count; ++i) {
    dst[i] = texel(texture, u, v);
    u += du;
    v += dv;
  }
}

inline void span_add_plain(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                           fixed_lanes step) {
  fixed_8_32 u = start[0], v = start[1];
  const fixed_8_32 du = step[0], dv = step[1];
  for (int i = 0; i < count; ++i) {
    dst[i] = static_cast<std::uint8_t>(dst[i] + texel(texture, u, v));
    u += du;
    v += dv;
  }
}

// The unrolled loops carry u and v shifted left by 24: the 8.32 value then fills
// the whole 64 bits, integer part on top, so the 2^64 wrap of the addition is the
// wrap modulo 256 and the integer part comes out with one shift, no mask. The
// additions give the same bits as on the unshifted values, moved up by 24.
using fixed_top = std::uint64_t;

inline fixed_top to_top(fixed_8_32 f) { return f << 24; }

inline std::uint32_t top_texel(const std::uint8_t* texture, fixed_top u, fixed_top v) {
  return texture[((v >> 48) & 0xFF00) | (u >> 56)];
}

// Four texels assembled lowest address first into one little-endian word.
inline std::uint32_t four_texels(const std::uint8_t* texture, fixed_top& u, fixed_top& v, fixed_top du,
                                 fixed_top dv) {
  std::uint32_t t0 = top_texel(texture, u, v);
  std::uint32_t t1 = top_texel(texture, u + du, v + dv);
  std::uint32_t t2 = top_texel(texture, u + 2 * du, v + 2 * dv);
  std::uint32_t t3 = top_texel(texture, u + 3 * du, v + 3 * dv);
  u += 4 * du;
  v += 4 * dv;
  return t0 | t1 << 8 | t2 << 16 | t3 << 24;
}

// Four wrapping byte additions in one word: add the low seven bits of every byte,
// then put the top bits back with an exclusive or, so no carry crosses a byte.
inline std::uint32_t add_bytes(std::uint32_t a, std::uint32_t b) {
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Unrolled loops: four pixels per 32-bit store where the span is long enough.
inline void span_copy(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start, fixed_lanes step) {
  fixed_top u = to_top(start[0]), v = to_top(start[1]);
  const fixed_top du = to_top(step[0]), dv = to_top(step[1]);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t word = four_texels(texture, u, v, du, dv);
    std::memcpy(dst, &word, 4);
  }
  for (int i = 0; i < count; ++i, u += du, v += dv) dst[i] = static_cast<std::uint8_t>(top_texel(texture, u, v));
}

inline void span_add(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start, fixed_lanes step) {
  fixed_top u = to_top(start[0]), v = to_top(start[1]);
  const fixed_top du = to_top(step[0]), dv = to_top(step[1]);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t word = four_texels(texture, u, v, du, dv);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    word = add_bytes(old, word);
    std::memcpy(dst, &word, 4);
  }
  for (int i = 0; i < count; ++i, u += du, v += dv)
    dst[i] = static_cast<std::uint8_t>(dst[i] + top_texel(texture, u, v));
}

#if defined(__x86_64__)
// Span loops for the SSE4.1 copies of the mappers: u and v side by side in the two
// 64-bit lanes of one vector, so one addition steps both (the same wrapping 64-bit
// additions as above), and one byte shuffle picks their integer parts, byte 4 of each
// lane, as the texel offset v * 256 + u. Written with the compiler's generic vectors:
// inlined into a function compiled for SSE4.1 they become paddq, pshufb and pextrw.
struct texel_walk {
  using lanes = fixed_lanes;
  using bytes = std::uint8_t __attribute__((vector_size(16)));
  using halves = std::uint16_t __attribute__((vector_size(16)));
  lanes position, step;

  texel_walk(fixed_lanes start, fixed_lanes steps) : position(start), step(steps) {}

  // The texel at the current position; then one step on.
  std::uint32_t next(const std::uint8_t* texture) {
    const bytes b = reinterpret_cast<bytes>(position);
    const bytes offset = __builtin_shufflevector(b, b, 4, 12, 4, 12, 4, 12, 4, 12, 4, 12, 4, 12, 4, 12, 4, 12);
    const std::uint32_t t = texture[reinterpret_cast<halves>(offset)[0]];
    position += step;
    return t;
  }
  std::uint32_t next_four(const std::uint8_t* texture) {
    std::uint32_t t0 = next(texture), t1 = next(texture), t2 = next(texture), t3 = next(texture);
    return t0 | t1 << 8 | t2 << 16 | t3 << 24;
  }
};

inline void span_copy_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start, fixed_lanes step) {
  texel_walk walk(start, step);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t word = walk.next_four(texture);
    std::memcpy(dst, &word, 4);
  }
  for (int i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(walk.next(texture));
}

inline void span_add_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start, fixed_lanes step) {
  texel_walk walk(start, step);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t word = walk.next_four(texture);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    word = add_bytes(old, word);
    std::memcpy(dst, &word, 4);
  }
  for (int i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(dst[i] + walk.next(texture));
}

// The same spans for callers that know the eight bytes from dst lie inside the picture:
// spans of up to four pixels are written as one masked 4-byte word, those of five to
// eight as one masked 8-byte word, without a branch on their exact length; the bytes
// past the span are written back unchanged. A count of 0 or less writes nothing.
inline constexpr std::uint64_t low_bytes[9] = {0,
                                               0xFFull,
                                               0xFFFFull,
                                               0xFFFFFFull,
                                               0xFFFFFFFFull,
                                               0xFFFFFFFFFFull,
                                               0xFFFFFFFFFFFFull,
                                               0xFFFFFFFFFFFFFFull,
                                               ~0ull};

inline std::uint64_t eight_texels(texel_walk& walk, const std::uint8_t* texture) {
  const std::uint64_t low = walk.next_four(texture);
  return low | static_cast<std::uint64_t>(walk.next_four(texture)) << 32;
}

inline void span_copy_window_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                                   fixed_lanes step) {
  texel_walk walk(start, step);
  if (count <= 4) {  // most spans of small faces: one masked 4-byte word
    const auto mask = static_cast<std::uint32_t>(low_bytes[count < 0 ? 0 : count]);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    const std::uint32_t word = (old & ~mask) | (walk.next_four(texture) & mask);
    std::memcpy(dst, &word, 4);
    return;
  }
  for (; count > 8; count -= 4, dst += 4) {
    std::uint32_t word = walk.next_four(texture);
    std::memcpy(dst, &word, 4);
  }
  const std::uint64_t mask = low_bytes[count < 0 ? 0 : count];
  std::uint64_t old;
  std::memcpy(&old, dst, 8);
  const std::uint64_t word = (old & ~mask) | (eight_texels(walk, texture) & mask);
  std::memcpy(dst, &word, 8);
}

inline void span_add_window_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                                  fixed_lanes step) {
  texel_walk walk(start, step);
  if (count <= 4) {
    const std::uint32_t added = walk.next_four(texture) & static_cast<std::uint32_t>(low_bytes[count < 0 ? 0 : count]);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    const std::uint32_t word = add_bytes(old, added);
    std::memcpy(dst, &word, 4);
    return;
  }
  for (; count > 8; count -= 4, dst += 4) {
    std::uint32_t old, word = walk.next_four(texture);
    std::memcpy(&old, dst, 4);
    word = add_bytes(old, word);
    std::memcpy(dst, &word, 4);
  }
  // Adding zero leaves a byte as it was, so the bytes past the span add nothing.
  const std::uint64_t added = eight_texels(walk, texture) & low_bytes[count < 0 ? 0 : count];
  std::uint64_t old;
  std::memcpy(&old, dst, 8);
  const std::uint64_t word = ((old & 0x7F7F7F7F7F7F7F7Full) + (added & 0x7F7F7F7F7F7F7F7Full)) ^
                             ((old ^ added) & 0x8080808080808080ull);
  std::memcpy(dst, &word, 8);
}

// The same spans for callers that know the four bytes from the span's last whole word
// on lie inside the picture: whole words, then the last one to three pixels as one
// masked word instead of one at a time, without a branch on how many. The bytes past the
// span are written back unchanged (the add: zero is added to them).
inline void span_copy_tail_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                                 fixed_lanes step) {
  texel_walk walk(start, step);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t word = walk.next_four(texture);
    std::memcpy(dst, &word, 4);
  }
  if (count > 0) {
    const auto mask = static_cast<std::uint32_t>(low_bytes[count]);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    const std::uint32_t word = (old & ~mask) | (walk.next_four(texture) & mask);
    std::memcpy(dst, &word, 4);
  }
}

inline void span_add_tail_sse41(std::uint8_t* dst, int count, const std::uint8_t* texture, fixed_lanes start,
                                fixed_lanes step) {
  texel_walk walk(start, step);
  for (; count >= 4; count -= 4, dst += 4) {
    std::uint32_t old, word = walk.next_four(texture);
    std::memcpy(&old, dst, 4);
    word = add_bytes(old, word);
    std::memcpy(dst, &word, 4);
  }
  if (count > 0) {
    const std::uint32_t added = walk.next_four(texture) & static_cast<std::uint32_t>(low_bytes[count]);
    std::uint32_t old;
    std::memcpy(&old, dst, 4);
    const std::uint32_t word = add_bytes(old, added);
    std::memcpy(dst, &word, 4);
  }
}
#else
inline constexpr span_loop span_copy_sse41 = span_copy;
inline constexpr span_loop span_add_sse41 = span_add;
inline constexpr span_loop span_copy_window_sse41 = span_copy;  // a count of 0 or less writes nothing there too
inline constexpr span_loop span_add_window_sse41 = span_add;
inline constexpr span_loop span_copy_tail_sse41 = span_copy;
inline constexpr span_loop span_add_tail_sse41 = span_add;
#endif

}  // namespace raster_detail
