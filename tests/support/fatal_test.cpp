/*
 * Turns the core's fatal and exit callbacks into C++ exceptions, keeping what the setters returned
 * and handing it back on destruction, with core state reset at both ends.
 */
#include "support/fatal_test.h"

namespace {
[[noreturn]] void throw_fatal(const char* message) { throw fatal_exception(message); }
[[noreturn]] void throw_exit(int code) { throw exit_exception{code}; }
}  // namespace

throwing_fatal_handlers::throwing_fatal_handlers()
    : previous_fatal_(set_fatal_handler(throw_fatal)), previous_exit_(set_exit_handler(throw_exit)) {
  reset_core_state_for_tests();
}

throwing_fatal_handlers::~throwing_fatal_handlers() {
  set_fatal_handler(previous_fatal_);
  set_exit_handler(previous_exit_);
  reset_core_state_for_tests();
}
