// The setup dialog's choices, remembered between runs in a small text file of
// "key=value" lines: device (an SDL playback device name, empty for "No sound"),
// rate (Hz) and buffer (milliseconds). Only a small regular file is read (a link to a
// device or a pipe is not, so it cannot hang the start), only the values the dialog
// offers are taken, and the file is replaced whole when stored.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/system.h"
#include "sound/sound_output.h"

namespace {

// Far more than the three lines ever written.
constexpr std::size_t settings_file_limit = 4096;

template <std::size_t count>
bool offered(const int (&choices)[count], long value) {
  return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

}  // namespace

std::string sound_settings_path() {
  std::string directory = user_settings_folder();
  return directory.empty() ? std::string() : directory + "/sound.conf";
}

bool sound_load_settings(sound_settings& settings, bool* device_stored) {
  if (device_stored != nullptr) *device_stored = false;
  std::string path = sound_settings_path(), text;
  if (path.empty() || !read_small_file(path, settings_file_limit, text)) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "device") {
      settings.device = value;
      if (device_stored != nullptr) *device_stored = true;
    } else if (key == "rate" || key == "buffer") {
      char* rest = nullptr;
      long number = std::strtol(value.c_str(), &rest, 10);
      if (rest == value.c_str() || *rest != '\0') continue;
      // A value the dialog does not offer (a hand-edited rate=1) keeps the default.
      if (key == "rate" && offered(sound_offered_rates, number)) settings.mixing_rate = static_cast<int>(number);
      if (key == "buffer" && offered(sound_offered_buffers_ms, number)) settings.buffer_length_ms = static_cast<int>(number);
    }
  }
  return true;
}

bool sound_store_settings(const sound_settings& settings, bool with_device) {
  std::string path = sound_settings_path();
  if (path.empty() || !make_folders(path.substr(0, path.rfind('/')))) return false;
  std::string text;
  if (with_device) text += "device=" + settings.device + "\n";
  text += "rate=" + std::to_string(settings.mixing_rate) + "\nbuffer=" + std::to_string(settings.buffer_length_ms) + "\n";
  std::string error;
  return replace_file(path, text.data(), text.size(), error);
}
