// The back-end independent display device: system-memory surfaces, the flipping chain,
// palettes, and the bookkeeping of what is shown. The back end only shows the front
// buffer (show_primary) and enters or leaves full screen.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/backend.h"

// Keeps 8-bit surfaces in chains of byte buffers and tells the back end when the visible one
// changes. A surface handle stands for a position in its chain, not for a buffer, so a flip only
// advances the chain's rotation and the handles stay valid. Flips, blits, fills and palette
// attachment end in show_front when they touch the front of the shown chain. The order for a
// flipping chain is device, exclusive level, display mode, then primary, because shown_chain is
// set only when a primary is made in full screen. Chains can outlive their device and are freed by
// reference count.
display_faults injected_display_faults;

namespace {

// Extra bytes at the end of every surface row: callers must honour the pitch.
constexpr int pitch_padding = 64;

struct surface_chain;
}  // namespace

struct display_device {
  window_handle window = nullptr;
  cooperative_level level = cooperative_level::normal;
  bool mode_set = false;  // exclusive full screen with a display mode: the screen is ours
  int width = client_width, height = client_height;
};

// Starts with the creator's reference; each chain it is attached to holds one more. The creator
// may therefore release it while it is still attached, and the colours stay until the chain lets
// go.
struct display_palette {
  int refs = 1;
  palette_entry entries[256];
};

struct display_surface {
  surface_chain* chain = nullptr;
  int position = 0;  // 0 = front of the chain, 1 = first back buffer
  bool locked = false;
};

namespace {

// One reference count covers the whole chain: the creator holds one and each
// surface_get_back_buffer call adds one. The lost flag is shared as well, so losing or restoring
// one surface does the same to all its siblings.
struct surface_chain {
  display_device* device = nullptr;  // nullptr once the device is released
  bool primary = false;
  bool primary_released = false;
  int refs = 1;
  int width = 0, height = 0, pitch = 0;
  bool lost = false;
  // Always below buffers.size(), since surface_flip wraps it. The buffers themselves never move.
  int rotation = 0;  // which buffer is at position 0
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
  std::vector<std::unique_ptr<display_surface>> handles;  // one per position
  display_palette* palette = nullptr;

  // Maps a position to its buffer. With 3 buffers and rotation 2, position 0 is buffer 2 and
  // position 1 is (2 + 1) % 3 = buffer 0.
  std::uint8_t* memory(int position) const {
    return buffers[static_cast<std::size_t>((rotation + position) % static_cast<int>(buffers.size()))].get();
  }
};

// The device of the process (one at a time) and every chain still alive.
display_device* current_device = nullptr;
// Non-owning list that lets device release, surface loss and reset reach chains whose handles are
// held by callers. make_chain adds to it and free_chain removes.
std::vector<surface_chain*> chains;
// The primary chain that is on the screen (made while the device was in full screen).
surface_chain* shown_chain = nullptr;
int palette_uploads = 0;

bool device_fullscreen(const display_device* device) {
  return device != nullptr && device->level == cooperative_level::exclusive_fullscreen && device->mode_set;
}

// The trailing parentheses zero each buffer, so a new surface is filled with index 0. At width 640
// the pitch is 704 and a 480-row buffer takes 337920 bytes. The chain comes back with one
// reference, which belongs to the caller.
surface_chain* make_chain(display_device* device, int width, int height, int buffer_count, bool primary) {
  auto* chain = new surface_chain;
  chain->device = device;
  chain->primary = primary;
  chain->width = width;
  chain->height = height;
  chain->pitch = width + pitch_padding;
  for (int i = 0; i < buffer_count; ++i) {
    chain->buffers.emplace_back(new std::uint8_t[static_cast<std::size_t>(chain->pitch) * height]());
    auto handle = std::make_unique<display_surface>();
    handle->chain = chain;
    handle->position = i;
    chain->handles.push_back(std::move(handle));
  }
  chains.push_back(chain);
  return chain;
}

// Frees the buffers and every handle of the chain, so no display_surface pointer into it may be
// used afterwards. The chain's palette reference is dropped first, while the chain can still be
// read.
void free_chain(surface_chain* chain) {
  if (shown_chain == chain) shown_chain = nullptr;
  if (chain->palette) palette_release(chain->palette);
  chains.erase(std::remove(chains.begin(), chains.end(), chain), chains.end());
  delete chain;
}

// The chain comparison comes first: a surface's chain is set by make_chain, so a null shown_chain
// fails there and is not dereferenced by the later tests.
bool is_front_of_shown(const display_surface* surface) {
  return surface->chain == shown_chain && surface->position == 0 && !shown_chain->primary_released &&
         device_fullscreen(shown_chain->device);
}

void show_front() {
  const std::uint8_t* pixels;
  int pitch;
  const palette_entry* colours;
  if (display_front(&pixels, &pitch, &colours)) active_backend().show_primary(pixels, pitch, colours);
}

// Stands in while the shown chain has no palette: every index then maps to zero red, green and
// blue.
const palette_entry* black_entries() {
  static palette_entry black[256];
  return black;
}

bool usable(const display_surface* surface) { return surface != nullptr && !surface->chain->lost; }

}  // namespace

