#include "offline_run.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <numeric>
#include <sstream>

#include "core/clock.h"
#include "core/fatal.h"
#include "demo/timeline.h"
#include "demo/win_main.h"
#include "display/display.h"
#include "display/present.h"
#include "files/data_folder.h"
#include "music/music.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "scenes/framework.h"
#include "sound/sound_kit.h"
#include "sound/xm_scan.h"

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
  std::int64_t frame = 0;     // index of the frame being drawn
  std::int64_t first = -1;    // first frame recorded; -1 until the music has reached options.from
  std::int32_t position = 0;  // row the music is at as the frame being drawn is shown
  bool end_reached = false;   // the music has reached options.to
  bool jumping = false;       // the benchmark is applying the cues before a scene
  std::int64_t recorded = 0;  // frames handed to on_frame
  int scene = 0;              // scene being drawn (benchmark)
  int scene_frames = 0;       // frames drawn by it so far (benchmark)
  std::vector<std::int16_t> sound;
};

offline_state state;

// Sync reports arrive while the present hook mixes a frame's sound; they are applied by
// the dispatch right after that present, at the next frame's clock. While the benchmark
// jumps they are applied at once.
// The song's end is queued like them and ends the show; it is not a sync command of the
// module, so it is not logged.
void log_and_queue_sync(int code, int position, int row) {
  std::int64_t applied_in = state.jumping ? state.frame : state.frame + 1;
  if (state.options->on_sync && code != music_song_end)
    state.options->on_sync(frame_clock_ms(state.options->rate, applied_in) * 0.1, code, position, row);
  on_music_sync(code, position, row);
}

int scene_running() {
  return state.options->frames_per_scene > 0 ? state.scene : demo_scene_at(scene_window_start);
}

// After each present: the frame's sound is mixed (which reports the syncs of the rows
// it passes), the frame is handed on if it is inside the recording, and the clock moves
// to the next frame. A frame shows the music at the row its sound starts in, the row the
// mixing of the frames before it reached: the recording starts with the first frame
// whose row is options.from or later, and ends with the frame whose sound reaches
// options.to.
void on_present() {
  const offline_options& options = *state.options;
  if (options.cancelled && options.cancelled()) throw end_of_recording{};
  const bool recording = state.first >= 0 && state.frame >= state.first;
  if (recording && options.after_draw) options.after_draw(state.scene);
  std::int64_t first_sample = frame_first_sample(options.rate, options.sample_rate, state.frame);
  std::int64_t count = frame_first_sample(options.rate, options.sample_rate, state.frame + 1) - first_sample;
  state.sound.assign(static_cast<std::size_t>(count) * 2, 0);
  sound_render_frames(state.sound.data(), static_cast<std::size_t>(count));
  const std::int32_t shown_at = state.position;
  state.position = std::max(sound_position(), 0);
  if (state.first < 0 && state.position >= options.from) state.first = state.frame + 1;
  // The benchmark's scenes end with their windows, pass after pass: options.to only
  // picks its last scene.
  if (options.frames_per_scene == 0 && options.to >= 0 && state.position >= options.to) state.end_reached = true;
  if (options.on_progress) options.on_progress(state.frame, shown_at, scene_running(), recording);
  bool stop = false;
  if (recording) {
    if (options.on_frame && !options.on_frame(headless_visible(), state.sound.data(), static_cast<std::size_t>(count), state.frame))
      stop = true;
    ++state.recorded;
  }
  ++state.frame;
  headless_set_clock(frame_clock_ms(options.rate, state.frame));
  if (stop || (recording && state.end_reached)) throw end_of_recording{};
  if (recording && options.frames_per_scene > 0 && ++state.scene_frames >= options.frames_per_scene) throw end_of_scene{};
  if (recording && options.before_draw) options.before_draw();
}

// The benchmark's jump to a scene's start: the sync cells before it are applied in
// pattern order, each at the clock of the frame it would have been applied in; the
// module is moved there and mixed up to the next frame boundary, and what that reports
// is applied at once. The pictures are near the show's (what earlier scenes left on the
// screen and in the palette is not there), the cost of drawing them the same.
std::vector<module_sync> jump_cells;  // every cell up to the last scene start a jump goes to
std::size_t applied_cells = 0;        // jump_cells applied so far in this pass

void jump_to(module_timeline& timeline, std::int32_t position) {
  const offline_options& options = *state.options;
  state.jumping = true;
  auto position_of = [](const module_sync& cell) { return cell.order * 256 + cell.row; };
  while (applied_cells < jump_cells.size() && position_of(jump_cells[applied_cells]) < position) {
    const module_sync& cell = jump_cells[applied_cells++];
    std::int64_t frame = frame_at_seconds(options.rate, cell.seconds) + 1;
    headless_set_clock(frame_clock_ms(options.rate, frame));
    if (options.on_sync) options.on_sync(frame_clock_ms(options.rate, frame) * 0.1, cell.code, cell.order, cell.row);
    sync_event event{0, cell.code, cell.order, cell.row, nullptr};
    apply_sync_event(event);
  }
  double seconds = timeline.seconds_at(position);
  state.frame = position == 0 ? 0 : frame_at_seconds(options.rate, seconds) + 1;
  headless_set_clock(frame_clock_ms(options.rate, state.frame));
  sound_seek(position >> 8, position & 0xFF);
  std::int64_t lead_in = frame_first_sample(options.rate, options.sample_rate, state.frame) -
                         static_cast<std::int64_t>(std::llround(seconds * options.sample_rate));
  if (lead_in > 0) {
    std::vector<std::int16_t> discard(static_cast<std::size_t>(lead_in) * 2);
    sound_render_frames(discard.data(), static_cast<std::size_t>(lead_in));
  }
  // What the lead-in reported for the row itself is queued; the list's cells of that row are skipped.
  while (applied_cells < jump_cells.size() && position_of(jump_cells[applied_cells]) <= position) ++applied_cells;
  dispatch_sync_events();
  state.jumping = false;
  state.first = state.frame;
  state.position = position;
}

}  // namespace

