// The affine texture mappers: u, v interpolated linearly in screen space, stepped in
// 8.32 fixed point along each span.
#include "render/polygon_walk.h"
#include "render/raster.h"
#include "render/raster_reference.h"
#include "render/texture_span.h"

using namespace raster_detail;

namespace {

// additive: the mapper keeps back faces, so it tests the winding and walks the
// corners in whichever direction gives non-empty spans.
// With use_window, windowed replaces span wherever eight bytes from the span's start
// lie inside the picture (see span_copy_window_sse41). clamped: for records whose
// corners are not all inside the target (corners_inside); spans start at the left
// edge's u, v wherever they are clamped.
template <span_loop span, bool additive, class rounding = plain_rounding, bool use_window = false,
          span_loop windowed = span, bool clamped = false>
[[gnu::always_inline]] inline void affine_mapper(const face* record) {
  if (record->vertex_count < 3) return;  // the gradients need three corners
  const vertex& c0 = *record->vertices[0];
  const vertex& c1 = *record->vertices[1];
  const vertex& c2 = *record->vertices[2];
  const double x0 = c0.screen.x, y0 = c0.screen.y;
  const double x1 = c1.screen.x, y1 = c1.screen.y;
  const double x2 = c2.screen.x, y2 = c2.screen.y;

  // Screen-space x gradients of the affine u and v through the first three corners.
  const double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
  if (d == 0) return;  // the corners are collinear on screen: no plane to interpolate
  double du_dx, dv_dx;
  divide_pair((y1 - y2) * (double(c0.u) - c2.u) - (double(c1.u) - c2.u) * (y0 - y2),
              (y1 - y2) * (double(c0.v) - c2.v) - (double(c1.v) - c2.v) * (y0 - y2), d, du_dx, dv_dx);
  const fixed_lanes step{to_fixed(du_dx), to_fixed(dv_dx)};

  bool reverse = false;
  if (additive) reverse = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) > 0;

  const std::uint8_t* texture = record->texture->data;
  const int stride = render_target->stride;
  // A windowed span touches the bytes from its start up to 8 on, or up to 3 past its
  // end for longer spans (written back unchanged): they must lie inside the picture.
  const std::uint8_t* const picture_end =
      render_target->data + static_cast<std::ptrdiff_t>(render_target->height - 1) * stride + render_target->width;
  const std::uint8_t* const last_window = picture_end - 8;  // the last start with eight bytes from it
  const int last_row = render_target->height - 1;
  const bool wide = render_target->width >= 8;  // eight bytes from a start end in the next row
  const float columns = static_cast<float>(render_target->width);
  walk_polygon<edge_xuv, edge_x, rounding::ceil, clamped>(record, reverse, [&](edge_xuv& left, edge_x& right, int y, std::uint8_t* row, int count) {
    // Most runs take neither test per row: in any row but the picture's last, the eight
    // bytes from a span's start end within the next row, inside the picture; and the
    // run's u, v may convert without the range test.
    if (use_window && wide && y + count <= last_row && pair_run_small(left.uv, left.duv, count)) {
      for (int i = 0; i < count; ++i, row += stride) {
        int xl = rounding::ceil(clamp_if<clamped>(left.x, columns)), xr = rounding::ceil(clamp_if<clamped>(right.x, columns));
        windowed(row + xl, xr - xl, texture, rounding::fixed_small(left.uv), step);
        left.step();
        right.step();
      }
      return;
    }
    for (int i = 0; i < count; ++i, row += stride) {
      int xl = rounding::ceil(clamp_if<clamped>(left.x, columns)), xr = rounding::ceil(clamp_if<clamped>(right.x, columns));
      // The span starts at the left edge's u, v without correcting for the distance
      // between the edge's exact x and xl.
      if constexpr (use_window) {
        if (row + xl <= last_window && row + xr + 3 <= picture_end) {
          windowed(row + xl, xr - xl, texture, rounding::fixed(left.uv), step);
          left.step();
          right.step();
          continue;
        }
      }
      if (xr > xl) span(row + xl, xr - xl, texture, rounding::fixed(left.uv), step);
      left.step();
      right.step();
    }
  });
}

[[SSE41_TARGET]] void raster_tex_sse41(const face* record) {
  affine_mapper<span_copy_sse41, false, sse41_rounding, true, span_copy_window_sse41>(record);
}
[[SSE41_TARGET]] void raster_tex_add_sse41(const face* record) {
  affine_mapper<span_add_sse41, true, sse41_rounding, true, span_add_window_sse41>(record);
}

// Without SSE4.1, and for corners outside the target (damaged or hostile geometry): the
// walks that clamp. Out of line, so that the entry points below only choose.
[[gnu::noinline]] void raster_tex_generic(const face* record) { affine_mapper<span_copy, false>(record); }
[[gnu::noinline]] void raster_tex_add_generic(const face* record) { affine_mapper<span_add, true>(record); }
[[gnu::noinline]] void raster_tex_clamped(const face* record) {
  affine_mapper<span_copy_plain, false, plain_rounding, false, span_copy_plain, true>(record);
}
[[gnu::noinline]] void raster_tex_add_clamped(const face* record) {
  affine_mapper<span_add_plain, true, plain_rounding, false, span_add_plain, true>(record);
}

}  // namespace

void raster_tex(const face* record) {
  if (!corners_inside(record)) raster_tex_clamped(record);
  else if (has_sse41) raster_tex_sse41(record);
  else raster_tex_generic(record);
}
void raster_tex_add(const face* record) {
  if (!corners_inside(record)) raster_tex_add_clamped(record);
  else if (has_sse41) raster_tex_add_sse41(record);
  else raster_tex_add_generic(record);
}
void raster_tex_plain(const face* record) {
  if (!corners_inside(record)) raster_tex_clamped(record);
  else affine_mapper<span_copy_plain, false>(record);
}
void raster_tex_add_plain(const face* record) {
  if (!corners_inside(record)) raster_tex_add_clamped(record);
  else affine_mapper<span_add_plain, true>(record);
}
