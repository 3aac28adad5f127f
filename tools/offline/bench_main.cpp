// tarnfield-bench: runs each scene's frame loop on the headless back end with the
// virtual clock at 60 fps for a fixed number of frames and prints per scene the median,
// 99th-percentile and worst time to draw a frame, the time the loaders took together and
// the peak resident memory. Each frame is timed twice: on the wall clock and by the
// processor time of the drawing thread, which leaves out the time a shared machine
// gives to other work. --times FILE also writes every frame's two times there, one line
// per frame in the order drawn ("scene frame wall_ms cpu_ms", frame counted within the
// pass), to see where the slow frames fall.
//
// --passes N runs the scenes N times, each time from each scene's start, so that every
// frame is drawn N times. On a machine whose speed varies from second to second (other
// work on the same processor core) a frame's fastest time over the passes is what the
// frame itself costs; the "best p99" column is the 99th percentile of those per-frame
// bests. The passes must draw the same pictures for this to hold: the tool checks that
// they do and says so.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/version.h"
#include "demo/timeline.h"
#include "offline_run.h"
#include "platform/system.h"

namespace {

struct summary {
  double median, p99, worst;
};

summary summarise(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, static_cast<std::size_t>(t.size() * 0.99))], t.back()};
}

// One frame as drawn in one pass.
struct frame_record {
  double wall_ms = 0, cpu_ms = 0;
  std::uint64_t picture = 0;  // hash of the picture and its colours, with --passes
};

std::uint64_t picture_hash(const headless_frame& frame) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a, eight bytes at a time
  auto mix = [&h](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 1099511628211ull;
    }
    for (std::size_t i = n & ~std::size_t{7}; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(frame.pixels.data(), frame.pixels.size());
  mix(reinterpret_cast<const std::uint8_t*>(frame.colours), sizeof frame.colours);
  return h;
}

const char* usage_text =
    "usage: tarnfield-bench [--scene NAME] [--frames N] [--passes N] [--data DIR] [--times FILE]\n"
    "       tarnfield-bench --help | --version\n"
    "--frames: frames of each scene, 1 to 1000000 (default 300); --passes: 1 to 100\n";

