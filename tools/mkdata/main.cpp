// mkdata: draws every picture and builds every .3ds scene of the data library, packs
// them into moravel and writes the module tarnfield.xm beside it.
//
//   mkdata --out DIR [--loose]     moravel and tarnfield.xm into DIR, made when missing
//                                  (--loose: every library entry as a plain file in DIR too)
//   mkdata --contact-sheet FILE    one PNG of every picture with its name
//   mkdata --png DIR               every picture as a PNG, for looking at
//   mkdata --frames DIR            rendered frames of every scene, for looking at
//   mkdata --icon FILE             the program's 128x128 icon (PNG), cut from the splash
//   mkdata --windows-icon FILE     the same as a Windows icon file, 16 to 256 pixels
//   --fonts DIR                    with any of them, again for more folders: where the
//                                  fonts are read from (default Debian's League Spartan
//                                  and DejaVu folders)
//
// Every file written into DIR appears whole or not at all: it is written beside its
// place and renamed into it once complete, so a full disk leaves the old file (or none),
// never a truncated one. The output depends only on the source: the same program writes
// the same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/version.h"
#include "files/library_writer.h"
#include "image/gif_writer.h"
#include "image/pcx_writer.h"
#include "platform/system.h"
#include "tools/mkdata/content.h"
#include "tools/mkdata/draw.h"
#include "tools/mkdata/frames.h"
#include "tools/mkdata/library_content.h"
#include "tools/mkdata/png.h"

#if __has_include("tools/mkdata/music/module.h")
#include "tools/mkdata/music/module.h"
#define MKDATA_HAS_MODULE 1
#endif

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mkdata --out DIR [--loose]\n"
               "       mkdata --contact-sheet FILE.png\n"
               "       mkdata --png DIR\n"
               "       mkdata --frames DIR\n"
               "       mkdata --icon FILE.png\n"
               "       mkdata --windows-icon FILE.ico\n"
               "       mkdata --version\n"
               "--fonts DIR (again for more folders): where the fonts are read from instead of\n"
               "  /usr/share/fonts/opentype/league-spartan and /usr/share/fonts/truetype/dejavu\n");
  return 2;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (replace_file(path, bytes.data(), bytes.size(), error)) return true;
  std::fprintf(stderr, "mkdata: %s\n", error.c_str());
  return false;
}

bool make_folder(const std::string& folder) {
  if (make_folders(folder)) return true;
  std::fprintf(stderr, "mkdata: cannot create the folder %s: %s\n", folder.c_str(), std::strerror(errno));
  return false;
}

// The icon: the sun sinking behind the ridges into the lake, from the middle of the
// splash below its title, a square of 196 pixels averaged down to size x size, RGB rows
// top first; empty without the splash.
std::vector<unsigned char> icon_pixels(const std::vector<mkdata::picture>& pictures, int size) {
  const auto splash = std::find_if(pictures.begin(), pictures.end(), [](const mkdata::picture& p) { return p.name == "intro.gif"; });
  if (splash == pictures.end()) return {};
  constexpr int square = 196, top_row = 260;
  const int left = (splash->width - square) / 2, top = std::min(top_row, std::max(0, splash->height - square));
  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Source pixels [x * square / size, (x + 1) * square / size) across, the same down;
      // at least one, for sizes above the square's.
      int sum[3] = {0, 0, 0}, count = 0;
      const int y0 = y * square / size, y1 = std::max(y0 + 1, (y + 1) * square / size);
      const int x0 = x * square / size, x1 = std::max(x0 + 1, (x + 1) * square / size);
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const unsigned index = splash->at(left + sx, std::min(splash->height - 1, top + sy)) * 3u;
          for (int k = 0; k < 3; ++k) sum[k] += splash->palette[index + k];
          ++count;
        }
      for (int k = 0; k < 3; ++k) rgb[(static_cast<std::size_t>(y) * size + x) * 3 + k] = static_cast<unsigned char>(sum[k] / count);
    }
  return rgb;
}

