// test-libraries: gif
// The generated data library (moravel, written by mkdata into the build folder): every
// entry the scenes load, read back through openlib and the engine's own readers, holds
// what the scenes rely on; every GIF decodes the same with giflib; the flat surfaces of
// the hall and the station cover the whole view from every camera position, because
// those views are never cleared.
#include <gif_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "anim/matrix.h"
#include "anim/track.h"
#include "files/file_system.h"
#include "image/image.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scenes/shared.h"
#include "scenes/title.h"
#include "support/fatal_test.h"

namespace {

const std::string library_path = std::string(TARNFIELD_BINARY_DIR) + "/moravel";

// The library is opened once for the whole program (openlib switches the file layer).
class content : public fatal_test {
 protected:
  static void SetUpTestSuite() {
    static bool opened = false;
    if (!opened) {
      throwing_fatal_handlers handlers;
      openlib(library_path.c_str());
      opened = true;
    }
  }
};

// Loads a scene that stays alive (and is released) with the test program.
scene* load_scene(const char* name) {
  static std::vector<std::unique_ptr<scene>> loaded;
  loaded.emplace_back(load_3ds(name));
  return loaded.back().get();
}

std::unique_ptr<image8> load_picture(const char* name) {
  auto p = std::make_unique<image8>();
  p->load(name);
  return p;
}

std::uint8_t pixel(const image8& p, int x, int y) { return p.data[y * p.stride + x]; }

int max_pixel(const image8& p) {
  int m = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) m = std::max(m, static_cast<int>(pixel(p, x, y)));
  return m;
}

bool same_entries(const image8& a, const image8& b, int first, int count) {
  return std::memcmp(a.palette.colors + first * 3, b.palette.colors + first * 3, static_cast<size_t>(count) * 3) == 0;
}

std::vector<std::uint8_t> entry_bytes(const char* name) {
  FILE* f = active_file_system->fopen(name, "rb");
  std::vector<std::uint8_t> bytes(static_cast<size_t>(active_file_system->filesize(f)));
  active_file_system->fread(bytes.data(), 1, bytes.size(), f);
  active_file_system->fclose(f);
  return bytes;
}

const char* const gif_entries[] = {
    "intro.gif",   "title.gif",   "hull.gif",    "ramp.gif",    "emblem.gif",  "thorns.gif",  "reflect.gif",
    "dune.gif",    "swirl.gif",   "sheet.gif",   "poster.gif",  "stripes.gif", "lamp_on.gif", "lamp_off.gif",
    "names1.gif",  "names2.gif",  "names3.gif",  "names4.gif",  "names5.gif",  "names6.gif",  "backdrop.gif",
    "flares.gif",  "walker1.gif", "walker2.gif", "walker3.gif", "walker4.gif", "empty1.gif",  "empty2.gif",
    "empty3.gif",  "empty4.gif"};

// ---- pictures ----

struct size_rule {
  const char* name;
  int min_w, max_w, min_h, max_h;
  int highest_pixel;  // the scene shifts these pixels by 128 or reads them through half a palette
};

TEST_F(content, every_picture_has_the_size_and_pixel_range_its_scene_needs) {
  const size_rule rules[] = {
      {"intro.gif", 160, 640, 120, 480, 255},     {"title.gif", 500, 640, 160, 480, 255},
      {"hull.gif", 1, 237, 480, 480, 255},         {"reflect.gif", 256, 256, 256, 256, 127},
      {"dune.gif", 640, 640, 480, 480, 127},       {"swirl.gif", 130, 616, 130, 456, 127},
      {"sheet.gif", 100, 616, 100, 456, 127},      {"poster.gif", 170, 620, 100, 140, 127},
      {"stripes.gif", 70, 115, 200, 480, 255},     {"emblem.gif", 30, 140, 30, 50, 255},
      {"thorns.gif", 30, 140, 30, 60, 255},       {"dotcell.pcx", 7, 7, 7, 7, 255},
      {"lamp_on.gif", 16, 16, 16, 16, 255},        {"lamp_off.gif", 16, 16, 16, 16, 255},
      {"names1.gif", 12, 20, 100, 140, 255},       {"backdrop.gif", 640, 640, 480, 480, 127},
      {"flares.gif", 640, 640, 480, 480, 255},     {"walker1.gif", 162, 162, 480, 480, 255},
      {"empty4.gif", 162, 162, 480, 480, 255},
  };
  for (const size_rule& r : rules) {
    SCOPED_TRACE(r.name);
    auto p = load_picture(r.name);
    EXPECT_GE(p->width, r.min_w);
    EXPECT_LE(p->width, r.max_w);
    EXPECT_GE(p->height, r.min_h);
    EXPECT_LE(p->height, r.max_h);
    EXPECT_LE(max_pixel(*p), r.highest_pixel);
  }
  for (int page = 2; page <= 6; ++page) {
    std::string name = "names" + std::to_string(page) + ".gif";
    auto p = load_picture(name.c_str());
    EXPECT_LE(p->width, 142) << name;  // from x 498 it must stay on screen
    EXPECT_LE(p->height, 23) << name;  // pages sit 23 rows apart
  }
  // The hall's view keeps 638 - Wh - Wr = 400 pixels.
  EXPECT_EQ(load_picture("hull.gif")->width + load_picture("ramp.gif")->width, 238);
  EXPECT_EQ(load_picture("ramp.gif")->height, 480);
}

