/*
 * Draws antialiased shapes and text into coverage fields, composites those fields onto float
 * colour canvases and reduces the result to 8-bit pictures with palettes. The shape functions turn
 * the distance from a pixel's centre to an edge into coverage, while polygons count subsamples and
 * text takes FreeType's grey bitmaps. Canvas colours stay unclamped floats on the 0..255 scale
 * until they are converted to bytes. The palette must be filled before quantise_colour searches
 * it, whereas quantise_ramp writes indices without looking at colours. All text shares one font
 * cache, whose faces are resized on every request.
 */
#include "tools/mkdata/draw.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "core/portable_math.h"
#include "platform/system.h"

namespace mkdata {

// Gives a at t = 0 and b at t = 1. t is not clamped, so a value outside 0..1 runs past the end
// colours.
rgb mix(rgb a, rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
rgb scale(rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
rgb add(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a pixel whose centre lies at signed distance d from an edge
// (negative inside): a one-pixel linear ramp.
float edge_coverage(float d) { return clamp01(0.5f - d); }

struct box {
  int x0, y0, x1, y1;  // inclusive-exclusive pixel range, clipped to the field
};
box bounds(const field& f, float minx, float miny, float maxx, float maxy) {
  box b{static_cast<int>(std::floor(minx)) - 1, static_cast<int>(std::floor(miny)) - 1,
        static_cast<int>(std::ceil(maxx)) + 1, static_cast<int>(std::ceil(maxy)) + 1};
  b.x0 = std::max(b.x0, 0);
  b.y0 = std::max(b.y0, 0);
  b.x1 = std::min(b.x1, f.width);
  b.y1 = std::min(b.y1, f.height);
  return b;
}

// Projects the point onto the line and clamps the position to the segment, so beyond an end the
// distance is to the end point and strokes get round caps. A segment of zero length takes t = 0
// and becomes a dot.
float segment_distance(float px, float py, float x0, float y0, float x1, float y1) {
  float dx = x1 - x0, dy = y1 - y0;
  float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
  t = clamp01(t);
  float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// With r = 10, a pixel centre 9.5 from the middle is fully covered, one at 10 is half covered and
// one at 10.5 is empty.
void fill_disc(field& f, float cx, float cy, float r) {
  box b = bounds(f, cx - r, cy - r, cx + r, cy + r);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      f.put_max(x, y, edge_coverage(std::sqrt(dx * dx + dy * dy) - r));
    }
}

// The distance is measured from the circle line itself, inwards and outwards alike. For r = 10 and
// half_width = 1, coverage is full from 9.5 to 10.5 and fades to nothing at 8.5 and 11.5.
void stroke_ring(field& f, float cx, float cy, float r, float half_width) {
  float o = r + half_width;
  box b = bounds(f, cx - o, cy - o, cx + o, cy + o);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      f.put_max(x, y, edge_coverage(std::fabs(std::sqrt(dx * dx + dy * dy) - r) - half_width));
    }
}

void stroke_segment(field& f, float x0, float y0, float x1, float y1, float half_width) {
  box b = bounds(f, std::min(x0, x1) - half_width, std::min(y0, y1) - half_width, std::max(x0, x1) + half_width,
                 std::max(y0, y1) + half_width);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x)
      f.put_max(x, y, edge_coverage(segment_distance(x + 0.5f, y + 0.5f, x0, y0, x1, y1) - half_width));
}

// Draws the arc as chords about two pixels long: a half turn at r = 20 takes 31 of them. The
// segments' round caps fill the joints. Angles are in radians, and a1 may be less than a0.
void stroke_arc(field& f, float cx, float cy, float r, float a0, float a1, float half_width) {
  // Short chords are indistinguishable from the arc at these sizes.
  int steps = std::max(2, static_cast<int>(std::fabs(a1 - a0) * r / 2));
  float px = cx + r * portable::cos(a0), py = cy + r * portable::sin(a0);
  for (int i = 1; i <= steps; ++i) {
    float a = a0 + (a1 - a0) * i / steps;
    float qx = cx + r * portable::cos(a), qy = cy + r * portable::sin(a);
    stroke_segment(f, px, py, qx, qy, half_width);
    px = qx;
    py = qy;
  }
}

// Fills by the nonzero winding rule, closing the outline from the last point to the first. Four
// scan lines per pixel row, each with four sample columns per pixel, give sixteen equal steps of
// coverage.
void fill_polygon(field& f, const std::vector<std::array<float, 2>>& pts) {
  if (pts.size() < 3) return;
  float miny = pts[0][1], maxy = pts[0][1], minx = pts[0][0], maxx = pts[0][0];
  for (auto& p : pts) {
    miny = std::min(miny, p[1]);
    maxy = std::max(maxy, p[1]);
    minx = std::min(minx, p[0]);
    maxx = std::max(maxx, p[0]);
  }
  box b = bounds(f, minx, miny, maxx, maxy);
  // Must come before the row buffer is sized: a negative width cast to size_t would ask for an
  // enormous vector.
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  const int ss = 4;  // subsamples per pixel along each axis
  std::vector<float> row(static_cast<size_t>(b.x1 - b.x0));
  std::vector<std::pair<float, int>> cross;
  for (int y = b.y0; y < b.y1; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (int s = 0; s < ss; ++s) {
      float sy = y + (s + 0.5f) / ss;
      cross.clear();
      for (size_t i = 0; i < pts.size(); ++i) {
        auto& a = pts[i];
        auto& c = pts[(i + 1) % pts.size()];
        // The test is half open, so a vertex lying exactly on the scan line is counted once for
        // edges passing through it. It also skips horizontal edges, which would divide by zero
        // below.
        if ((a[1] <= sy) == (c[1] <= sy)) continue;
        float t = (sy - a[1]) / (c[1] - a[1]);
        cross.push_back({a[0] + t * (c[0] - a[0]), c[1] > a[1] ? 1 : -1});
      }
      std::sort(cross.begin(), cross.end());
      int winding = 0;
      // Between neighbouring crossings the winding number is constant, and a span is filled
      // wherever it is not zero. Overlapping parts drawn in the same direction therefore stay
      // solid instead of cancelling.
      for (size_t i = 0; i + 1 < cross.size(); ++i) {
        winding += cross[i].second;
        if (winding == 0) continue;
        float xa = cross[i].first, xb = cross[i + 1].first;
        // Subsample j has its centre at (j + 0.5) / 4, and the span takes centres from xa up to
        // but not including xb. From 2.3 to 3.0 that is j = 9, 10, 11, adding 3/16 to pixel 2.
        // Spans that touch share no subsample and leave no gap.
        int j0 = static_cast<int>(std::ceil(xa * ss - 0.5f)), j1 = static_cast<int>(std::ceil(xb * ss - 0.5f));
        // Keeps j / ss - b.x0 inside the row buffer when the polygon reaches beyond the field.
        j0 = std::max(j0, b.x0 * ss);
        j1 = std::min(j1, b.x1 * ss);
        for (int j = j0; j < j1; ++j) row[static_cast<size_t>(j / ss - b.x0)] += 1.0f / (ss * ss);
      }
    }
    for (int x = b.x0; x < b.x1; ++x) f.put_max(x, y, std::min(1.0f, row[static_cast<size_t>(x - b.x0)]));
  }
}

// Treats the shape as an inner rectangle, with half sizes hx and hy, grown outwards by radius. The
// radius should be at most half the shorter side, so that neither half size goes negative.
void fill_rounded_rect(field& f, float x0, float y0, float x1, float y1, float radius) {
  box b = bounds(f, x0, y0, x1, y1);
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      float qx = std::fabs(x + 0.5f - cx) - hx, qy = std::fabs(y + 0.5f - cy) - hy;
      float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
      // Outside the inner rectangle the first term is the distance to it; inside, the second term
      // gives a negative depth. In a 20 x 10 rectangle with radius 3, the corner pixel has qx = qy
      // = 2.5, so d = 3.54 - 3 = 0.54 and it stays empty.
      float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
      f.put_max(x, y, edge_coverage(d));
    }
}

// ---- text ----

std::vector<std::string> font_folders = {"/usr/share/fonts/opentype/league-spartan", "/usr/share/fonts/truetype/dejavu"};

namespace {

// Opens each font file once and keeps it until the program ends. Styles that name the same file
// share one face, so its current size belongs to whichever request came last.
struct font_cache {
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;
  // Each face's file, read whole through the program's own file opening (so any folder
  // name works on every system); FreeType reads the face from it while it lives.
  std::map<std::string, std::vector<unsigned char>> files;
  // Faces have to be released before the library that owns them. The file bytes they read from are
  // members, so they are destroyed only after this body has run.
  ~font_cache() {
    for (auto& [name, face] : faces) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // Returns the face set to size_px, loading it on first use from the first folder that holds a
  // readable, non-empty file of that name. Failure ends the program, so callers never receive a
  // null face.
  FT_Face face(const std::string& file, float size_px) {
    if (!library && FT_Init_FreeType(&library)) {
      std::fprintf(stderr, "mkdata: FreeType failed to start\n");
      std::exit(1);
    }
    auto it = faces.find(file);
    if (it == faces.end()) {
      // The demo's typeface (fonts-league-spartan), or a DejaVu face for tool labels.
      std::vector<unsigned char>& bytes = files[file];
      std::string tried;
      for (const std::string& folder : font_folders) {
        const std::string path = folder + "/" + file;
        tried += (tried.empty() ? "" : ", ") + path;
        if (std::FILE* in = open_file(path, "rb")) {
          unsigned char block[65536];
          for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) bytes.insert(bytes.end(), block, block + got);
          // A partly read file is dropped, so the search moves on to the next folder.
          if (std::ferror(in)) bytes.clear();
          std::fclose(in);
          if (!bytes.empty()) break;
        }
      }
      FT_Face f = nullptr;
      if (bytes.empty() || FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &f)) {
        std::fprintf(stderr, "mkdata: cannot open the font %s (install fonts-league-spartan and fonts-dejavu-core): %s\n",
                     file.c_str(), tried.c_str());
        std::exit(1);
      }
      it = faces.emplace(file, f).first;
    }
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 12.5 px becomes 800. This runs on
    // cached faces too, since the previous caller may have left another size.
    FT_Set_Char_Size(it->second, 0, static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72);
    return it->second;
  }
};
font_cache fonts;

// Walks the text and calls glyph(face, pen) with each loaded glyph in the face's slot, pen being
// its offset from the start. Measuring and drawing both run through here, so they agree on
// spacing. The callback may move or render the outline but must not load another glyph, because
// the advance is read from the slot afterwards. Text is taken one byte per character code.
template <typename Glyph>
float layout(const text_style& style, const std::string& text, Glyph&& glyph) {
  FT_Face face = fonts.face(style.font, style.size_px);
  float pen = 0;
  FT_UInt previous = 0;
  for (unsigned char ch : text) {
    FT_UInt index = FT_Get_Char_Index(face, ch);
    if (previous && index && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &k);
      pen += k.x / 64.0f;
    }
    // A glyph that fails to load is skipped without moving the pen or becoming the left side of a
    // kerning pair.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    glyph(face, pen);
    pen += face->glyph->advance.x / 64.0f + style.tracking_px;
    previous = index;
  }
  // Tracking belongs between glyphs, so the one added after the last is taken off: three advances
  // of 10 with tracking 2 give 36 - 2 = 34.
  return pen - (text.empty() ? 0 : style.tracking_px);
}

}  // namespace

