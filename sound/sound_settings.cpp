// The setup dialog's choices, remembered between runs in a small text file of
// "key=value" lines: device (an SDL playback device name, empty for "No sound"),
// rate (Hz) and buffer (milliseconds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system.h"
#include "sound/sound_output.h"


std::string sound_settings_path() {
  std::string directory = user_settings_folder();
  return directory.empty() ? std::string() : directory + "/sound.conf";
}

bool sound_load_settings(sound_settings& settings) {
  std::string path = sound_settings_path();
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string key = text.substr(0, equals), value = text.substr(equals + 1);
    if (key == "device") {
      settings.device = value;
    } else if (key == "rate" || key == "buffer") {
      char* end = nullptr;
      long number = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || number <= 0 || number > 1000000) continue;
      (key == "rate" ? settings.mixing_rate : settings.buffer_length_ms) = static_cast<int>(number);
    }
  }
  std::fclose(file);
  return true;
}

bool sound_store_settings(const sound_settings& settings) {
  std::string path = sound_settings_path();
  if (path.empty() || !make_folders(path.substr(0, path.rfind('/')))) return false;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "device=%s\nrate=%d\nbuffer=%d\n", settings.device.c_str(), settings.mixing_rate,
               settings.buffer_length_ms);
  return std::fclose(file) == 0;
}