TEST_F(content, pictures_read_through_another_pictures_palette_carry_that_palette) {
  auto hull = load_picture("hull.gif");
  for (const char* name : {"ramp.gif", "emblem.gif", "thorns.gif"})
    EXPECT_TRUE(same_entries(*hull, *load_picture(name), 0, 128)) << name;
  EXPECT_TRUE(same_entries(*load_picture("swirl.gif"), *load_picture("sheet.gif"), 0, 128));
  EXPECT_TRUE(same_entries(*load_picture("poster.gif"), *load_picture("stripes.gif"), 0, 128));
  auto walker = load_picture("walker1.gif");
  for (const char* name : {"walker2.gif", "walker3.gif", "walker4.gif", "empty1.gif", "empty2.gif", "empty3.gif", "empty4.gif"})
    EXPECT_TRUE(same_entries(*walker, *load_picture(name), 0, 256)) << name;
}

// The title dissolves row by row until the cut into the hall's white at 11.52 s (1152
// hundredths, the cut perhaps half a second late): for the last half second before it
// the print must have faded to a faint grey everywhere, or its last stripes snap off in
// one frame.
TEST_F(content, title_has_faded_to_a_faint_grey_by_the_cut) {
  auto title = load_picture("title.gif");
  int worst = 0, worst_row = -1;
  for (int y = 0; y < title->height; ++y) {
    int darkest = 0;
    for (int x = 0; x < title->width; ++x) {
      const std::uint8_t* c = title->palette.colors + 3 * pixel(*title, x, y);
      darkest = std::max(darkest, 255 - static_cast<int>((c[0] + c[1] + c[2]) / 3.0 + 0.5));
    }
    for (int t = 1100; t <= 1200; t += 5) {
      const int shown = (darkest * title_band_value(y, t)) >> 9;  // steps of 128 from white
      if (shown > worst) worst = shown, worst_row = y;
    }
  }
  EXPECT_LE(worst, 16) << "row " << worst_row;
}

// The hall shows entry 0 as black even while every other entry is still white, so no
// pixel of the hall may ever hold it: none of its pictures uses it, and the darkening
// table of its lines never picks it for any other entry.
TEST_F(content, hall_never_draws_palette_entry_0) {
  auto hull = load_picture("hull.gif");
  palette colours = hull->palette;
  colours.gradient(0, 0, 0, 255, 255, 255, 128, 128);
  const std::uint8_t* table = make_blend_table(colours, blend_mode::darken);  // never freed
  int to_zero = 0;
  for (int row = 0; row < 32; ++row)
    for (int entry = 1; entry < 256; ++entry) to_zero += table[row * 256 + entry] == 0;
  EXPECT_EQ(to_zero, 0);
  // The sprites' key pixels become 0 and are masked out; only the shapes count.
  for (const char* name : {"hull.gif", "ramp.gif", "emblem.gif", "thorns.gif"}) {
    auto p = load_picture(name);
    const bool sprite = std::strcmp(name, "emblem.gif") == 0 || std::strcmp(name, "thorns.gif") == 0;
    const int key = sprite ? pixel(*p, 0, 0) : -1;
    int zero = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) zero += pixel(*p, x, y) == 0 && pixel(*p, x, y) != key;
    EXPECT_EQ(zero, 0) << name;
  }
}

