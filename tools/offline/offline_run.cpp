#include "offline_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "core/clock.h"
#include "core/fatal.h"
#include "demo/timeline.h"
#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "files/data_folder.h"
#include "music/music.h"
#include "sound/xm_scan.h"
#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "scenes/framework.h"

namespace {

// Thrown from the present hook to end a scene (benchmark) or the whole recording.
struct end_of_scene {};
struct end_of_recording {};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Virtual clock of frame k in milliseconds: k * 1000 / fps, rounded down.
std::uint32_t frame_clock_ms(const frame_rate& rate, std::int64_t frame) {
  return static_cast<std::uint32_t>(floor_div(frame * 1000 * rate.denominator, rate.numerator));
}

// First sample of frame k: the sound of frame k is samples [first(k), first(k + 1)).
std::int64_t frame_first_sample(const frame_rate& rate, int sample_rate, std::int64_t frame) {
  return floor_div(frame * sample_rate * rate.denominator, rate.numerator);
}

// The frame during whose sound a music time falls.
std::int64_t frame_at_seconds(const frame_rate& rate, double seconds) {
  return static_cast<std::int64_t>(std::floor(seconds * rate.value() + 1e-9));
}

struct offline_state {
  const offline_options* options = nullptr;
  module_timeline timeline;
  bool recording = false;
  std::int64_t frame = 0;          // index of the frame being drawn
  std::int64_t recorded = 0;       // frames handed to on_frame
  double stop_seconds = -1;        // music time at which recording ends; negative: never
  int scene = 0;                   // scene being drawn
  int scene_frames = 0;            // frames drawn by it so far
  std::vector<std::int16_t> sound;
};

offline_state state;

// Sync reports arrive while the present hook mixes a frame's sound; they are applied by
// the dispatch right after that present, at the next frame's clock.
// While the position is being moved (not recording) they are applied at once.
void log_and_queue_sync(int code, int position, int row) {
  std::int64_t applied_in = state.recording ? state.frame + 1 : state.frame;
  if (state.options->on_sync) state.options->on_sync(frame_clock_ms(state.options->rate, applied_in) * 0.1, code, position, row);
  on_music_sync(code, position, row);
}

void on_present() {
  if (!state.recording) return;
  const headless_frame& picture = headless_visible();
  const offline_options& options = *state.options;
  if (options.after_draw) options.after_draw(state.scene);
  std::int64_t first = frame_first_sample(options.rate, options.sample_rate, state.frame);
  std::int64_t count = frame_first_sample(options.rate, options.sample_rate, state.frame + 1) - first;
  state.sound.assign(static_cast<std::size_t>(count) * 2, 0);
  sound_render_frames(state.sound.data(), static_cast<std::size_t>(count));
  if (options.on_frame) options.on_frame(picture, state.sound.data(), static_cast<std::size_t>(count), state.frame);
  ++state.recorded;
  ++state.frame;
  headless_set_clock(frame_clock_ms(options.rate, state.frame));
  if (options.on_progress) options.on_progress(state.recorded, music_position, state.scene);
  if (state.stop_seconds >= 0 && static_cast<double>(state.frame) / options.rate.value() >= state.stop_seconds - 1e-9)
    throw end_of_recording{};
  if (options.frames_per_scene > 0 && ++state.scene_frames >= options.frames_per_scene) throw end_of_scene{};
  if (options.before_draw) options.before_draw();
}

// Brings the music and the cues to a position as if the demo had played up to it: the
// sync cells before it are applied in playback order, each at the clock of the frame it
// would have been applied in; the module is moved there and mixed up to the next frame
// boundary, and what that reports is applied at once.
std::size_t applied_syncs = 0;
void move_to(std::int32_t position) {
  const offline_options& options = *state.options;
  const bool was_recording = state.recording;
  state.recording = false;
  const auto& syncs = state.timeline.syncs();
  while (applied_syncs < syncs.size() && syncs[applied_syncs].order * 256 + syncs[applied_syncs].row < position) {
    const module_sync& cell = syncs[applied_syncs++];
    std::int64_t frame = frame_at_seconds(options.rate, cell.seconds) + 1;
    headless_set_clock(frame_clock_ms(options.rate, frame));
    if (options.on_sync) options.on_sync(frame_clock_ms(options.rate, frame) * 0.1, cell.code, cell.order, cell.row);
    sync_event event{0, cell.code, cell.order, cell.row, nullptr};
    apply_sync_event(event);
  }
  double seconds = state.timeline.seconds_at(position);
  state.frame = position == 0 ? 0 : frame_at_seconds(options.rate, seconds) + 1;
  headless_set_clock(frame_clock_ms(options.rate, state.frame));
  sound_seek(position >> 8, position & 0xFF);
  std::int64_t lead_in = frame_first_sample(options.rate, options.sample_rate, state.frame) -
                         static_cast<std::int64_t>(std::llround(seconds * options.sample_rate));
  if (lead_in > 0) {
    std::vector<std::int16_t> discard(static_cast<std::size_t>(lead_in) * 2);
    sound_render_frames(discard.data(), static_cast<std::size_t>(lead_in));
  }
  // Skip what was reported for rows already applied above.
  while (applied_syncs < syncs.size() && syncs[applied_syncs].order * 256 + syncs[applied_syncs].row <= position) ++applied_syncs;
  dispatch_sync_events();
  state.recording = was_recording;
}

}  // namespace

