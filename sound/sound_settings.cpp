// The setup dialog's choices, remembered between runs in a small text file of
// "key=value" lines: device (an SDL playback device name, empty for "No sound"),
// rate (Hz) and buffer (milliseconds).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/sound_output.h"

namespace {

std::string config_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarnfield";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/tarnfield";
  return std::string();
}

// mkdir -p for the configuration directory.
bool make_directories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string sound_settings_path() {
  std::string directory = config_directory();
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
  if (path.empty() || !make_directories(path.substr(0, path.rfind('/')))) return false;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "device=%s\nrate=%d\nbuffer=%d\n", settings.device.c_str(), settings.mixing_rate,
               settings.buffer_length_ms);
  return std::fclose(file) == 0;
}
