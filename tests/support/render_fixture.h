// Fixtures for driving the renderer directly: polygon records with their own corners,
// render targets surrounded by guard bytes (to catch writes outside the picture),
// 64 KiB-aligned test textures, and PNG output of 8-bit pictures for looking at them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/image.h"
#include "scene/mesh.h"

// One corner of a test polygon: screen position, texture coordinates (texels) and the
// perspective term inv_z (u_z and v_z are derived from it).
struct test_corner {
  float x, y;
  float u = 0, v = 0;
  float inv_z = 0;
};

class test_polygon {
 public:
  test_polygon(std::initializer_list<test_corner> corners) : test_polygon(std::vector<test_corner>(corners)) {}
  explicit test_polygon(const std::vector<test_corner>& corners);
  test_polygon(const test_polygon&) = delete;

  face* record() { return &face_; }

 private:
  std::vector<vertex> vertices_;
  std::vector<vertex*> corners_;
  face face_;
};

// An 8-bit picture of width x height inside a larger block whose border (and the bytes
// past each row) hold a guard value; the picture's stride is wider than its width.
class test_canvas {
 public:
  test_canvas(int width, int height, std::uint8_t fill = 0);
  test_canvas(const test_canvas&) = delete;

  image8& picture() { return picture_; }
  std::uint8_t at(int x, int y) const { return picture_.data[y * picture_.stride + x]; }
  std::uint8_t& at(int x, int y) { return picture_.data[y * picture_.stride + x]; }
  void fill(std::uint8_t value);
  // Every byte outside the picture still holds the guard value.
  bool guard_intact() const;
  // Makes the picture render_target (with its screen centre).
  void target();
  // Number of pixels different from `background`.
  int count_not(std::uint8_t background) const;

 private:
  static constexpr int guard = 32;
  static constexpr std::uint8_t guard_value = 0xA5;
  std::vector<std::uint8_t> storage_;
  image8 picture_;
};

// A 256x256 texture of pixel kind 1 in its own 64 KiB-aligned block; texel(u, v) = f(u, v).
class test_texture {
 public:
  explicit test_texture(const std::function<std::uint8_t(int u, int v)>& f);
  ~test_texture();
  test_texture(const test_texture&) = delete;

  image8& picture() { return picture_; }

 private:
  std::uint8_t* texels_;
  image8 picture_;
};

// Writes an 8-bit picture with its palette as an indexed PNG (needs libpng:
// "// test-libraries: libpng" in the test file).
void write_png(const std::string& path, const image8& picture);
