// Raster routine throughput, each beside its yardstick in one run:
// raster_flat against memset of the same pixels, and raster_tex against
// raster_tex_persp on the same polygons. BM_persp_over_affine also times the two mappers
// in turn on one polygon, batch after batch, and reports each one's fastest batch and
// their ratio: on a machine whose speed changes from second to second, taking both
// from the same moments keeps the ratio steady where separate benchmarks do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "render/pipeline.h"
#include "render/raster.h"
#include "scene/mesh.h"

namespace {

struct corner {
  float x, y, u, v, inv_z;
};

// A polygon record with its own corners.
struct polygon {
  explicit polygon(const std::vector<corner>& corners) : vertices(corners.size()) {
    for (std::size_t k = 0; k < corners.size(); ++k) {
      vertex& v = vertices[k];
      v.screen = {corners[k].x, corners[k].y};
      v.u = corners[k].u;
      v.v = corners[k].v;
      v.inv_z = corners[k].inv_z;
      v.u_z = v.u * v.inv_z;
      v.v_z = v.v * v.inv_z;
      pointers.push_back(&v);
    }
    record.vertex_count = static_cast<int>(corners.size());
    record.vertices = pointers.data();
  }
  std::vector<vertex> vertices;
  std::vector<vertex*> pointers;
  face record;
};

image8 target(640, 480);

struct texture_holder {
  texture_holder() : texels(static_cast<std::uint8_t*>(std::aligned_alloc(65536, 65536))), picture(256, 256, texels) {
    for (int i = 0; i < 65536; ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13);
    picture.pixel_kind = pixel_kind_texture;
  }
  std::uint8_t* texels;
  image8 picture;
};
texture_holder texture;

int covered_pixels(polygon& p) {
  target.clear(0);
  set_render_target(&target, target.width, target.height);
  p.record.colour = 1;
  raster_flat(&p.record);
  int n = 0;
  for (int i = 0; i < 640 * 480; ++i) n += target.data[i];
  return n;
}

// A large quad (nearly the whole picture) and a mid-sized triangle, wound the drawing way.
std::vector<corner> large_quad() {
  return {{10.5f, 8.25f, 0, 0, 2000}, {20.25f, 470.5f, 0, 300, 1200}, {630.75f, 460.5f, 400, 300, 1200}, {625.5f, 15.75f, 400, 0, 2000}};
}
// About the size of a face of the 5,000-face benchmark object: 60 pixels over 9 rows.
std::vector<corner> small_triangle() { return {{300.25f, 200.5f, 10, 10, 1500}, {296.5f, 209.75f, 10, 22, 1450}, {313.75f, 207.25f, 25, 18, 1480}}; }
std::vector<corner> medium_triangle() { return {{100.5f, 50.5f, 0, 0, 1500}, {80.25f, 150.5f, 0, 120, 1400}, {220.75f, 120.5f, 150, 80, 1450}}; }

void BM_raster_flat(benchmark::State& state, std::vector<corner> corners) {
  polygon p(corners);
  int pixels = covered_pixels(p);
  set_render_target(&target, target.width, target.height);
  for (auto _ : state) {
    raster_flat(&p.record);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

// The same number of bytes as the polygon covers, in one memset per covered row.
void BM_memset_rows(benchmark::State& state, std::vector<corner> corners) {
  polygon p(corners);
  covered_pixels(p);
  std::vector<std::pair<int, int>> rows;  // (offset, length) of each covered row
  int pixels = 0;
  for (int y = 0; y < 480; ++y) {
    int first = -1, count = 0;
    for (int x = 0; x < 640; ++x)
      if (target.data[y * 640 + x]) {
        if (first < 0) first = x;
        ++count;
      }
    if (count) rows.push_back({y * 640 + first, count});
    pixels += count;
  }
  for (auto _ : state) {
    for (auto [offset, length] : rows) std::memset(target.data + offset, 1, static_cast<std::size_t>(length));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_texture_mapper(benchmark::State& state, raster_routine routine, std::vector<corner> corners) {
  polygon p(corners);
  int pixels = covered_pixels(p);
  p.record.texture = &texture.picture;
  set_render_target(&target, target.width, target.height);
  for (auto _ : state) {
    routine(&p.record);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

// Batches of calls (each about 20 microseconds or more), the two mappers alternating.
void BM_persp_over_affine(benchmark::State& state, std::vector<corner> corners) {
  polygon p(corners);
  covered_pixels(p);
  p.record.texture = &texture.picture;
  set_render_target(&target, target.width, target.height);
  using clock = std::chrono::steady_clock;
  auto batch_ns = [&](raster_routine routine, int calls) {
    const auto start = clock::now();
    for (int i = 0; i < calls; ++i) routine(&p.record);
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(clock::now() - start).count() / calls;
  };
  int calls = 1;  // grown until a batch of the affine mapper takes 20 microseconds
  while (calls < (1 << 20) && batch_ns(raster_tex, calls) * calls < 20000) calls *= 2;
  double affine = 1e300, persp = 1e300;
  for (auto _ : state) {
    affine = std::min(affine, batch_ns(raster_tex, calls));
    persp = std::min(persp, batch_ns(raster_tex_persp, calls));
  }
  state.counters["affine_ns"] = affine;
  state.counters["persp_ns"] = persp;
  state.counters["ratio"] = persp / affine;
}

BENCHMARK_CAPTURE(BM_raster_flat, large_quad, large_quad());
BENCHMARK_CAPTURE(BM_memset_rows, large_quad, large_quad());
BENCHMARK_CAPTURE(BM_raster_flat, medium_triangle, medium_triangle());
BENCHMARK_CAPTURE(BM_memset_rows, medium_triangle, medium_triangle());
BENCHMARK_CAPTURE(BM_raster_flat, small_triangle, small_triangle());
BENCHMARK_CAPTURE(BM_memset_rows, small_triangle, small_triangle());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_large_quad, raster_tex, large_quad());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_persp_large_quad, raster_tex_persp, large_quad());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_medium_triangle, raster_tex, medium_triangle());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_persp_medium_triangle, raster_tex_persp, medium_triangle());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_small_triangle, raster_tex, small_triangle());
BENCHMARK_CAPTURE(BM_texture_mapper, tex_persp_small_triangle, raster_tex_persp, small_triangle());

BENCHMARK_CAPTURE(BM_persp_over_affine, large_quad, large_quad())->MinTime(1.0);
BENCHMARK_CAPTURE(BM_persp_over_affine, medium_triangle, medium_triangle())->MinTime(1.0);
BENCHMARK_CAPTURE(BM_persp_over_affine, small_triangle, small_triangle())->MinTime(1.0);

}  // namespace
