// Review frames: writes each scene's .3ds into a folder, loads it back through the
// engine's reader and renders four frames of it through the engine's renderer (flat
// faces lit from a fixed direction, wire parts as crease lines) into NAME_frames.png.
// For looking at the content, not used by the build.
#pragma once

#include <string>
#include <vector>

#include "tools/mkdata/content.h"

namespace mkdata {

bool render_frames(const std::string& dir, const std::vector<scene_description>& scenes);

}  // namespace mkdata
