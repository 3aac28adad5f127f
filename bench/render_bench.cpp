// One whole render of a 5,000-face textured object into 640x480: animation, the
// object pass (transform, cull, clip, project, buckets) and the drain with the
// affine and the perspective mapper. The picture is not cleared between renders.
// BM_mappers_on_torus_faces times the two mappers alone on the records one render
// draws: unlike a single polygon drawn over and over, these faces all differ, so the
// processor cannot learn how each one's rows end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/image.h"
#include "render/pipeline.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "support/render_objects.h"

namespace {

struct render_setup {
  render_setup() : texels(static_cast<std::uint8_t*>(std::aligned_alloc(65536, 65536))), texture(256, 256, texels) {
    for (int i = 0; i < 65536; ++i) texels[i] = static_cast<std::uint8_t>(((i >> 5) ^ (i >> 13)) & 1 ? 40 : 200);
    texture.pixel_kind = pixel_kind_texture;
    alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
    torus = add_test_torus(world, "torus", 50, 50, 3.0f, 1.2f);  // 5,000 faces
    camera* eye = world.add_camera("eye");
    eye->position = {0, 4.5f, -8};
    eye->target = {0, 0, 0};
    world.set_texture(&texture);
  }
  std::uint8_t* texels;
  image8 texture;
  image8 target{640, 480};
  scene world{"bench"};
  object* torus = nullptr;
};

render_setup& setup() {
  static render_setup s;
  return s;
}

void BM_render_torus(benchmark::State& state, const render_mode* mode) {
  render_setup& s = setup();
  s.world.set_render_mode(mode);
  s.target.clear(0);
  std::vector<double> times;  // of each render, for the fastest and the median
  times.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.world.render(&s.target, 0);
    benchmark::ClobberMemory();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["fastest_us"] = times.front();
    state.counters["median_us"] = times[times.size() / 2];
  }
  int covered = 0;
  for (int i = 0; i < 640 * 480; ++i) covered += s.target.data[i] != 0;
  state.counters["faces"] = static_cast<double>(s.torus->face_count);
  state.counters["pixels"] = covered;
}

// Five repetitions each, shown as their mean, median, spread and fastest: the fastest is
// the render's own cost when the machine's speed changes from second to second. Each
// repetition also reports its fastest and its median single render (fastest_us,
// median_us): slow spells of a few seconds leave the fastest single render untouched.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }
#define TORUS_RENDER(name, mode)                 \
  BENCHMARK_CAPTURE(BM_render_torus, name, mode) \
      ->Unit(benchmark::kMicrosecond)            \
      ->Repetitions(5)                           \
      ->DisplayAggregatesOnly(true)              \
      ->ComputeStatistics("min", fastest)
TORUS_RENDER(tex, &render_tex);
TORUS_RENDER(tex_persp, &render_tex_persp);
TORUS_RENDER(flat, &render_flat);

// The records one render of the torus draws, each kept with copies of its corners.
struct recorded_face {
  std::vector<vertex> corners;
  std::vector<vertex*> pointers;
  face record;
};
std::vector<std::unique_ptr<recorded_face>> recorded;

void record_face(const face* record) {
  auto copy = std::make_unique<recorded_face>();
  for (int k = 0; k < record->vertex_count; ++k) copy->corners.push_back(*record->vertices[k]);
  for (vertex& v : copy->corners) copy->pointers.push_back(&v);
  copy->record = *record;
  copy->record.vertices = copy->pointers.data();
  recorded.push_back(std::move(copy));
}

// The affine and the perspective mapper in turn on every record of one render (in the
// perspective mode, whose corners carry u, v as well as inv_z, u_z, v_z), batch after
// batch: each one's fastest pass over all faces and their ratio.
void BM_mappers_on_torus_faces(benchmark::State& state) {
  render_setup& s = setup();
  if (recorded.empty()) {
    s.world.set_render_mode(&render_tex_persp);
    for (std::uint32_t i = 0; i < s.torus->face_count; ++i) s.torus->faces[i]->raster = record_face;
    s.world.render(&s.target, 0);
    s.world.set_render_mode(&render_tex_persp);  // binds the mapper again
  }
  set_render_target(&s.target, s.target.width, s.target.height);
  using clock = std::chrono::steady_clock;
  auto pass_us = [&](raster_routine routine) {
    const auto start = clock::now();
    for (const auto& f : recorded) routine(&f->record);
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::micro>(clock::now() - start).count();
  };
  double affine = 1e300, persp = 1e300;
  for (auto _ : state) {
    affine = std::min(affine, pass_us(raster_tex));
    persp = std::min(persp, pass_us(raster_tex_persp));
  }
  state.counters["faces"] = static_cast<double>(recorded.size());
  state.counters["affine_us"] = affine;
  state.counters["persp_us"] = persp;
  state.counters["ratio"] = persp / affine;
}

BENCHMARK(BM_mappers_on_torus_faces)->MinTime(1.0);

}  // namespace
