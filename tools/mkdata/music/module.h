// The demo's module tarnfield.xm, composed and synthesised from code: mkdata calls
// write_tarnfield_module once at build time. The same input always gives the same bytes.
// The last four channels carry only sync commands (effect W, parameter = sync value).
#pragma once

#include <string>

#include "tools/mkdata/music/xm_write.h"

// The finished module in memory (tests inspect it without writing a file).
xm_module make_tarnfield_module();

// Writes the module to path; fatal_error "Cannot write %s" when that fails.
void write_tarnfield_module(const std::string& path);
