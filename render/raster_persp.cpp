// The perspective-correct texture mappers. inv_z, u_z and v_z are affine in screen
// space; u = u_z / inv_z and v = v_z / inv_z are divided out only at the corners of
// 16x16 tiles and interpolated bilinearly inside each tile, whose rows run through
// the affine span loop. Rows go in bands of at most 16 within the polygon walk.
#include <algorithm>

#include "render/polygon_walk.h"
#include "render/raster.h"
#include "render/raster_reference.h"
#include "render/texture_span.h"

using namespace raster_detail;

namespace {

constexpr int tile = 16;
constexpr float tile_inverse = 0.0625f;

// Q(x, y) = origin + x * dx + y * dy for one of inv_z, u_z, v_z.
struct plane_function {
  double origin, dx, dy;
  double at(double x, double y) const { return origin + x * dx + y * dy; }
};

// The affine function through the first three corners, from their values q0, q1, q2.
plane_function fit(double q0, double q1, double q2, double x0, double y0, double x1, double y1, double x2, double y2,
                   double d) {
  plane_function f;
  divide_pair((q0 - q2) * (y1 - y2) - (q1 - q2) * (y0 - y2), (q1 - q2) * (x0 - x2) - (q0 - q2) * (x1 - x2), d, f.dx, f.dy);
  f.origin = q0 - x0 * f.dx - y0 * f.dy;
  return f;
}

// A row's start in fixed point. small: the tile's corners lie below 2^18, so every
// start inside it does too, give or take the rounding of a few float operations, and
// needs no range test (see corners_small).
template <class rounding, bool small>
[[gnu::always_inline]] inline fixed_lanes row_start(coordinate_pair uv) {
  if constexpr (small) return rounding::fixed_small(uv);
  else return rounding::fixed(uv);
}

// The chains over one band: their exact x on its first row and their slopes; for the
// staged mappers also the columns they cover on each row (left_col[r] up to but not
// including right_col[r]), worked out once for every partial tile of the band.
struct band_edges {
  float xL, sL, xR, sR;
  float columns;  // the target's width, for mappers that clamp columns to it
  int left_col[tile], right_col[tile];
};

// The fast mappers draw a tile in two passes ("staged"): first every row's start in fixed
// point (and in a partial tile which columns the row covers), then the rows. A row's
// texels all wait for its start, whose conversion is a chain of a dozen dependent
// vector operations; drawn row by row, that wait came before every 16-pixel row.
// Staged, the conversions of a tile run back to back, overlapping each other, and every
// row finds its start ready: a large polygon takes a quarter less time.
// The reference mappers draw row by row, as the tile algorithm reads; both give the
// same values in the same order.

// The rows of a tile that lies inside the polygon on every row of its band: 16
// pixels per row, no clipping; each row starts at (u, v) advanced by the column step.
template <span_loop span, class rounding, bool small, bool staged>
[[gnu::always_inline]] inline void full_tile_rows(std::uint8_t* p, int stride, int rows, const std::uint8_t* texture,
                                                  coordinate_pair uv_start, coordinate_pair duv_col, fixed_lanes step) {
  if constexpr (staged) {
    fixed_lanes starts[tile];
    for (int r = 0; r < rows; ++r) {
      starts[r] = row_start<rounding, small>(uv_start);
      uv_start += duv_col;
    }
    for (int r = 0; r < rows; ++r, p += stride) span(p, tile, texture, starts[r], step);
  } else {
    for (int r = 0; r < rows; ++r, p += stride) {
      span(p, tile, texture, row_start<rounding, small>(uv_start), step);
      uv_start += duv_col;
    }
  }
}

// The rows of a tile the polygon's edges cross: each row is cut to the columns the
// chains cover on that row. The row's gradient (du_row, dv_row) grows by (ddu, ddv)
// per row and only moves the start; the pixels step with the first row's gradient.
template <span_loop span, class rounding, bool small, bool staged, span_loop tailed, bool clamped>
[[gnu::always_inline]] inline void partial_tile_rows(std::uint8_t* p, int stride, int rows, const std::uint8_t* texture,
                                                     const std::uint8_t* last_tail, int tx, const band_edges& edges,
                                                     coordinate_pair uv_start, coordinate_pair duv_row,
                                                     coordinate_pair duv_col, coordinate_pair dduv, fixed_lanes step) {
  struct piece {  // a staged row: where it starts, how many pixels, from which (u, v)
    fixed_lanes start;
    std::uint8_t* at;
    int count;
  };
  piece pieces[staged ? tile : 1];
  int n = 0;
  float xl = edges.xL, xr = edges.xR;
  for (int r = 0; r < rows; ++r, p += stride) {
    if constexpr (staged) {
      // The row covers columns first up to (not including) end inside the tile: the
      // counts of the row-by-row code below in fewer operations. Every row is staged,
      // and only one that draws something is kept: no branch on it.
      const int first = std::max(edges.left_col[r], tx), end = std::min(edges.right_col[r], tx + tile);
      const int skip_left = first - tx;
      pieces[n] = {row_start<rounding, small>(uv_start + static_cast<float>(skip_left) * duv_row), p + first,
                   end - first};
      n += end > first;
    } else {
      const int skip_left = std::max(0, rounding::ceil(clamp_if<clamped>(xl, edges.columns)) - tx);
      const int skip_right = std::max(0, tx + tile - rounding::ceil(clamp_if<clamped>(xr, edges.columns)));
      const int m = tile - skip_left - skip_right;
      if (m > 0)
        span(p + tx + skip_left, m, texture,
             row_start<rounding, small>(uv_start + static_cast<float>(skip_left) * duv_row), step);
      xl += edges.sL;
      xr += edges.sR;
    }
    duv_row += dduv;
    uv_start += duv_col;
  }
  if constexpr (staged)
    for (int k = 0; k < n; ++k) {
      const piece& q = pieces[k];
      if (q.at + q.count <= last_tail) tailed(q.at, q.count, texture, q.start, step);
      else span(q.at, q.count, texture, q.start, step);
    }
}

// tailed: the span loop for staged rows of partial tiles whose last word lies inside the
// picture (see span_copy_tail_sse41). Those rows are short in small faces, and which of
// them end in one, two or three single pixels changes from face to face: as masked
// words they draw the benchmark torus's faces in a tenth less time.
// clamped: for records whose corners are not all inside the target (corners_inside).
template <span_loop span, bool additive, class rounding = plain_rounding, bool staged = true, span_loop tailed = span,
          bool clamped = false>
[[gnu::always_inline]] inline void perspective_mapper(const face* record) {
  if (record->vertex_count < 3) return;  // the gradients need three corners
  const vertex& c0 = *record->vertices[0];
  const vertex& c1 = *record->vertices[1];
  const vertex& c2 = *record->vertices[2];
  const double x0 = c0.screen.x, y0 = c0.screen.y;
  const double x1 = c1.screen.x, y1 = c1.screen.y;
  const double x2 = c2.screen.x, y2 = c2.screen.y;
  const double d = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
  if (d == 0) return;  // collinear on screen
  const plane_function A = fit(c0.inv_z, c1.inv_z, c2.inv_z, x0, y0, x1, y1, x2, y2, d);
  const plane_function U = fit(c0.u_z, c1.u_z, c2.u_z, x0, y0, x1, y1, x2, y2, d);
  const plane_function V = fit(c0.v_z, c1.v_z, c2.v_z, x0, y0, x1, y1, x2, y2, d);

  bool reverse = false;
  if (additive) reverse = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) > 0;