bool parse_count(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  std::int64_t parsed = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (failure != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool parse_frame_rate(const std::string& text, frame_rate& rate) {
  constexpr std::int64_t most = 0x7FFFFFFFFFFFFFFF;
  const std::size_t slash = text.find('/');
  std::int64_t numerator = 0, denominator = 1;
  if (!parse_count(text.substr(0, slash), 1, most, numerator)) return false;
  if (slash != std::string::npos && !parse_count(text.substr(slash + 1), 1, most, denominator)) return false;
  const std::int64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  // 1 to 1000 frames a second, compared without overflow once the denominator is bounded.
  if (denominator > 1000000 || numerator < denominator || numerator > 1000 * denominator) return false;
  rate.numerator = numerator;
  rate.denominator = denominator;
  return true;
}

std::int32_t parse_music_position(const std::string& text) {
  if (text.empty()) return -1;
  int scene = find_demo_scene(text.c_str());
  if (scene >= 0) return demo_window_start(scene);
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return -1;
  std::int32_t value = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (failure != std::errc() || end != digits.data() + digits.size() || value < 0) return -1;
  return value;
}

module_timeline::module_timeline() = default;
module_timeline::~module_timeline() = default;

bool module_timeline::load(const std::string& path, std::string& error) {
  std::error_code missing;
  const std::filesystem::file_status status = std::filesystem::status(file_path(path), missing);
  if (missing) {
    error = "cannot read " + path + ": " + missing.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  std::FILE* file = open_file(path, "rb");
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes_.clear();
  std::uint8_t block[65536];
  std::size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) bytes_.insert(bytes_.end(), block, block + count);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + path;
    return false;
  }
  try {
    std::ostringstream log;
    std::map<std::string, std::string> controls{{"play.at_end", "stop"}};
    player_ = std::make_unique<openmpt::module>(bytes_.data(), bytes_.size(), log, controls);
    length_seconds_ = player_->get_duration_seconds();
    const int orders = player_->get_num_orders();
    rows_.assign(static_cast<std::size_t>(std::max(orders, 0)), 0);
    patterns_.assign(rows_.size(), -1);
    for (int order = 0; order < orders; ++order) {
      patterns_[static_cast<std::size_t>(order)] = player_->get_order_pattern(order);
      rows_[static_cast<std::size_t>(order)] = player_->get_pattern_num_rows(patterns_[static_cast<std::size_t>(order)]);
    }
  } catch (const std::exception& failure) {
    error = path + ": " + failure.what();
    return false;
  }
  return true;
}

bool module_timeline::has_position(std::int32_t position) const {
  std::size_t order = static_cast<std::size_t>(position >> 8);
  return position >= 0 && order < rows_.size() && (position & 0xFF) < rows_[order];
}

double module_timeline::seconds_at(std::int32_t position) {
  if (!player_ || !has_position(position)) return length_seconds_;
  player_->set_position_order_row(position >> 8, position & 0xFF);
  return player_->get_position_seconds();
}

std::vector<module_sync> module_timeline::syncs_before(std::int32_t position) {
  std::vector<module_sync> cells;
  if (!player_) return cells;
  xm_sync_table table = xm_scan(bytes_.data(), bytes_.size());
  for (std::size_t order = 0; order < rows_.size() && static_cast<std::int32_t>(order * 256) < position; ++order)
    for (int row = 0; row < rows_[order] && static_cast<std::int32_t>(order * 256) + row < position; ++row) {
      auto found = table.cells(patterns_[order], row);
      if (found.empty()) continue;
      const double seconds = seconds_at(static_cast<std::int32_t>(order * 256) + row);
      for (const xm_sync_cell& cell : found) cells.push_back({cell.value, static_cast<int>(order), row, seconds});
    }
  return cells;
}

std::int64_t run_offline(const offline_options& options) {
  use_backend(backend::headless);
  headless_reset();
  // The data is opened by path: every other path the caller gave stays relative to the
  // folder the tool was started in.
  set_data_folder(options.data_dir);
  state = offline_state{};
  state.options = &options;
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

  try {
    if (options.frames_per_scene > 0) {
      module_timeline timeline;
      std::string error;
      if (!timeline.load(find_data_file("tarnfield.xm"), error)) fatal_error("Cannot read the module: %s", error.c_str());
      const int first_scene = demo_scene_at(options.from);
      const int last_scene = options.to >= 0 ? demo_scene_at(options.to > 0 ? options.to - 1 : 0) + 1 : demo_scene_count;
      jump_cells = timeline.syncs_before(demo_window_start(last_scene - 1) + 1);
      applied_cells = 0;
      for (int pass = 0; pass < options.passes; ++pass)
        for (int scene = first_scene; scene < last_scene; ++scene) {
          if (pass > 0 && scene == first_scene) {
            // Back to the first scene: the cues and the music position start again from
            // the song's start, nothing queued from the last pass applies, and every
            // sync cell before the scene is applied again in order.
            sync_queue.clear();
            sync_cues = sync_cue_record{};
            music_position = 0;
            applied_cells = 0;
          }
          jump_to(timeline, demo_window_start(scene));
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
      // The whole show from its start; frames before options.from are drawn, not recorded.
      if (options.from <= 0) state.first = 0;
      demo_run(0, demo_scene_count);
      demo_finish();
    }
  } catch (const end_of_recording&) {
  }
  frame_presented = nullptr;
  return state.recorded;
}