// The result is the sum of advances, kerning and tracking, not the extent of the ink.
float text_width(const text_style& style, const std::string& text) {
  return layout(style, text, [](FT_Face, float) {});
}

// Measures the top of an unhinted H above the baseline, so the height can be fractional.
float cap_height(const text_style& style) {
  FT_Face face = fonts.face(style.font, style.size_px);
  FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  FT_BBox bbox;
  FT_Outline_Get_CBox(&face->glyph->outline, &bbox);
  return bbox.yMax / 64.0f;
}

// x is where the first glyph's pen starts. Field rows grow downwards while FreeType's y grows
// upwards, hence the negated vertical shift and the subtracted bitmap_top. At gx = 10.25 the
// outline moves 16/64 right and the bitmap is placed from column 10.
void draw_text(field& f, const text_style& style, float x, float baseline, const std::string& text) {
  layout(style, text, [&](FT_Face face, float pen) {
    float gx = x + pen;
    float ix = std::floor(gx), iy = std::floor(baseline);
    // Place the outline at its fractional position so spacing is exact.
    FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround((gx - ix) * 64)),
                         -static_cast<FT_Pos>(std::lround((baseline - iy) * 64)));
    // Returns from the callback only: this glyph is left out, and the layout still advances past
    // it.
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int left = static_cast<int>(ix) + face->glyph->bitmap_left;
    int top = static_cast<int>(iy) - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        unsigned char a = bm.buffer[r * bm.pitch + c];
        if (a) f.put_max(left + static_cast<int>(c), top + static_cast<int>(r), a / 255.0f);
      }
  });
}