bool write_icon(const std::string& path, const std::vector<mkdata::picture>& pictures) {
  const std::vector<unsigned char> rgb = icon_pixels(pictures, 128);
  return !rgb.empty() && mkdata::write_rgb_png(path, 128, 128, rgb);
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The Windows icon file: the same picture at 16 to 256 pixels, so Explorer, the taskbar
// and the window's title bar each take a size drawn for them instead of scaling one. The
// sizes up to 128 are 32-bit bitmaps (opaque: the alpha bytes are 255 and the mask is
// clear), 256 is a PNG, as Windows takes it since Vista.
bool write_windows_icon(const std::string& path, const std::vector<mkdata::picture>& pictures) {
  constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  constexpr int count = sizeof sizes / sizeof sizes[0];
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : sizes) {
    const std::vector<unsigned char> rgb = icon_pixels(pictures, size);
    if (rgb.empty()) return false;
    std::vector<std::uint8_t> image;
    if (size == 256) {
      image = mkdata::encode_rgb_png(size, size, rgb);
      if (image.empty()) return false;
    } else {
      // BITMAPINFOHEADER: the height counts the colour rows and the mask's rows.
      put_le(image, 40, 4);
      put_le(image, static_cast<std::uint32_t>(size), 4);
      put_le(image, static_cast<std::uint32_t>(2 * size), 4);
      put_le(image, 1, 2);   // planes
      put_le(image, 32, 2);  // bits per pixel
      put_le(image, 0, 4);   // uncompressed
      const std::uint32_t mask_row = static_cast<std::uint32_t>((size + 31) / 32 * 4);
      put_le(image, static_cast<std::uint32_t>(size * size * 4) + mask_row * size, 4);
      for (int i = 0; i < 4; ++i) put_le(image, 0, 4);  // resolution, palette
      for (int y = size - 1; y >= 0; --y)  // bottom row first, blue green red alpha
        for (int x = 0; x < size; ++x) {
          const unsigned char* pixel = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
          image.insert(image.end(), {pixel[2], pixel[1], pixel[0], 255});
        }
      image.resize(image.size() + mask_row * size, 0);
    }
    images.push_back(std::move(image));
  }
  std::vector<std::uint8_t> file;
  put_le(file, 0, 2);
  put_le(file, 1, 2);  // an icon
  put_le(file, count, 2);
  std::uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    file.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF));  // 256 is written 0
    file.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF));
    put_le(file, 0, 2);   // no palette, reserved
    put_le(file, 1, 2);   // planes
    put_le(file, 32, 2);  // bits per pixel
    put_le(file, static_cast<std::uint32_t>(images[i].size()), 4);
    put_le(file, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::vector<std::uint8_t>& image : images) file.insert(file.end(), image.begin(), image.end());
  return write_file(path, file);
}

}  // namespace

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  std::string out_dir, sheet_path, png_dir, frames_dir, icon_path, windows_icon_path;
  bool loose = false, fonts_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      std::fputs(version_line("mkdata").c_str(), stdout);
      return 0;
    }
    if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (arg == "--loose") {
      loose = true;
    } else if (arg == "--contact-sheet" && i + 1 < argc) {
      sheet_path = argv[++i];
    } else if (arg == "--png" && i + 1 < argc) {
      png_dir = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      frames_dir = argv[++i];
    } else if (arg == "--icon" && i + 1 < argc) {
      icon_path = argv[++i];
    } else if (arg == "--windows-icon" && i + 1 < argc) {
      windows_icon_path = argv[++i];
    } else if (arg == "--fonts" && i + 1 < argc) {
      if (!fonts_given) mkdata::font_folders.clear();  // the folders given replace the usual ones
      fonts_given = true;
      mkdata::font_folders.push_back(argv[++i]);
    } else {
      return usage();
    }
  }
  if (out_dir.empty() && sheet_path.empty() && png_dir.empty() && frames_dir.empty() && icon_path.empty() &&
      windows_icon_path.empty())
    return usage();
  if (!frames_dir.empty() && (!make_folder(frames_dir) || !mkdata::render_frames(frames_dir, mkdata::make_scenes()))) {
    std::fprintf(stderr, "mkdata: cannot write frames into %s\n", frames_dir.c_str());
    return 1;
  }
  if (out_dir.empty() && sheet_path.empty() && png_dir.empty() && icon_path.empty() && windows_icon_path.empty()) return 0;

  std::vector<mkdata::picture> pictures = mkdata::make_pictures();
  if (!sheet_path.empty() && !mkdata::write_contact_sheet(sheet_path, pictures)) {
    std::fprintf(stderr, "mkdata: cannot write %s\n", sheet_path.c_str());
    return 1;
  }
  if (!icon_path.empty() && !write_icon(icon_path, pictures)) {
    std::fprintf(stderr, "mkdata: cannot write %s\n", icon_path.c_str());
    return 1;
  }
  if (!windows_icon_path.empty() && !write_windows_icon(windows_icon_path, pictures)) {
    std::fprintf(stderr, "mkdata: cannot write %s\n", windows_icon_path.c_str());
    return 1;
  }
  if (!png_dir.empty()) {
    if (!make_folder(png_dir)) return 1;
    for (const mkdata::picture& p : pictures) {
      std::string path = png_dir + "/" + p.name.substr(0, p.name.find('.')) + ".png";
      if (!mkdata::write_png(path, p)) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  if (out_dir.empty()) return 0;

  if (!make_folder(out_dir)) return 1;
  std::vector<library_source> entries = mkdata::library_entries(pictures, mkdata::make_scenes());
  write_library(out_dir + "/moravel", entries);
  if (loose)
    for (const library_source& e : entries)
      if (!write_file(out_dir + "/" + e.name, e.bytes)) return 1;
#ifdef MKDATA_HAS_MODULE
  if (!write_file(out_dir + "/tarnfield.xm", xm_encode(make_tarnfield_module()))) return 1;
#endif
  return 0;
}