// The mask's first frame is shown with the white palette the globe leaves (every entry
// white but 0, which is black): the poster and the film strip must not use entry 0, or
// the cut's white flash shows their shapes as black blobs.
TEST_F(content, mask_pictures_never_use_palette_entry_0) {
  for (const char* name : {"poster.gif", "stripes.gif"}) {
    auto p = load_picture(name);
    int zero = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) zero += pixel(*p, x, y) == 0;
    EXPECT_EQ(zero, 0) << name;
  }
}

// The stage pieces come and go on cues in single frames, so they are kept in the wall's
// own dusk: on average each piece's colour lies near the wall's middle colour (the
// background swings about (50, 50, 64)), or its cue reads as a layer switching off
// rather than as the stage light changing.
TEST_F(content, mask_stage_pieces_stay_near_the_walls_colour) {
  const double wall[3] = {50, 50, 64};
  for (const char* name : {"poster.gif", "stripes.gif"}) {
    SCOPED_TRACE(name);
    auto p = load_picture(name);
    double off = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) {
        const std::uint8_t* c = p->palette.colors + 3 * pixel(*p, x, y);
        for (int k = 0; k < 3; ++k) off += std::fabs(c[k] - wall[k]) / 3;
      }
    EXPECT_LT(off / (p->width * p->height), 32);  // about 24 in dusk, 45 in full light
  }
}

// The hall's two sprites stay at one place on the screen while its view turns, so any
// shape in them reads as pinned to the glass: both are wholly their key colour, and the
// hall shows nothing over its view.
TEST_F(content, hall_sprites_show_nothing) {
  for (const char* name : {"emblem.gif", "thorns.gif"}) {
    SCOPED_TRACE(name);
    auto p = load_picture(name);
    const std::uint8_t key = pixel(*p, 0, 0);
    int shown = 0;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) shown += pixel(*p, x, y) != key;
    EXPECT_EQ(shown, 0);
  }
}

TEST_F(content, credits_masks_are_bright_shapes_on_black) {
  const char* names[] = {"dotcell.pcx", "lamp_on.gif", "names1.gif", "names2.gif", "names3.gif",
                         "names4.gif",  "names5.gif",  "names6.gif"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto p = load_picture(name);
    p->to_grey();
    EXPECT_EQ(pixel(*p, 0, 0), 0);  // AND 0xFF there: the background is kept
    EXPECT_GE(max_pixel(*p), 192);  // the brightest level glows fully (AND 0x3F)
  }
  // The unlit lamp is a dim ring: it glows, but less than a lit one.
  auto off = load_picture("lamp_off.gif");
  off->to_grey();
  EXPECT_GE(max_pixel(*off), 64);
  EXPECT_LT(max_pixel(*off), 192);
  EXPECT_EQ(pixel(*off, 8, 8), 0);
}

// giflib's decoder sees the same pixels and colours as ours.
TEST_F(content, every_gif_decodes_identically_with_giflib) {
  for (const char* name : gif_entries) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes = entry_bytes(name);
    struct reader {
      const std::vector<std::uint8_t>* bytes;
      size_t at = 0;
    } source{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, [](GifFileType* g, GifByteType* out, int n) {
      auto* r = static_cast<reader*>(g->UserData);
      int k = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->at));
      std::memcpy(out, r->bytes->data() + r->at, static_cast<size_t>(k));
      r->at += static_cast<size_t>(k);
      return k;
    }, &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    auto ours = load_picture(name);
    ASSERT_EQ(gif->ImageCount, 1);
    ASSERT_EQ(gif->SWidth, ours->width);
    ASSERT_EQ(gif->SHeight, ours->height);
    ASSERT_NE(gif->SColorMap, nullptr);
    ASSERT_EQ(gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      ASSERT_EQ(c.Red, ours->palette.colors[i * 3]) << "entry " << i;
      ASSERT_EQ(c.Green, ours->palette.colors[i * 3 + 1]) << "entry " << i;
      ASSERT_EQ(c.Blue, ours->palette.colors[i * 3 + 2]) << "entry " << i;
    }
    const GifByteType* raster = gif->SavedImages[0].RasterBits;
    int differing = 0;
    for (int y = 0; y < ours->height; ++y)
      for (int x = 0; x < ours->width; ++x) differing += raster[y * ours->width + x] != pixel(*ours, x, y);
    EXPECT_EQ(differing, 0);
    DGifCloseFile(gif, &error);
  }
}

// ---- scenes ----

struct scene_rule {
  const char* file;
  std::vector<const char*> objects;
  std::vector<const char*> cameras;
  float last_frame;  // camera tracks must reach it
};

