// The viewer's keys in lock step on the headless back end, against the capture tool's
// frames of the same build: every frame shown after a jump (back to a kept scene start,
// forward past scenes not reached yet, home, twice back), after a pause and after a start
// position is the capture tool's frame of that moment, pixels and palette, and F9 saves
// exactly that frame. Each test plays one show (the loaders run once in a process).
// test-libraries: offline_run
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo/timeline.h"
#include "demo/viewer.h"
#include "display/display.h"
#include "image/png_writer.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "scenes/framework.h"
#include "offline_run.h"
#include "support/fatal_test.h"

namespace {

constexpr int fps = 10;

std::string temporary_folder() {
  char pattern[] = "/tmp/tarnfield-viewer-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string frame_file(const std::string& folder, std::int64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "/frame%06lld.png", static_cast<long long>(index));
  return folder + name;
}

// The capture tool of this build at the test's rate; false when it failed.
bool capture(const std::string& arguments) {
  const std::string command = std::string("cd '") + TARNFIELD_BINARY_DIR + "' && ./tarnfield-capture --quiet --fps " +
                              std::to_string(fps) + " " + arguments;
  return std::system(command.c_str()) == 0;
}

// The frame on the screen now, encoded as the capture tool encodes its frames.
std::string shown_png(const std::string& scratch) {
  const headless_frame& frame = headless_visible();
  std::string error;
  EXPECT_TRUE(write_indexed_png(scratch, frame.pixels.data(), frame.colours, 1, error)) << error;
  return read_file(scratch);
}

// The first frame of each scene in the capture: the frame in which the marker of its
// window start is applied (the sync log's clock is that frame's).
std::vector<std::int64_t> scene_first_frames(const std::string& sync_log) {
  std::vector<std::int64_t> first(demo_scene_count, -1);
  first[0] = 0;
  std::istringstream lines(read_file(sync_log));
  double clock;
  std::string code;
  int order, row;
  while (lines >> clock >> code >> order >> row)
    for (int s = 1; s < demo_scene_count; ++s)
      if (code == "0xFF" && order * 256 + row == demo_window_start(s) && first[s] < 0)
        first[s] = static_cast<std::int64_t>(clock * fps / 100.0 + 0.5);
  return first;
}

struct stop_show {};

[[noreturn]] void throw_fatal(const char* message) { throw fatal_exception(message); }

class viewer_lock_step : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_fatal_handler(throw_fatal);
    folder_ = temporary_folder();
    ASSERT_FALSE(folder_.empty());
    scratch_ = folder_ + "/shown.png";
  }
  void TearDown() override {
    set_fatal_handler(previous_);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  // Starts the show as the capture tool does and plays it with the viewer in lock step.
  void play(viewer_options options) {
    ASSERT_EQ(chdir(TARNFIELD_BINARY_DIR), 0);
    options.rate = frame_rate{fps, 1};
    try {
      run_viewer_offline("", options);
    } catch (const stop_show&) {
    }
  }
  void key(std::uint32_t code) { headless_post_key(main_window, code); }
  // Whether the frame shown now is the capture's frame of that index.
  bool same_as_capture(const std::string& frames, std::int64_t index) {
    const std::string expected = read_file(frame_file(frames, index));
    return !expected.empty() && shown_png(scratch_) == expected;
  }

  std::string folder_, scratch_;

 private:
  fatal_handler previous_ = nullptr;
};