// On success the pointers are borrowed from the chain and its palette. After a flip pixels is no
// longer the front, and freeing the chain or palette leaves them dangling. On false the outputs
// are left untouched.
bool display_front(const std::uint8_t** pixels, int* pitch, const palette_entry** colours) {
  if (shown_chain == nullptr || shown_chain->primary_released || !device_fullscreen(shown_chain->device)) return false;
  *pixels = shown_chain->memory(0);
  *pitch = shown_chain->pitch;
  *colours = shown_chain->palette ? shown_chain->palette->entries : black_entries();
  return true;
}

// Only sets flags. The buffers keep their memory, and locks, blits, fills and flips fail until
// surface_restore clears the flag.
void lose_all_surfaces() {
  for (auto* chain : chains) chain->lost = true;
}

bool display_exclusive_requested() {
  return current_device != nullptr && current_device->level == cooperative_level::exclusive_fullscreen;
}

int palette_upload_count() { return palette_uploads; }

bool display_device_fullscreen() { return device_fullscreen(current_device); }

// Frees chains whatever their reference counts, so surface handles still held become invalid. The
// loop ends because free_chain takes the chain out of the list.
void reset_display_device_layer() {
  while (!chains.empty()) {
    free_chain(chains.back());
  }
  delete current_device;
  current_device = nullptr;
  shown_chain = nullptr;
  palette_uploads = 0;
  injected_display_faults = {};
}

display_device* display_create() {
  if (injected_display_faults.refuse_display || current_device != nullptr) return nullptr;
  // Opened only after the other refusals, so a second create while a device exists does not reach
  // the back end.
  if (!active_backend().display_open()) return nullptr;
  current_device = new display_device;
  return current_device;
}

void display_release(display_device* device) {
  if (device == nullptr) return;
  if (device_fullscreen(device)) active_backend().display_fullscreen(device->window, false);
  // Surviving chains must forget the device before it is deleted, because device_fullscreen would
  // otherwise read freed memory through them. With nullptr they simply count as not full screen.
  for (auto* chain : chains)
    if (chain->device == device) chain->device = nullptr;
  active_backend().display_close();
  if (current_device == device) current_device = nullptr;
  delete device;
}

bool display_set_cooperative_level(display_device* device, window_handle window, cooperative_level level) {
  if (device == nullptr) return false;
  if (level == cooperative_level::exclusive_fullscreen && window == nullptr) return false;
  // Leaves full screen with the old window and before mode_set is cleared, as the test needs both
  // level and mode_set unchanged. Setting the exclusive level again keeps the mode.
  if (device_fullscreen(device) && level == cooperative_level::normal)
    active_backend().display_fullscreen(device->window, false);
  if (level == cooperative_level::normal) device->mode_set = false;
  device->window = window;
  device->level = level;
  return true;
}

