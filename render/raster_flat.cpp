// raster_flat and raster_wire.
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/polygon_walk.h"
#include "render/raster.h"
#include "render/raster_reference.h"

using namespace raster_detail;

namespace {

// memset for the short runs most faces have, without the library call: two
// overlapping stores cover any length from 4 to 16 bytes. Longer runs go to memset.
inline void fill_run(std::uint8_t* p, int n, std::uint8_t colour) {
  if (n > 16) {
    std::memset(p, colour, static_cast<std::size_t>(n));
    return;
  }
  const std::uint64_t eight = 0x0101010101010101ull * colour;
  if (n >= 8) {
    std::memcpy(p, &eight, 8);
    std::memcpy(p + n - 8, &eight, 8);
  } else if (n >= 4) {
    const auto four = static_cast<std::uint32_t>(eight);
    std::memcpy(p, &four, 4);
    std::memcpy(p + n - 4, &four, 4);
  } else {  // 1 ... 3
    p[0] = colour;
    p[n / 2] = colour;
    p[n - 1] = colour;
  }
}

// The walk shared by raster_flat and its plain reference; `fill` fills one row's run.
// clamped: for records whose corners are not all inside the target (corners_inside).
template <void (*fill)(std::uint8_t*, int, std::uint8_t), ceil_function ceil = ceil_int, bool clamped = false>
[[gnu::always_inline]] inline void flat_polygon(const face* record) {
  const int stride = render_target->stride;
  const float columns = static_cast<float>(render_target->width);
  const auto colour = static_cast<std::uint8_t>(record->colour);  // a palette index: low byte only
  walk_polygon<edge_x, edge_x, ceil, clamped>(record, false, [&](edge_x& left, edge_x& right, int, std::uint8_t* row, int count) {
    for (int i = 0; i < count; ++i, row += stride) {
      int xl = ceil(clamp_if<clamped>(left.x, columns)), xr = ceil(clamp_if<clamped>(right.x, columns));
      if (xr > xl) fill(row + xl, xr - xl, colour);
      left.step();
      right.step();
    }
  });
}

inline void memset_run(std::uint8_t* p, int n, std::uint8_t colour) {
  std::memset(p, colour, static_cast<std::size_t>(n));
}

[[SSE41_TARGET]] void raster_flat_sse41(const face* record) { flat_polygon<fill_run, round_up>(record); }

// Without SSE4.1, and for corners outside the target (damaged or hostile geometry): the
// walk that clamps. Out of line, so that the entry point below only chooses.
[[gnu::noinline]] void raster_flat_generic(const face* record) { flat_polygon<fill_run>(record); }
[[gnu::noinline]] void raster_flat_clamped(const face* record) { flat_polygon<memset_run, ceil_int, true>(record); }

}  // namespace

void raster_flat(const face* record) {
  if (!corners_inside(record)) raster_flat_clamped(record);
  else if (has_sse41) raster_flat_sse41(record);
  else raster_flat_generic(record);
}
void raster_flat_plain(const face* record) {
  if (!corners_inside(record)) raster_flat_clamped(record);
  else flat_polygon<memset_run>(record);
}

void raster_wire(const face* record) {
  const int n = record->vertex_count;
  // The marked edges in ascending order, one step per marked edge (most faces that get
  // here have one), without a division for the wrap to corner 0.
  for (std::uint32_t mask = static_cast<std::uint32_t>(record->edge_mask); mask != 0; mask &= mask - 1) {
    const int k = std::countr_zero(mask);
    if (k >= n) break;
    const vertex& a = *record->vertices[k];
    const vertex& b = *record->vertices[k + 1 == n ? 0 : k + 1];
    draw_line(a.screen.x, a.screen.y, b.screen.x, b.screen.y, *render_target);
  }
}
