/*
 * Draws one rotating scene twice per frame: first into a small picture that is blurred and turned
 * into dots subtracted from the screen, then straight onto the screen over those dots. mask_load
 * builds the dot pictures and the scene, so it has to run before mask_run. Both renders use the
 * face colours stored in mask_box, which is why the runner shades it again before each one. The
 * palette is rebuilt every frame from the poster's colours, the scene time and the fade cue.
 */
#include "scenes/mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/clock.h"
#include "core/portable_math.h"
#include "display/display.h"
#include "display/present.h"
#include "image/image_ops.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/framework.h"
#include "scenes/shared.h"

image8* mask_dots[mask_dot_count] = {};
image8 mask_poster;
image8 mask_stripes;
scene* mask_scene = nullptr;
bsp_object* mask_box = nullptr;
image8 mask_low(mask_low_width, mask_low_height);
image8 mask_blur(mask_low_width, mask_low_height);

// Dot i has radius i / 8 and sits in the smallest even square that holds it: i = 40 gives r = 5
// and 10 x 10 pixels, i = 63 gives r = 7.875, n = 8 and 16 x 16.
void make_dot_sprites() {
  for (int i = 0; i < mask_dot_count; ++i) {
    const float r = static_cast<float>(i) * 8 * 0.015625f;
    const int n = static_cast<int>(std::ceil(r));
    // The array owns its pictures; on the first call the entries are null and the delete does
    // nothing.
    delete mask_dots[i];
    image8* dot = new image8(2 * n, 2 * n);
    dot->clear(0);
    glow(*dot, static_cast<float>(n), static_cast<float>(n), r, r, 0, 0);
    // Intensities 0..255 become 0..63: a dot darkens by at most a quarter of a ramp.
    scale_pixels_in_place(*dot, 0.25f);
    mask_dots[i] = dot;
  }
}

void mask_load() {
  make_dot_sprites();
  mask_poster.load("poster.gif");
  mask_stripes.load("stripes.gif");
  mask_scene = load_3ds("mask.3ds");
  mask_box = mask_scene->make_bsp("box02");
  mask_scene->set_render_mode(&render_flat);
  mask_scene->set_texture(&placeholder_texture);
  mask_scene->set_zoom(0.8f, 1.0666667f);
  mask_scene->set_far(750);
}

// The weights add up to 8, so an even area keeps its value: a background of 24 gives 8 * 24 >> 3 =
// 24.
void blur_low_res(const image8& source, image8& target) {
  const int width = std::min(source.width, target.width), height = std::min(source.height, target.height);
  if (width <= 0 || height <= 0) return;
  auto src = [&](int x, int y) -> int { return source.data[static_cast<std::ptrdiff_t>(y) * source.stride + x]; };
  std::uint8_t* first = target.data;
  std::uint8_t* last = target.data + static_cast<std::ptrdiff_t>(height - 1) * target.stride;
  std::memset(first, 0, static_cast<std::size_t>(width));
  std::memset(last, 0, static_cast<std::size_t>(width));
#if defined(__SSE2__)
  // Eight pixels at a time in 16-bit lanes (the sum is at most 8 * 255), a row's last
  // eight overlapping the ones before; each is computed from the source alone, so the
  // source must not share memory with the target.
  const std::uint8_t* source_end = source.data + static_cast<std::ptrdiff_t>(height - 1) * source.stride + width;
  const std::uint8_t* target_end = last + width;
  const bool apart = source_end <= target.data || target_end <= source.data;
  // Below ten columns the block at width - 9 would start at column 0 and read left of the row;
  // such pictures, and overlapping ones, take the scalar loop.
  if (apart && width >= 10) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [zero](const std::uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const std::ptrdiff_t up = source.stride;
    for (int y = 1; y < height - 1; ++y) {
      const std::uint8_t* row = source.data + static_cast<std::ptrdiff_t>(y) * source.stride;
      std::uint8_t* d = target.data + static_cast<std::ptrdiff_t>(y) * target.stride;
      d[0] = 0;
      d[width - 1] = 0;
      auto eight = [&](int x) {
        const std::uint8_t* c = row + x;
        __m128i sum = _mm_slli_epi16(load(c), 2);
        sum = _mm_add_epi16(sum, _mm_add_epi16(load(c - 1), load(c + 1)));
        sum = _mm_add_epi16(sum, _mm_add_epi16(load(c - up), load(c + up)));
        sum = _mm_srli_epi16(sum, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(sum, sum));
      };
      // For 80 columns the loop's last block covers 65..72 and the extra one 71..78, so columns 71
      // and 72 are written twice with the same values and the zeroed border column stays
      // untouched.
      for (int x = 1; x < width - 9; x += 8) eight(x);
      eight(width - 9);
    }
    return;
  }
#endif
  for (int y = 1; y < height - 1; ++y) {
    std::uint8_t* d = target.data + static_cast<std::ptrdiff_t>(y) * target.stride;
    d[0] = 0;
    d[width - 1] = 0;
    for (int x = 1; x < width - 1; ++x)
      d[x] = static_cast<std::uint8_t>((4 * src(x, y) + src(x - 1, y) + src(x + 1, y) + src(x, y - 1) + src(x, y + 1)) >> 3);
  }
}

