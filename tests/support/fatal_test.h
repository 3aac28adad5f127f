// Test support for the engine's fatal path: a throwing fatal handler and exit handler,
// so a fatal error or quit() is observed by its exact message or exit code instead of
// ending the test process.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/fatal.h"

// Thrown in place of the process ending through fatal_error.
struct fatal_exception : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown in place of the process ending through quit() or process_exit().
struct exit_exception {
  int code;
};

// Installs the throwing handlers (and resets the core's process-wide state) for its lifetime.
class throwing_fatal_handlers {
 public:
  throwing_fatal_handlers();
  ~throwing_fatal_handlers();

 private:
  fatal_handler previous_fatal_;
  exit_handler previous_exit_;
};

// Fixture base: every test of a suite derived from it runs with throwing handlers.
class fatal_test : public ::testing::Test {
 private:
  throwing_fatal_handlers handlers_;
};

// Runs the statement and returns the fatal message it raised, or "<no fatal error>".
template <class F>
std::string fatal_message_of(F&& statement) {
  try {
    statement();
  } catch (const fatal_exception& error) {
    return error.what();
  }
  return "<no fatal error>";
}

// Runs the statement and returns the exit code it ended with, or -1000 if it returned.
template <class F>
int exit_code_of(F&& statement) {
  try {
    statement();
  } catch (const exit_exception& exit) {
    return exit.code;
  }
  return -1000;
}

#define EXPECT_FATAL(statement, message) EXPECT_EQ(fatal_message_of([&] { statement; }), std::string(message))