bool parse_frame_rate(const std::string& text, frame_rate& rate) {
  long long numerator = 0, denominator = 1;
  char rest = 0;
  int fields = std::sscanf(text.c_str(), "%lld/%lld%c", &numerator, &denominator, &rest);
  if (!(fields == 1 || fields == 2) || numerator <= 0 || denominator <= 0) return false;
  if (fields == 1 && text.find_first_not_of("0123456789") != std::string::npos) return false;
  double value = static_cast<double>(numerator) / static_cast<double>(denominator);
  if (value < 1 || value > 1000) return false;
  rate.numerator = numerator;
  rate.denominator = denominator;
  return true;
}

std::int32_t parse_music_position(const std::string& text) {
  if (text.empty()) return -1;
  int scene = find_demo_scene(text.c_str());
  if (scene >= 0) return demo_window_start(scene);
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (*end != 0 || value < 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<std::int32_t>(value);
}

bool module_timeline::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  xm_sync_table table = xm_scan(bytes.data(), bytes.size());
  try {
    std::ostringstream log;
    openmpt::module player(bytes, log);
    length_seconds_ = player.get_duration_seconds();
    int orders = player.get_num_orders();
    row_seconds_.assign(static_cast<std::size_t>(orders), {});
    for (int order = 0; order < orders; ++order) {
      int pattern = player.get_order_pattern(order);
      int rows = player.get_pattern_num_rows(pattern);
      for (int row = 0; row < rows; ++row) {
        player.set_position_order_row(order, row);
        double seconds = player.get_position_seconds();
        row_seconds_[static_cast<std::size_t>(order)].push_back(seconds);
        for (const xm_sync_cell& cell : table.cells(pattern, row)) syncs_.push_back({cell.value, order, row, seconds});
      }
    }
  } catch (const std::exception& failure) {
    error = path + ": " + failure.what();
    return false;
  }
  return true;
}

bool module_timeline::has_position(std::int32_t position) const {
  std::size_t order = static_cast<std::size_t>(position >> 8);
  return position >= 0 && order < row_seconds_.size() && static_cast<std::size_t>(position & 0xFF) < row_seconds_[order].size();
}

double module_timeline::seconds_at(std::int32_t position) const {
  std::size_t order = static_cast<std::size_t>(position >> 8);
  std::size_t row = static_cast<std::size_t>(position & 0xFF);
  if (order >= row_seconds_.size()) return length_seconds_;
  const auto& rows = row_seconds_[order];
  if (row >= rows.size()) return order + 1 < row_seconds_.size() && !row_seconds_[order + 1].empty() ? row_seconds_[order + 1][0] : length_seconds_;
  return rows[row];
}

std::int64_t run_offline(const offline_options& options) {
  use_backend(backend::headless);
  headless_reset();
  // The data is opened by path: every other path the caller gave stays relative to the
  // folder the tool was started in.
  set_data_folder(options.data_dir);
  state = offline_state{};
  state.options = &options;
  applied_syncs = 0;
  std::string error;
  if (!state.timeline.load(find_data_file("tarnfield.xm"), error)) fatal_error("Cannot read the module: %s", error.c_str());
  frame_presented = on_present;
  sound_current_settings().mixing_rate = options.sample_rate;

  static char program_name[] = "tarnfield";
  char* arguments[] = {program_name, nullptr};
  auto loaders_start = std::chrono::steady_clock::now();
  set_fatal_display_hooks(video_release, nullptr);
  init_window(show_normal);
  demo_startup(1, arguments);
  if (options.loader_ms)
    *options.loader_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loaders_start).count();
  music_latency = 0;  // the sound is mixed exactly when its frame is shown
  music_sync_handler = log_and_queue_sync;
  demo_start_show();

  int first_scene = demo_scene_at(options.from);
  int last_scene = options.to >= 0 ? demo_scene_at(options.to > 0 ? options.to - 1 : 0) + 1 : demo_scene_count;
  if (options.to >= 0) state.stop_seconds = state.timeline.seconds_at(options.to);
  move_to(options.from);
  state.recording = true;
  if (options.before_draw) options.before_draw();

  try {
    if (options.frames_per_scene > 0) {
      for (int pass = 0; pass < options.passes; ++pass)
        for (int scene = first_scene; scene < last_scene; ++scene) {
          if (pass > 0 && scene == first_scene) {
            // Back to the first scene: the cues and the music position start again from
            // the song's start, nothing queued from the last pass applies, and every
            // sync cell before the scene is applied again in order.
            sync_queue.clear();
            sync_cues = sync_cue_record{};
            music_position = 0;
            applied_syncs = 0;
          }
          if (scene != first_scene || pass > 0) move_to(demo_window_start(scene));
          state.scene = scene;
          state.scene_frames = 0;
          if (options.on_scene_start) options.on_scene_start(scene, pass);
          if (options.before_draw) options.before_draw();
          try {
            demo_run(scene, scene + 1);
          } catch (const end_of_scene&) {
          }
        }
    } else {
      for (int scene = first_scene; scene < last_scene; ++scene) {
        state.scene = scene;
        demo_run(scene, scene + 1);
      }
      if (options.to < 0) demo_finish();
    }
  } catch (const end_of_recording&) {
  }
  state.recording = false;
  frame_presented = nullptr;
  return state.recorded;
}