// ---- compositing ----

void paint(canvas& c, const field& cov, rgb colour, float opacity) {
  // Pixels are matched by index alone, so field and canvas must have the same width and height.
  for (size_t i = 0; i < c.px.size(); ++i) {
    float a = cov.v[i] * opacity;
    if (a > 0) c.px[i] = mix(c.px[i], colour, a);
  }
}

// Adds on top of what is there without a ceiling, so channels may pass 255 until they are turned
// into bytes. Negative intensities are applied as well and darken.
void add_light(canvas& c, const field& intensity, rgb colour) {
  for (size_t i = 0; i < c.px.size(); ++i) {
    float a = intensity.v[i];
    if (a != 0) c.px[i] = add(c.px[i], scale(colour, a));
  }
}

// Three rounds of box averaging in both directions come close to a Gaussian. A running sum makes
// the cost per pixel independent of the radius.
void blur(field& f, int radius) {
  if (radius <= 0) return;
  std::vector<float> tmp(f.v.size());
  auto pass = [&](bool horizontal) {
    int n = horizontal ? f.width : f.height, lines = horizontal ? f.height : f.width;
    for (int l = 0; l < lines; ++l) {
      auto idx = [&](int i) {
        // Reads past either end repeat the border pixel, so edges do not darken.
        i = std::clamp(i, 0, n - 1);
        return horizontal ? static_cast<size_t>(l) * f.width + i : static_cast<size_t>(i) * f.width + l;
      };
      float sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += f.v[idx(i)];
      for (int i = 0; i < n; ++i) {
        tmp[idx(i)] = sum / (2 * radius + 1);
        // Slides the window to i + 1. With radius 2 at i = 0, sample 3 enters and sample -2,
        // clamped to 0, leaves. Output goes to tmp because the original values are still needed
        // here.
        sum += f.v[idx(i + radius + 1)] - f.v[idx(i - radius)];
      }
    }
    f.v.swap(tmp);
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

// ---- quantising ----

float dither_offset(int x, int y) {
  // Offsets run from -0.46875 to 0.46875 and average zero over each 4 x 4 tile, so dithering does
  // not shift the overall brightness.
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (bayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
}

// Maps 0..1 onto the entries first to first + count - 1, which must lie within 0..255. A value of
// 0.5 with 16 entries lands on 7.5, so dithering sends half the pixels of a tile to 7 and half to
// 8.
void quantise_ramp(picture& p, const field& value, int first, int count, bool dither) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      float v = clamp01(value.at(x, y)) * (count - 1) + (dither ? dither_offset(x, y) : 0.0f);
      int k = std::clamp(static_cast<int>(std::lround(v)), 0, count - 1);
      p.at(x, y) = static_cast<std::uint8_t>(first + k);
    }
}

namespace {

// A weighted colour. In the histogram r, g and b are sums over n pixels; in the cells and centres
// made from it they are means, with n as the weight.
struct bin {
  double r = 0, g = 0, b = 0, n = 0;
};

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Fills count entries from first with colours that suit all the sources together, each pixel
// weighing the same. Other entries are left alone.
void fit_palette(palette_bytes& pal, const std::vector<const canvas*>& sources, int first, int count) {
  // Histogram on a 5-bit-per-channel grid, keeping the mean colour of each cell.
  std::vector<bin> hist(32768);
  for (const canvas* c : sources)
    for (const rgb& p : c->px) {
      int r = to_byte(p.r), g = to_byte(p.g), b = to_byte(p.b);
      // Drops the low three bits of each channel: (200, 100, 50) becomes (25, 12, 6), which is
      // index 25990.
      bin& h = hist[static_cast<size_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
      h.r += r;
      h.g += g;
      h.b += b;
      h.n += 1;
    }
  std::vector<bin> cells;
  for (bin& h : hist)
    if (h.n > 0) cells.push_back({h.r / h.n, h.g / h.n, h.b / h.n, h.n});
  // Median cut: split the box with the largest weighted spread until there are enough.
  struct cut {
    size_t begin, end;
  };
  // Boxes are index ranges into cells that together cover it without overlap. Sorting inside one
  // range therefore never disturbs another box.
  std::vector<cut> boxes{{0, cells.size()}};
  auto channel = [](const bin& c, int k) { return k == 0 ? c.r : (k == 1 ? c.g : c.b); };
  while (static_cast<int>(boxes.size()) < count) {
    int best = -1, best_axis = 0;
    double best_score = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      for (int k = 0; k < 3; ++k) {
        double lo = 1e9, hi = -1e9, n = 0;
        for (size_t j = boxes[i].begin; j < boxes[i].end; ++j) {
          lo = std::min(lo, channel(cells[j], k));
          hi = std::max(hi, channel(cells[j], k));
          n += cells[j].n;
        }
        // The square root tempers the pixel count, so large flat areas do not take every split: a
        // spread of 100 over 400 pixels scores 2000 and beats 50 over 900, which scores 1500.
        double score = (hi - lo) * std::sqrt(n);
        if (score > best_score) {
          best_score = score;
          best = static_cast<int>(i);
          best_axis = k;
        }
      }
    }
    // No box has two distinguishable cells left, so there are fewer colours than entries.
    if (best < 0) break;
    cut bx = boxes[static_cast<size_t>(best)];
    std::stable_sort(cells.begin() + static_cast<long>(bx.begin), cells.begin() + static_cast<long>(bx.end),
                     [&](const bin& a, const bin& b) { return channel(a, best_axis) < channel(b, best_axis); });
    double total = 0, acc = 0;
    for (size_t j = bx.begin; j < bx.end; ++j) total += cells[j].n;
    size_t mid = bx.begin + 1;
    // Cuts at the weighted median but stops one cell short of the end, so both halves keep at
    // least one cell. Weights 5, 1, 1, 1 cut after the first cell, and 1, 1, 1, 5 before the last.
    for (size_t j = bx.begin; j < bx.end - 1; ++j) {
      acc += cells[j].n;
      mid = j + 1;
      if (acc >= total / 2) break;
    }
    boxes[static_cast<size_t>(best)] = {bx.begin, mid};
    boxes.push_back({mid, bx.end});
  }
  std::vector<bin> centres;
  for (cut& bx : boxes) {
    bin m;
    for (size_t j = bx.begin; j < bx.end; ++j) {
      m.r += cells[j].r * cells[j].n;
      m.g += cells[j].g * cells[j].n;
      m.b += cells[j].b * cells[j].n;
      m.n += cells[j].n;
    }
    if (m.n > 0) centres.push_back({m.r / m.n, m.g / m.n, m.b / m.n, m.n});
  }
  // A few k-means passes over the cells refine the boxes' means.
  for (int pass = 0; pass < 4 && !centres.empty(); ++pass) {
    std::vector<bin> sums(centres.size());
    for (const bin& c : cells) {
      size_t best = 0;
      double bd = 1e30;
      for (size_t k = 0; k < centres.size(); ++k) {
        double dr = c.r - centres[k].r, dg = c.g - centres[k].g, db = c.b - centres[k].b;
        double d = dr * dr + dg * dg + db * db;
        if (d < bd) {
          bd = d;
          best = k;
        }
      }
      sums[best].r += c.r * c.n;
      sums[best].g += c.g * c.n;
      sums[best].b += c.b * c.n;
      sums[best].n += c.n;
    }
    // A centre that attracted no cell keeps its colour, which avoids dividing by zero.
    for (size_t k = 0; k < centres.size(); ++k)
      if (sums[k].n > 0) centres[k] = {sums[k].r / sums[k].n, sums[k].g / sums[k].n, sums[k].b / sums[k].n, sums[k].n};
  }
  // Dark to bright, so the palette reads as a ramp in the contact sheet.
  std::stable_sort(centres.begin(), centres.end(), [](const bin& a, const bin& b) {
    return a.r * 0.3 + a.g * 0.59 + a.b * 0.11 < b.r * 0.3 + b.g * 0.59 + b.b * 0.11;
  });
  for (int i = 0; i < count; ++i) {
    // Spare entries repeat the brightest colour; with no source pixels at all, the range becomes
    // black.
    const bin& c = centres.empty() ? bin{} : centres[std::min(static_cast<size_t>(i), centres.size() - 1)];
    size_t e = static_cast<size_t>(first + i) * 3;
    pal[e] = to_byte(static_cast<float>(c.r));
    pal[e + 1] = to_byte(static_cast<float>(c.g));
    pal[e + 2] = to_byte(static_cast<float>(c.b));
  }
}

// Expects p.palette to be filled and the canvas to cover the whole picture. One offset goes to all
// three channels, so dithering varies lightness rather than hue.
void quantise_colour(picture& p, const canvas& c, int first, int count, float dither_strength) {
  // Nearest entry per 6-bit colour cell, filled lazily.
  std::vector<std::int16_t> cache(262144, -1);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      float d = dither_offset(x, y) * dither_strength;
      rgb v = c.at(x, y);
      int r = to_byte(v.r + d), g = to_byte(v.g + d), b = to_byte(v.b + d);
      size_t key = static_cast<size_t>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
      if (cache[key] < 0) {
        // Searches from the middle of the cell, not from the pixel's own colour, so the cached
        // answer does not depend on which pixel asked first. A red of 201 is looked up as 202.
        int cr = (r & ~3) + 2, cg = (g & ~3) + 2, cb = (b & ~3) + 2;
        int best = first, bd = 1 << 30;
        for (int k = first; k < first + count; ++k) {
          int dr = p.palette[static_cast<size_t>(k) * 3] - cr, dg = p.palette[static_cast<size_t>(k) * 3 + 1] - cg,
              db = p.palette[static_cast<size_t>(k) * 3 + 2] - cb;
          // Green differences weigh most and blue least. The largest possible sum, 9 x 255 x 255 =
          // 585225, stays below the starting bd.
          int dist = dr * dr * 3 + dg * dg * 4 + db * db * 2;
          if (dist < bd) {
            bd = dist;
            best = k;
          }
        }
        cache[key] = static_cast<std::int16_t>(best);
      }
      p.at(x, y) = static_cast<std::uint8_t>(cache[key]);
    }
}

// Both end colours are included: five entries use t = 0, 0.25, 0.5, 0.75 and 1. A single entry
// gets a.
void ramp(palette_bytes& pal, int first, int count, rgb a, rgb b) {
  for (int i = 0; i < count; ++i) {
    rgb c = mix(a, b, count > 1 ? static_cast<float>(i) / (count - 1) : 0.0f);
    size_t e = static_cast<size_t>(first + i) * 3;
    pal[e] = to_byte(c.r);
    pal[e + 1] = to_byte(c.g);
    pal[e + 2] = to_byte(c.b);
  }
}

// Needs at least one stop, in ascending order of position; outside them the end colours hold. With
// stops at 0, 0.4 and 1, t = 0.7 lies halfway between the last two. Two stops at one position make
// a hard step.
rgb sample_stops(const std::vector<stop>& stops, float t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].at) {
      float u = (t - stops[i - 1].at) / std::max(1e-6f, stops[i].at - stops[i - 1].at);
      return mix(stops[i - 1].colour, stops[i].colour, u);
    }
  return stops.back().colour;
}

