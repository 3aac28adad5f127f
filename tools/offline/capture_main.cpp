// tarnfield-capture: renders the demo offline into a video with sound, or into numbered
// PNG frames and a WAV file, and a contact sheet, from any scene or music position to
// another.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/version.h"
#include "demo/timeline.h"
#include "files/data_folder.h"
#include "frame_writer.h"
#include "offline_run.h"
#include "platform/system.h"

namespace {

const char* usage =
    "usage: tarnfield-capture [--fps N|N/M] [--from WHERE] [--to WHERE] [--scale N]\n"
    "                         [--video FILE.mp4 | --frames DIR] [--wav FILE] [--sync-log FILE]\n"
    "                         [--sheet FILE.png [--sheet-frames N]] [--data DIR] [--quiet]\n"
    "       tarnfield-capture --help | --version\n"
    "WHERE is a scene (title hall pylons globe mask credits station goo ring finale)\n"
    "or a music position, order * 256 + row, in decimal (1536) or hexadecimal with\n"
    "0x (0x600 is order 6, row 0); leading zeros do not make a number octal.\n"
    "--fps is 1 to 1000 frames a second, a whole number or a fraction (60000/1001).\n"
    "Without --video, --frames or --sheet, --video tarnfield.mp4 is written. PNG frames\n"
    "are numbered from the start of the music; a capture that starts later plays the\n"
    "show from its start without writing, so every frame is the one the whole run has.\n"
    "--sheet writes N frames (default 12) spread over the capture on one picture.\n";

// Ends the process with status 2, so the code after a failed check never runs with the bad value.
// A video that cannot be started or output that cannot be finished makes main return 1 instead.
[[noreturn]] void bad_arguments(const std::string& message) {
  std::fprintf(stderr, "tarnfield-capture: %s\n%s", message.c_str(), usage);
  std::exit(2);
}

[[noreturn]] void failed(const std::string& message) {
  std::fprintf(stderr, "tarnfield-capture: %s\n", message.c_str());
  std::exit(1);
}

std::string hex_position(std::int32_t position) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", position);
  return text;
}

struct progress_bar {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t first = 0, total = 0;  // frame index where recording starts (estimated) and frames to record
  std::int64_t recorded = 0;
  bool shown = false;
  std::int64_t last_frame = 0;
  std::int32_t last_position = 0;
  int last_scene = 0;
  void show(std::int64_t frame, std::int32_t position, int scene, bool recording) {
    if (recording) ++recorded;
    last_frame = frame;
    last_position = position;
    last_scene = scene;
    if (frame % 10 != 0) return;
    draw(frame, position, scene, recording);
  }
  void draw(std::int64_t frame, std::int32_t position, int scene, bool recording) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double fps = seconds > 0 ? static_cast<double>(frame + 1) / seconds : 0;
    const std::int64_t span = std::max<std::int64_t>(1, first + total);
    int filled = static_cast<int>(30 * std::clamp<std::int64_t>(frame, 0, span) / span);
    char where[16] = "--:--";
    if (position >= 0) std::snprintf(where, sizeof where, "%02X:%02X", position >> 8, position & 0xFF);
    char count[48];
    if (recording)
      std::snprintf(count, sizeof count, "frame %lld/%lld", static_cast<long long>(recorded), static_cast<long long>(total));
    else
      std::snprintf(count, sizeof count, "seeking");
    std::fprintf(stderr, "\r[%-30.*s] %-8s pos %s  %-18s %.0f fps ", filled, "##############################",
                 demo_scenes[scene].name, where, count, fps);
    shown = true;
  }
  // The line as the capture ended, then a new line.
  void done() {
    if (!shown) return;
    total = recorded;
    draw(last_frame, last_position, last_scene, recorded > 0);
    std::fputc('\n', stderr);
  }
};

// A signal that would end the tool (SIGINT, SIGTERM, SIGHUP) only sets this: the run
// stops at the next frame and ends as a failure does, every temporary removed, and the
// tool then ends by the same signal (exit status 128 + the signal).
volatile std::sig_atomic_t stop_signal = 0;
void note_stop_signal(int signal) { stop_signal = signal; }
void catch_stop_signals() {
  for (int signal : {SIGINT, SIGTERM
#ifdef SIGHUP
                     , SIGHUP
#endif
       })
    if (std::signal(signal, note_stop_signal) == SIG_IGN) std::signal(signal, SIG_IGN);  // nohup, a background job
}
[[noreturn]] void end_by_stop_signal() {
  const int signal = stop_signal;
  std::fprintf(stderr, "tarnfield-capture: stopped by signal %d\n", signal);
  std::fflush(stderr);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::exit(128 + signal);  // where raising it does not end the process
}

