#include "render/render_buffers.h"

#include <cstdint>
#include <new>

#include "core/fatal.h"

render_buffer render_buffer_1;
render_buffer render_buffer_2;

namespace {

// Records taken from the buffers hold pointers and floats; keep every take on a
// boundary any record type accepts.
constexpr std::size_t take_alignment = 16;

void release(render_buffer& buffer) {
  ::operator delete(buffer.start, std::align_val_t{take_alignment});  // nothing when null
  buffer = render_buffer{};
}

void allocate(render_buffer& buffer, std::size_t bytes) {
  release(buffer);
  // Not check_alloc: a failed allocation is reported by the next rewind instead.
  buffer.start = static_cast<unsigned char*>(
      ::operator new(align_up(bytes, take_alignment), std::align_val_t{take_alignment}, std::nothrow));
  buffer.end = buffer.start ? buffer.start + bytes : nullptr;
  buffer.cursor = buffer.start;
}

void* take(render_buffer& buffer, int number, std::size_t bytes) {
  std::size_t rounded = align_up(bytes, take_alignment);
  // Compare sizes, not pointers: cursor + rounded may lie past the end of the block.
  std::size_t left = static_cast<std::size_t>(buffer.end - buffer.cursor);
  if (buffer.start == nullptr || rounded > left || rounded < bytes) fatal_error("Rendering buffer %d overflow", number);
  void* taken = buffer.cursor;
  buffer.cursor += rounded;
  return taken;
}

}  // namespace

void alloc_render_buffers(std::size_t size_1, std::size_t size_2) {
  allocate(render_buffer_1, size_1);
  allocate(render_buffer_2, size_2);
}

void reset_render_buffers() {
  if (render_buffer_1.start == nullptr || render_buffer_2.start == nullptr) fatal_error("Rendering buffers not allocated!");
  render_buffer_1.cursor = render_buffer_1.start;
  render_buffer_2.cursor = render_buffer_2.start;
}

void* take_render_buffer_1(std::size_t bytes) { return take(render_buffer_1, 1, bytes); }
void* take_render_buffer_2(std::size_t bytes) { return take(render_buffer_2, 2, bytes); }

void free_render_buffers_for_tests() {
  release(render_buffer_1);
  release(render_buffer_2);
}
