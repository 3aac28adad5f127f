// Linux (and other POSIX systems) form of the system interface.
#include "platform/system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

std::string executable_folder() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return std::string();
  std::string file(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string user_settings_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarnfield";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/tarnfield";
  return std::string();
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }

void connect_console_output() {}  // a terminal's program inherits its streams

void flush_console_input() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

std::FILE* open_memory_stream(const void* bytes, std::size_t size) {
  return fmemopen(const_cast<void*>(bytes), size, "rb");
}

void word_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen, std::memory_order_acquire); }
void word_wait(const std::atomic<int>& word, int seen) { word.wait(seen, std::memory_order_acquire); }
void word_wake_one(std::atomic<std::uint32_t>& word) { word.notify_one(); }
void word_wake_one(std::atomic<int>& word) { word.notify_one(); }
void word_wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }
void word_wake_all(std::atomic<int>& word) { word.notify_all(); }

double thread_processor_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

program_id start_program(const std::vector<std::string>& arguments, std::FILE** input, bool silent) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (input) {
    if (pipe(fds) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    close(fds[0]);
    if (failed) {
      close(fds[1]);
      return -1;
    }
    *input = fdopen(fds[1], "wb");
  }
  return failed ? -1 : pid;
}

bool wait_program(program_id program) {
  int status = 0;
  const pid_t pid = static_cast<pid_t>(program);
  if (program < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