  const std::uint8_t* texture = record->texture->data;
  const int stride = render_target->stride;
  const int width = render_target->width;
  const float columns = static_cast<float>(width);
  // The last address with four bytes of the picture from it.
  const std::uint8_t* const last_tail =
      render_target->data + static_cast<std::ptrdiff_t>(render_target->height - 1) * stride + width - 4;

  // Texture coordinates at a tile corner: the one division per corner.
  // U and V side by side: each lane is evaluated, divided and rounded to float exactly
  // as on its own, in half the instructions.
  using double_pair = double __attribute__((vector_size(16)));
  const double_pair uv_origin = {U.origin, V.origin}, uv_dx = {U.dx, V.dx}, uv_dy = {U.dy, V.dy};
  auto uv_at = [&](int x, int y, float& u, float& v) {
    const double xd = x, yd = y;
    const double_pair q = (uv_origin + xd * uv_dx + yd * uv_dy) / A.at(xd, yd);
    const coordinate_pair uv = __builtin_convertvector(q, coordinate_pair);
    u = uv[0];
    v = uv[1];
  };

  // One band of c <= 16 rows starting at row y; the chains are on that row.
  auto band = [&](const edge_x& left, const edge_x& right, int y, std::uint8_t* row, int c) {
    band_edges edges;
    edges.xL = left.x;
    edges.sL = left.slope;
    edges.xR = right.x;
    edges.sR = right.slope;
    edges.columns = columns;
    const float xL = edges.xL, sL = edges.sL, xR = edges.xR, sR = edges.sR;
    // Columns the chains cover over the band (their x on the band's first row and one
    // row past its end).
    int l_first = rounding::ceil(clamp_if<clamped>(xL, columns));
    int l_last = rounding::ceil(clamp_if<clamped>(xL + static_cast<float>(c) * sL, columns));
    int r_first = rounding::ceil(clamp_if<clamped>(xR, columns));
    int r_last = rounding::ceil(clamp_if<clamped>(xR + static_cast<float>(c) * sR, columns));
    const int l_min = sL < 0 ? l_last : l_first, l_max = sL < 0 ? l_first : l_last;
    const int r_min = sR < 0 ? r_last : r_first, r_max = sR < 0 ? r_first : r_last;
    const int first_column = std::max(0, l_min) & ~3;  // tile columns start on a multiple of 4
    const int column_limit = std::min(width, r_max + 1);

    if constexpr (staged) {
      float xl = xL, xr = xR;
      for (int r = 0; r < c; ++r, xl += sL, xr += sR) {
        edges.left_col[r] = rounding::ceil(clamp_if<clamped>(xl, columns));
        edges.right_col[r] = rounding::ceil(clamp_if<clamped>(xr, columns));
      }
    }

    // The right corners of one tile are the left corners of the next.
    float u_left_top = 0, v_left_top = 0, u_left_bottom = 0, v_left_bottom = 0;
    if (first_column < column_limit) {
      uv_at(first_column, y, u_left_top, v_left_top);
      uv_at(first_column, y + tile, u_left_bottom, v_left_bottom);
    }
    for (int tx = first_column; tx < column_limit; tx += tile) {
      // The lower corners are 16 rows down even when the band is shorter.
      const float ut = u_left_top, vt = v_left_top, u_down = u_left_bottom, v_down = v_left_bottom;
      float u_right, v_right, u_diag, v_diag;
      uv_at(tx + tile, y, u_right, v_right);
      uv_at(tx + tile, y + tile, u_diag, v_diag);
      u_left_top = u_right;
      v_left_top = v_right;
      u_left_bottom = u_diag;
      v_left_bottom = v_diag;
      const float du_row = (u_right - ut) * tile_inverse, dv_row = (v_right - vt) * tile_inverse;
      const float du_col = (u_down - ut) * tile_inverse, dv_col = (v_down - vt) * tile_inverse;
      const float ddu = ((u_diag - u_down) * tile_inverse - du_row) * tile_inverse;
      const float ddv = ((v_diag - v_down) * tile_inverse - dv_row) * tile_inverse;
      // Every row of the tile steps with the first row's gradient.
      const coordinate_pair start{ut, vt}, duv_row{du_row, dv_row}, duv_col{du_col, dv_col};
      const fixed_lanes step = rounding::fixed(duv_row);

      // Every start in the tile interpolates its corners bilinearly.
      const bool small = corners_small(start, coordinate_pair{u_right, v_right}, coordinate_pair{u_down, v_down},
                                       coordinate_pair{u_diag, v_diag});
      if (l_max < tx && tx + tile < r_min) {
        if (small) full_tile_rows<span, rounding, true, staged>(row + tx, stride, c, texture, start, duv_col, step);
        else full_tile_rows<span, rounding, false, staged>(row + tx, stride, c, texture, start, duv_col, step);
      } else {
        const coordinate_pair dduv{ddu, ddv};
        if (small)
          partial_tile_rows<span, rounding, true, staged, tailed, clamped>(row, stride, c, texture, last_tail, tx, edges, start,
                                                                  duv_row, duv_col, dduv, step);
        else
          partial_tile_rows<span, rounding, false, staged, tailed, clamped>(row, stride, c, texture, last_tail, tx, edges, start,
                                                                   duv_row, duv_col, dduv, step);
      }
    }
  };

