// The scan conversion shared by every polygon raster routine (private to render/).
// walk_polygon finds the top and bottom corners, runs a left and a right chain of
// edges down from the top, and hands the rows to a block callback in runs during
// which neither chain changes edge. Coordinates become pixel indices by rounding up,
// so a pixel (px, py) is covered when ceil(top y) <= py < ceil(bottom y) and
// ceil(left x) <= px < ceil(right x): a top-left rule with samples at integer
// positions. The left chain walks forward through the corners and the right chain
// backward, unless the caller asks for the reverse (the additive mappers, which test
// the winding).
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "image/image.h"
#include "render/pipeline.h"
#include "render/face.h"

namespace raster_detail {

// ceil for the coordinate range of a picture (|x| < 2^31), without a library call.
inline int ceil_int(float x) {
  int i = static_cast<int>(x);
  return i + (static_cast<float>(i) < x);
}

// The library ceiling as an integer. In a function compiled for SSE4.1 it becomes one
// rounding instruction; elsewhere it would be a call, so only those functions use it.
// Gives ceil_int's integer for every coordinate.
[[gnu::always_inline]] inline int round_up(float x) { return static_cast<int>(__builtin_ceilf(x)); }

// The rounding a walk uses: ceil_int, or any function giving the same integers (the
// raster routines pass round_up where the processor has the rounding instruction).
using ceil_function = int (*)(float);

// Whether the processor has SSE4.1 (x86 only). The raster routines then run copies of
// themselves compiled for it (SSE41_TARGET), which round with single instructions.
#if defined(__x86_64__) || defined(__i386__)
inline const bool has_sse41 = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));
#define SSE41_TARGET gnu::target("sse4.1")
#else
inline const bool has_sse41 = false;
#define SSE41_TARGET
#endif

// a / d and b / d. With SSE2 both in one instruction: each lane is the same IEEE
// division as on its own, so the quotients are those of two scalar divisions.
inline void divide_pair(double a, double b, double d, double& qa, double& qb) {
#if defined(__SSE2__)
  const __m128d q = _mm_div_pd(_mm_setr_pd(a, b), _mm_set1_pd(d));
  qa = _mm_cvtsd_f64(q);
  qb = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
#else
  qa = a / d;
  qb = b / d;
#endif
}

// A coordinate clamped to [0, limit] (NaN gives 0). Rounding up the clamped value gives
// what rounding up the value itself gives, clamped to 0 ... limit, for every value
// above -1; values beyond, infinities and NaN give rows and columns inside the target.
[[gnu::always_inline]] inline float clamp_to(float value, float limit) {
#if defined(__SSE2__)
  // One maximum and one minimum instruction; each gives its second operand for a NaN.
  return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(value), _mm_setzero_ps()), _mm_set_ss(limit)));
#else
  const float low = value > 0 ? value : 0;
  return low < limit ? low : limit;
#endif
}

// The clamp where a walk must clamp, the value itself where it need not.
template <bool clamped>
[[gnu::always_inline]] inline float clamp_if(float value, float limit) {
  if constexpr (clamped) return clamp_to(value, limit);
  else return value;
}

// Whether the corners of the record lie where a walk without clamping stays inside
// render_target: every corner finite, y in (-1, height] (so every row rounds into
// 0 ... height), x in (-1 + margin, width - margin]. The margin covers what the chains'
// x can drift from their edges' ends in float steps over the target's rows, (rows + 4)
// steps of at most 2^-22 times the width each: 0.07 pixels for 640 x 480. The object
// pass puts the corners of what it files in [-0.5, width - 0.5] x [-0.5, height - 0.5]
// (up to rounding), so only damaged or hostile geometry fails this and takes the walks
// that clamp every row and column to the target.
[[gnu::always_inline]] inline bool corners_inside(const face* record) {
  const image& target = *render_target;
  const float width = static_cast<float>(target.width), height = static_cast<float>(target.height);
  const float margin = (height + 4) * width * 0x1p-22f;
  const float x_low = -1 + margin, x_high = width - margin;
  const int n = record->vertex_count;
  vertex* const* c = record->vertices;
#if defined(__SSE2__)
  // x and y of a corner side by side, both bounds tested at once (NaN fails both).
  static_assert(sizeof(screen_point) == 8);
  const __m128 low = _mm_setr_ps(x_low, -1.0f, -1.0f, -1.0f), high = _mm_setr_ps(x_high, height, 0.0f, 0.0f);
  __m128 inside = _mm_cmpeq_ps(low, low);
  for (int k = 0; k < n; ++k) {
    const __m128 p = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&c[k]->screen)));
    inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpgt_ps(p, low), _mm_cmple_ps(p, high)));
  }
  return _mm_movemask_ps(inside) == 0xF;
#else
  bool inside = true;
  for (int k = 0; k < n; ++k) {
    const float x = c[k]->screen.x, y = c[k]->screen.y;
    inside &= (x > x_low) & (x <= x_high) & (y > -1.0f) & (y <= height);
  }
  return inside;
#endif
}

// Left or right chain carrying x only.
struct edge_x {
  float x = 0;      // at the current row
  float slope = 0;  // change of x per row

  // The edge from a to b (b below a) on its first row, the exact crossing of that
  // row's integer y; first_row is a's y rounded up.
  void start(const vertex& a, const vertex& b, int first_row) {
    slope = (b.screen.x - a.screen.x) / (b.screen.y - a.screen.y);
    x = a.screen.x + (static_cast<float>(first_row) - a.screen.y) * slope;
  }
  void step() { x += slope; }
};

// u and v side by side: one addition steps both (each lane the same IEEE addition as
// on its own), and the SSE4.1 mappers convert both at once.
using coordinate_pair = float __attribute__((vector_size(8)));

