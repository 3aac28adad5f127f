/*
 * Implements the colour arithmetic of palettes, the storage that pictures share, and the global
 * screen. An image either owns a heap block or borrows memory, and owns_data alone decides whether
 * free_data and the destructor release it, so code that replaces data must keep that flag in step.
 * Loading picks a reader from the file name's extension, while to_grey and make_texture rework a
 * picture that is already in memory. The screen is a borrowed window into screen_buffer, set up
 * during static initialisation, which makes the order of the globals significant.
 */
#include "image/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/portable_math.h"
#include "files/file_system.h"

// ---- palette ----------------------------------------------------------------------

palette::palette() { std::memset(colors, 0, sizeof colors); }

void palette::load(const char* name) {
  std::FILE* file = active_file_system->fopen(name, "rb");
  active_file_system->fread(colors, 1, sizeof colors, file);
  active_file_system->fclose(file);
}

void palette::fill(int r, int g, int b) {
  for (int n = 0; n < 256; ++n) set(r, g, b, n);
}

// Components are not clamped: the casts keep the low 8 bits, so 256 would be stored as 0. The
// index check keeps the last write at byte 3 * 255 + 2 = 767, the end of the array.
void palette::set(int r, int g, int b, int n) {
  if (n < 0 || n > 255) return;
  colors[3 * n] = static_cast<std::uint8_t>(r);
  colors[3 * n + 1] = static_cast<std::uint8_t>(g);
  colors[3 * n + 2] = static_cast<std::uint8_t>(b);
}

void palette::gradient(int from_r, int from_g, int from_b, int to_r, int to_g, int to_b, int first, int count) {
  const float from[3] = {static_cast<float>(from_r), static_cast<float>(from_g), static_cast<float>(from_b)};
  const float to[3] = {static_cast<float>(to_r), static_cast<float>(to_g), static_cast<float>(to_b)};
  gradient(from, to, first, count);
}

// Dividing by count rather than count - 1 is what keeps "to" out of the result: 0 to 255 with
// count 4 steps by 63.75 and stores 0, 63, 127, 191. The running colour stays fractional and is
// truncated only when stored, so truncation does not build up.
void palette::gradient(const float from[3], const float to[3], int first, int count) {
  if (count <= 0) return;
  const float inverse = 1.0f / static_cast<float>(count);
  float step[3], colour[3];
  for (int c = 0; c < 3; ++c) {
    step[c] = (to[c] - from[c]) * inverse;
    colour[c] = from[c];
  }
  for (int k = 0; k < count; ++k) {
    set(static_cast<int>(colour[0]), static_cast<int>(colour[1]), static_cast<int>(colour[2]), first + k);
    for (int c = 0; c < 3; ++c) colour[c] += step[c];
  }
}

void palette::gamma(float exponent) {
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    float value = 256.0f * portable::pow(static_cast<float>(i) / 256.0f, exponent);
    // The clamp matters at the top: a power of 1 gives 256, which would wrap to 0 in a byte. With
    // exponent 0.5, entry 64 becomes 256 * sqrt(0.25) = 128.
    table[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
  }
  for (std::uint8_t& c : colors) c = table[c];
}

void palette::invert() {
  for (std::uint8_t& c : colors) c = static_cast<std::uint8_t>(255 - c);
}

int palette::nearest(int r, int g, int b) const {
  int best = 0;
  // Larger than any distance between two 8-bit colours (3 * 255 * 255 = 195075), so for such input
  // entry 0 is always accepted as the first candidate.
  int best_distance = 16777216;
  for (int n = 0; n < 256; ++n) {
    int dr = colors[3 * n] - r, dg = colors[3 * n + 1] - g, db = colors[3 * n + 2] - b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = n;
    }
  }
  return best;
}

bool palette::equals(const palette& other) const { return std::memcmp(colors, other.colors, sizeof colors) == 0; }

// ---- image ------------------------------------------------------------------------

namespace {

std::size_t pixel_bytes(int width, int height, int bits) {
  // Tested before the casts, because a negative size converted to size_t would become enormous.
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>((bits + 7) / 8);
}

// Zeroed so that a picture is never read uninitialised; at least one byte so that a
// 0 x 0 picture still has storage of its own.
std::uint8_t* allocate_pixels(std::size_t bytes) {
  return check_alloc(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(bytes, 1), 1)));
}

}  // namespace

image::image() = default;

// The stride assumes rows packed without gaps; a view into a wider picture needs its stride set
// afterwards.
image::image(int w, int h, int b, std::uint8_t* pixels)
    : data(pixels), owns_data(0), width(w), height(h), bits(b), stride(w * ((b + 7) / 8)) {}

image::image(int w, int h, int b)
    : data(allocate_pixels(pixel_bytes(w, h, b))), owns_data(1), width(w), height(h), bits(b), stride(w * ((b + 7) / 8)) {}

