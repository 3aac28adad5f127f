// Runs a statement while the process cannot start threads: the address-space limit is
// lowered to what the process maps now plus 2 MiB, too little for a thread's stack, as
// a process or memory limit (ulimit -u, ulimit -v) does to a real run. Not under
// AddressSanitizer, which maps far more than it uses: check threads_can_be_refused().
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

inline bool threads_can_be_refused() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

template <class F>
void with_threads_refused(F&& statement) {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
  if (pages > 0) setrlimit(RLIMIT_AS, &tight);
  statement();
  setrlimit(RLIMIT_AS, &before);
}
