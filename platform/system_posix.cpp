// Linux (and other POSIX systems) form of the system interface; also the browser
// build's (emscripten), where a few services differ under __EMSCRIPTEN__.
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
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <emscripten/heap.h>

#include "platform/web_page.h"
#endif

extern char** environ;

// File names are bytes here, and UTF-8 in every locale the program is used in.
void use_utf8_command_line(int&, char**&) {}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::filesystem::path file_path(const std::string& path) { return std::filesystem::path(path); }

std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::string current_folder() {
  std::error_code failure;
  const std::filesystem::path folder = std::filesystem::current_path(failure);
  return failure ? std::string() : folder.string();
}

std::string executable_folder() {
  std::vector<char> path(4096);
  // The link text comes back without a terminating zero, so the string is built from the returned
  // length.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return std::string();
  std::string file(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::string();
  // For a program directly in the root, such as /demo, the folder is "/" itself, because an empty
  // result means the folder is unknown.
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string user_settings_folder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/')
    folder = std::string(xdg) + "/tarnfield";
  else if (home != nullptr && home[0] != '\0')
    folder = std::string(home) + "/.config/tarnfield";
#if defined(__EMSCRIPTEN__)
  // In a page the file system lives in memory: the folder is made and backed by the
  // browser's persistent storage, so the settings are there again after a reload.
  if (!folder.empty()) page_keep_folder(folder);
#endif
  return folder;
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  // The search starts at index 1 so that the leading slash of an absolute path does not give an
  // empty first part. "/a/b" makes "/a", then "/a/b"; on the last round slash is npos and substr
  // takes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0) {
      struct stat info {};
      if (errno != EEXIST) return false;
      // stat follows links, so a symbolic link to a folder counts as a folder.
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
  // The checks use the open descriptor, not the name, so they describe the very file that is read
  // below.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit;
  if (ok) {
    // One byte of room beyond the limit reveals growth: with limit 10, a file of 10 bytes stops at
    // got 10, while one that has grown fills all 11 and is refused.
    text.resize(limit + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Zero is the end of the file; a negative count is a read error.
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

// Takes its text from errno, so it has to run before another call such as close or unlink can
// change it.
std::string reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// write may take only part of the bytes, so the loop goes on from where it stopped; size 0
// succeeds without writing.
bool write_all(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and reason() needs one to report.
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
#if defined(__EMSCRIPTEN__)
    // emscripten's umask is a stand-in that starts at 0777, which would leave a new file
    // without any permission: unreadable once the browser's storage brings it back.
    mode = 0644;
#else
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
#endif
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
#if defined(__EMSCRIPTEN__)
  if (ok) page_save_kept_folders();  // a kept folder's new file reaches the browser's storage
#endif
  return ok;
}

#if !defined(__EMSCRIPTEN__)
namespace {

// The processes whose parent is this one get SIGKILL (given the stop signal they would
// run this process's handler and stay). /proc is read with system calls alone: this
// runs inside a signal handler.
void kill_child_processes() {
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  const pid_t self = getpid();
  alignas(dirent64) char entries[4096];
  ssize_t got;
  while ((got = getdents64(proc, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char* name = entry->d_name;
      std::size_t length = 0;
      while (name[length] >= '0' && name[length] <= '9' && length < 12) pid = pid * 10 + (name[length++] - '0');
      if (length == 0 || name[length] != '\0' || pid == self) continue;
      char path[32];  // "PID/stat", relative to /proc
      std::memcpy(path, name, length);
      std::memcpy(path + length, "/stat", 6);
      const int stat = openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (stat < 0) continue;
      char text[512];
      const ssize_t n = read(stat, text, sizeof text);
      close(stat);
      // "pid (name) state ppid ...": the name may hold spaces and brackets, so the last ')'.
      ssize_t close_bracket = -1;
      for (ssize_t i = 0; i < n; ++i)
        if (text[i] == ')') close_bracket = i;
      ssize_t i = close_bracket + 4;  // past ") S "
      if (close_bracket < 0 || i >= n) continue;
      pid_t parent = 0;
      for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) parent = parent * 10 + (text[i] - '0');
      if (parent == self) kill(pid, SIGKILL);
    }
  }
  close(proc);
}

void end_by_stop_signal(int signal) {
  kill_child_processes();
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigaction(signal, &by_default, nullptr);
  raise(signal);  // delivered once the handler returns: the process ends by it
}

}  // namespace

void end_on_stop_signals_with_children() {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction action {};
  action.sa_handler = end_by_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) sigaddset(&action.sa_mask, signal);  // one handler at a time
  for (int signal : signals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;  // nohup
    sigaction(signal, &action, nullptr);
  }
}
#else
void end_on_stop_signals_with_children() {}  // a page gets no signals, and shows no SDL box
#endif

int usable_processor_count() {
#if defined(__EMSCRIPTEN__)
  return 1;  // no threads in the browser build (they would need cross-origin isolation)
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
#endif
}

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }

bool connect_console_output() { return true; }  // a program inherits its streams

void flush_console_input() {
#if !defined(__EMSCRIPTEN__)  // there standard input claims to be a terminal, and tcflush aborts
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
#endif
}

std::FILE* open_memory_stream(const void* bytes, std::size_t size) {
  // The cast only satisfies fmemopen's signature; a stream in read mode does not write to the
  // bytes.
  return fmemopen(const_cast<void*>(bytes), size, "rb");
}

void word_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen, std::memory_order_acquire); }
void word_wait(const std::atomic<int>& word, int seen) { word.wait(seen, std::memory_order_acquire); }
void word_wake_one(std::atomic<std::uint32_t>& word) { word.notify_one(); }
void word_wake_one(std::atomic<int>& word) { word.notify_one(); }
void word_wake_all(std::atomic<std::uint32_t>& word) { word.notify_all(); }
void word_wake_all(std::atomic<int>& word) { word.notify_all(); }

double thread_processor_ms() {
#if defined(__EMSCRIPTEN__)
  // WebAssembly has no processor-time clock (the thread clock reads 0 there); the one
  // thread's wall clock is the nearest measure.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
#endif
}

double peak_resident_mib() {
#if defined(__EMSCRIPTEN__)
  // The WebAssembly memory only grows: its size is the most the process has held.
  return static_cast<double>(emscripten_get_heap_size()) / (1024.0 * 1024.0);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
#endif
}

program_id start_program(const std::vector<std::string>& arguments, std::FILE** input, bool silent) {
#if defined(__EMSCRIPTEN__)
  // WebAssembly starts no processes.
  (void)arguments, (void)input, (void)silent;
  errno = ENOSYS;
  return -1;
#else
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
#endif
}

bool wait_program(program_id program) {
  int status = 0;
  const pid_t pid = static_cast<pid_t>(program);
  // waitpid also releases the ended process, so each program can be waited for once. If the
  // program reads its input to the end, the stream from start_program has to be closed first, or
  // this wait does not return.
  if (program < 0 || waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ffmpeg_install_hint() { return "install it (sudo apt install ffmpeg)"; }