void ramp_stops(palette_bytes& pal, int first, int count, const std::vector<stop>& stops) {
  for (int i = 0; i < count; ++i) {
    rgb c = sample_stops(stops, count > 1 ? static_cast<float>(i) / (count - 1) : 0.0f);
    size_t e = static_cast<size_t>(first + i) * 3;
    pal[e] = to_byte(c.r);
    pal[e + 1] = to_byte(c.g);
    pal[e + 2] = to_byte(c.b);
  }
}

picture make_picture(const std::string& name, int width, int height) {
  picture p;
  p.name = name;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, 0);
  return p;
}

// ---- noise ----

namespace {
// Hashes a grid point to a repeatable value from 0 to 1. The arithmetic is unsigned, so it wraps
// predictably for negative coordinates too. The 24 bits kept fit a float exactly.
float lattice(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777215.0f;
}
// Its slope is zero at 0 and 1, so the noise shows no crease where cells meet.
float smooth(float t) { return t * t * (3 - 2 * t); }
}  // namespace

// Blends the four corners of the cell around the point; neighbouring cells share corners, which
// keeps it continuous. Rounding down rather than towards zero matters below 0: x = -0.3 belongs to
// cell -1 at fraction 0.7.
float value_noise(float x, float y, std::uint32_t seed) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  float fx = smooth(x - ix), fy = smooth(y - iy);
  float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed), c = lattice(ix, iy + 1, seed),
        d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Sums octaves of halving strength and divides by their total, so the result stays within 0..1:
// three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. At least one octave is needed, or the division
// is 0 / 0.
float fbm(float x, float y, int octaves, std::uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * value_noise(x, y, seed + static_cast<std::uint32_t>(i) * 101u);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

}  // namespace mkdata
