/*
 * Serves reads from byte buffers through made-up handles: fopen pairs a handle with a buffer and a
 * position, and the other calls look that pair up, raising a fatal error if the handle is not
 * open.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "core/fatal.h"

std::FILE* memory_file_system::fopen(const char* name, const char*) {
  auto found = files_.find(name);
  if (found == files_.end()) fatal_error("Unable to open file %s", name);
  // The handle is just a map key, never dereferenced; values are not reused, so a closed handle
  // stays unknown.
  auto* handle = reinterpret_cast<std::FILE*>(next_handle_);
  next_handle_ += 16;
  open_[handle] = {&found->second, 0};
  return handle;
}

memory_file_system::open_file& memory_file_system::of(std::FILE* handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) fatal_error("Incorrect file pointer");
  return found->second;
}

int memory_file_system::fclose(std::FILE* handle) {
  of(handle);
  open_.erase(handle);
  return 0;
}

std::size_t memory_file_system::fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) {
  open_file& f = of(handle);
  if (size == 0) return 0;
  long size_bytes = long(f.bytes->size());
  long left = std::max(0L, size_bytes - f.pos);
  // Whole items only: with 10 bytes left and size 4, two items are copied and pos moves by 8.
  std::size_t items = std::min(count, std::size_t(left) / size);
  if (items) std::memcpy(buffer, f.bytes->data() + f.pos, items * size);
  f.pos += long(items * size);
  return items;
}

int memory_file_system::fgetc(std::FILE* handle) {
  open_file& f = of(handle);
  if (f.pos < 0 || f.pos >= long(f.bytes->size())) return -1;
  return (*f.bytes)[std::size_t(f.pos++)];
}

int memory_file_system::fseek(std::FILE* handle, long offset, int mode) {
  open_file& f = of(handle);
  long base = mode == 0 ? 0 : mode == 1 ? f.pos : long(f.bytes->size());
  // Clamped at the start only; past the end, fread returns 0 and fgetc -1.
  f.pos = std::max(0L, base + offset);
  return 0;
}

long memory_file_system::ftell(std::FILE* handle) { return of(handle).pos; }

long memory_file_system::filesize(std::FILE* handle) { return long(of(handle).bytes->size()); }
