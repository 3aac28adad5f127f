// tarnfield-bench: runs each scene's frame loop on the headless back end with the
// virtual clock at 60 fps for a fixed number of frames and prints per scene the median,
// 99th-percentile and worst time to draw a frame, the time the loaders took together and
// the peak resident memory. Each frame is timed twice: on the wall clock and by the
// processor time of the drawing thread, which leaves out the time a shared machine
// gives to other work. --times FILE also writes every frame's two times there, one line
// per frame in the order drawn ("scene frame wall_ms cpu_ms"), to see where the slow
// frames fall.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/timeline.h"
#include "offline_run.h"

namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

struct summary {
  double median, p99, worst;
};

summary summarise(std::vector<double>& t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, static_cast<std::size_t>(t.size() * 0.99))], t.back()};
}

}  // namespace

int main(int argc, char** argv) {
  offline_options options;
  options.frames_per_scene = 300;
  int only = -1;
  const char* times_path = nullptr;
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
    } else if (argument == "--times" && i + 1 < argc) {
      times_path = argv[++i];
    } else if (argument == "--data" && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tarnfield-bench [--scene NAME] [--frames N] [--data DIR] [--times FILE]\n");
      return 2;
    }
  }
  if (only >= 0) {
    options.from = demo_window_start(only);
    options.to = demo_window_end(only);
  }
  std::vector<std::vector<double>> times(demo_scene_count), cpu_times(demo_scene_count);
  auto started = std::chrono::steady_clock::now();
  double cpu_started = 0;
  std::vector<int> order;  // scene of each frame drawn
  options.before_draw = [&] {
    started = std::chrono::steady_clock::now();
    cpu_started = thread_cpu_ms();
  };
  options.after_draw = [&](int scene) {
    times[scene].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    cpu_times[scene].push_back(thread_cpu_ms() - cpu_started);
    order.push_back(scene);
  };
  double loader_ms = 0;
  options.loader_ms = &loader_ms;
  run_offline(options);

  if (times_path) {
    std::FILE* out = std::fopen(times_path, "w");
    if (!out) {
      std::fprintf(stderr, "tarnfield-bench: cannot write '%s': %s\n", times_path, std::strerror(errno));
      return 1;
    }
    std::vector<std::size_t> next(demo_scene_count, 0);
    for (int scene : order) {
      const std::size_t k = next[scene]++;
      std::fprintf(out, "%s %zu %.4f %.4f\n", demo_scenes[scene].name, k, times[scene][k], cpu_times[scene][k]);
    }
    if (std::fclose(out) != 0) {
      std::fprintf(stderr, "tarnfield-bench: cannot write '%s': %s\n", times_path, std::strerror(errno));
      return 1;
    }
  }

  double worst_p99 = 0, worst_cpu_p99 = 0;
  std::printf("%-8s %7s %9s %9s %9s   %9s %9s\n", "scene", "frames", "median", "p99", "worst", "cpu med", "cpu p99");
  for (int scene = 0; scene < demo_scene_count; ++scene) {
    if (times[scene].empty()) continue;
    const summary wall = summarise(times[scene]), cpu = summarise(cpu_times[scene]);
    worst_p99 = std::max(worst_p99, wall.p99);
    worst_cpu_p99 = std::max(worst_cpu_p99, cpu.p99);
    std::printf("%-8s %7zu %8.3fms %8.3fms %8.3fms   %8.3fms %8.3fms\n", demo_scenes[scene].name, times[scene].size(),
                wall.median, wall.p99, wall.worst, cpu.median, cpu.p99);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("start-up: %.1f ms, of which the ten loaders: %.1f ms\n", loader_ms, demo_loaders_ms);
  std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  std::printf("worst p99 frame ms: %.3f (processor time: %.3f)\n", worst_p99, worst_cpu_p99);
  return 0;
}
