#include "demo/viewer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/fatal.h"
#include "demo/timeline.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image.h"
#include "image/png_writer.h"
#include "music/music.h"
#include "platform/system.h"
#if defined(__EMSCRIPTEN__)
#include "platform/web_page.h"
#endif
#include "platform/window.h"
#include "render/raster.h"
#include "scenes/framework.h"
#include "sound/font_canvas.h"
#include "sound/sound_kit.h"

namespace {

// A Left or Page Up this soon after another one goes a scene further back.
constexpr double quick_again_ms = 1500;
// Jumps play the show in lock step at this rate in real time.
constexpr frame_rate real_time_jump_rate{60, 1};
// The keys are listed under the line for this long the first time Tab is pressed.
constexpr double keys_shown_ms = 6000;

// ---- The show's clock -------------------------------------------------------------------
// Milliseconds: the platform's timer minus an offset while running, else a frozen value
// (paused, or in lock step, where every frame sets it). Read by the sound thread too.
std::atomic<bool> clock_running{false};
std::atomic<std::uint32_t> clock_offset{0};
std::atomic<std::uint32_t> clock_frozen{0};

std::uint32_t show_clock() {
  if (clock_running.load()) return timer_milliseconds() - clock_offset.load();
  return clock_frozen.load();
}
void freeze_clock(std::uint32_t ms) {
  clock_frozen.store(ms);
  clock_running.store(false);
}
void run_clock_from(std::uint32_t ms) {
  clock_offset.store(timer_milliseconds() - ms);
  clock_running.store(true);
}

double wall_ms() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point origin = clock::now();
  return std::chrono::duration<double, std::milli>(clock::now() - origin).count();
}

// ---- The show's state at a scene start --------------------------------------------------
struct kept_state {
  bool kept = false;
  std::uint32_t clock_ms = 0;
  double start_time = 0;  // demo_start_time
  // In lock step: the frame it was kept at and the lock step's origin.
  bool lock_step = false;
  std::int64_t frame = 0, origin_frame = 0;
  std::uint32_t origin_ms = 0;
  std::int32_t position = 0;  // music_position
  sync_cue_record cues;
  std::vector<sync_event> pending;  // queued, not applied yet
  sound_mark mark;
  std::vector<std::uint8_t> screen_pixels;  // the whole screen buffer
  palette colours;
  line_state lines;
  std::vector<std::uint8_t> extra;  // show_state_blocks, one after another

  std::size_t bytes() const {
    return sizeof *this + pending.size() * sizeof(sync_event) + screen_pixels.size() + extra.size();
  }
};

// ---- Screenshots, written on a thread of their own --------------------------------------
#if !defined(__EMSCRIPTEN__)
class screenshot_writer {
 public:
  ~screenshot_writer() { finish(); }
  void add(std::vector<std::uint8_t> pixels, const palette& colours, std::int32_t position) {
    job next;
    next.pixels = std::move(pixels);
    for (int i = 0; i < 256; ++i)
      next.colours[i] = {colours.colors[3 * i], colours.colors[3 * i + 1], colours.colors[3 * i + 2], 0};
    next.position = position;
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(next));
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    changed_.notify_all();
  }
  // Writes what is queued and stops the thread.
  void finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    closing_ = false;
  }

 private:
  struct job {
    std::vector<std::uint8_t> pixels;
    palette_entry colours[256];
    std::int32_t position = 0;
  };
  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job next = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      write(next);
      hold.lock();
    }
  }
  static void write(const job& shot) {
    const std::string folder = user_pictures_folder();
    if (folder.empty()) {
      std::fprintf(stderr, "Screenshot not saved: no pictures folder (HOME is not set)\n");
      return;
    }
    if (!make_folders(folder)) {
      std::fprintf(stderr, "Screenshot not saved: cannot make %s: %s\n", folder.c_str(), std::strerror(errno));
      return;
    }
    // A name no earlier screenshot has taken: nothing is overwritten.
    std::string path;
    std::error_code unknown;
    for (int copy = 1;; ++copy) {
      path = path_text(file_path(folder) / file_path(screenshot_file_name(shot.position, copy)));
      if (std::filesystem::symlink_status(file_path(path), unknown).type() == std::filesystem::file_type::not_found) break;
    }
    std::string error;
    if (write_indexed_png(path, shot.pixels.data(), shot.colours, 1, error))
      std::fprintf(stderr, "Screenshot saved: %s\n", path.c_str());
    else
      std::fprintf(stderr, "Screenshot not saved: %s\n", error.c_str());
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<job> queue_;
  std::thread worker_;
  bool closing_ = false;
};

