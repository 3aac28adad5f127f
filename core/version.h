// The release's version number, set once in the top CMakeLists.txt (project VERSION) and
// carried into every program, the Windows version resources, the release zip's name, the
// Debian package and README.txt.
#pragma once

#include <string>

// "1.0.0".
extern const char* const tarnfield_version;

// What a tool prints for --version: "NAME (tarnfield) 1.0.0" and a new line.
std::string version_line(const char* program);
