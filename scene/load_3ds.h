// The .3ds reader: triangle meshes with mapping coordinates and local axes, cameras,
// lights and the keyframer's position, rotation, scale and roll tracks with their
// spline values. Reads through active_file_system, exchanges the file's y and z (the
// engine is y up) and skips everything else (materials, the node hierarchy).
// Malformed chunk lengths never make it read outside the chunk around them or loop.
// Names go into one 64 KiB string pool shared by every file of the run.
// Main thread only; one file at a time.
#pragma once

#include <cstddef>

class scene;

// A new, prepared scene named `name` (the caller owns it). A file that cannot be opened
// is reported by the file layer; the limits of scenes and meshes are fatal as there, and
// so is a face list whose chunk cannot hold the faces it counts.
scene* load_3ds(const char* name);

// The string pool: 65536 bytes handed out in order; once the running total of all names
// (terminators included) passes 65536, every later name gets a heap block of its own.
constexpr std::size_t string_pool_bytes = 65536;
// Space for n bytes (the name's terminator included); never released.
char* string_pool_take(std::size_t n);
// Bytes asked of the pool so far, including those given heap blocks.
std::size_t string_pool_total();
// Tests and fuzzing only: frees the heap blocks and starts the pool over. Names handed
// out before must no longer be used.
void reset_string_pool_for_tests();
