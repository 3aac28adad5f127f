// tarnfield-capture: renders the demo offline into a video with sound, or into numbered
// PNG frames and a WAV file, from any scene or music position to another.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "demo/timeline.h"
#include "files/data_folder.h"
#include "frame_writer.h"
#include "offline_run.h"

namespace {

const char* usage =
    "usage: tarnfield-capture [--fps N|N/M] [--from WHERE] [--to WHERE] [--scale N]\n"
    "                         [--video FILE.mp4 | --frames DIR] [--wav FILE] [--sync-log FILE]\n"
    "                         [--data DIR] [--quiet]\n"
    "WHERE is a scene (title hall pylons globe mask credits station goo ring finale)\n"
    "or a music position, order * 256 + row (0x600 is order 6, row 0).\n"
    "Without --video or --frames, --video tarnfield.mp4 is written. PNG frames are\n"
    "numbered from the start of the music.\n";

// Ends the process with status 2, so the code after a failed check never runs with the bad value.
// A video that cannot be started or output that cannot be finished makes main return 1 instead.
[[noreturn]] void bad_arguments(const std::string& message) {
  std::fprintf(stderr, "tarnfield-capture: %s\n%s", message.c_str(), usage);
  std::exit(2);
}

// The clock starts when the object is constructed, which main does before the module is loaded and
// the demo starts up. The frame rate shown is therefore an average that includes that preparation.
struct progress_bar {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t total = 0;
  bool shown = false;
  void show(std::int64_t frame, std::int32_t position, int scene) {
    // The count passed in starts at 1 for the first recorded frame. Redrawing at every tenth frame
    // keeps terminal output small, and the second test makes the last expected frame show even
    // when the total is not a multiple of ten.
    if (frame % 10 != 0 && frame != total) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double fps = seconds > 0 ? frame / seconds : 0;
    // Whole characters of a 30-character bar: frame 150 of 600 gives 30 * 150 / 600 = 7. The total
    // is only an estimate, so min caps the bar at full width if more frames arrive, and a total of
    // 0 leaves it empty.
    int filled = total > 0 ? static_cast<int>(30 * std::min<std::int64_t>(frame, total) / total) : 0;
    // The carriage return overwrites the previous state of the line. The precision takes the
    // filled part of the hash string and the width pads it to 30. Position 0x600 prints as 06:00.
    std::fprintf(stderr, "\r[%-30.*s] %-8s pos %02X:%02X  frame %lld/%lld  %.0f fps ", filled,
                 "##############################", demo_scenes[scene].name, position >> 8, position & 0xFF,
                 static_cast<long long>(frame), static_cast<long long>(total), fps);
    shown = true;
  }
  // Moves off the progress line before other messages, and prints nothing if no progress was
  // shown.
  void done() {
    if (shown) std::fputc('\n', stderr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  offline_options options;
  std::string video, frames_dir, wav_path, sync_log_path;
  int scale = 1;
  bool quiet = false;
  std::string from_text = "title", to_text;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Advances the loop's own index, so the option's value is not read again as an argument.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) bad_arguments(std::string(name) + " needs a value");
      return argv[++i];
    };
    if (argument == "--fps") {
      std::string text = value("--fps");
      if (!parse_frame_rate(text, options.rate)) bad_arguments("bad frame rate '" + text + "' (use 60, 30 or 60000/1001)");
    } else if (argument == "--from") {
      from_text = value("--from");
      options.from = parse_music_position(from_text);
      if (options.from < 0) bad_arguments("unknown start '" + from_text + "'");
    } else if (argument == "--to") {
      to_text = value("--to");
      options.to = parse_music_position(to_text);
      // A negative result must not get through, because -1 in options.to means that the demo runs
      // to its end.
      if (options.to < 0) bad_arguments("unknown end '" + to_text + "'");
    } else if (argument == "--video") {
      video = value("--video");
    } else if (argument == "--frames") {
      frames_dir = value("--frames");
    } else if (argument == "--wav") {
      wav_path = value("--wav");
    } else if (argument == "--sync-log") {
      sync_log_path = value("--sync-log");
    } else if (argument == "--data") {
      options.data_dir = value("--data");
    } else if (argument == "--scale") {
      std::string text = value("--scale");
      scale = std::atoi(text.c_str());
      // atoi stops at the first character that is not a digit and would read "2x" as 2, so the
      // text is checked as well. An empty value gives 0 and fails the range test.
      if (scale < 1 || scale > 8 || text.find_first_not_of("0123456789") != std::string::npos)
        bad_arguments("bad scale '" + text + "' (a whole factor 1 to 8)");
    } else if (argument == "--quiet") {
      quiet = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else {
      bad_arguments("unknown argument '" + argument + "'");
    }
  }
  if (!video.empty() && !frames_dir.empty()) bad_arguments("--video and --frames exclude each other");
  // From here on exactly one of video and frames_dir is non-empty, and the code below uses that to
  // choose the output.
  if (video.empty() && frames_dir.empty()) video = "tarnfield.mp4";
  if (options.to >= 0 && options.to <= options.from) bad_arguments("--to must lie after --from");