void image::free_data() {
  if (owns_data) std::free(data);
  // Since owns_data may still be 1, the null pointer is what keeps a second call or the destructor
  // from freeing the block twice.
  data = nullptr;
}

image::~image() {
  if (owns_data) std::free(data);
}

void image::clear(std::uint8_t value) {
  if (data == nullptr || width <= 0 || height <= 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel();
  // Without gaps between rows the whole picture is one run and a single memset covers it.
  if (row_bytes == static_cast<std::size_t>(stride)) {
    std::memset(data, value, row_bytes * static_cast<std::size_t>(height));
    return;
  }
  std::uint8_t* row = data;
  for (int y = 0; y < height; ++y, row += stride) std::memset(row, value, row_bytes);
}

// Strides play no part, so rows line up only when both pictures have the same width and depth and
// no gaps. From 320x200 to 256x256 at 8 bits, min(64000, 65536) = 64000 bytes are copied.
void image::copy_to(image& destination) const {
  const std::size_t n = std::min(pixel_bytes(width, height, bits),
                                 pixel_bytes(destination.width, destination.height, destination.bits));
  if (n == 0 || data == nullptr || destination.data == nullptr) return;
  std::memmove(destination.data, data, n);  // views of one buffer may overlap
}

// ---- image8 -----------------------------------------------------------------------

image8::image8() { bits = 8; }

image8::image8(int w, int h, std::uint8_t* pixels) : image(w, h, 8, pixels) {}

image8::image8(int w, int h) : image(w, h, 8) {}

namespace {

// The extension of a path: from the last dot of its last component, dot included;
// empty when there is none. Both separators are accepted, and a drive colon.
const char* extension_of(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  // Searching from base keeps a dot in a directory name from counting: "a.b/pic" has no extension,
  // and the result then points at the terminating zero.
  const char* dot = std::strrchr(base, '.');
  return dot ? dot : base + std::strlen(base);
}

bool ascii_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 'a' + 'A');
    // Comparing before testing for zero ends the loop at the shorter string's terminator when
    // lengths differ.
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

}  // namespace

void image8::load(const char* name) {
  const char* extension = extension_of(name);
  if (ascii_iequal(extension, ".GIF")) {
    load_gif(name);
  } else if (ascii_iequal(extension, ".PCX")) {
    load_pcx(name);
  } else {
    fatal_error("Unknown extension for %s (must be GIF or PCX)", name);
  }
}

void image8::to_grey() {
  std::uint8_t grey[256];
  for (int i = 0; i < 256; ++i) {
    int sum = palette.colors[3 * i] + palette.colors[3 * i + 1] + palette.colors[3 * i + 2];
    // Adding 0.5 before truncation rounds to nearest: a sum of 61 gives 20, a sum of 62 gives 21.
    grey[i] = static_cast<std::uint8_t>(static_cast<int>(sum * (1.0 / 3.0) + 0.5));
    palette.set(grey[i], grey[i], grey[i], i);
  }
  if (data == nullptr) return;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) row[x] = grey[row[x]];
  }
}

void image8::make_texture() {
  // The texture mappers address texels as 16-bit offsets into 64 KiB-aligned storage.
  if (width != 256 || height != 256 || bits != 8)
    fatal_error("Texture must be 256x256 8-bit pixels, not %dx%d %d-bit", width, height, bits);
  auto* texels = static_cast<std::uint8_t*>(alloc_aligned(65536, 65536));
  // Copied row by row because the source stride may exceed 256, whereas the texture is packed.
  for (int y = 0; y < 256; ++y) std::memcpy(texels + y * 256, data + static_cast<std::ptrdiff_t>(y) * stride, 256);
  if (owns_data) std::free(data);
  data = texels;
  // The new storage does not come from malloc, so it must never reach std::free.
  owns_data = 0;
  stride = 256;
  pixel_kind = pixel_kind_texture;
}

// ---- the screen ---------------------------------------------------------------------

image8 screen_buffer(screen_width, screen_buffer_height);
// Must stay below screen_buffer: its initialiser reads screen_buffer.data, and globals in one
// source file are constructed in order of definition.
image8 screen(screen_width, screen_height, screen_buffer.data + screen_margin_rows * screen_width);
palette black_palette;
palette white_palette;

void setup_screen() {
  // Releases pixels the screen may have come to own, for instance through load_gif; this has to
  // precede clearing owns_data, or that block would leak.
  screen.free_data();
  screen.owns_data = 0;
  screen.data = screen_buffer.data + screen_margin_rows * screen_width;
  screen.width = screen_width;
  screen.height = screen_height;
  screen.bits = 8;
  screen.stride = screen_width;
  screen.pixel_kind = pixel_kind_plain;
  black_palette.fill(0, 0, 0);
  white_palette.fill(255, 255, 255);
  white_palette.set(0, 0, 0, 0);
}

namespace {
// Runs after the four globals above are constructed (same translation unit, later).
const bool screen_ready = (setup_screen(), true);
}  // namespace