TEST_F(viewer_lock_step, every_frame_after_jumps_and_a_pause_is_the_capture_tools_and_f9_saves_it) {
  const std::string frames = folder_ + "/capture", log = folder_ + "/sync.txt";
  ASSERT_TRUE(capture("--frames '" + frames + "' --sync-log '" + log + "'"));
  const std::vector<std::int64_t> first = scene_first_frames(log);
  for (int s = 0; s < demo_scene_count; ++s) ASSERT_GE(first[s], 0) << "no start of scene " << s << " in the sync log";
  const std::string pictures = folder_ + "/pictures";
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);

  // The script, run on the frames shown: in every scene of the first pass, back to its
  // start after 16 frames (more than a quick second Left after the last one), on to the
  // next scene 5 frames later (unseen: not reached yet).
  // In the finale: home, then Right nine times (every start kept now); then twice back
  // quickly, F9, a pause of a few rounds, and the show to its end.
  enum class phase { first_pass, home, forward, twice_back, to_the_end } now = phase::first_pass;
  int visit = 0, frames_in_visit = 0, rights = 0, paused_rounds = 0;
  std::int64_t screenshot_frame = -1;
  std::vector<std::int64_t> mismatches;
  std::vector<std::pair<int, std::int64_t>> landings;  // (scene, frame) right after a key
  bool after_key = false;
  std::int64_t last_index = -1;
  int last_scene = -1;

  viewer_options options;
  options.frame_shown = [&](std::int64_t index) {
    last_index = index;
    if (!same_as_capture(frames, index) && mismatches.size() < 20) mismatches.push_back(index);
    const int scene = demo_scene_at(scene_window_start);
    if (after_key) landings.push_back({scene, index});
    after_key = false;
    if (scene != last_scene) frames_in_visit = 0;
    last_scene = scene;
    ++frames_in_visit;
    auto press = [&](std::uint32_t code) {
      key(code);
      after_key = true;
      frames_in_visit = 0;
    };
    switch (now) {
      case phase::first_pass:
        if (visit == 0 && frames_in_visit == 16) {
          press(key_left);
          visit = 1;
        } else if (visit == 1 && frames_in_visit == 5) {
          if (scene == demo_scene_count - 1) {
            press(key_home);
            now = phase::home;
          } else {
            press(key_right);
          }
          visit = 0;
        }
        break;
      case phase::home:
        press(key_right);
        now = phase::forward;
        rights = 1;
        break;
      case phase::forward:
        if (rights < demo_scene_count - 1) {
          press(key_page_down);
          ++rights;
        } else if (frames_in_visit == 20) {
          press(key_left);
          now = phase::twice_back;
        }
        break;
      case phase::twice_back:
        if (scene == demo_scene_count - 1) {
          press(key_page_up);  // the second one, quickly: the ring
        } else if (frames_in_visit == 3 && screenshot_frame < 0) {
          key(key_f9);
          screenshot_frame = index;
          key(key_space);
          now = phase::to_the_end;
        }
        break;
      case phase::to_the_end: break;
    }
  };
  options.paused_round = [&] {
    if (++paused_rounds == 3) key(key_space);
  };
  play(options);

  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " frames differ from the capture's, the first " << mismatches[0];
  EXPECT_EQ(paused_rounds, 3) << "the pause did not hold until the second Space";
  // Where every key landed: the first frame of the scene it named, the same every time:
  // the frame at whose clock the scene's start marker was applied or, after the credits
  // (which apply syncs at the start of a frame and still draw that frame), the next one.
  std::vector<int> expected_scenes, landed_scenes;
  for (int s = 0; s < demo_scene_count; ++s) {
    expected_scenes.push_back(s);                                  // Left
    expected_scenes.push_back(s + 1 < demo_scene_count ? s + 1 : 0);  // Right, or Home
  }
  for (int s = 1; s < demo_scene_count; ++s) expected_scenes.push_back(s);  // Right nine times
  expected_scenes.push_back(demo_scene_count - 1);                          // Left
  expected_scenes.push_back(demo_scene_count - 2);                          // and Page Up quickly
  std::vector<std::int64_t> landed_first(demo_scene_count, -1);
  for (const auto& [scene, index] : landings) {
    landed_scenes.push_back(scene);
    if (landed_first[scene] < 0) {
      landed_first[scene] = index;
      EXPECT_TRUE(index == first[scene] || (scene == 6 && index == first[scene] + 1))
          << "scene " << scene << " first landed on frame " << index << ", its marker applied in frame " << first[scene];
    }
    EXPECT_EQ(index, landed_first[scene]) << "a later jump to scene " << scene << " landed elsewhere";
  }
  EXPECT_EQ(landed_scenes, expected_scenes);
  // The show went on to its end: its last frame is the capture's last but the three
  // black ones of the end.
  struct stat info {};
  EXPECT_EQ(stat(frame_file(frames, last_index + 3).c_str(), &info), 0) << "the show ended after the capture's end";
  EXPECT_NE(stat(frame_file(frames, last_index + 4).c_str(), &info), 0) << "the show ended before the capture's end";

  // F9: the frame shown then, as the capture tool has it, named by its music position.
  ASSERT_GE(screenshot_frame, 0);
  std::vector<std::string> saved;
  if (auto* listing = popen(("ls '" + pictures + "/tarnfield'").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, listing)) saved.push_back(std::string(line, std::strlen(line) - 1));
    pclose(listing);
  }
  ASSERT_EQ(saved.size(), 1u) << "screenshots saved";
  EXPECT_EQ(saved[0].substr(0, 13), "tarnfield-10-") << saved[0] << ": not in the ring's first order";
  EXPECT_EQ(read_file(pictures + "/tarnfield/" + saved[0]), read_file(frame_file(frames, screenshot_frame)))
      << "the screenshot is not the frame shown";
}