  // Output paths are taken relative to where the tool was started, before it moves into the data folder.
  auto absolute = [](const std::string& path) { return path.empty() ? path : std::filesystem::absolute(path).string(); };
  // Empty paths stay empty, since emptiness is how the code below recognises an output that was
  // not requested, and how data_dir asks for the usual search.
  video = absolute(video);
  frames_dir = absolute(frames_dir);
  wav_path = absolute(wav_path);
  sync_log_path = absolute(sync_log_path);
  options.data_dir = absolute(options.data_dir);

  progress_bar progress;
  module_timeline timeline;
  std::string error;
  set_data_folder(options.data_dir);
  // This timeline serves only the position checks and the progress total; run_offline loads its
  // own. If loading fails here, both are skipped and run_offline ends with the fatal error.
  if (timeline.load(find_data_file("tarnfield.xm"), error)) {
    // Positions inside the song must name a row its pattern has (0x053 is row 83 of a 64-row pattern).
    for (std::int32_t position : {options.from, options.to})
      if (position >= 0 && (position >> 8) < 50 && !timeline.has_position(position) && (position & 0xFF) != 0) {
        // Shown in hexadecimal whatever form was typed, so a position given as 83 is reported as
        // 0x53.
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", position);
        bad_arguments(std::string("the song has no row at ") + text + " (order * 256 + row, rows 0 to 63)");
      }
    // Without --to the total is measured up to order 50, row 0 (0x3200), or to the song's length
    // if it has no such order. Ten seconds at 60 fps make 600 frames. This affects the display
    // only; run_offline decides where recording stops.
    double end_seconds = options.to >= 0 ? timeline.seconds_at(options.to) : timeline.seconds_at(0x3200);
    progress.total = static_cast<std::int64_t>((end_seconds - timeline.seconds_at(options.from)) * options.rate.value());
  }

  // Checked before the output files are opened and the demo runs, so a missing ffmpeg is reported
  // at once.
  if (!video.empty() && !ffmpeg_available()) {
    std::fprintf(stderr,
                 "tarnfield-capture: ffmpeg is not installed; install it (apt-get install ffmpeg) "
                 "or use --frames DIR [--wav FILE] instead\n");
    return 2;
  }
  if (!frames_dir.empty()) {
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is not a failure.
    std::error_code failure;
    std::filesystem::create_directories(frames_dir, failure);
    if (failure) bad_arguments("cannot create " + frames_dir);
  }

  std::FILE* sync_log = nullptr;
  if (!sync_log_path.empty() && !(sync_log = std::fopen(sync_log_path.c_str(), "w"))) bad_arguments("cannot write " + sync_log_path);