screenshot_writer* screenshots = nullptr;  // made on the first F9, lives to the end
void finish_screenshots() {
  if (screenshots) screenshots->finish();
}

#else
// In a browser there are no threads and no pictures folder: the frame is encoded at once
// (a few milliseconds) and offered as a download.
void offer_screenshot(const std::vector<std::uint8_t>& pixels, const palette& colours, std::int32_t position) {
  palette_entry entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = {colours.colors[3 * i], colours.colors[3 * i + 1], colours.colors[3 * i + 2], 0};
  const std::string path = "/tmp/tarnfield-screenshot.png", name = screenshot_file_name(position, 1);
  std::string error;
  if (!write_indexed_png(path, pixels.data(), entries, 1, error)) {
    std::printf("Screenshot not saved: %s\n", error.c_str());
    return;
  }
  page_offer_download(path, name);
  std::printf("Screenshot offered as a download: %s\n", name.c_str());
}
#endif

// ---- The viewer's state ------------------------------------------------------------------
struct viewer_state {
  viewer_options options;
  frame_rate rate;   // of the lock step in use
  int sample_rate = 44100;
  double latency = 0;  // music_latency in real time

  kept_state kept[demo_scene_count];
  int scene = 0;                       // the runner running
  bool paused = false;
  bool stepping = false;               // in lock step now
  bool output_running = false;         // the sound output mixes on its own thread
  std::int64_t frame = 0;              // lock step: the frame being drawn
  std::int64_t origin_frame = 0;       // lock step: frame whose clock is origin_ms
  std::uint32_t origin_ms = 0;
  std::vector<std::int16_t> sound;     // lock step: the last frame's sound

  // Jumps.
  int requested = -1;          // a jump asked for, done at the end of the message pump
  int target_scene = -1;       // playing unseen toward this scene's start
  std::int32_t target_position = -1;  // ... or toward this music position
  bool to_real_time = false;   // the next frame shown goes on in real time
  bool landed_while_paused = false;  // the music starts afresh when the pause ends
  std::int64_t unseen_frames = 0;    // frames played unseen since the last frame shown
  std::int64_t frames_shown = 0;
  double last_back_key_ms = -1e9;
  double jump_started_ms = 0, jump_started_cpu = 0;
  bool jump_restored = false, jump_timed = false;
  viewer_jump_cost last_jump;

  // The frame on screen: the palette it was shown with and the row heard then.
  palette shown_colours;
  std::int32_t shown_position = 0;  // in lock step: the row the frame's sound began in
  palette paused_over;   // current_palette when the pause began (the next frame's)
  bool paused_over_valid = false;
  bool redraw_still = false;

  // The line over the picture.
  bool status_on = false;
  bool keys_listed = false;  // the keys were shown once
  double keys_until_ms = 0;
  std::string status_text;
  font_canvas box{0, 0, {}};
  double fps = 0;
  int fps_frames = 0;
  double fps_since_ms = 0;
  bool fps_restart = false;

  std::FILE* sync_log = nullptr;
};

viewer_state* viewer = nullptr;

// Thrown from the end of a message pump to leave the running scene for a kept start.
struct jump_to_kept {
  int scene;
};

// ---- The sound output --------------------------------------------------------------------
void stop_output() {
  if (!viewer->output_running) return;
  sound_stop_background_play();
  viewer->output_running = false;
}
// after_jump: what the output held from before is not heard (after a pause it is: the
// music goes on from where it was stopped).
void start_output(bool after_jump) {
  if (viewer->output_running || viewer->options.lock_step) return;
  if (after_jump) sound_drop_buffered();
  if (sound_start_background_play()) viewer->output_running = true;
}