// The first frame the viewer shows, and what the show printed on standard error.
struct first_shown {
  std::int64_t index = -1;
  std::string png, errors;
};

class viewer_start : public viewer_lock_step {
 protected:
  // With `key_on_the_way` pressed on the first frame the start passes unseen.
  first_shown start_at(const std::string& where, std::uint32_t key_on_the_way = 0) {
    first_shown result;
    viewer_options options;
    options.start = where;
    bool pressed = false;
    options.frame_unseen = [&] {
      if (key_on_the_way != 0 && !pressed) key(key_on_the_way);
      pressed = true;
    };
    options.frame_shown = [&](std::int64_t index) {
      result.index = index;
      result.png = shown_png(scratch_);
      throw stop_show{};
    };
    testing::internal::CaptureStderr();
    play(options);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
  }
};

TEST_F(viewer_start, a_music_position_inside_a_scene_starts_on_the_capture_tools_first_frame_from_there) {
  const std::string frames = folder_ + "/capture";
  ASSERT_TRUE(capture("--from 0x628 --to 0x629 --frames '" + frames + "'"));
  const first_shown shown = start_at("0x628");
  EXPECT_EQ(shown.errors, "");
  ASSERT_GE(shown.index, 0);
  struct stat info {};
  EXPECT_NE(stat(frame_file(frames, shown.index - 1).c_str(), &info), 0) << "the capture starts before frame " << shown.index;
  EXPECT_EQ(shown.png, read_file(frame_file(frames, shown.index))) << "not the capture's frame " << shown.index;
}

// A viewer who presses Right while the show is still on its way to the start position
// means the scene after the start, not the one after where the unseen play has got to.
TEST_F(viewer_start, right_on_the_way_to_the_start_goes_to_the_scene_after_it) {
  const std::string frames = folder_ + "/capture";
  const int ring = find_demo_scene("ring");
  ASSERT_TRUE(capture("--from ring --to " + std::to_string(demo_window_start(ring) + 1) + " --frames '" + frames + "'"));
  const first_shown shown = start_at("goo", key_right);
  EXPECT_EQ(shown.errors, "");
  ASSERT_GE(shown.index, 0);
  struct stat info {};
  EXPECT_NE(stat(frame_file(frames, shown.index - 1).c_str(), &info), 0) << "the ring starts before frame " << shown.index;
  EXPECT_TRUE(shown.png == read_file(frame_file(frames, shown.index))) << "not the ring's first frame, " << shown.index;
}

TEST_F(viewer_start, a_position_the_song_does_not_have_is_refused_and_the_show_starts_from_the_beginning) {
  const std::string frames = folder_ + "/capture";
  ASSERT_TRUE(capture("--to 1 --frames '" + frames + "'"));
  const first_shown shown = start_at("0x7000");
  EXPECT_EQ(shown.errors,
            "TARNFIELD_START=\"0x7000\": the song has no order 112 (its orders are 0 to 22); the show starts from the "
            "beginning.\n");
  EXPECT_EQ(shown.index, 0);
  EXPECT_EQ(shown.png, read_file(frame_file(frames, 0)));
}

TEST_F(viewer_start, a_start_that_is_neither_a_scene_nor_a_position_is_refused_by_name) {
  const first_shown shown = start_at("globus");
  EXPECT_NE(shown.errors.find("TARNFIELD_START=\"globus\" is neither a scene"), std::string::npos) << shown.errors;
  EXPECT_NE(shown.errors.find("the show starts from the beginning"), std::string::npos) << shown.errors;
  EXPECT_EQ(shown.index, 0);
}

}  // namespace
