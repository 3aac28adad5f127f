/*
 * Holds the process's single back end choice: select_backend and use_backend both reach choose
 * only while chosen_ops is null, so it runs once.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "platform/backend.h"

namespace {
// The back end in use, once chosen; nullptr before the first platform call.
const backend_ops* chosen_ops = nullptr;
bool vsync_on = true;
backend chosen_backend = backend::sdl;

void choose(backend which) {
  chosen_backend = which;
  chosen_ops = which == backend::headless ? &headless_backend_ops : &sdl_backend_ops;
  // Both variables are already set here, so a select_backend call during activation returns
  // instead of choosing again.
  chosen_ops->activate();
}
}  // namespace

backend select_backend() {
  if (chosen_ops == nullptr) {
    const char* wanted = std::getenv("TARNFIELD_PLATFORM");
    // The match is exact: unset, empty or "Headless" all give sdl.
    choose(wanted != nullptr && std::strcmp(wanted, "headless") == 0 ? backend::headless : backend::sdl);
  }
  return chosen_backend;
}

void use_backend(backend chosen) {
  if (chosen_ops != nullptr) {
    if (chosen_backend != chosen) fatal_error("Platform back end already chosen");
    return;
  }
  choose(chosen);
}

const backend_ops& active_backend() {
  // Called for its effect: chosen_ops is non-null afterwards.
  select_backend();
  return *chosen_ops;
}

void set_present_vsync(bool on) { vsync_on = on; }
bool present_vsync() { return vsync_on; }