// ---- Lock step ---------------------------------------------------------------------------
// From real time to lock step: the clock stops where it is, the output stops, and each
// frame from now on mixes its own sound here, the syncs applied the frame after theirs.
void begin_stepping() {
  viewer_state& v = *viewer;
  if (v.stepping) return;
  const std::uint32_t now = show_clock();
  freeze_clock(now);
  stop_output();
  music_latency = 0;
  v.stepping = true;
  v.frame = v.origin_frame = 0;
  v.origin_ms = now;
}

// Back to real time from the frame just shown: the clock runs on from its time and the
// music plays from where the lock step mixed it, heard one output delay later.
void go_real_time() {
  viewer_state& v = *viewer;
  v.to_real_time = false;
  v.stepping = false;
  music_latency = v.latency;
  if (v.paused) {  // the clock and the music start when the pause ends
    v.landed_while_paused = true;
    return;
  }
  run_clock_from(clock_frozen.load());
  start_output(true);
}

// ---- Kept scene starts --------------------------------------------------------------------
void keep_scene_start(int scene) {
  viewer_state& v = *viewer;
  kept_state& k = v.kept[scene];
  k.kept = true;
  k.clock_ms = show_clock();
  k.start_time = demo_start_time;
  k.lock_step = v.stepping;
  k.frame = v.frame;
  k.origin_frame = v.origin_frame;
  k.origin_ms = v.origin_ms;
  k.position = music_position;
  k.cues = sync_cues;
  // The queue and the mixing's mark are read together: the output may be mixing.
  k.mark = sound_mix_mark([&k] { k.pending = sync_queue.copy(); });
  const std::size_t size = static_cast<std::size_t>(screen_buffer.stride) * screen_buffer.height;
  k.screen_pixels.assign(screen_buffer.data, screen_buffer.data + size);
  k.colours = current_palette;
  k.lines = save_line_state();
  k.extra.clear();
  for (const show_state_block& block : show_state_blocks()) {
    const auto* bytes = static_cast<const std::uint8_t*>(block.data);
    k.extra.insert(k.extra.end(), bytes, bytes + block.size);
  }
}

// Puts a kept start back, with the presentation held. The show goes on from it in lock
// step (the runner of that scene starts next) until it lands.
void restore_scene_start(int scene) {
  viewer_state& v = *viewer;
  const kept_state& k = v.kept[scene];
  stop_output();
  sync_queue.clear();
  for (const sync_event& event : k.pending) sync_queue.append(new sync_event(event));
  sound_return_to(k.mark);
  sync_cues = k.cues;
  music_position = k.position;
  demo_start_time = k.start_time;
  std::memcpy(screen_buffer.data, k.screen_pixels.data(), k.screen_pixels.size());
  restore_line_state(k.lines);
  std::size_t at = 0;
  for (const show_state_block& block : show_state_blocks()) {
    std::memcpy(block.data, k.extra.data() + at, block.size);
    at += block.size;
  }
  set_pal(k.colours);
  freeze_clock(k.clock_ms);
  music_latency = 0;
  v.stepping = true;
  if (k.lock_step) {
    v.frame = k.frame;
    v.origin_frame = k.origin_frame;
    v.origin_ms = k.origin_ms;
  } else {
    v.frame = v.origin_frame = 0;
    v.origin_ms = k.clock_ms;
  }
  v.paused_over_valid = false;
}

// The show has reached where the jump goes: the next frame is shown.
void land() {
  viewer_state& v = *viewer;
  v.target_scene = -1;
  v.target_position = -1;
  hold_presentation(false);
  if (!v.options.lock_step) v.to_real_time = true;
}

// ---- Jumps -------------------------------------------------------------------------------
void start_jump_timing() {
  viewer_state& v = *viewer;
  if (v.jump_timed) return;
  v.jump_timed = true;
  v.jump_started_ms = wall_ms();
  v.jump_started_cpu = thread_processor_ms();
  v.jump_restored = false;
}

