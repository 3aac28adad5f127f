#include "core/version.h"

// Given by the build for this file alone, so a new version recompiles only it.
#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION is set by the build (project VERSION in CMakeLists.txt)"
#endif

const char* const tarnfield_version = TARNFIELD_VERSION;

std::string version_line(const char* program) { return std::string(program) + " (tarnfield) " + tarnfield_version + "\n"; }
