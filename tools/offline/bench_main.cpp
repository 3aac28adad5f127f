// tarnfield-bench: runs each scene's frame loop on the headless back end with the
// virtual clock at 60 fps for a fixed number of frames and prints per scene the median,
// 99th-percentile and worst time to draw a frame, the time the loaders took together and
// the peak resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/timeline.h"
#include "offline_run.h"

int main(int argc, char** argv) {
  offline_options options;
  options.frames_per_scene = 300;
  int only = -1;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--scene" && i + 1 < argc) {
      only = find_demo_scene(argv[++i]);
      if (only < 0) {
        std::fprintf(stderr, "tarnfield-bench: unknown scene '%s'\n", argv[i]);
        return 2;
      }
    } else if (argument == "--frames" && i + 1 < argc) {
      options.frames_per_scene = std::atoi(argv[++i]);
      if (options.frames_per_scene < 1) {
        std::fprintf(stderr, "tarnfield-bench: bad frame count\n");
        return 2;
      }
    } else if (argument == "--data" && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tarnfield-bench [--scene NAME] [--frames N] [--data DIR]\n");
      return 2;
    }
  }
  if (only >= 0) {
    options.from = demo_window_start(only);
    options.to = demo_window_end(only);
  }
  std::vector<std::vector<double>> times(demo_scene_count);
  auto started = std::chrono::steady_clock::now();
  options.before_draw = [&] { started = std::chrono::steady_clock::now(); };
  options.after_draw = [&](int scene) {
    times[scene].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  };
  double loader_ms = 0;
  options.loader_ms = &loader_ms;
  run_offline(options);

  double worst_p99 = 0;
  std::printf("%-8s %7s %9s %9s %9s\n", "scene", "frames", "median", "p99", "worst");
  for (int scene = 0; scene < demo_scene_count; ++scene) {
    std::vector<double>& t = times[scene];
    if (t.empty()) continue;
    std::sort(t.begin(), t.end());
    double median = t[t.size() / 2];
    double p99 = t[std::min(t.size() - 1, static_cast<std::size_t>(t.size() * 0.99))];
    worst_p99 = std::max(worst_p99, p99);
    std::printf("%-8s %7zu %8.3fms %8.3fms %8.3fms\n", demo_scenes[scene].name, t.size(), median, p99, t.back());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("start-up: %.1f ms, of which the ten loaders: %.1f ms\n", loader_ms, demo_loaders_ms);
  std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  std::printf("worst p99 frame ms: %.3f\n", worst_p99);
  return 0;
}