void end_jump_timing() {
  viewer_state& v = *viewer;
  if (!v.jump_timed) return;
  v.fps_restart = true;
  v.jump_timed = false;
  v.last_jump.wall_ms = wall_ms() - v.jump_started_ms;
  v.last_jump.processor_ms = thread_processor_ms() - v.jump_started_cpu;
  v.last_jump.frames_played = v.unseen_frames;
  v.last_jump.restored = v.jump_restored;
}

// A jump to a scene's start: to a kept one by leaving the running scene; to one ahead
// that the show has not reached yet by playing on unseen from here.
void do_jump(int target) {
  viewer_state& v = *viewer;
  start_jump_timing();
  v.target_position = -1;
  if (v.kept[target].kept || target <= v.scene) throw jump_to_kept{target};
  begin_stepping();
  hold_presentation(true);
  v.target_scene = target;
}

// The row of the music the frame on screen goes with: in real time the one being heard
// (asked only when it is needed: the mixing thread holds the kit while it mixes).
std::int32_t position_on_screen() {
  viewer_state& v = *viewer;
  if (v.stepping) return v.shown_position;
  return std::max(sound_heard_position(), 0);
}

// ---- The line over the picture -----------------------------------------------------------
const char* const key_lines[] = {
    "Space  pause, resume",
    "Right, Page Down  next scene",
    "Left, Page Up  this scene's start (twice: the one before)",
    "Home  the start of the show",
#if defined(__EMSCRIPTEN__)
    "F9  save the picture (a download)",
#else
    "F9  save the picture (in Pictures/tarnfield)",
#endif
    "Tab  this line on and off",
    "Enter, F12  full screen or window",
    "Escape  quit",
};

constexpr std::uint32_t status_back = 0xFF101418, status_text_colour = 0xFFF0F0F0, status_frame = 0xFF5A6270;

// Draws the line (and the keys while they are listed) and lays it over the pictures.
void update_status() {
  viewer_state& v = *viewer;
  if (!v.status_on) return;
  const bool keys = wall_ms() < v.keys_until_ms;
  const std::string text =
      viewer_status_line(v.scene, position_on_screen(), (get_time() - demo_start_time) / 100.0, v.fps, v.paused);
  const int line_height = sound_font_height + 6;
  int width = font_canvas{0, 0, {}}.text_width(text) + 16;
  if (keys)
    for (const char* line : key_lines) width = std::max(width, font_canvas{0, 0, {}}.text_width(line) + 16);
  width = std::min(width, display_width - 16);
  const int height = line_height + (keys ? static_cast<int>(std::size(key_lines)) * sound_font_height + 8 : 0);
  if (text == v.status_text && width == v.box.width && height == v.box.height) return;
  v.status_text = text;
  v.box.width = width;
  v.box.height = height;
  v.box.pixels.assign(static_cast<std::size_t>(width) * height, status_back);
  v.box.frame(0, 0, width, height, status_frame);
  v.box.text(8, 3, text, status_text_colour, width - 4);
  if (keys)
    for (std::size_t i = 0; i < std::size(key_lines); ++i)
      v.box.text(8, line_height + 2 + static_cast<int>(i) * sound_font_height, key_lines[i], status_text_colour, width - 4);
  set_window_overlay(v.box.pixels.data(), 8, 8, width, height);
  v.redraw_still = true;
}

void toggle_status() {
  viewer_state& v = *viewer;
  v.status_on = !v.status_on;
  v.status_text.clear();
  if (v.status_on) {
    if (!v.keys_listed) v.keys_until_ms = wall_ms() + keys_shown_ms;
    v.keys_listed = true;
    update_status();
  } else {
    set_window_overlay(nullptr, 0, 0, 0, 0);
  }
  v.redraw_still = true;
}

// ---- Pause -------------------------------------------------------------------------------
void pause_show() {
  viewer_state& v = *viewer;
  v.paused = true;
  // In lock step the clock only moves with the frames; during a jump the pause holds
  // once it has landed (and the music starts when it ends).
  if (v.stepping) return;
  freeze_clock(show_clock());
  stop_output();
}