void draw_dot_field(image8& target, const image8& source) {
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.data + static_cast<std::ptrdiff_t>(y) * source.stride;
    // The checkerboard: x + y odd.
    for (int x = (y & 1) ? 0 : 1; x < source.width; x += 2) {
      // A byte shifted right by two is 0..63, which always fits mask_dots. A pixel of 160 picks
      // dot 40, 10 pixels wide, whose left edge lands at 8x - 1 and whose centre lies at 8x + 4.
      const image8& dot = *mask_dots[row[x] >> 2];
      const int half = dot.width >> 1;
      blit_sub(target, dot, 8 * x - half + 4, 8 * y - half + 4);
    }
  }
}

// Starting from the poster's palette each time keeps the fade from compounding. The swing follows
// scene time t, while the fade needs the clock, because the cue's time is a clock time.
void mask_palette(palette& colours, double t, double now) {
  std::memcpy(colours.colors, mask_poster.palette.colors, sizeof colours.colors);
  const double s = portable::sin(0.01 * t);
  // One swing takes about 6.3 seconds; red stays in 22..78, green in 38..62 and blue in 44..84.
  const float c[3] = {static_cast<float>(28 * s + 50), static_cast<float>(12 * s + 50), static_cast<float>(20 * s + 64)};
  static constexpr float black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  colours.gradient(black, c, 128, 64);
  colours.gradient(c, white, 192, 64);
  if (sync_cues.mask_fade) {
    // To black in about 4.2 seconds after the fade cue.
    const double f = std::clamp(1 - (now - sync_cues.mask_fade_time) * 0.0024, 0.0, 1.0);
    // The poster's colours fade too. One second after the cue f is 0.76, and a component of 210
    // becomes 159.
    for (std::uint8_t& component : colours.colors) component = static_cast<std::uint8_t>(component * f);
  }
}

void mask_run() {
  const double t0 = get_time();
  palette colours;
  while (music_position < scene_window_end) {
    const double t = get_time() - t0;
    mask_low.clear(24);
    // The dots subtract from what is on screen, so the background has to be restored before every
    // frame.
    screen.clear(192);
    const float frame = static_cast<float>(0.5 * t);

    // The halftone: faces shaded 96..160 in the low-resolution render give dots 24..40,
    // its background (24) the fine 2x2 texture.
    const matrix r = rotate_x(static_cast<float>(0.001 * t)) * rotate_y(static_cast<float>(0.008 * t));
    const matrix far_view = r * translate(0, 0, 42);
    shade_faces(*mask_box, far_view, 32, 128);
    mask_scene->render_view(&mask_low, frame, far_view);
    blur_low_res(mask_low, mask_blur);
    draw_dot_field(screen, mask_blur);

    // The small mask in the ramps 128..255; one song position into the window it
    // comes closer.
    const float distance = music_position >= scene_window_start + 0x100 ? 232.0f : 252.0f;
    const matrix near_view = r * translate(0, 0, distance);
    // Overwrites the colours of the first shading: 192 plus or minus 64, with the top clamped to
    // 255.
    shade_faces(*mask_box, near_view, 64, 192);
    mask_scene->render_view(&screen, frame, near_view);

    if (sync_cues.poster_visible) blit(screen, mask_poster, 20, 340);
    if (sync_cues.stripes_visible) blit(screen, mask_stripes, 525, 240 - mask_stripes.height / 2);
    present(screen);

    // The palette follows the present, so each frame shows with the previous frame's
    // colours (the first with what the globe left).
    mask_palette(colours, t, get_time());
    set_pal(colours);
    pump_messages();
    dispatch_sync_events();
  }
  set_pal(black_palette);
  clear_screens(0);
}