bool is_camera(const scene* s, const char* name) {
  for (int i = 0; i < s->camera_count; ++i)
    if (std::strcmp(s->cameras[i]->name, name) == 0) return true;
  return false;
}

TEST_F(content, scenes_name_their_objects_and_cameras_and_animate_them_with_complete_tracks) {
  const scene_rule rules[] = {
      {"hall.3ds", {"cylinder01", "top01", "bund01"}, {"camera01"}, 400},
      {"pylons.3ds", {"cone01", "cone02", "bund01"}, {}, 0},
      {"globe.3ds", {"geosphere0"}, {}, 0},
      {"mask.3ds", {"box02"}, {}, 0},
      {"station.3ds", {"star01", "top01", "tube04", "walls01", "l-ext08", "tube02", "tube03"}, {"camera01", "camera02", "camera03"}, 500},
      {"goo.3ds", {"geosphere0"}, {}, 0},
      {"ring.3ds", {"sphere01"}, {}, 0},
      {"chooser.3ds", {"geosphere0"}, {}, 0},
      {"figure.3ds", {"box01"}, {}, 0},
  };
  for (const scene_rule& r : rules) {
    SCOPED_TRACE(r.file);
    scene* s = load_scene(r.file);
    for (const char* name : r.objects) EXPECT_EQ(fatal_message_of([&] { s->find_object(name); }), "<no fatal error>") << name;
    ASSERT_EQ(s->camera_count, static_cast<int>(r.cameras.size()));
    for (const char* name : r.cameras) {
      camera* c = nullptr;
      ASSERT_EQ(fatal_message_of([&] { c = s->find_camera(name); }), "<no fatal error>") << name;
      ASSERT_NE(c->position_track, nullptr) << name;
      ASSERT_NE(c->target_track, nullptr) << name;
      for (const key_list* keys : {&c->position_track->position_keys, &c->position_track->roll_keys, &c->target_track->position_keys}) {
        ASSERT_GE(keys->count, 2) << name;
        EXPECT_LE(keys->keys[0].frame, 0) << name;
        EXPECT_GE(keys->keys[keys->count - 1].frame, r.last_frame) << name;
      }
      // A target straight above or below the camera has no defined view.
      for (float t = 0; t <= r.last_frame; t += 5) {
        vector d = c->target_track->position_at(t) - c->position_track->position_at(t);
        EXPECT_GT(d.x * d.x + d.z * d.z, 1.0f) << name << " at frame " << t;
      }
    }
    // Animated objects need position, rotation and scale keys.
    for (int i = 0; i < s->object_count; ++i) {
      object* o = s->objects[i];
      if (!o->track || is_camera(s, o->name)) continue;
      EXPECT_GT(o->track->position_keys.count, 0) << o->name;
      EXPECT_GT(o->track->rotation_keys.count, 0) << o->name;
      EXPECT_GT(o->track->scale_keys.count, 0) << o->name;
    }
  }
}

