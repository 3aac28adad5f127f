// Pictures and palettes: image (pixels with size, depth and row stride), image8 (8-bit
// palette indices with their own 256-colour palette), the readers chosen by extension,
// and the global screen. Pixel (x, y) is the byte at data + y * stride + x.
// Main thread only. Allocation failure is fatal ("Not enough memory!").
#pragma once

#include <cstddef>
#include <cstdint>

// 256 entries of red, green, blue, each 0..255 (full 8-bit range, never 6-bit).
class palette {
 public:
  palette();
  virtual ~palette() = default;

  // Reads 768 bytes of colour from the named file through active_file_system.
  virtual void load(const char* name);

  void fill(int r, int g, int b);
  // Entry n becomes r, g, b; entries outside 0..255 are ignored.
  void set(int r, int g, int b, int n);
  // Entries first .. first+count-1 step from "from" toward "to" (which itself is never
  // written). Single-precision colours, truncated. Entries outside 0..255 are skipped.
  void gradient(int from_r, int from_g, int from_b, int to_r, int to_g, int to_b, int first, int count);
  // The same between colours with fractional components (red, green, blue).
  void gradient(const float from[3], const float to[3], int first, int count);
  // Every colour byte c becomes trunc(256 * (c / 256)^exponent), clamped to 0..255.
  void gamma(float exponent);
  // Every colour byte c becomes 255 - c.
  void invert();
  // The entry closest in squared RGB distance; the lowest entry number wins a tie.
  int nearest(int r, int g, int b) const;
  bool equals(const palette& other) const;

  // Entry n is colors[3n], colors[3n+1], colors[3n+2] (red, green, blue).
  std::uint8_t colors[768];
};

class image {
 public:
  // No pixels, 0 x 0.
  image();
  // Wraps existing memory; the image never frees it.
  image(int width, int height, int bits, std::uint8_t* data);
  // Allocates width * height * bytes per pixel and owns it.
  image(int width, int height, int bits);
  image(const image&) = delete;
  image& operator=(const image&) = delete;

  // Replaces size, stride and pixels (and a palette where the format carries one).
  virtual void load(const char* name) = 0;
  // Frees the pixels if owned; data becomes null (owns_data keeps its value).
  virtual void free_data();
  virtual ~image();

  // Every pixel byte becomes value; bytes between rows (stride > row bytes) are kept.
  void clear(std::uint8_t value);
  // Copies min(this, destination) width * height * bytes per pixel bytes as one block
  // from the start of this image's pixels to the start of the destination's.
  void copy_to(image& destination) const;

  int bytes_per_pixel() const { return (bits + 7) / 8; }

  std::uint8_t* data = nullptr;   // top-left pixel; rows are stride bytes apart
  std::int32_t owns_data = 0;     // 1: data was allocated by this image (malloc) and is freed by it
  std::int32_t width = 0;         // pixels per row
  std::int32_t height = 0;        // rows
  std::int32_t bits = 0;          // bits per pixel: 8 for image8
  std::int32_t stride = 0;        // bytes per row
  // 0: plain 8-bit; 1: 256x256 8-bit texture in 64 KiB-aligned storage; 2: 32-bit.
  // The renderer picks its raster routine by this value.
  std::uint8_t pixel_kind = 0;
};

// Pixel kinds.
constexpr std::uint8_t pixel_kind_plain = 0;
constexpr std::uint8_t pixel_kind_texture = 1;
constexpr std::uint8_t pixel_kind_32bit = 2;

class image8 : public image {
 public:
  image8();
  image8(int width, int height, std::uint8_t* data);
  image8(int width, int height);

  // Chooses the reader by the name's extension, ignoring case: .GIF or .PCX; anything
  // else is fatal ("Unknown extension for %s (must be GIF or PCX)").
  void load(const char* name) override;
  void load_gif(const char* name);
  void load_pcx(const char* name);

  // Palette entry i becomes its own grey level g[i] = round((r + g + b) / 3); every
  // pixel p becomes g[p].
  void to_grey();
  // Moves the 65,536 pixels of a 256x256 picture into 64 KiB-aligned pool storage
  // (never freed): owns_data 0, pixel_kind 1. Any other size is fatal.
  void make_texture();

  ::palette palette;
};

// 640 x 500 with its own storage: screen plus ten spare rows above and below.
extern image8 screen_buffer;
// 640 x 480 view starting 10 rows (6,400 bytes) into screen_buffer; never owns its pixels.
extern image8 screen;
// Every entry 0, 0, 0.
extern palette black_palette;
// Every entry 255, 255, 255 except entry 0, which is 0, 0, 0.
extern palette white_palette;

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int screen_buffer_height = 500;
constexpr int screen_margin_rows = 10;

// Points screen into screen_buffer and fills black_palette and white_palette. Done at
// start-up already; the demo's entry routine may call it again.
void setup_screen();
