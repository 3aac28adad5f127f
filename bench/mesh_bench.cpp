// Load-time costs of the scene model: object::prepare of 20,000 faces (vertices shared,
// and every face with its own three vertices as per-face-mapped exports are), and
// scene::make_bsp of a 1,500-face concave mesh.
#include <benchmark/benchmark.h>

#include <memory>

#include "anim/matrix.h"
#include "core/fatal.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "support/mesh_fixtures.h"

namespace {

// 100 x 100 quads of a torus: 20,000 faces on 10,000 shared vertices.
void prepare_shared_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto o = std::make_unique<object>("torus", nullptr);
    fill_torus(*o, 100, 100, 3, 1);
    state.ResumeTiming();
    o->prepare();
    benchmark::DoNotOptimize(o->faces[0]->neighbours[0]);
    state.PauseTiming();
    o.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = 20000;
}
BENCHMARK(prepare_shared_20000)->Unit(benchmark::kMillisecond);

// 100 x 100 bands of a sphere, every face with its own vertices: 60,000 vertices to weld.
void prepare_unshared_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto o = std::make_unique<object>("ball", nullptr);
    fill_unshared_sphere(*o, 100, 100, 2);
    state.ResumeTiming();
    o->prepare();
    benchmark::DoNotOptimize(o->faces[0]->neighbours[0]);
    state.PauseTiming();
    o.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = 20000;
}
BENCHMARK(prepare_unshared_20000)->Unit(benchmark::kMillisecond);

// Filling (as the reader does) plus preparing, 20,000 faces on shared vertices.
void fill_and_prepare_20000(benchmark::State& state) {
  for (auto _ : state) {
    auto o = std::make_unique<object>("torus", nullptr);
    fill_torus(*o, 100, 100, 3, 1);
    o->prepare();
    benchmark::DoNotOptimize(o->faces[0]->neighbours[0]);
  }
}
BENCHMARK(fill_and_prepare_20000)->Unit(benchmark::kMillisecond);

// A 50 x 15 torus: 1,500 faces, concave, closed.
void make_bsp_torus_1500(benchmark::State& state) {
  std::size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sc = std::make_unique<scene>("bench.3ds");
    object* o = sc->add_object("torus");
    fill_torus(*o, 50, 15, 3, 1);
    sc->prepare();
    state.ResumeTiming();
    bsp_object* b = sc->make_bsp("torus");
    nodes = b->node_count();
    state.PauseTiming();
    sc.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(make_bsp_torus_1500)->Unit(benchmark::kMillisecond);

// The object render pass alone (transform, classify, cull, clip, project, perspective
// terms, buckets) for a 5,000-face torus filling most of a 640x480 view with part of it
// off screen; the buckets are drained through the routine that draws nothing.
void object_render_5000(benchmark::State& state) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  image8 target(640, 480);
  scene sc("bench.3ds");
  object* o = sc.add_object("torus");
  fill_torus(*o, 100, 25, 3, 1);
  sc.prepare();
  o->render_mode = &render_tex_persp;
  for (std::uint32_t i = 0; i < o->face_count; i++) o->faces[i]->raster = raster_nothing;
  o->view = rotate_x(0.7f) * translate(1.5f, 0, 6) * scale(sc.zoom_x, sc.zoom_y, 1);
  o->to_camera = o->view;
  set_render_target(&target, 640, 480);
  for (auto _ : state) {
    reset_render_buffers();
    o->render();
    drain_depth_buckets();
  }
  int drawn = 0;
  for (face* f = o->face_list; f; f = f->next) drawn++;
  state.counters["faces_kept"] = drawn;
}
BENCHMARK(object_render_5000)->Unit(benchmark::kMicrosecond);

}  // namespace