void resume_show() {
  viewer_state& v = *viewer;
  v.paused = false;
  v.fps_restart = true;
  if (v.paused_over_valid) set_pal(v.paused_over);  // the palette the next frame was given
  v.paused_over_valid = false;
  if (v.stepping) return;
  run_clock_from(clock_frozen.load());
  start_output(v.landed_while_paused);
  v.landed_while_paused = false;
}

// Between two looks at the messages while paused: about a display frame.
void wait_a_moment() {
#if defined(__EMSCRIPTEN__)
  page_wait_for_frame();  // sleeping would be a busy wait that freezes the page
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
#endif
}

// While paused: the still frame as it was shown, shown again when something changed
// (a key, the line), the messages pumped; the show's clock and music stand still.
void hold_pause() {
  viewer_state& v = *viewer;
  if (!v.paused_over_valid) {
    v.paused_over = current_palette;
    v.paused_over_valid = true;
    set_pal(v.shown_colours);
  }
  v.redraw_still = true;
  auto pump = messages_pumped;
  while (v.paused && v.requested < 0) {
    update_status();
    if (v.redraw_still) {
      v.redraw_still = false;
      present_image(screen, 0);
    }
    if (v.options.paused_round) v.options.paused_round();
    messages_pumped = nullptr;
    try {
      pump_messages();
    } catch (...) {
      messages_pumped = pump;
      throw;
    }
    messages_pumped = pump;
    if (!v.options.lock_step && v.paused) wait_a_moment();
  }
}

// ---- Hooks -------------------------------------------------------------------------------
void take_screenshot() {
  viewer_state& v = *viewer;
  if (presentation_held) return;  // a jump on its way: what is on screen is not in `screen`
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(screen_width) * screen_height);
  for (int y = 0; y < screen_height; ++y)
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * screen_width, screen.data + static_cast<std::ptrdiff_t>(y) * screen.stride,
                screen_width);
#if defined(__EMSCRIPTEN__)
  offer_screenshot(pixels, v.shown_colours, position_on_screen());
#else
  if (!screenshots) {
    screenshots = new screenshot_writer;
    atpreexit(finish_screenshots);
  }
  screenshots->add(std::move(pixels), v.shown_colours, position_on_screen());
#endif
}

void on_key(std::uint32_t key) {
  viewer_state& v = *viewer;
  v.redraw_still = true;
  switch (key) {
    case key_space:
      if (v.paused)
        resume_show();
      else
        pause_show();
      return;
    case key_tab: toggle_status(); return;
    case key_f9: take_screenshot(); return;
    default: break;
  }
  const bool back = key == key_left || key == key_page_up;
  // In lock step the frames shown are the viewer's time: nothing else moves on.
  const double now = v.options.lock_step ? v.frames_shown * 1000.0 / v.rate.value() : wall_ms();
  const bool quick = back && now - v.last_back_key_ms < quick_again_ms;
  if (back) v.last_back_key_ms = now;
  // Keys count from where the show is going: a jump asked for, one on its way, or the
  // start position the show is still playing toward unseen.
  const int from = v.requested >= 0         ? v.requested
                   : v.target_scene >= 0    ? v.target_scene
                   : v.target_position >= 0 ? demo_scene_at(v.target_position)
                                            : v.scene;
  const int target = viewer_jump_target(key, from, quick);
  if (target >= 0) v.requested = target;
}

// Whether a jump is on its way (the show plays unseen toward where it goes).
bool jumping() { return viewer->target_scene >= 0 || viewer->target_position >= 0; }

void on_messages_pumped() {
  viewer_state& v = *viewer;
  if (v.requested >= 0) {
    const int target = v.requested;
    v.requested = -1;
    do_jump(target);
  }
  if (v.paused && !jumping()) hold_pause();
  if (v.requested >= 0) on_messages_pumped();  // a jump asked for while paused
}

