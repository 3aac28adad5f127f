#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The program's own handlers; tests swap them for throwing ones.
fatal_handler current_fatal_handler = nullptr;
exit_handler current_exit_handler = nullptr;

// Set by the display layer once it can release itself and show a message box.
void (*display_release_hook)() = nullptr;
void (*display_message_hook)(const char*, const char*) = nullptr;

// 1 between engine_init and engine_exit.
int engine_initialised_flag = 0;

// Registered pre-exit hooks in call order, and how many of them have not yet run on
// the way out: run_preexit counts this down before each call, so a hook that raises
// a fatal error is not called again when the fatal path re-enters run_preexit.
void (*preexit_hooks[max_preexit_hooks])() = {};
int preexit_count = 0;
int preexit_pending = -1;  // -1: not started; otherwise the hooks below this index still run

// Current 512 KiB block of alloc_aligned and the offset of its first free byte.
unsigned char* pool_base = nullptr;
std::size_t pool_used = 0;
// Every block ever taken, so the memory stays reachable (it is never freed) also after a
// test has reset the pool position.
std::vector<void*>* pool_blocks = nullptr;

void* take_pool_memory(std::size_t bytes) {
  void* memory = check_alloc(std::malloc(bytes));
  if (!pool_blocks) pool_blocks = new std::vector<void*>;
  pool_blocks->push_back(memory);
  return memory;
}

// Every operator new the program makes (containers and strings included) that the heap
// cannot meet ends where a failed check_alloc does, in "Not enough memory!". Installed
// before main runs; the handler stays in place, so a later failure ends the same way.
void out_of_memory_handler() { fatal_out_of_memory(); }
const bool new_handler_installed = (std::set_new_handler(out_of_memory_handler), true);

// Guards against a fatal error raised while the fatal path itself runs.
bool fatal_in_progress = false;

void program_fatal_handler(const char* message) {
  if (fatal_in_progress) process_exit(-1);
  fatal_in_progress = true;
  if (display_release_hook) display_release_hook();
  std::fprintf(stderr, "Error: %s\n", message);
  std::fflush(stderr);
  if (display_message_hook) display_message_hook(message, "Error");
  run_preexit();
  process_exit(-1);
}

}  // namespace

std::string format_fatal_message(const char* format, va_list args) {
  char buffer[fatal_message_size];
  va_list copy;
  va_copy(copy, args);
  int full = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (full < 0) return std::string(format);
  if (full < fatal_message_size) return std::string(buffer, static_cast<std::size_t>(full));
  // Too long: keep what fits with "..." and never cut a UTF-8 sequence in half.
  std::size_t keep = fatal_message_size - 1 - 3;
  while (keep > 0 && (static_cast<unsigned char>(buffer[keep]) & 0xC0) == 0x80) --keep;
  return std::string(buffer, keep) + "...";
}

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = format_fatal_message(format, args);
  va_end(args);
  if (current_fatal_handler) current_fatal_handler(message.c_str());
  program_fatal_handler(message.c_str());
  process_exit(-1);  // a handler that returned anyway
}

fatal_handler set_fatal_handler(fatal_handler handler) {
  fatal_handler previous = current_fatal_handler;
  current_fatal_handler = handler;
  return previous;
}

exit_handler set_exit_handler(exit_handler handler) {
  exit_handler previous = current_exit_handler;
  current_exit_handler = handler;
  return previous;
}

void process_exit(int code) {
  if (current_exit_handler) current_exit_handler(code);
  std::exit(code);
}

void set_fatal_display_hooks(void (*release_display)(), void (*show_message)(const char*, const char*)) {
  display_release_hook = release_display;
  display_message_hook = show_message;
}

void engine_init() {
  if (engine_initialised_flag) fatal_error("Varnek already initialized");
  engine_initialised_flag = 1;
}

void engine_exit() {
  if (!engine_initialised_flag) fatal_error("Varnek not initialized");
  engine_initialised_flag = 0;
}

bool engine_initialised() { return engine_initialised_flag != 0; }

void fatal_out_of_memory() { fatal_error("Not enough memory!"); }

void* alloc_aligned(std::size_t size, std::size_t alignment) {
  if (size + alignment > alloc_pool_block_bytes) {
    auto* raw = static_cast<unsigned char*>(take_pool_memory(size + alignment));
    return reinterpret_cast<void*>(align_up(reinterpret_cast<std::uintptr_t>(raw), alignment));
  }
  for (;;) {
    if (pool_base != nullptr) {
      std::uintptr_t base = reinterpret_cast<std::uintptr_t>(pool_base);
      std::uintptr_t candidate = align_up(base + pool_used, alignment);
      std::uintptr_t end = candidate + size;
      if (end <= base + alloc_pool_block_bytes) {
        pool_used = end - base;
        return reinterpret_cast<void*>(candidate);
      }
    }
    // No block yet, or the request does not fit: the rest of the old block is abandoned.
    pool_base = static_cast<unsigned char*>(take_pool_memory(alloc_pool_block_bytes));
    pool_used = 0;
  }
}

void atpreexit(void (*hook)()) {
  if (preexit_count == max_preexit_hooks) fatal_error("atpreexit() failed");
  preexit_hooks[preexit_count++] = hook;
}

void run_preexit() {
  if (preexit_pending < 0) preexit_pending = preexit_count;
  while (preexit_pending > 0) {
    void (*hook)() = preexit_hooks[--preexit_pending];
    hook();
  }
}

void quit() {
  run_preexit();
  process_exit(0);
}

void reset_core_state_for_tests() {
  std::memset(preexit_hooks, 0, sizeof preexit_hooks);
  preexit_count = 0;
  preexit_pending = -1;
  engine_initialised_flag = 0;
  pool_base = nullptr;
  pool_used = 0;
  fatal_in_progress = false;
}