// The folders made for --frames: kept once every output is ready, otherwise removed
// again, deepest first (a folder is removed only while it is empty).
struct made_folders {
  std::vector<std::filesystem::path> made;
  bool keep = false;
  void make(const std::string& folder) {
    for (std::filesystem::path at = file_path(folder); !at.empty(); at = at.parent_path()) {
      std::error_code failure;
      if (std::filesystem::exists(at, failure) || at == at.parent_path()) break;
      made.push_back(at);
    }
    std::error_code failure;
    std::filesystem::create_directories(file_path(folder), failure);
    if (failure) failed("cannot create " + folder + ": " + failure.message());
  }
  ~made_folders() {
    if (keep) return;
    std::error_code ignored;
    for (const std::filesystem::path& folder : made) std::filesystem::remove(folder, ignored);
  }
};

// A position given on the command line must be a row the song has.
void check_position(const module_timeline& timeline, std::int32_t position, const std::string& text) {
  if (timeline.has_position(position)) return;
  const int order = position >> 8;
  if (order < timeline.order_count())
    bad_arguments("the song has no row at " + hex_position(position) + " ('" + text + "'): order " +
                  std::to_string(order) + " has rows 0 to " + std::to_string(timeline.rows_at(order) - 1));
  bad_arguments("position " + hex_position(position) + " ('" + text + "') is past the end of the song, whose last order is " +
                std::to_string(timeline.order_count() - 1) + " (" + hex_position((timeline.order_count() - 1) * 256) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
#ifdef SIGPIPE
  // A reader that goes away (ffmpeg failing) is a write error to report, not a signal that ends the tool.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  offline_options options;
  std::string video, frames_dir, wav_path, sync_log_path, sheet_path;
  int scale = 1;
  std::int64_t sheet_frames = 12;
  bool quiet = false;
  std::string from_text = "title", to_text;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) bad_arguments(std::string(name) + " needs a value");
      return argv[++i];
    };
    if (argument == "--fps") {
      std::string text = value("--fps");
      if (!parse_frame_rate(text, options.rate))
        bad_arguments("bad frame rate '" + text + "' (1 to 1000 frames a second: 60, 30 or 60000/1001)");
    } else if (argument == "--from") {
      from_text = value("--from");
      options.from = parse_music_position(from_text);
      if (options.from < 0) bad_arguments("unknown start '" + from_text + "'");
    } else if (argument == "--to") {
      to_text = value("--to");
      options.to = parse_music_position(to_text);
      if (options.to < 0) bad_arguments("unknown end '" + to_text + "'");
    } else if (argument == "--video") {
      video = value("--video");
    } else if (argument == "--frames") {
      frames_dir = value("--frames");
    } else if (argument == "--wav") {
      wav_path = value("--wav");
    } else if (argument == "--sync-log") {
      sync_log_path = value("--sync-log");
    } else if (argument == "--sheet") {
      sheet_path = value("--sheet");
    } else if (argument == "--sheet-frames") {
      std::string text = value("--sheet-frames");
      if (!parse_count(text, 1, 48, sheet_frames)) bad_arguments("bad sheet frame count '" + text + "' (1 to 48)");
    } else if (argument == "--data") {
      options.data_dir = value("--data");
    } else if (argument == "--scale") {
      std::string text = value("--scale");
      std::int64_t factor = 0;
      if (!parse_count(text, 1, 8, factor)) bad_arguments("bad scale '" + text + "' (a whole factor 1 to 8)");
      scale = static_cast<int>(factor);
    } else if (argument == "--quiet") {
      quiet = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (argument == "--version") {
      std::fputs(version_line("tarnfield-capture").c_str(), stdout);
      return 0;
    } else {
      bad_arguments("unknown argument '" + argument + "'");
    }
  }
  if (!video.empty() && !frames_dir.empty()) bad_arguments("--video and --frames exclude each other");
  if (video.empty() && frames_dir.empty() && sheet_path.empty()) video = "tarnfield.mp4";
  if (!video.empty()) {
    // ffmpeg takes the format from the name, and the result is renamed over it at the end.
    std::string extension = path_text(file_path(video).extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".mp4") bad_arguments("--video needs a file name ending in .mp4, not '" + video + "'");
    std::error_code ignored;
    if (std::filesystem::is_directory(file_path(video), ignored)) bad_arguments("--video " + video + " is a folder");
  }
  if (options.to >= 0 && options.to <= options.from) bad_arguments("--to must lie after --from");

  // Output paths are taken relative to where the tool was started, before it moves into the data folder.
  auto absolute = [](const std::string& path) {
    return path.empty() ? path : path_text(std::filesystem::absolute(file_path(path)));
  };
  video = absolute(video);
  frames_dir = absolute(frames_dir);
  wav_path = absolute(wav_path);
  sync_log_path = absolute(sync_log_path);
  sheet_path = absolute(sheet_path);
  options.data_dir = absolute(options.data_dir);

  // The inputs, before any output is made.
  module_timeline timeline;
  std::string error;
  set_data_folder(options.data_dir);
  // Searched for in the usual folders: say where they belong and where they were looked for.
  for (const char* name : {"tarnfield.xm", "moravel"})
    if (options.data_dir.empty() && !data_file_found(name))
      failed(std::string(name) + " not found\n" + data_search_report());
  if (!timeline.load(find_data_file("tarnfield.xm"), error)) failed(error);
  {
    const std::string library = find_data_file("moravel");
    std::error_code missing;
    const std::filesystem::file_status status = std::filesystem::status(file_path(library), missing);
    if (missing) failed("cannot read " + library + ": " + missing.message());
    if (!std::filesystem::is_regular_file(status)) failed("cannot read " + library + ": not a regular file");
    std::FILE* file = open_file(library, "rb");
    if (!file) failed("cannot read " + library + ": " + std::strerror(errno));
    std::fclose(file);
  }
  check_position(timeline, options.from, from_text);
  if (options.to >= 0) check_position(timeline, options.to, to_text);

  progress_bar progress;
  {
    const double start = timeline.seconds_at(options.from);
    const double end = options.to >= 0 ? timeline.seconds_at(options.to) : timeline.length_seconds();
    progress.first = static_cast<std::int64_t>(start * options.rate.value());
    progress.total = std::max<std::int64_t>(1, static_cast<std::int64_t>((end - start) * options.rate.value()));
  }

