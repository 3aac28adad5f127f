// The two per-frame scratch buffers of the renderer. Clipping takes its polygon
// records and corner lists from buffer 1 and its new vertices from buffer 2; the
// render pipeline rewinds both at the start of every frame, so a frame costs no heap
// traffic. Memory taken is valid until the next rewind and is never released singly.
// A take that does not fit ends the process with a fatal error instead of writing
// past the buffer. Main thread only; one render at a time.
#pragma once

#include <cstddef>

struct render_buffer {
  unsigned char* start = nullptr;   // first byte; null until allocated
  unsigned char* end = nullptr;     // one past the last byte
  unsigned char* cursor = nullptr;  // next free byte of this frame
};

extern render_buffer render_buffer_1;  // clipped polygon records and their corner arrays
extern render_buffer render_buffer_2;  // vertices made by clipping

// The size the demo gives each buffer.
constexpr std::size_t default_render_buffer_bytes = 262144;

// Frees existing buffers and allocates both from the heap, cursors at their starts.
// A buffer whose allocation fails stays unallocated; the next rewind reports it.
void alloc_render_buffers(std::size_t size_1, std::size_t size_2);

// Rewinds both cursors. Fatal "Rendering buffers not allocated!" if either is missing.
void reset_render_buffers();

// Returns the cursor of buffer 1 or 2 and advances it by `bytes` rounded up to the
// alignment of any record (16 bytes). Fatal "Rendering buffer %d overflow" when the
// frame needs more than the buffer holds (or the buffer was never allocated).
void* take_render_buffer_1(std::size_t bytes);
void* take_render_buffer_2(std::size_t bytes);

// Typed helpers: room for `count` records of T (uninitialised).
template <class T>
T* take_from_render_buffer_1(std::size_t count) {
  return static_cast<T*>(take_render_buffer_1(count * sizeof(T)));
}
template <class T>
T* take_from_render_buffer_2(std::size_t count) {
  return static_cast<T*>(take_render_buffer_2(count * sizeof(T)));
}

// Tests only: release both buffers and return to the never-allocated state.
void free_render_buffers_for_tests();
