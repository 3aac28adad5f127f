// The sound setup's stored choice (sound.conf): only a small regular file is read, so a
// link to a device or a pipe cannot hang the start; only values the dialog offers are
// taken; storing replaces the file whole and refuses what is not a regular file. And a
// device that will not open is named on standard error with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "sound/sound_kit.h"
#include "sound/sound_output.h"
#include "support/image_files.h"

namespace {

class sound_settings_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(scratch_path("")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_ / "tarnfield");
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    file_ = (folder_ / "tarnfield" / "sound.conf").string();
    ASSERT_EQ(sound_settings_path(), file_);
    alarm(20);  // a read that waits for a pipe's writer ends the test instead of hanging it
  }
  void TearDown() override {
    alarm(0);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::string file_;
};

TEST_F(sound_settings_test, only_offered_values_are_taken) {
  struct row {
    const char* text;
    const char* device;
    bool device_stored;
    int rate, buffer;
  } rows[] = {
      {"device=Speakers\nrate=48000\nbuffer=150\n", "Speakers", true, 48000, 150},
      {"device=\r\nrate=22050\r\n", "", true, 22050, 200},  // "No sound", written elsewhere with CR LF
      {"rate=1\nbuffer=1000000\n", "default", false, 44100, 200},
      {"rate=48000x\nbuffer=-50\nbuffer\n", "default", false, 44100, 200},
  };
  for (const row& r : rows) {
    write_file_bytes(file_, bytes_of(r.text));
    sound_settings settings;
    settings.device = "default";
    bool device_stored = !r.device_stored;
    EXPECT_TRUE(sound_load_settings(settings, &device_stored)) << r.text;
    EXPECT_EQ(settings.device, r.device) << r.text;
    EXPECT_EQ(device_stored, r.device_stored) << r.text;
    EXPECT_EQ(settings.mixing_rate, r.rate) << r.text;
    EXPECT_EQ(settings.buffer_length_ms, r.buffer) << r.text;
  }
}

TEST_F(sound_settings_test, a_pipe_a_device_or_a_large_file_is_not_read_or_written) {
  const sound_settings defaults;
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  sound_settings settings;
  EXPECT_FALSE(sound_load_settings(settings));
  EXPECT_FALSE(sound_store_settings(settings));
  EXPECT_TRUE(std::filesystem::is_fifo(file_));
  std::filesystem::remove(file_);

  std::filesystem::create_symlink("/dev/zero", file_);
  EXPECT_FALSE(sound_load_settings(settings));
  EXPECT_FALSE(sound_store_settings(settings));
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  std::filesystem::remove(file_);

  write_file_bytes(file_, bytes_of("rate=48000\n" + std::string(100000, '#')));
  EXPECT_FALSE(sound_load_settings(settings));
  EXPECT_EQ(settings.mixing_rate, defaults.mixing_rate);
}

TEST_F(sound_settings_test, storing_replaces_the_file_and_can_leave_the_device_out) {
  write_file_bytes(file_, bytes_of("device=Old\nrate=22050\n"));
  sound_settings settings;
  settings.device = "Speakers";
  settings.mixing_rate = 48000;
  settings.buffer_length_ms = 100;
  ASSERT_TRUE(sound_store_settings(settings));
  const std::vector<std::uint8_t> stored = read_file_bytes(file_);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), "device=Speakers\nrate=48000\nbuffer=100\n");
  ASSERT_TRUE(sound_store_settings(settings, false));
  const std::vector<std::uint8_t> without = read_file_bytes(file_);
  EXPECT_EQ(std::string(without.begin(), without.end()), "rate=48000\nbuffer=100\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "tarnfield"), {}), 1);  // no temporaries
}

// A device that cannot be opened: the music plays silently (syncs still arrive), and
// standard error names the device and the reason.
TEST(sound_device, a_device_that_will_not_open_is_named_on_standard_error) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  use_backend(backend::sdl);
  ASSERT_TRUE(sound_startup());
  sound_current_settings().device = "No such device";
  testing::internal::CaptureStderr();
  const bool initialised = sound_init();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(initialised) << sound_last_error();
  EXPECT_STREQ(sound_output_name(), "silent");
  EXPECT_NE(said.find("Sound: Cannot open \"No such device\": "), std::string::npos) << said;
  EXPECT_NE(said.find("playing without sound"), std::string::npos) << said;
  EXPECT_TRUE(sound_close());
  sound_current_settings() = sound_settings{};
}

}  // namespace