  // These must equal the size frame_to_rgb produces, because write_png and video_writer work out
  // their byte counts from them. Scale 2 gives 1280 x 960.
  const int width = 640 * scale, height = 480 * scale;
  video_writer video_out;
  wav_writer wav_out;
  if (!wav_path.empty() && !wav_out.open(wav_path, options.sample_rate, error)) bad_arguments(error);
  if (!video.empty() && !video_out.open(video, width, height, options.rate.numerator, options.rate.denominator,
                                        options.sample_rate, error)) {
    std::fprintf(stderr, "tarnfield-capture: %s\n", error.c_str());
    return 1;
  }

  // The callbacks below capture these locals by reference, which works because run_offline calls
  // them only before it returns. Keeping the buffer out here lets every frame reuse its memory.
  std::vector<std::uint8_t> rgb;
  // Once set it stays set: a failed write does not stop the run, and the failure is reported after
  // the outputs are closed.
  bool write_failed = false;
  // Frame files are numbered from the start of the music, so captures that start at
  // different places name the same moment of the demo alike.
  options.on_frame = [&](const headless_frame& frame, const std::int16_t* samples, std::size_t count, std::int64_t index) {
    frame_to_rgb(frame, scale, rgb);
    if (!video.empty() && !video_out.write(rgb.data(), samples, count)) write_failed = true;
    if (!frames_dir.empty()) {
      char name[32];
      // Index 42 becomes /frame000042.png, so names sort in playback order up to 999999; larger
      // indexes simply get more digits.
      std::snprintf(name, sizeof name, "/frame%06lld.png", static_cast<long long>(index));
      if (!write_png(frames_dir + name, rgb.data(), width, height, error)) write_failed = true;
    }
    if (!wav_path.empty()) wav_out.write(samples, count);
  };
  // Without a log the hook stays empty, and run_offline tests it before each call. With --from,
  // the log also contains the earlier cues that are applied while moving to the start.
  if (sync_log)
    options.on_sync = [&](double clock, int code, int position, int row) {
      // The clock is in hundredths of a second: an event applied at frame 60 of a 60 fps run is
      // logged as 100.0.
      std::fprintf(sync_log, "%.1f 0x%02X %d %d\n", clock, code, position, row);
    };
  std::vector<std::int64_t> scene_frames(demo_scene_count, 0);
  options.on_progress = [&](std::int64_t frame, std::int32_t position, int scene) {
    ++scene_frames[static_cast<std::size_t>(scene)];
    if (!quiet) progress.show(frame, position, scene);
  };

  std::int64_t recorded = run_offline(options);
  progress.done();
  if (sync_log) std::fclose(sync_log);
  bool ok = !write_failed;
  // Closing has to wait until the last frame was delivered, since it ends ffmpeg's input. It is
  // also done after a failed write, so that the encoder is still waited for.
  if (!video.empty() && !video_out.close(error)) {
    std::fprintf(stderr, "tarnfield-capture: %s\n", error.c_str());
    ok = false;
  }
  if (!wav_path.empty() && !wav_out.close(error)) ok = false;
  if (!ok) {
    std::fprintf(stderr, "tarnfield-capture: writing the output failed\n");
    return 1;
  }
  if (!quiet) {
    std::fprintf(stderr, "%lld frames at %lld/%lld fps written to %s\nframes per scene:", static_cast<long long>(recorded),
                 static_cast<long long>(options.rate.numerator), static_cast<long long>(options.rate.denominator),
                 video.empty() ? frames_dir.c_str() : video.c_str());
    for (int scene = 0; scene < demo_scene_count; ++scene)
      if (scene_frames[static_cast<std::size_t>(scene)] > 0)
        std::fprintf(stderr, " %s %lld", demo_scenes[scene].name, static_cast<long long>(scene_frames[static_cast<std::size_t>(scene)]));
    std::fputc('\n', stderr);
  }
  return 0;
}