// After every present: in lock step the frame's sound is mixed and the clock moves to the
// next frame; the first frame shown after a jump hands over to real time.
void on_present() {
  viewer_state& v = *viewer;
  const bool shown = !presentation_held;
  if (shown) {
    v.shown_colours = current_palette;
    end_jump_timing();
    v.unseen_frames = 0;
    ++v.frames_shown;
  } else {
    ++v.unseen_frames;
    if (v.options.frame_unseen) v.options.frame_unseen();
  }
  if (v.stepping && !v.to_real_time) {
    if (shown) v.shown_position = std::max(sound_position(), 0);
    mix_frame_sound(v.rate, v.sample_rate, v.frame - v.origin_frame, v.sound);
    ++v.frame;
    freeze_clock(v.origin_ms + frame_clock_ms(v.rate, v.frame - v.origin_frame));
    if (v.target_position >= 0 && sound_position() >= v.target_position) land();
  }
  if (!shown) return;
  const double now = wall_ms();
  if (v.fps_restart) {  // the first frame after a pause or a jump: count from here
    v.fps_restart = false;
    v.fps_frames = 0;
    v.fps_since_ms = now;
  }
  ++v.fps_frames;
  if (now - v.fps_since_ms >= 1000) {
    v.fps = v.options.lock_step ? v.rate.value() : v.fps_frames * 1000.0 / (now - v.fps_since_ms);
    v.fps_frames = 0;
    v.fps_since_ms = now;
  }
  if (v.to_real_time) go_real_time();
  update_status();
  if (v.options.frame_shown) v.options.frame_shown(v.options.lock_step ? v.frame - 1 : -1);
}

void log_sync(const sync_event& event) {
  if (viewer && viewer->sync_log)
    std::fprintf(viewer->sync_log, "%.1f 0x%02X %d %d\n", event.due, static_cast<unsigned>(event.code), event.position,
                 event.row);
}

// The start position's message when it cannot be used; empty when it can.
std::string check_start(const std::string& text, std::int32_t& position) {
  position = parse_music_position(text);
  if (position < 0)
    return "TARNFIELD_START=\"" + text +
           "\" is neither a scene (title hall pylons globe mask credits station goo ring finale) nor a music position "
           "(order * 256 + row, such as 1536 or 0x600)";
  const int order = position >> 8, row = position & 0xFF, orders = sound_order_count();
  char problem[160] = "";
  if (order >= orders)
    std::snprintf(problem, sizeof problem, ": the song has no order %d (its orders are 0 to %d)", order, orders - 1);
  else if (row >= sound_order_rows(order))
    std::snprintf(problem, sizeof problem, ": the song has no row %d in order %d (its rows are 0 to %d)", row, order,
                  sound_order_rows(order) - 1);
  if (problem[0] != '\0') return "TARNFIELD_START=\"" + text + "\"" + problem;
  return std::string();
}

// Puts the hooks and the clock back as they were however viewer_play ends.
struct viewer_session {
  millisecond_source clock_before = clock_source_in_use();
  ~viewer_session() {
    frame_presented = nullptr;
    messages_pumped = nullptr;
    key_pressed = nullptr;
    sync_applied = nullptr;
    hold_presentation(false);
    if (viewer->status_on) set_window_overlay(nullptr, 0, 0, 0, 0);
    if (viewer->sync_log) std::fclose(viewer->sync_log);
    set_clock_source(clock_before);
    delete viewer;
    viewer = nullptr;
  }
};

}  // namespace

int viewer_jump_target(std::uint32_t key, int scene, bool quick_again) {
  switch (key) {
    case key_right:
    case key_page_down: return scene + 1 < demo_scene_count ? scene + 1 : -1;
    case key_left:
    case key_page_up: return quick_again && scene > 0 ? scene - 1 : scene;
    case key_home: return 0;
    default: return -1;
  }
}