// Left chain of the affine mappers: x plus the texture coordinates u, v (texels).
struct edge_xuv : edge_x {
  coordinate_pair uv = {0, 0};
  coordinate_pair duv = {0, 0};  // per row

  void start(const vertex& a, const vertex& b, int first_row) {
    const float dy = b.screen.y - a.screen.y;
    const float first = static_cast<float>(first_row) - a.screen.y;
#if defined(__SSE2__)
    // The three divisions by dy in one instruction: each lane is the same IEEE
    // division as on its own, so the results are those of the scalar code below.
    const __m128 q = _mm_div_ps(_mm_setr_ps(b.screen.x - a.screen.x, b.u - a.u, b.v - a.v, 1.0f), _mm_set1_ps(dy));
    slope = _mm_cvtss_f32(q);
    duv = coordinate_pair{_mm_cvtss_f32(_mm_shuffle_ps(q, q, 1)), _mm_cvtss_f32(_mm_shuffle_ps(q, q, 2))};
#else
    slope = (b.screen.x - a.screen.x) / dy;
    duv = coordinate_pair{(b.u - a.u) / dy, (b.v - a.v) / dy};
#endif
    x = a.screen.x + first * slope;
    uv = coordinate_pair{a.u, a.v} + first * duv;
  }
  void step() {
    edge_x::step();
    uv += duv;
  }
};

// Walks the polygon of `record` in render_target. For every run of rows in which
// neither chain changes edge it calls block(left, right, y, row, count) with the
// chains on the run's first row y and the address of that row; the callback must leave both
// chains advanced by `count` rows. Draws nothing when all corners round to one height.
// clamped: the corners' rows are clamped to the target's (an edge reaching above row 0
// starts on row 0, at its exact crossing of that row; rows from the height on are not
// walked), for records whose corners are not all inside (see corners_inside); the
// callback then clamps its columns as well.
template <class Left, class Right, ceil_function ceil = ceil_int, bool clamped = false, class Block>
[[gnu::always_inline]] inline void walk_polygon(const face* record, bool reverse, Block&& block) {
  const int n = record->vertex_count;
  vertex* const* c = record->vertices;

  // Top: the first corner with the smallest y. Bottom: the first with the largest.
  int top = 0, bottom = 0;
  for (int k = 1; k < n; ++k) {
    if (c[k]->screen.y < c[top]->screen.y) top = k;
    if (c[k]->screen.y > c[bottom]->screen.y) bottom = k;
  }
  if (top == bottom) return;  // every corner on one height

  // The corners' first rows, rounded once (all but the rarest polygons have few corners).
  const image& target = *render_target;
  const float rows = static_cast<float>(target.height);
  constexpr int cached_corners = 16;
  int corner_rows[cached_corners];
  const bool cached = n <= cached_corners;
  if (cached)
    for (int k = 0; k < n; ++k) corner_rows[k] = ceil(clamp_if<clamped>(c[k]->screen.y, rows));
  auto corner_row = [&](int k) { return cached ? corner_rows[k] : ceil(clamp_if<clamped>(c[k]->screen.y, rows)); };

  const int left_dir = reverse ? n - 1 : 1;  // added modulo n: forward or backward
  const int right_dir = reverse ? 1 : n - 1;
  auto advance = [n](int k, int dir) {
    k += dir;
    return k >= n ? k - n : k;
  };

  Left left;
  Right right;
  int left_corner = top, right_corner = top;
  int left_rows = 0, right_rows = 0;

  // Takes the chain's next edge with rows to draw; edges spanning no row are skipped.
  // The left chain ends at the bottom corner; the right chain needs no such test, but
  // a full lap without a drawable edge (corners between two rows) ends it too.
  auto next_left = [&]() __attribute__((always_inline)) {
    for (int tries = 0; tries < n; ++tries) {
      if (left_corner == bottom) return false;
      int b = advance(left_corner, left_dir);
      int rows = corner_row(b) - corner_row(left_corner);
      if (rows > 0) {
        left.start(*c[left_corner], *c[b], corner_row(left_corner));
        left_rows = rows;
        left_corner = b;
        return true;
      }
      left_corner = b;
    }
    return false;
  };
  auto next_right = [&]() __attribute__((always_inline)) {
    for (int tries = 0; tries < n; ++tries) {
      int b = advance(right_corner, right_dir);
      int rows = corner_row(b) - corner_row(right_corner);
      if (rows > 0) {
        right.start(*c[right_corner], *c[b], corner_row(right_corner));
        right_rows = rows;
        right_corner = b;
        return true;
      }
      right_corner = b;
    }
    return false;
  };

  if (!next_left() || !next_right()) return;
  const int height = target.height;  // kept in a register: the spans' byte writes may alias target
  int y = corner_row(top);
  std::uint8_t* row = target.data + static_cast<std::ptrdiff_t>(y) * target.stride;
  for (;;) {
    int count = left_rows < right_rows ? left_rows : right_rows;
    // A chain that turns back up (a polygon that is not convex, as rounding can leave a
    // clipped one) sums more rows than the polygon spans: the walk ends at the target's
    // last row whatever the chains still hold. (y is below the height here: every edge
    // with rows to draw starts above it.) One call of block, so that it stays inlined.
    const int rows_below = height - y;
    const bool last = count >= rows_below;
    if (last) count = rows_below;
    block(left, right, y, row, count);
    if (last) return;
    y += count;
    row += static_cast<std::ptrdiff_t>(count) * target.stride;
    left_rows -= count;
    right_rows -= count;
    if (left_rows == 0 && !next_left()) return;
    if (right_rows == 0 && !next_right()) return;
  }
}

}  // namespace raster_detail