float max_radius(const object* o) {
  float r = 0;
  for (std::uint32_t i = 0; i < o->vertex_count; ++i) {
    vector p = o->vertices[i]->pos;
    r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  return r;
}

TEST_F(content, meshes_have_the_shape_and_size_their_scenes_assume) {
  // Spheres: every vertex on the sphere of the scene's radius, the goo's within its
  // ribs' relief (smaller than the brief's 90 units, so its wobble stays inside the
  // picture; the finale's is a cage of rings round its sphere).
  const struct {
    const char* file;
    float radius, relief;
    std::uint32_t faces;
  } spheres[] = {{"goo.3ds", 72, 6.5f, 1000}, {"chooser.3ds", 110, 1.6f, 200}};
  for (auto [file, radius, relief, faces] : spheres) {
    object* g = load_scene(file)->find_object("geosphere0");
    for (std::uint32_t i = 0; i < g->vertex_count; ++i) {
      vector p = g->vertices[i]->pos;
      ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), radius, relief) << file;
    }
    EXPECT_GE(g->face_count, faces) << file;
  }
  // The globe is a ringed planet with a moon among stars: every vertex on the planet
  // (radius 40, within its belts' relief), in its ring or on the moon over it (1.1 to 1.65 times as far out), or a
  // star 196 to 254 units out, so however the scene tumbles it the eye,
  // 84 to 88 units from the middle, never comes within 100 units of a star. The track
  // turns it by one fixed rotation, so the scene's own tumble is what the viewer sees,
  // and keeps its scale, so the sky keeps its distance.
  {
    const scene* s = load_scene("globe.3ds");
    const object* g = s->find_object("geosphere0");
    int planet = 0, ring = 0, stars = 0;
    for (std::uint32_t i = 0; i < g->vertex_count; ++i) {
      const vector p = g->vertices[i]->pos;
      const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      if (std::fabs(r - 40) <= 40 * 0.0225f) ++planet;
      else if (r >= 1.1f * 40 - 0.01f && r <= 1.65f * 40) ++ring;
      else if (r >= 196 && r <= 254) ++stars;
      else ADD_FAILURE() << "vertex " << i << " at " << r;
    }
    EXPECT_GT(planet, 900);
    EXPECT_GT(ring, 1000);
    EXPECT_GT(stars, 1500);
    ASSERT_NE(g->track, nullptr);
    EXPECT_EQ(g->track->rotation_keys.count, 1);
    for (int k = 0; k < g->track->scale_keys.count; ++k) {
      const vector v = g->track->scale_keys.keys[k].value;
      EXPECT_TRUE(v.x == 1 && v.y == 1 && v.z == 1) << "scale key " << k;
    }
  }

  object* mask = load_scene("mask.3ds")->find_object("box02");
  EXPECT_GE(mask->face_count, 500u);
  EXPECT_LE(mask->face_count, 1500u);
  // The mask is a carved shell: seen along z, its front faces (normals towards +z, away
  // from a viewer in front) never overlap one another, nor do its inside faces; a
  // folded lattice cell would cover some point twice.
  for (int side : {1, -1}) {
    std::map<std::pair<int, int>, int> cover;  // 0.5-unit samples of the xy plane
    for (std::uint32_t f = 0; f < mask->face_count; ++f) {
      const face* a = mask->faces[f];
      if (a->plane[2] * side <= 0) continue;
      vector p[3] = {a->vertices[0]->pos, a->vertices[1]->pos, a->vertices[2]->pos};
      auto edge = [&](int i, float x, float y) {
        vector s = p[i], e = p[(i + 1) % 3];
        return (e.x - s.x) * (y - s.y) - (e.y - s.y) * (x - s.x);
      };
      const float area = edge(0, p[2].x, p[2].y);
      for (int gy = static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}) * 2)); gy <= std::max({p[0].y, p[1].y, p[2].y}) * 2; ++gy)
        for (int gx = static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}) * 2)); gx <= std::max({p[0].x, p[1].x, p[2].x}) * 2; ++gx) {
          const float x = (gx + 0.25f) / 2, y = (gy + 0.25f) / 2;  // off the lattice lines
          bool inside = true;
          for (int i = 0; i < 3; ++i) inside &= edge(i, x, y) * area > 0;
          if (inside) cover[{gx, gy}]++;
        }
    }
    int twice = 0;
    for (auto& [at, n] : cover) twice += n > 1;
    EXPECT_EQ(twice, 0) << (side > 0 ? "front" : "inside");
    EXPECT_GT(cover.size(), 4000u) << (side > 0 ? "front" : "inside");  // about 49 x 65 units, less the holes
  }
  // The scene shades only box02, and a face it does not shade keeps colour 0, which the
  // first frame shows black on the globe's white (once a paint object did): the mask is
  // box02 alone.
  EXPECT_EQ(load_scene("mask.3ds")->object_count, 1);

  object* figure = load_scene("figure.3ds")->find_object("box01");
  float lo = 1e9f, hi = -1e9f;
  for (std::uint32_t i = 0; i < figure->vertex_count; ++i) {
    lo = std::min(lo, figure->vertices[i]->pos.y);
    hi = std::max(hi, figure->vertices[i]->pos.y);
  }
  EXPECT_NEAR(hi - lo, 220, 20);

  EXPECT_NEAR(max_radius(load_scene("ring.3ds")->objects[0]), 420, 40);
}

