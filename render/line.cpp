// The anti-aliased line drawer and its process-wide state (intensity table, blend
// table, plot mode).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "core/fatal.h"
#include "image/image.h"
#include "render/raster.h"

namespace {

// The engine's own intensity table, filled by set_line_intensity.
alignas(256) std::uint8_t own_intensity_table[256];
// w[i]: the intensity a line adds at coverage i / 255.
const std::uint8_t* intensity_table = own_intensity_table;
// T[a][b] for the table plot mode; supplied by a scene, 64 KiB aligned.
const std::uint8_t* blend_table = nullptr;
line_plot_mode plot_mode = line_plot_mode::add;

// The table plot mode with the engine's own intensity table looks up whole rows of
// the blend table: near_rows[f] = T[w[255 - f]], far_rows[f] = T[w[f]], for the two
// pixels of a step at coverage fraction f. Built on first use after either table changed.
const std::uint8_t* near_rows[256];
const std::uint8_t* far_rows[256];
bool rows_current = false;

void build_rows() {
  const std::uint8_t* T = blend_table;
  for (int f = 0; f < 256; ++f) {
    near_rows[f] = T + std::size_t{own_intensity_table[255 - f]} * 256;
    far_rows[f] = T + std::size_t{own_intensity_table[f]} * 256;
  }
  rows_current = true;
}

// Step loop of one line: count + 1 steps along the major axis. The coverage c is a
// 32-bit fraction of the minor axis; its carry moves p one pixel along the minor axis
// as well (a diagonal step). plot(p, minor_step, f) draws both pixels of a step.
template <class Plot>
void plot_steps(std::uint8_t* p, std::ptrdiff_t major_step, std::ptrdiff_t minor_step, std::uint32_t c,
                std::uint32_t coverage_step, int count, const Plot& plot) {
  const std::ptrdiff_t diagonal_step = major_step + minor_step;
  unsigned steps = static_cast<unsigned>(count) + 1;
  do {
    plot(p, minor_step, c >> 24);
    p += __builtin_add_overflow(c, coverage_step, &c) ? diagonal_step : major_step;
  } while (--steps);
}

// Whether both ends lie in [1, x_max] x [1, y_max]: no clipping then. (A NaN is never
// inside; the clipping tests below treat it as they always did.)
inline bool inside_margin(float x0, float y0, float x1, float y1, float x_max, float y_max) {
#if defined(__SSE2__)
  const __m128 p = _mm_setr_ps(x0, y0, x1, y1);
  const __m128 low = _mm_cmpge_ps(p, _mm_set1_ps(1.0f));
  const __m128 high = _mm_cmple_ps(p, _mm_setr_ps(x_max, y_max, x_max, y_max));
  return _mm_movemask_ps(_mm_and_ps(low, high)) == 0xF;
#else
  return (x0 >= 1) & (y0 >= 1) & (x1 >= 1) & (y1 >= 1) & (x0 <= x_max) & (y0 <= y_max) & (x1 <= x_max) &
         (y1 <= y_max);
#endif
}

}  // namespace

