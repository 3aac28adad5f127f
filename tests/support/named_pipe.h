// A named pipe (FIFO) standing where a data file should be, for the tests of programs
// that must refuse it at once. Opening a pipe for reading waits for a writer, so a
// helper thread opens it for writing as soon as a reader waits and closes it again: a
// reader that waited gets an empty file instead of hanging the test, and the test can
// ask whether anyone waited. POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class named_pipe {
 public:
  explicit named_pipe(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) writer_ = std::thread([this] { serve(); });
  }
  ~named_pipe() {
    done_ = true;
    if (writer_.joinable()) writer_.join();
    ::unlink(path_.c_str());
  }
  named_pipe(const named_pipe&) = delete;
  named_pipe& operator=(const named_pipe&) = delete;

  bool made() const { return made_; }
  // Whether a reader opened the pipe (and so would have waited for a writer).
  bool reader_waited() const { return reader_waited_; }

 private:
  void serve() {
    while (!done_) {
      // Without a reader a non-blocking open for writing fails at once (ENXIO).
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        reader_waited_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string path_;
  bool made_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> reader_waited_{false};
  std::thread writer_;
};