// The pylon's wire copy shares its vertices, and its rings lie at exact heights so the
// ring edges (and only they) pass the horizontal-edge test.
TEST_F(content, pylon_rings_are_exactly_horizontal_and_the_wire_copy_matches) {
  scene* s = load_scene("pylons.3ds");
  object* cone = s->find_object("cone01");
  object* wire = s->find_object("cone02");
  ASSERT_EQ(cone->vertex_count, wire->vertex_count);
  for (std::uint32_t i = 0; i < cone->vertex_count; ++i) {
    ASSERT_EQ(cone->vertices[i]->pos.x, wire->vertices[i]->pos.x);
    ASSERT_EQ(cone->vertices[i]->pos.y, wire->vertices[i]->pos.y);
    ASSERT_EQ(cone->vertices[i]->pos.z, wire->vertices[i]->pos.z);
  }
  std::map<float, int> rings;  // height -> vertices off the axis
  float lo = 1e9f, hi = -1e9f;
  for (std::uint32_t i = 0; i < cone->vertex_count; ++i) {
    vector p = cone->vertices[i]->pos;
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
    if (p.x != 0 || p.z != 0) rings[p.y]++;
  }
  EXPECT_GE(rings.size(), 40u);
  for (auto [height, count] : rings) EXPECT_GE(count, 48) << "ring at " << height;
  EXPECT_NEAR(hi - lo, 95, 10);  // the scene tilts it at 120 units: taller leaves the view
  EXPECT_NEAR(hi + lo, 0, 10);  // centred
  // Every ring edge counts as horizontal, and no other edge does.
  int horizontal = 0;
  for (std::uint32_t f = 0; f < cone->face_count; ++f)
    for (int k = 0; k < 3; ++k) {
      vector a = cone->faces[f]->vertices[k]->pos, b = cone->faces[f]->vertices[(k + 1) % 3]->pos;
      if (std::fabs(b.y - a.y) < 0.1f) {
        ++horizontal;
        EXPECT_EQ(a.y, b.y);
      }
    }
  EXPECT_GT(horizontal, 40 * 48);
}

// The ring scene draws every edge between faces of different planes (threshold 0): the
// quad grid must show and no quad's diagonal may. The generator writes each quad as two
// consecutive faces, so the edge that faces 2i and 2i + 1 share is a diagonal.
TEST_F(content, ring_shows_its_quad_grid_without_diagonals) {
  scene* s = load_scene("ring.3ds");
  for (int i = 0; i < s->object_count; ++i) {
    object* o = s->objects[i];
    if (std::strcmp(o->name, "sphere01") == 0) continue;
    mark_feature_edges(*o, 0);
    int diagonals = 0, quads = 0, drawn = 0;
    for (std::uint32_t f = 0; f + 1 < o->face_count; f += 2) {
      const face *a = o->faces[f], *b = o->faces[f + 1];
      for (int k = 0; k < 3; ++k) {
        if (a->neighbours[k] == b) {
          ++quads;
          diagonals += (a->edge_mask >> k) & 1;
        }
        if (b->neighbours[k] == a) diagonals += (b->edge_mask >> k) & 1;
      }
    }
    for (std::uint32_t f = 0; f < o->face_count; ++f)
      for (int k = 0; k < 3; ++k) drawn += (o->faces[f]->edge_mask >> k) & 1;
    EXPECT_EQ(quads * 2, static_cast<int>(o->face_count)) << o->name;
    EXPECT_EQ(diagonals, 0) << o->name;
    EXPECT_GT(drawn, static_cast<int>(o->face_count) / 2) << o->name;
  }
}

// The ring scene's view keeps the centre 240 units ahead while it tumbles, so the eye
// moves on a sphere of radius 240 round it, and the rings only turn about the centre: a
// ring that reaches that sphere passes through the eye, its faces turn away there and
// their lines stop in the middle of the picture.
TEST_F(content, ring_geometry_keeps_clear_of_the_eye) {
  scene* s = load_scene("ring.3ds");
  for (int i = 0; i < s->object_count; ++i) {
    object* o = s->objects[i];
    if (std::strcmp(o->name, "sphere01") == 0) continue;
    for (std::uint32_t v = 0; v < o->vertex_count; ++v) {
      const float r = length(o->vertices[v]->pos);
      ASSERT_TRUE(r < 240 - 60 || r > 240 + 60) << o->name << " vertex " << v << " at " << r;
    }
  }
}