bool display_set_mode(display_device* device, int width, int height, int bits) {
  if (device == nullptr || device->level != cooperative_level::exclusive_fullscreen) return false;
  if (bits != 8 || width <= 0 || height <= 0) return false;
  // The size applies to primaries created from now on; existing chains keep theirs. A second mode
  // change while in full screen does not ask the back end to enter it again.
  device->width = width;
  device->height = height;
  if (!device->mode_set) active_backend().display_fullscreen(device->window, true);
  device->mode_set = true;
  return true;
}

display_surface* display_create_primary(display_device* device, int back_buffer_count) {
  if (device == nullptr || back_buffer_count < 0) return nullptr;
  const int refuse = injected_display_faults.refuse_back_buffers_from;
  // With a limit of 2, requests for 0 or 1 back buffers pass and 2 or more fail; a negative limit
  // refuses nothing.
  if (refuse >= 0 && back_buffer_count >= refuse) return nullptr;
  // A flipping chain needs the screen to itself.
  if (back_buffer_count > 0 && !device_fullscreen(device)) return nullptr;
  surface_chain* chain = make_chain(device, device->width, device->height, back_buffer_count + 1, true);
  // A primary made outside full screen is never presented from here. A newer full-screen primary
  // takes the place of the earlier one.
  if (device_fullscreen(device)) shown_chain = chain;
  return chain->handles[0].get();
}

display_surface* display_create_offscreen(display_device* device, int width, int height) {
  if (device == nullptr || width <= 0 || height <= 0 || injected_display_faults.refuse_offscreen) return nullptr;
  return make_chain(device, width, height, 1, false)->handles[0].get();
}

display_palette* display_create_palette(display_device* device, const palette_entry entries[256]) {
  if (device == nullptr || entries == nullptr) return nullptr;
  auto* palette = new display_palette;
  std::memcpy(palette->entries, entries, sizeof palette->entries);
  return palette;
}

// Returns the same handle on every call but adds a chain reference each time, so each call needs
// its own surface_release.
display_surface* surface_get_back_buffer(display_surface* primary) {
  if (primary == nullptr || !primary->chain->primary || primary->position != 0 || primary->chain->handles.size() < 2)
    return nullptr;
  ++primary->chain->refs;
  return primary->chain->handles[1].get();
}

void surface_release(display_surface* surface) {
  if (surface == nullptr) return;
  surface_chain* chain = surface->chain;
  surface->locked = false;
  // Releasing the front stops presentation at once, even when back buffer references keep the
  // chain's memory alive.
  if (chain->primary && surface->position == 0) {
    chain->primary_released = true;
    if (shown_chain == chain) shown_chain = nullptr;
  }
  if (--chain->refs == 0) free_chain(chain);
}

bool surface_is_lost(display_surface* surface) { return surface != nullptr && surface->chain->lost; }

bool surface_restore(display_surface* surface) {
  if (surface == nullptr) return false;
  surface->chain->lost = false;
  return true;
}

// The pointer belongs to the buffer now at this position. After unlocking and flipping, the same
// handle leads to another buffer, so the surface has to be locked again for a fresh pointer.
bool surface_lock(display_surface* surface, std::uint8_t** pixels, int* pitch) {
  if (!usable(surface) || surface->locked || injected_display_faults.fail_locks) return false;
  surface->locked = true;
  *pixels = surface->chain->memory(surface->position);
  *pitch = surface->chain->pitch;
  return true;
}

// Does not present: pixels written under a lock appear with the next flip, or the next blit, fill
// or palette attachment on the shown front.
void surface_unlock(display_surface* surface) {
  if (surface != nullptr) surface->locked = false;
}