void draw_line(float x0, float y0, float x1, float y1, image& target) {
  const int W = target.width;
  const int H = target.height;
  if (W < 3 || H < 3) return;  // no pixel inside the one-pixel margin
  const float x_max = static_cast<float>(W - 2);
  const float y_max = static_cast<float>(H - 2);

  // Clip to the rectangle 1 <= x <= W - 2, 1 <= y <= H - 2: the one-pixel margin keeps
  // both pixels of every step inside the image without a test in the step loop. Most
  // lines lie inside it and skip the tests.
  if (!inside_margin(x0, y0, x1, y1, x_max, y_max)) {
    bool left0 = x0 < 1, left1 = x1 < 1, right0 = x0 > x_max, right1 = x1 > x_max;
    if ((left0 && left1) || (right0 && right1)) return;
    if (left0 || left1 || right0 || right1) {
      float m = (y1 - y0) / (x1 - x0);
      float b = y0 - x0 * m;
      x0 = std::clamp(x0, 1.0f, x_max);
      x1 = std::clamp(x1, 1.0f, x_max);
      y0 = m * x0 + b;
      y1 = m * x1 + b;
    }
    bool top0 = y0 < 1, top1 = y1 < 1, bottom0 = y0 > y_max, bottom1 = y1 > y_max;
    if ((top0 && top1) || (bottom0 && bottom1)) return;
    if (top0 || top1 || bottom0 || bottom1) {
      float m = (x1 - x0) / (y1 - y0);
      float b = x0 - y0 * m;
      y0 = std::clamp(y0, 1.0f, y_max);
      y1 = std::clamp(y1, 1.0f, y_max);
      x0 = std::clamp(m * y0 + b, 1.0f, x_max);
      x1 = std::clamp(m * y1 + b, 1.0f, x_max);
    }
    // Ends that are not finite (or whose clipping overflowed) give no line to draw:
    // x - x is NaN for an infinity or a NaN, and so is any sum with it.
    if (!((x0 - x0) + (y0 - y0) + (x1 - x1) + (y1 - y1) == 0.0f)) return;
  }

  // Orient both axes so that coordinates grow along the line: a negated axis walks
  // the picture backwards through a negative step.
  float dx = x1 - x0, dy = y1 - y0;
  std::ptrdiff_t major_step = 1, minor_step = target.stride;
  if (dx <= 0) {
    major_step = -1;
    x0 = -x0;
    x1 = -x1;
  }
  if (dy <= 0) {
    minor_step = -static_cast<std::ptrdiff_t>(target.stride);
    y0 = -y0;
    y1 = -y1;
  }
  dx = std::fabs(dx);
  dy = std::fabs(dy);
  int minor_extent = H;
  if (dy > dx) {  // steep: y becomes the major axis
    std::swap(x0, y0);
    std::swap(x1, y1);
    std::swap(dx, dy);
    std::swap(major_step, minor_step);
    minor_extent = W;
  }
  if (dx == 0) return;  // zero length

  const float slope = dy / dx;  // 0 ... 1
  const double step_scaled = static_cast<double>(slope) * 4294967296.0;
  const std::uint32_t coverage_step = step_scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(step_scaled);

  // Half a pixel off each end of the major range, truncated.
  int x = static_cast<int>(x0 + 0.5f);
  const int x_end = static_cast<int>(x1 - 0.5f);
  const float y_start = y0 + 0.5f * slope;
  int count = x_end - x;

  // Skip steps whose minor position lies in the margin (the half-pixel extension can
  // reach it); later steps move away from the margin, so only the first is tested.
  // y is finite here (or NaN), well inside the int range: floor is the truncation,
  // one less where that rounded up.
  float y;
  int yi;
  for (;; ++x, --count) {
    if (count < 0) return;
    y = (static_cast<float>(x) - (x0 + 0.5f)) * slope + y_start;
    yi = static_cast<int>(y);
    yi -= static_cast<float>(yi) > y;
    unsigned row = yi < 0 ? 0u - static_cast<unsigned>(yi) : static_cast<unsigned>(yi);
    if (row - 1 <= static_cast<unsigned>(minor_extent - 3)) break;  // 1 <= row <= minor_extent - 2
  }

  std::uint8_t* p = target.data + yi * minor_step + x * major_step;
  const std::uint32_t c = static_cast<std::uint32_t>(static_cast<double>(y - static_cast<float>(yi)) * 4294967296.0);
  const std::uint8_t* w = intensity_table;
  if (plot_mode == line_plot_mode::add) {
    auto add = [](std::uint8_t b, std::uint8_t a) { return static_cast<std::uint8_t>(b + a > 255 ? 255 : b + a); };
    plot_steps(p, major_step, minor_step, c, coverage_step, count,
               [w, add](std::uint8_t* q, std::ptrdiff_t minor, unsigned f) {
                 q[0] = add(q[0], w[255 - f]);
                 q[minor] = add(q[minor], w[f]);
               });
  } else if (w == own_intensity_table) {
    if (!rows_current) build_rows();
    plot_steps(p, major_step, minor_step, c, coverage_step, count, [](std::uint8_t* q, std::ptrdiff_t minor, unsigned f) {
      q[0] = near_rows[f][q[0]];
      q[minor] = far_rows[f][q[minor]];
    });
  } else {
    // A table of the caller's may change between lines: looked up as it is now.
    const std::uint8_t* T = blend_table;
    plot_steps(p, major_step, minor_step, c, coverage_step, count, [w, T](std::uint8_t* q, std::ptrdiff_t minor, unsigned f) {
      q[0] = T[(std::size_t{w[255 - f]} << 8) | q[0]];
      q[minor] = T[(std::size_t{w[f]} << 8) | q[minor]];
    });
  }
}

void set_line_intensity(float k) {
  for (int i = 0; i < 256; ++i) {
    float product = static_cast<float>(i) * k;
    // A negative product keeps only its low byte; k is never negative in the demo.
    long value = product >= 255.0f ? 255 : static_cast<long>(product);
    own_intensity_table[i] = static_cast<std::uint8_t>(value);
  }
  intensity_table = own_intensity_table;
  rows_current = false;
}

void set_line_intensity_table(const std::uint8_t* table) { intensity_table = table; }

void set_line_table(const std::uint8_t* table) {
  if (reinterpret_cast<std::uintptr_t>(table) % 65536 != 0) fatal_error("Table must be 64K aligned");
  blend_table = table;
  rows_current = false;
}

void set_line_mode(line_plot_mode mode) { plot_mode = mode; }

const std::uint8_t* line_intensity_table() { return intensity_table; }
const std::uint8_t* line_blend_table() { return blend_table; }
line_plot_mode line_mode() { return plot_mode; }

line_state save_line_state() {
  line_state state;
  std::copy(std::begin(own_intensity_table), std::end(own_intensity_table), state.own_intensities);
  state.intensity_table = intensity_table;
  state.blend_table = blend_table;
  state.mode = plot_mode;
  return state;
}

void restore_line_state(const line_state& state) {
  std::copy(std::begin(state.own_intensities), std::end(state.own_intensities), own_intensity_table);
  intensity_table = state.intensity_table;
  blend_table = state.blend_table;
  plot_mode = state.mode;
  rows_current = false;
}