// Renders the flat objects through each camera at 50 frames spread over the flight into
// a picture cleared to a value no face uses; every pixel must have been drawn over.
int uncovered_pixels(const char* file, const std::vector<const char*>& wire, int width, float zoom_x, float zoom_y,
                     float far, float last_frame, std::string& worst) {
  static image8 texture(256, 256);
  scene* s = load_scene(file);
  s->set_texture(&texture);
  s->set_render_mode(&render_flat);
  for (const char* name : wire) s->find_object(name)->set_render_mode(&render_nothing);
  for (int i = 0; i < s->object_count; ++i)
    for (std::uint32_t f = 0; f < s->objects[i]->face_count; ++f) s->objects[i]->faces[f]->colour = 1;
  s->set_zoom(zoom_x, zoom_y);
  s->set_far(far);
  image8 view(width, 480);
  int total = 0;
  for (int c = 0; c < s->camera_count; ++c) {
    s->set_active_camera(s->cameras[c]);
    for (int k = 0; k < 50; ++k) {
      float frame = last_frame * k / 49;
      view.clear(255);
      s->render(&view, frame);
      int missing = 0, first = -1;
      for (int i = 0; i < width * 480; ++i)
        if (view.data[i] == 255 && missing++ == 0) first = i;
      if (missing)
        worst = std::string(s->cameras[c]->name) + " frame " + std::to_string(frame) + ": " + std::to_string(missing) +
                " pixels, first at (" + std::to_string(first % width) + ", " + std::to_string(first / width) + ")";
      total += missing;
    }
  }
  return total;
}

std::vector<const char*> hall_wire_objects() {
  std::vector<const char*> wire;
  scene* s = load_scene("hall.3ds");
  for (int i = 0; i < s->object_count; ++i) {
    std::string n = s->objects[i]->name;
    if (n != "cylinder01" && n != "top01" && n != "bund01") wire.push_back(s->objects[i]->name);
  }
  return wire;
}

TEST_F(content, station_surfaces_cover_every_pixel_from_every_camera_position) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  std::string worst;
  EXPECT_EQ(uncovered_pixels("station.3ds", {"tube02", "tube03"}, 640, 1.6f, 2.1333334f, 2000, 500, worst), 0) << worst;
}

// Where an edge of one face passes through the inside of another (both strictly: faces
// that only touch along an edge, at a corner or in a plane do not count). A depth-sorted
// renderer cannot draw such a pair right from every side.
struct world_face {
  vector corner[3];
  const char* object;
  std::uint32_t index;
};

bool edge_pierces(const vector& a, const vector& b, const world_face& f) {
  const vector e1 = f.corner[1] - f.corner[0], e2 = f.corner[2] - f.corner[0];
  vector n = cross(e1, e2);
  const float area2 = length(n);
  if (area2 == 0) return false;
  n = n * (1 / area2);
  const float da = dot(a - f.corner[0], n), db = dot(b - f.corner[0], n);
  const float margin = 0.01f;  // world units: closer than this counts as touching
  if (!((da > margin && db < -margin) || (da < -margin && db > margin))) return false;
  const vector p = a + (b - a) * (da / (da - db));
  // Barycentric coordinates of p, each at least `margin` inside the face's edges.
  const float w1 = dot(cross(p - f.corner[0], e2), n) / area2, w2 = dot(cross(e1, p - f.corner[0]), n) / area2;
  const float w0 = 1 - w1 - w2;
  const float inside = margin / std::sqrt(area2);
  return w0 > inside && w1 > inside && w2 > inside;
}

std::vector<world_face> world_faces(scene* s) {
  std::vector<world_face> out;
  for (int i = 0; i < s->object_count; ++i) {
    object* o = s->objects[i];
    o->animate(0);
    for (std::uint32_t f = 0; f < o->face_count; ++f) {
      world_face w{{}, o->name, f};
      for (int k = 0; k < 3; ++k) w.corner[k] = transform_point(o->faces[f]->vertices[k]->pos, o->track ? o->anim : identity_matrix());
      out.push_back(w);
    }
  }
  return out;
}

