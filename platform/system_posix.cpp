// Linux (and other POSIX systems) form of the system interface.
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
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
    if (mkdir(part.c_str(), 0755) != 0) {
      struct stat info {};
      if (errno != EEXIST) return false;
      if (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;  // a file where a folder should be
        return false;
      }
    }
    if (slash == std::string::npos) return true;
  }
}

bool read_small_file(const std::string& path, std::size_t limit, std::string& text) {
  text.clear();
  // Non-blocking: opening a pipe for reading would otherwise wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit;
  if (ok) {
    text.resize(limit + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    ok = ok && got <= limit;  // a file that grew while it was read is not taken either
    text.resize(ok ? got : 0);
  }
  close(fd);
  return ok;
}

std::FILE* open_regular_file(const std::string& path, std::string& error) {
  // Non-blocking, so that a pipe does not wait for a writer before its type is known.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "not a regular file";
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
  }
  return file;
}

namespace {

std::string reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool write_all(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string make_unique_file(const std::string& prefix, const std::string& suffix, std::string& error) {
  std::string name = prefix + "XXXXXX" + suffix;
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    error = std::strerror(errno);
    return std::string();
  }
  close(fd);
  return name;
}

bool replace_file(const std::string& path, const void* bytes, std::size_t size, std::string& error) {
  if (path.empty()) {
    error = "No file name given";
    return false;
  }
  // The file to replace: path, or the file a link at path points to.
  std::string target = path;
  mode_t mode;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = "Cannot write " + path + ": not a regular file";
      return false;
    }
    mode = info.st_mode & 07777;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        error = reason("Cannot resolve", path);
        return false;
      }
      target = resolved;
      std::free(resolved);
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = folder + "." + base + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = reason("Cannot write", path);
    return false;
  }
  bool ok = write_all(fd, bytes, size) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  if (!ok) error = reason("Cannot write", path);
  if (close(fd) != 0 && ok) {
    error = reason("Cannot write", path);
    ok = false;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    error = reason("Cannot replace", path);
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());  // ours: made by mkstemp above
  return ok;
}

namespace {

// The stop signals' handler only passes the signal on to the thread that ends the
// process: a handler may do little more than write to a pipe.
int stop_pipe[2] = {-1, -1};
void pass_on_stop_signal(int signal) {
  const int saved = errno;
  const unsigned char value = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(stop_pipe[1], &value, 1);
  errno = saved;
}

// The processes whose parent is this one, from /proc.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return children;
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat_file(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) continue;
    const std::size_t name_end = line.rfind(')');  // the name may hold spaces and brackets
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    long parent = 0;
    if (fields >> state >> parent && parent == getpid()) children.push_back(static_cast<pid_t>(pid));
  }
  closedir(processes);
  return children;
}

}  // namespace

void end_on_stop_signals_with_children() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  if (pipe(stop_pipe) != 0) {  // no way to pass a signal on: let it end this process at least
    for (int signal : signals)
      if (std::signal(signal, SIG_DFL) == SIG_IGN) std::signal(signal, SIG_IGN);
    return;
  }
  std::thread([] {
    unsigned char value = 0;
    while (read(stop_pipe[0], &value, 1) != 1) {
      if (errno != EINTR) return;
    }
    // A child given the signal would run this process's handler, not end: SIGKILL.
    for (pid_t child : child_processes()) kill(child, SIGKILL);
    std::signal(value, SIG_DFL);
    kill(getpid(), value);
  }).detach();
  struct sigaction action {};
  action.sa_handler = pass_on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : signals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int usable_processor_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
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