#if defined(__EMSCRIPTEN__)
  if (!video.empty()) {
    std::fprintf(stderr,
                 "tarnfield-capture: video output is not available in the WebAssembly build (it runs ffmpeg, and "
                 "WebAssembly starts no programs); use --frames DIR [--wav FILE] instead\n");
    return 2;
  }
#endif
  if (!video.empty() && !ffmpeg_available()) {
    std::fprintf(stderr,
                 "tarnfield-capture: ffmpeg was not found: %s; or use --frames DIR [--wav FILE] instead\n",
                 ffmpeg_install_hint().c_str());
    return 2;
  }
  catch_stop_signals();
  options.cancelled = [] { return stop_signal != 0; };

  // Every output is prepared before the first frame. The frames' folder comes first (the
  // other outputs may go into folders it makes), and is taken away again if another
  // output cannot be made. Each file is written under a name of its own (see
  // staged_file) and renamed into place only once every output is finished. Static, so
  // that a fatal error in the demo (which exits the process) still stops ffmpeg and
  // removes the temporaries through their destructors.
  static made_folders frames_folders;
  if (!frames_dir.empty()) frames_folders.make(frames_dir);
  const int width = 640 * scale, height = 480 * scale;
  static png_frame_writer frames_out;
  static staged_file wav_file, sync_log_file, sheet_file;
  static wav_writer wav_out;
  static video_writer video_out;
  if (!wav_path.empty() && !wav_file.open(wav_path, ".wav", error)) failed(error);
  if (!sync_log_path.empty() && !sync_log_file.open(sync_log_path, ".txt", error)) failed(error);
  if (!sheet_path.empty() && !sheet_file.open(sheet_path, ".png", error)) failed(error);
  if (!video.empty() && !video_out.open(video, width, height, options.rate.numerator, options.rate.denominator,
                                        options.sample_rate, error))
    failed(error);
  if (!wav_path.empty() && !wav_out.open(wav_file.temporary(), options.sample_rate, error, wav_path)) failed(error);
  std::FILE* sync_log = nullptr;
  if (!sync_log_path.empty() && !(sync_log = open_file(sync_log_file.temporary(), "w")))
    failed("cannot write " + sync_log_path + ": " + std::strerror(errno));
  int sync_log_failure = 0;
  frames_folders.keep = true;
  std::unique_ptr<contact_sheet> sheet;
  // PNG encoding takes longer than drawing: with processors to spare it runs beside it.
  if (!frames_dir.empty()) frames_out.open(frames_dir, scale, std::min(8, usable_processor_count() - 1));
  if (!sheet_path.empty()) sheet = std::make_unique<contact_sheet>(static_cast<int>(sheet_frames));

  bool video_failed = false;
  int scene_now = 0;
  std::int32_t position_now = 0;
  // Frame files are numbered from the start of the music, so captures that start at
  // different places name the same moment of the demo alike.
  options.on_frame = [&](const headless_frame& frame, const std::int16_t* samples, std::size_t count, std::int64_t index) {
    if (sync_log_failure != 0) return false;
    if (!video.empty() && !video_out.write(frame, scale, samples, count)) return !(video_failed = true);
    if (!frames_dir.empty() && !frames_out.write(frame, index)) return false;
    if (!wav_path.empty() && !wav_out.write(samples, count)) return false;
    if (sheet) sheet->add(frame, index, demo_scenes[scene_now].name, position_now);
    return true;
  };
  if (sync_log)
    options.on_sync = [&](double clock, int code, int position, int row) {
      if (sync_log_failure == 0 && std::fprintf(sync_log, "%.1f 0x%02X %d %d\n", clock, code, position, row) < 0)
        sync_log_failure = errno ? errno : EIO;
    };
  std::vector<std::int64_t> scene_frames(demo_scene_count, 0);
  // Called before on_frame: the sheet labels a frame with the scene and row it is shown at.
  options.on_progress = [&](std::int64_t frame, std::int32_t position, int scene, bool recorded) {
    if (recorded) ++scene_frames[static_cast<std::size_t>(scene)];
    scene_now = scene;
    position_now = position;
    if (!quiet) progress.show(frame, position, scene, recorded);
  };

  std::int64_t recorded = run_offline(options);
  progress.done();

  // Every output is finished; the first failure of each is reported once. After a
  // failure or a signal nothing is renamed into place and every temporary goes.
  bool ok = true;
  auto report = [&ok](const std::string& message) {
    std::fprintf(stderr, "tarnfield-capture: %s\n", message.c_str());
    ok = false;
  };
  if (!frames_dir.empty() && !frames_out.close(error)) report(error);
  if (!wav_path.empty() && !wav_out.close(error)) report(error);
  if (!video.empty()) {
    // After a failure elsewhere the video is not finished: its temporaries go.
    if (ok && stop_signal == 0 && (video_failed || sync_log_failure == 0)) {
      if (!video_out.close(error)) report(error);
    } else {
      video_out.abandon();
    }
  }
  if (sync_log) {
    if (sync_log_failure == 0 && std::fflush(sync_log) != 0) sync_log_failure = errno ? errno : EIO;
    if (std::fclose(sync_log) != 0 && sync_log_failure == 0) sync_log_failure = errno ? errno : EIO;
    if (sync_log_failure) report("cannot write " + sync_log_path + ": " + std::strerror(sync_log_failure));
  }
  if (ok && stop_signal == 0 && sheet && !sheet->write(sheet_file.temporary(), options.rate.value(), error))
    report(error);
  if (ok && stop_signal == 0) {
    if (!wav_path.empty() && !wav_file.commit(error)) report(error);
    if (!sync_log_path.empty() && !sync_log_file.commit(error)) report(error);
    if (!sheet_path.empty() && !sheet_file.commit(error)) report(error);
    if (!video.empty() && !video_out.commit(error)) report(error);
  }
  if (!ok || stop_signal != 0) {
    wav_file.discard();
    sync_log_file.discard();
    sheet_file.discard();
    video_out.abandon();
  }
  if (stop_signal != 0) end_by_stop_signal();
  if (!ok) return 1;
  if (!quiet) {
    std::fprintf(stderr, "%lld frames at %lld/%lld fps written to %s\nframes per scene:", static_cast<long long>(recorded),
                 static_cast<long long>(options.rate.numerator), static_cast<long long>(options.rate.denominator),
                 !video.empty() ? video.c_str() : !frames_dir.empty() ? frames_dir.c_str() : sheet_path.c_str());
    for (int scene = 0; scene < demo_scene_count; ++scene)
      if (scene_frames[static_cast<std::size_t>(scene)] > 0)
        std::fprintf(stderr, " %s %lld", demo_scenes[scene].name, static_cast<long long>(scene_frames[static_cast<std::size_t>(scene)]));
    std::fputc('\n', stderr);
  }
  return 0;
}