std::string viewer_status_line(int scene, std::int32_t position, double seconds, double frames_per_second, bool paused) {
  const char* name = scene >= 0 && scene < demo_scene_count ? demo_scenes[scene].name : "?";
  const int tenths = static_cast<int>(std::max(0.0, seconds) * 10);
  char line[120];
  std::snprintf(line, sizeof line, "%s   %02X:%02X   %d:%02d.%d   %.0f fps%s", name,
                static_cast<unsigned>(std::max(position, 0) >> 8) & 0xFFu, static_cast<unsigned>(std::max(position, 0) & 0xFF),
                tenths / 600, tenths / 10 % 60, tenths % 10, frames_per_second, paused ? "   paused" : "");
  return line;
}

std::string screenshot_file_name(std::int32_t position, int copy) {
  char name[48];
  const unsigned order = static_cast<unsigned>(std::max(position, 0) >> 8), row = static_cast<unsigned>(std::max(position, 0) & 0xFF);
  if (copy <= 1)
    std::snprintf(name, sizeof name, "tarnfield-%02X-%02X.png", order, row);
  else
    std::snprintf(name, sizeof name, "tarnfield-%02X-%02X-%d.png", order, row, copy);
  return name;
}

void viewer_jump_to(int scene) {
  if (viewer && scene >= 0 && scene < demo_scene_count) viewer->requested = scene;
}

viewer_jump_cost viewer_last_jump() { return viewer ? viewer->last_jump : viewer_jump_cost{}; }

std::size_t viewer_kept_bytes() {
  std::size_t total = 0;
  if (viewer)
    for (const kept_state& k : viewer->kept)
      if (k.kept) total += k.bytes();
  return total;
}

void viewer_play(const viewer_options& options) {
  viewer = new viewer_state;
  viewer_session session;
  viewer_state& v = *viewer;
  v.options = options;
  v.rate = options.lock_step ? options.rate : real_time_jump_rate;
  v.sample_rate = sound_get_option(sound_option_mixing_rate);
  v.latency = music_latency;
  v.output_running = !options.lock_step;
  v.fps_since_ms = wall_ms();
  if (!options.sync_log.empty() && !(v.sync_log = open_file(options.sync_log, "w")))
    std::fprintf(stderr, "Cannot write the sync log %s: %s\n", options.sync_log.c_str(), std::strerror(errno));
  // A line at a time, so that the log can be followed while the show plays.
  if (v.sync_log) std::setvbuf(v.sync_log, nullptr, _IOLBF, 1024);

  // The clock reads as before until a pause or a jump moves it.
  freeze_clock(timer_milliseconds());
  if (!options.lock_step) run_clock_from(timer_milliseconds());
  set_clock_source(show_clock);
  frame_presented = on_present;
  messages_pumped = on_messages_pumped;
  key_pressed = on_key;
  sync_applied = log_sync;
  if (options.lock_step) begin_stepping();

  std::int32_t start = 0;
  if (!options.start.empty()) {
    const std::string problem = check_start(options.start, start);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s; the show starts from the beginning.\n", problem.c_str());
      start = 0;
    }
  }
  if (start > 0) {
    // As the capture tool plays the show from its start: the clock from 0, the music from
    // its first row with nothing mixed yet, every frame in lock step until the music
    // has reached the position.
    begin_stepping();
    sync_queue.clear();
    sound_return_to(sound_mark{});
    demo_start_time = 0;
    freeze_clock(0);
    v.origin_ms = 0;
    hold_presentation(true);
    v.target_position = start;
    start_jump_timing();
  }

  int scene = 0;
  for (;;) {
    try {
      for (; scene < demo_scene_count; ++scene) {
        v.scene = scene;
        if (!v.kept[scene].kept) keep_scene_start(scene);
        if (v.target_scene == scene) land();
        demo_run(scene, scene + 1);
      }
      break;
    } catch (const jump_to_kept& jump) {
      // The nearest kept start at or before the target (the show's own start is always kept).
      int from = jump.scene;
      while (from > 0 && !v.kept[from].kept) --from;
      hold_presentation(true);  // the kept palette is not shown over the last frame
      restore_scene_start(from);
      v.jump_restored = from == jump.scene;
      v.target_scene = jump.scene;
      scene = from;
    }
  }
  if (v.target_scene >= 0 || v.target_position >= 0)
    std::fprintf(stderr, "The show ended before it reached where it was to start.\n");
}