  walk_polygon<edge_x, edge_x, rounding::ceil, clamped>(record, reverse, [&](edge_x& left, edge_x& right, int y, std::uint8_t* row, int count) {
    while (count > 0) {
      int c = std::min(count, tile);
      band(left, right, y, row, c);
      // The chains move by c rows at once (not row by row).
      left.x += static_cast<float>(c) * left.slope;
      right.x += static_cast<float>(c) * right.slope;
      y += c;
      row += static_cast<std::ptrdiff_t>(c) * stride;
      count -= c;
    }
  });
}

[[SSE41_TARGET]] void raster_tex_persp_sse41(const face* record) {
  perspective_mapper<span_copy_sse41, false, sse41_rounding, true, span_copy_tail_sse41>(record);
}
[[SSE41_TARGET]] void raster_tex_add_persp_sse41(const face* record) {
  perspective_mapper<span_add_sse41, true, sse41_rounding, true, span_add_tail_sse41>(record);
}

// Without SSE4.1, and for corners outside the target (damaged or hostile geometry): the
// walks that clamp. Out of line, so that the entry points below only choose.
[[gnu::noinline]] void raster_tex_persp_generic(const face* record) { perspective_mapper<span_copy, false>(record); }
[[gnu::noinline]] void raster_tex_add_persp_generic(const face* record) { perspective_mapper<span_add, true>(record); }
[[gnu::noinline]] void raster_tex_persp_clamped(const face* record) {
  perspective_mapper<span_copy_plain, false, plain_rounding, false, span_copy_plain, true>(record);
}
[[gnu::noinline]] void raster_tex_add_persp_clamped(const face* record) {
  perspective_mapper<span_add_plain, true, plain_rounding, false, span_add_plain, true>(record);
}

}  // namespace

void raster_tex_persp(const face* record) {
  if (!corners_inside(record)) raster_tex_persp_clamped(record);
  else if (has_sse41) raster_tex_persp_sse41(record);
  else raster_tex_persp_generic(record);
}
void raster_tex_add_persp(const face* record) {
  if (!corners_inside(record)) raster_tex_add_persp_clamped(record);
  else if (has_sse41) raster_tex_add_persp_sse41(record);
  else raster_tex_add_persp_generic(record);
}
void raster_tex_persp_plain(const face* record) {
  if (!corners_inside(record)) raster_tex_persp_clamped(record);
  else perspective_mapper<span_copy_plain, false, plain_rounding, false>(record);
}
void raster_tex_add_persp_plain(const face* record) {
  if (!corners_inside(record)) raster_tex_add_persp_clamped(record);
  else perspective_mapper<span_add_plain, true, plain_rounding, false>(record);
}