int usage(const std::string& message) {
  std::fprintf(stderr, "tarnfield-bench: %s\n%s", message.c_str(), usage_text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  offline_options options;
  options.frames_per_scene = 300;
  int only = -1;
  std::string times_path;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::fputs(version_line("tarnfield-bench").c_str(), stdout);
      return 0;
    }
    if (argument != "--scene" && argument != "--frames" && argument != "--passes" && argument != "--times" &&
        argument != "--data")
      return usage("unknown argument '" + argument + "'");
    if (i + 1 >= argc) return usage(argument + " needs a value");
    std::string value = argv[++i];
    std::int64_t number = 0;
    if (argument == "--scene") {
      only = find_demo_scene(value.c_str());
      if (only < 0) return usage("unknown scene '" + value + "'");
    } else if (argument == "--frames") {
      if (!parse_count(value, 1, 1000000, number)) return usage("bad frame count '" + value + "' (1 to 1000000)");
      options.frames_per_scene = static_cast<int>(number);
    } else if (argument == "--passes") {
      if (!parse_count(value, 1, 100, number)) return usage("bad pass count '" + value + "' (1 to 100)");
      options.passes = static_cast<int>(number);
    } else if (argument == "--times") {
      times_path = value;
    } else {
      options.data_dir = value;
    }
  }
  // The times file is opened before the run, so that a path that cannot be written is
  // said at once and not after the whole benchmark.
  std::FILE* times = nullptr;
  if (!times_path.empty() && !(times = open_file(times_path, "w"))) {
    std::fprintf(stderr, "tarnfield-bench: cannot write '%s': %s\n", times_path.c_str(), std::strerror(errno));
    return 1;
  }
  if (only >= 0) {
    options.from = demo_window_start(only);
    options.to = demo_window_end(only);
  }
  const int passes = options.passes;

  // frames[scene][pass]: the frames in the order drawn.
  std::vector<std::vector<std::vector<frame_record>>> frames(demo_scene_count,
                                                              std::vector<std::vector<frame_record>>(passes));
  std::vector<frame_record>* current = &frames[0][0];
  std::vector<int> order;  // scene of each frame drawn, for the times file
  options.on_scene_start = [&](int scene, int pass) { current = &frames[scene][pass]; };
  auto started = std::chrono::steady_clock::now();
  double cpu_started = 0;
  options.before_draw = [&] {
    started = std::chrono::steady_clock::now();
    cpu_started = thread_processor_ms();
  };
  options.after_draw = [&](int scene) {
    frame_record record;
    record.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    record.cpu_ms = thread_processor_ms() - cpu_started;
    current->push_back(record);
    order.push_back(scene);
  };
  if (passes > 1)  // after the frame's timing: hashing is not part of it
    options.on_frame = [&](const headless_frame& picture, const std::int16_t*, std::size_t, std::int64_t) {
      if (!current->empty()) current->back().picture = picture_hash(picture);
      return true;
    };
  double loader_ms = 0;
  options.loader_ms = &loader_ms;
  run_offline(options);

  if (times) {
    // The draw order repeats per pass: walk it with a cursor per scene and pass.
    std::vector<int> pass_of(demo_scene_count, 0);
    std::vector<std::size_t> next(demo_scene_count, 0);
    bool written = true;
    for (int scene : order) {
      while (next[scene] >= frames[scene][pass_of[scene]].size()) {
        ++pass_of[scene];
        next[scene] = 0;
      }
      const frame_record& f = frames[scene][pass_of[scene]][next[scene]];
      if (std::fprintf(times, "%s %zu %.4f %.4f\n", demo_scenes[scene].name, next[scene]++, f.wall_ms, f.cpu_ms) < 0)
        written = false;
    }
    if (std::fflush(times) != 0) written = false;
    if (std::fclose(times) != 0 || !written) {
      std::fprintf(stderr, "tarnfield-bench: cannot write '%s': %s\n", times_path.c_str(), std::strerror(errno));
      return 1;
    }
  }

  double worst_p99 = 0, worst_cpu_p99 = 0, worst_best_p99 = 0;
  std::string differing;  // scenes whose passes drew different pictures
  std::printf("%-8s %7s %9s %9s %9s   %9s %9s", "scene", "frames", "median", "p99", "worst", "cpu med", "cpu p99");
  if (passes > 1) std::printf("   %9s", "best p99");
  std::printf("\n");
  for (int scene = 0; scene < demo_scene_count; ++scene) {
    std::vector<double> wall, cpu;
    for (const auto& pass : frames[scene])
      for (const frame_record& f : pass) {
        wall.push_back(f.wall_ms);
        cpu.push_back(f.cpu_ms);
      }
    if (wall.empty()) continue;
    const summary w = summarise(wall), c = summarise(cpu);
    worst_p99 = std::max(worst_p99, w.p99);
    worst_cpu_p99 = std::max(worst_cpu_p99, c.p99);
    std::printf("%-8s %7zu %8.3fms %8.3fms %8.3fms   %8.3fms %8.3fms", demo_scenes[scene].name, wall.size(), w.median,
                w.p99, w.worst, c.median, c.p99);
    if (passes > 1) {
      // Each frame's fastest pass; frames every pass drew alike.
      const std::vector<frame_record>& first = frames[scene][0];
      std::vector<double> best;
      bool same_pictures = true;
      for (std::size_t k = 0; k < first.size(); ++k) {
        double fastest = first[k].wall_ms;
        for (int pass = 1; pass < passes; ++pass) {
          const std::vector<frame_record>& other = frames[scene][pass];
          if (k >= other.size() || other[k].picture != first[k].picture) {
            same_pictures = false;
            continue;
          }
          fastest = std::min(fastest, other[k].wall_ms);
        }
        best.push_back(fastest);
      }
      if (!same_pictures) differing += std::string(" ") + demo_scenes[scene].name;
      const double best_p99 = summarise(best).p99;
      worst_best_p99 = std::max(worst_best_p99, best_p99);
      std::printf("   %8.3fms", best_p99);
    }
    std::printf("\n");
  }
  // A window that ends before the frames asked for is said, not hidden in the counts.
  for (int scene = 0; scene < demo_scene_count; ++scene) {
    const std::size_t held = frames[scene][0].size();
    if (held > 0 && held < static_cast<std::size_t>(options.frames_per_scene))
      std::printf("%s: its window holds only %zu frames at 60 fps, fewer than the %d asked; %s\n",
                  demo_scenes[scene].name, held, options.frames_per_scene,
                  passes > 1 ? "each pass drew those" : "those were drawn");
  }
  std::printf("start-up: %.1f ms, of which the ten loaders: %.1f ms\n", loader_ms, demo_loaders_ms);
  std::printf("peak resident memory: %.1f MiB\n", peak_resident_mib());
  std::printf("worst p99 frame ms: %.3f (processor time: %.3f)\n", worst_p99, worst_cpu_p99);
  if (passes > 1) {
    std::printf("worst p99 of each frame's best of %d passes, ms: %.3f\n", passes, worst_best_p99);
    if (differing.empty())
      std::printf("every pass drew the same pictures\n");
    else
      std::printf("the passes drew different pictures in:%s (frames that differ keep their first pass's time)\n",
                  differing.c_str());
  }
  return 0;
}
