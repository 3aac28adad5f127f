// Loading a 20,000-face .3ds file from disk with load_3ds, which reads the chunks and
// then prepares the scene (pivot space, planes, weld, face links, normals). The file is
// a textured 101 x 101 vertex grid written once by the .3ds writer. A second file holds
// N vertices all at one point and N faces on them (a damaged or hostile file): one twin
// ring of N members, whose preparation must not grow with N squared; a third the same
// with NaN coordinates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scene/write_3ds.h"

namespace {

const std::string& grid_file() {
  static const std::string path = [] {
    constexpr int side = 101;  // vertices per row: 100 x 100 quads, 20,000 faces
    mesh_3ds grid;
    grid.name = "grid";
    for (int r = 0; r < side; r++)
      for (int c = 0; c < side; c++) {
        grid.vertices.push_back({float(c), std::sin(c * 0.1f) * std::cos(r * 0.1f), float(r)});
        grid.mapping.push_back({c / float(side - 1), r / float(side - 1)});
      }
    for (int r = 0; r + 1 < side; r++)
      for (int c = 0; c + 1 < side; c++) {
        auto at = [](int row, int col) { return std::uint16_t(row * side + col); };
        grid.faces.push_back({at(r, c), at(r + 1, c), at(r, c + 1)});
        grid.faces.push_back({at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
      }
    grid.material = "grid";
    file_3ds f;
    f.meshes = {grid};
    track_3ds t;
    t.name = "grid";
    t.position = {{.frame = 0, .value = {0, 0, 0}}, {.frame = 100, .value = {0, 10, 0}}};
    f.tracks = {t};
    std::string name = "/tmp/load_3ds_bench_grid.3ds";
    write_3ds_file(name.c_str(), f);
    return name;
  }();
  return path;
}

void BM_load_3ds_20000_faces(benchmark::State& state) {
  const char* name = grid_file().c_str();
  for (auto _ : state) {
    scene* s = load_3ds(name);
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    delete s;
    reset_string_pool_for_tests();
    state.ResumeTiming();
  }
  state.counters["faces"] = 20000;
}
BENCHMARK(BM_load_3ds_20000_faces)->Unit(benchmark::kMillisecond);

std::string one_point_file(int count, vector at, const char* kind) {
  mesh_3ds point;
  point.name = "point";
  point.vertices.assign(static_cast<std::size_t>(count), at);
  for (int i = 0; i < count; i++)
    point.faces.push_back({std::uint16_t(i), std::uint16_t((i + 1) % count), std::uint16_t((i + 7) % count)});
  file_3ds f;
  f.meshes = {point};
  std::string name = std::string("/tmp/load_3ds_bench_") + kind + "_" + std::to_string(count) + ".3ds";
  write_3ds_file(name.c_str(), f);
  return name;
}

void load_repeatedly(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    scene* s = load_3ds(name.c_str());
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    delete s;
    reset_string_pool_for_tests();
    state.ResumeTiming();
  }
  state.counters["vertices"] = static_cast<double>(state.range(0));
}

void BM_load_3ds_coincident_vertices(benchmark::State& state) {
  load_repeatedly(state, one_point_file(static_cast<int>(state.range(0)), {1, 2, 3}, "coincident"));
}
BENCHMARK(BM_load_3ds_coincident_vertices)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same with every coordinate NaN: such vertices are never twins, and must not be
// tried against each other pair by pair.
void BM_load_3ds_nan_vertices(benchmark::State& state) {
  load_repeatedly(state, one_point_file(static_cast<int>(state.range(0)), {NAN, NAN, NAN}, "nan"));
}
BENCHMARK(BM_load_3ds_nan_vertices)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
