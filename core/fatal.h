// Fatal errors, the engine guard, never-failing allocation and the pre-exit hooks.
// Every unrecoverable condition in the engine ends in fatal_error, which never returns.
// The program's handler releases the display, shows the message captioned "Error",
// runs the pre-exit hooks and exits with -1; tests replace it with one that throws.
// Main thread only: the sound thread never raises fatal errors.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Longest message text fatal_error keeps (the formatting buffer is 512 characters).
constexpr int fatal_message_size = 512;

// Receives the formatted message; must not return (exit or throw).
using fatal_handler = void (*)(const char* message);
// Receives the process exit code from quit() and the fatal path; must not return.
using exit_handler = void (*)(int code);

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a handler and returns the previous one. nullptr restores the program's own.
fatal_handler set_fatal_handler(fatal_handler handler);
exit_handler set_exit_handler(exit_handler handler);

// Formats like fatal_error without raising it: at most 511 characters, cut at a
// character boundary with "..." when longer. Used by fatal_error; exposed for tests.
std::string format_fatal_message(const char* format, va_list args);

// Ends the process (or hands the code to the installed exit handler).
[[noreturn]] void process_exit(int code);

// The display layer registers how to release itself before a message box is shown,
// and how to show the box; both are optional (until the display is up, or in tools,
// the message goes to standard error only).
void set_fatal_display_hooks(void (*release_display)(), void (*show_message)(const char* text, const char* caption));

// Engine guard: a one-flag check that the engine is brought up and down once.
void engine_init();
void engine_exit();
bool engine_initialised();

// Allocation failure is fatal engine-wide ("Not enough memory!"); callers never test for
// null. The same holds for operator new (containers, strings): a new-handler installed
// before main turns a request the heap cannot meet into that fatal error.
template <class T>
T* check_alloc(T* pointer) {
  void fatal_out_of_memory();
  if (pointer == nullptr) fatal_out_of_memory();
  return pointer;
}
void fatal_out_of_memory();

// ((v + a - 1) / a) * a; a must not be 0.
inline std::uintptr_t align_up(std::uintptr_t value, std::uintptr_t alignment) {
  return ((value + alignment - 1) / alignment) * alignment;
}

// Memory that is never freed, aligned to `alignment` bytes (callers ask for 64 KiB
// tables on 64 KiB boundaries). Small requests share 512 KiB pool blocks.
void* alloc_aligned(std::size_t size, std::size_t alignment);
constexpr std::size_t alloc_pool_block_bytes = 0x80000;

// Pre-exit hooks: at most 32, run last registered first by run_preexit. Each hook runs
// at most once on the way out, also when a hook itself raises a fatal error.
constexpr int max_preexit_hooks = 32;
void atpreexit(void (*hook)());
void run_preexit();
// run_preexit, then exit with code 0.
[[noreturn]] void quit();

// Tests only: forget hooks, the guard and the pool position, so each test starts clean.
void reset_core_state_for_tests();