bool surface_flip(display_surface* primary) {
  if (!usable(primary) || !primary->chain->primary || primary->position != 0) return false;
  surface_chain* chain = primary->chain;
  if (chain->buffers.size() < 2) return false;
  // A lock on any position blocks the flip, since rotating would change which buffer a locked
  // handle stands for.
  for (auto& handle : chain->handles)
    if (handle->locked) return false;
  // With 3 buffers, rotation 0 becomes 1: buffer 1 is the front, buffer 2 the first back buffer,
  // and the old front, buffer 0, goes to the end.
  chain->rotation = (chain->rotation + 1) % static_cast<int>(chain->buffers.size());
  if (is_front_of_shown(primary)) show_front();
  return true;
}

bool surface_blit(display_surface* dest, const surface_rect* dest_rect, display_surface* source,
                  const surface_rect* source_rect) {
  if (!usable(dest) || !usable(source) || dest->locked || source->locked) return false;
  const surface_chain* d = dest->chain;
  const surface_chain* s = source->chain;
  surface_rect dr = dest_rect ? *dest_rect : surface_rect{0, 0, d->width, d->height};
  surface_rect sr = source_rect ? *source_rect : surface_rect{0, 0, s->width, s->height};
  // Same-size copy: the smaller of the two rectangles, clipped to both surfaces.
  int width = std::min(dr.right - dr.left, sr.right - sr.left);
  int height = std::min(dr.bottom - dr.top, sr.bottom - sr.top);
  // A 100-wide copy to left 600 on a 640-wide surface shrinks to 40. Only the right and bottom
  // edges clip; a negative left or top is refused below.
  width = std::min({width, d->width - dr.left, s->width - sr.left});
  height = std::min({height, d->height - dr.top, s->height - sr.top});
  if (dr.left < 0 || dr.top < 0 || sr.left < 0 || sr.top < 0 || width <= 0 || height <= 0) return false;
  std::uint8_t* to = d->memory(dest->position) + static_cast<std::size_t>(dr.top) * d->pitch + dr.left;
  const std::uint8_t* from = s->memory(source->position) + static_cast<std::size_t>(sr.top) * s->pitch + sr.left;
  for (int y = 0; y < height; ++y) std::memmove(to + y * d->pitch, from + y * s->pitch, width);
  if (is_front_of_shown(dest)) show_front();
  return true;
}

bool surface_fill(display_surface* dest, std::uint8_t colour) {
  if (!usable(dest) || dest->locked) return false;
  const surface_chain* chain = dest->chain;
  std::uint8_t* to = chain->memory(dest->position);
  // Writes width bytes per row and leaves the pitch padding alone.
  for (int y = 0; y < chain->height; ++y) std::memset(to + static_cast<std::size_t>(y) * chain->pitch, colour, chain->width);
  if (is_front_of_shown(dest)) show_front();
  return true;
}

bool surface_blit_done(display_surface* surface) { return surface != nullptr; }

bool surface_set_palette(display_surface* primary, display_palette* palette) {
  if (primary == nullptr || !primary->chain->primary) return false;
  surface_chain* chain = primary->chain;
  // The new reference is taken before the old one is dropped. Attaching the same palette again
  // when the chain holds its last reference goes 1, 2, 1 instead of deleting it. nullptr detaches.
  if (palette) ++palette->refs;
  if (chain->palette) palette_release(chain->palette);
  chain->palette = palette;
  if (is_front_of_shown(primary)) show_front();
  return true;
}

bool palette_set_entries(display_palette* palette, int first, int count, const palette_entry* entries) {
  if (palette == nullptr || entries == nullptr || first < 0 || count < 0 || first + count > 256) return false;
  // Counts each accepted call, including those with count 0 or for a palette that is not shown.
  ++palette_uploads;
  std::memcpy(palette->entries + first, entries, sizeof(palette_entry) * static_cast<std::size_t>(count));
  const std::uint8_t* pixels;
  int pitch;
  const palette_entry* colours;
  if (shown_chain && shown_chain->palette == palette && display_front(&pixels, &pitch, &colours))
    active_backend().primary_palette_changed(pixels, pitch, colours);
  return true;
}

void palette_release(display_palette* palette) {
  if (palette != nullptr && --palette->refs == 0) delete palette;
}
