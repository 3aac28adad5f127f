// raster_flat and raster_wire.
#include <cstring>

#include "render/polygon_walk.h"
#include "render/raster.h"

using namespace raster_detail;

void raster_flat(const face* record) {
  const int stride = render_target->stride;
  const auto colour = static_cast<std::uint8_t>(record->colour);  // a palette index: low byte only
  walk_polygon<edge_x, edge_x>(record, false, [&](edge_x& left, edge_x& right, int, std::uint8_t* row, int count) {
    for (int i = 0; i < count; ++i, row += stride) {
      int xl = ceil_int(left.x), xr = ceil_int(right.x);
      if (xr > xl) std::memset(row + xl, colour, static_cast<std::size_t>(xr - xl));
      left.step();
      right.step();
    }
  });
}

void raster_wire(const face* record) {
  const int n = record->vertex_count;
  std::uint32_t mask = static_cast<std::uint32_t>(record->edge_mask);
  for (int k = 0; k < n; ++k, mask >>= 1) {
    if (!(mask & 1)) continue;
    const vertex& a = *record->vertices[k];
    const vertex& b = *record->vertices[(k + 1) % n];
    draw_line(a.screen.x, a.screen.y, b.screen.x, b.screen.y, *render_target);
  }
}