// Every pair of faces whose boxes overlap (found through a grid of `cell` units), tested
// both ways; returns how many pairs pierce and describes the first.
int piercing_pairs(const std::vector<world_face>& faces, float cell, std::string& first) {
  std::map<std::tuple<int, int, int>, std::vector<std::size_t>> grid;
  auto cell_of = [cell](float v) { return static_cast<int>(std::floor(v / cell)); };
  for (std::size_t i = 0; i < faces.size(); ++i) {
    vector lo = faces[i].corner[0], hi = faces[i].corner[0];
    for (const vector& c : faces[i].corner) {
      lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
      hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    for (int x = cell_of(lo.x); x <= cell_of(hi.x); ++x)
      for (int y = cell_of(lo.y); y <= cell_of(hi.y); ++y)
        for (int z = cell_of(lo.z); z <= cell_of(hi.z); ++z) grid[{x, y, z}].push_back(i);
  }
  std::set<std::pair<std::size_t, std::size_t>> seen;
  int count = 0;
  for (const auto& [key, members] : grid)
    for (std::size_t p = 0; p < members.size(); ++p)
      for (std::size_t q = p + 1; q < members.size(); ++q) {
        const world_face &a = faces[members[p]], &b = faces[members[q]];
        if (!seen.insert({members[p], members[q]}).second) continue;
        bool pierced = false;
        for (int k = 0; k < 3 && !pierced; ++k)
          pierced = edge_pierces(a.corner[k], a.corner[(k + 1) % 3], b) || edge_pierces(b.corner[k], b.corner[(k + 1) % 3], a);
        if (pierced && count++ == 0)
          first = std::string(a.object) + " face " + std::to_string(a.index) + " and " + b.object + " face " + std::to_string(b.index);
      }
  return count;
}

// Lines along the glowing tubes and the hall's arches, ribs and gallery, not rings of
// rungs across them (which read as a debug overlay): with the scenes' crease threshold
// of 0.1 radians, a three-sided tube's quads draw their long edges only, one edge for
// every two faces (and a few borders at its ends, a ring at a kink), and an open band
// (the station's collars) its two rims only, one edge a face; rungs at every step
// would add half an edge a face to either.
TEST_F(content, wire_tubes_draw_long_lines_without_rungs) {
  const struct {
    const char* file;
    std::vector<const char*> objects;
    double per_face;  // drawn edges a face at most
  } parts[] = {{"station.3ds", {"tube03"}, 0.6}, {"station.3ds", {"tube02"}, 1.05}, {"hall.3ds", {"arches01", "ribs01", "gallery01"}, 0.6}};
  for (const auto& [file, objects, per_face] : parts) {
    scene* s = load_scene(file);
    for (const char* name : objects) {
      object* o = s->find_object(name);
      mark_feature_edges(*o, 0.1f);
      int drawn = 0;
      for (std::uint32_t f = 0; f < o->face_count; ++f) drawn += __builtin_popcount(o->faces[f]->edge_mask);
      EXPECT_GT(drawn, 0) << name;
      EXPECT_LE(drawn, per_face * o->face_count) << file << " " << name;
    }
  }
}

TEST_F(content, no_two_station_faces_pass_through_each_other) {
  // A fixture first: a triangle through another is found, one resting on it is not.
  const world_face floor_face{{{-10, 0, -10}, {10, 0, -10}, {0, 0, 10}}, "floor", 0};
  std::string first;
  EXPECT_EQ(piercing_pairs({floor_face, {{{0, -5, 0}, {0, 5, 0}, {3, 5, 1}}, "post", 0}}, 40, first), 1);
  EXPECT_EQ(piercing_pairs({floor_face, {{{0, 0, 0}, {0, 5, 0}, {3, 5, 1}}, "post", 0}}, 40, first), 0);
  EXPECT_EQ(piercing_pairs({floor_face, {{{-10, 0, -10}, {10, 0, -10}, {0, 5, 0}}, "roof", 0}}, 40, first), 0);

  first.clear();
  EXPECT_EQ(piercing_pairs(world_faces(load_scene("station.3ds")), 40, first), 0) << first;
}

// The hall view: 400 x 480, zoom 200 / 200 across and 0.8333333 down, as the scene sets it.
// Guards a one-pixel gap once seen on an edge shared by two clipped faces (camera01 at
// frame 342.857, faces 89 and 184 of cylinder01): clipping now makes both faces'
// crossing vertices identical, so the fill rule covers the edge exactly once.
TEST_F(content, hall_surfaces_cover_every_pixel_from_every_camera_position) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  std::string worst;
  EXPECT_EQ(uncovered_pixels("hall.3ds", hall_wire_objects(), 400, 1.0f, 0.8333333f, 5000, 400, worst), 0) << worst;
}

// mkdata writes the same bytes every time it runs.
TEST(content_generator, output_is_deterministic) {
  std::string dir = std::string(TARNFIELD_BINARY_DIR) + "/content_test_run";
  std::string command = "mkdir -p '" + dir + "' && '" TARNFIELD_BINARY_DIR "/mkdata' --out '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<char> fresh = read(dir + "/moravel"), built = read(library_path);
  EXPECT_FALSE(fresh.empty());
  EXPECT_TRUE(fresh == built);
}

}  // namespace
