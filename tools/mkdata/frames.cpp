/*
 * Sends each scene through a .3ds file and back, draws four views of it into one grey picture, and
 * finishes with a single pylon picture in colour. An object's mode decides which preparation
 * matters: wire objects take their lines from the edge masks set by mark_creases, flat ones their
 * grey from shade, and both functions read the face planes of the loaded scene. The pylon picture
 * loads pylons.3ds from the same folder, where the loop writes it when that scene is in the list,
 * so it has to come last.
 */
#include "tools/mkdata/frames.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "anim/matrix.h"
#include "core/portable_math.h"
#include "image/image.h"
#include "image/image_ops.h"
#include "render/raster.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "tools/mkdata/library_content.h"
#include "tools/mkdata/png.h"

namespace mkdata {

namespace {

// Wire objects of each scene as the demo draws them; the rest is flat.
bool is_wire(const std::string& scene, const std::string& object) {
  // The hall names its flat objects, the next two scenes their wire ones: an object added to the
  // hall comes out wire, one added to the station flat.
  if (scene == "hall.3ds") return object != "cylinder01" && object != "top01" && object != "bund01";
  if (scene == "station.3ds") return object == "tube02" || object == "tube03";
  if (scene == "pylons.3ds") return object == "cone02";
  return scene == "ring.3ds" || scene == "chooser.3ds" || scene == "figure.3ds";
}

// Sets bit k of a face's edge_mask when edge k has no neighbour or the two normals differ by more
// than threshold radians. Faces at right angles have a dot product of 0, an angle of 1.57, and so
// count as a crease.
void mark_creases(object* o, float threshold) {
  std::map<const face*, std::uint32_t> index;
  for (std::uint32_t i = 0; i < o->face_count; ++i) index[o->faces[i]] = i;
  for (std::uint32_t i = 0; i < o->face_count; ++i) {
    face* f = o->faces[i];
    f->edge_mask = 0;
    for (int k = 0; k < f->vertex_count; ++k) {
      face* g = f->neighbours[k];
      if (!g) {
        f->edge_mask |= 1 << k;
        continue;
      }
      float c = f->plane[0] * g->plane[0] + f->plane[1] * g->plane[1] + f->plane[2] * g->plane[2];
      // Rounding can push the dot product of two unit normals slightly past 1, where acos has no
      // value.
      c = std::fmax(-1.0f, std::fmin(1.0f, c));
      // Only the face with the lower index marks a shared edge; since lines are added to the
      // picture, marking both sides would brighten it twice.
      if (portable::acos(c) > threshold && i < index[g]) f->edge_mask |= 1 << k;
    }
  }
}

// A face's grey from its normal against a fixed light, in entries 40 .. 220.
void shade(object* o) {
  // The light's length is just under 1 (the square root of 0.98), so unit normals give 40 to 219
  // and no clamp is needed.
  const float lx = 0.3f, ly = 0.8f, lz = -0.5f;
  for (std::uint32_t i = 0; i < o->face_count; ++i) {
    face* f = o->faces[i];
    float d = f->plane[0] * lx + f->plane[1] * ly + f->plane[2] * lz;
    f->colour = static_cast<int>(130 + 90 * d);
  }
}

}  // namespace

namespace {

// The pylon as its scene shows it: the dune behind, the surface environment-mapped with
// the reflection picture through the scene's combined palette.
bool pylon_in_context(const std::string& dir, const std::vector<picture>& pictures) {
  const picture* dune = nullptr;
  const picture* reflect = nullptr;
  for (const picture& p : pictures) {
    if (p.name == "dune.gif") dune = &p;
    if (p.name == "reflect.gif") reflect = &p;
  }
  if (!dune || !reflect) return false;
  auto texture = to_image8(*reflect);
  texture->make_texture();
  clamp_pixels_in_place(*texture, 128, 0, 255);
  scene* sc = load_3ds((dir + "/pylons.3ds").c_str());
  sc->set_render_mode(&render_env);
  sc->find_object("cone02")->set_render_mode(&render_nothing);
  sc->set_texture(texture.get());
  sc->set_far(200);
  picture out = make_picture("pylons", 640, 480);
  // 384 bytes are 128 entries: the dune keeps 0 to 127 and the reflection's first 128 colours land
  // at 128 to 255, matching the 128 passed for the texture above.
  std::memcpy(out.palette.data(), dune->palette.data(), 384);
  std::memcpy(out.palette.data() + 384, reflect->palette.data(), 384);
  out.palette[0] = out.palette[1] = out.palette[2] = 0;
  image8 frame(640, 480);
  // One block copy, so the dune has to be 640x480 and the frame's rows must follow each other
  // without padding.
  std::memcpy(frame.data, dune->pixels.data(), 640 * 480);
  sc->render_view(&frame, 0, rotate_y(0.6f) * translate(0, 0, 120));
  std::memcpy(out.pixels.data(), frame.data, 640 * 480);
  return write_png(dir + "/pylons_context.png", out);
}

}  // namespace

bool render_frames(const std::string& dir, const std::vector<scene_description>& scenes) {
  alloc_render_buffers(default_render_buffer_bytes, default_render_buffer_bytes);
  set_line_mode(line_plot_mode::add);
  set_line_intensity(0.45f);
  image8 frame(640, 480);
  image8 texture(256, 256);  // flat and wire faces are bound only once they have a texture
  texture.clear(0);
  for (const scene_description& s : scenes) {
    std::string path = dir + "/" + s.name;
    write_3ds_file(path.c_str(), to_file_3ds(s));
    scene* sc = load_3ds(path.c_str());
    sc->set_texture(&texture);
    for (int i = 0; i < sc->object_count; ++i) {
      object* o = sc->objects[i];
      bool wire = is_wire(s.name, o->name);
      o->set_render_mode(wire ? &render_wire : &render_flat);
      // At 0 the ring shows every fold, however slight, while edges between coplanar faces stay
      // out; 0.1 and 0.16 drop bends below about 6 and 9 degrees.
      if (wire) mark_creases(o, s.name == "figure.3ds" ? 0.16f : (s.name == "ring.3ds" ? 0.0f : 0.1f));
      shade(o);
    }
    // Has to follow the loop above, which gives every object a mode.
    if (s.name == "ring.3ds") sc->find_object("sphere01")->set_render_mode(&render_nothing);
    if (s.name == "globe.3ds") {
      sc->flip_faces();
      sc->prepare();
      // The greys from the first pass belong to the faces before the flip, so they are worked out
      // again.
      for (int i = 0; i < sc->object_count; ++i) shade(sc->objects[i]);
    }
    // Four frames spread over each scene: its cameras, or the runner's kind of view.
    picture sheet = make_picture(s.name, 640, 480);
    // Entry i is grey i, so the face colours from shade show directly as brightness.
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) sheet.palette[static_cast<size_t>(i) * 3 + k] = static_cast<std::uint8_t>(i);
    for (int q = 0; q < 4; ++q) {
      frame.clear(12);
      float t = 400.0f * q;  // hundredths of a second into the scene
      if (sc->camera_count > 0) {
        camera* c = sc->cameras[q % sc->camera_count];
        sc->set_active_camera(c);
        float last = s.name == "hall.3ds" ? 400.0f : 500.0f;
        // Samples the middle of each quarter: with 500 the times are 62.5, 187.5, 312.5 and 437.5.
        // Two cameras would take turns, 0, 1, 0, 1.
        sc->render(&frame, last * (q + 0.5f) / 4);
      } else {
        float distance = 300;
        if (s.name == "pylons.3ds") distance = 120;
        if (s.name == "globe.3ds") distance = 42;
        if (s.name == "mask.3ds") distance = 60;
        if (s.name == "ring.3ds") distance = 240;
        if (s.name == "chooser.3ds") distance = 600;
        if (s.name == "figure.3ds") distance = 420;
        matrix v = rotate_x(0.001f * t + 0.2f * q) * rotate_y(0.4f + 0.9f * q) * translate(0, 0, distance);
        if (s.name == "ring.3ds") sc->set_zoom(0.375f, 0.5f);
        sc->render_view(&frame, 0.5f * t, v);
      }
      int ox = (q % 2) * 320, oy = (q / 2) * 240;
      // Keeps every second pixel of every second row, without averaging; the last quarter's corner
      // (319, 239) comes from (638, 478) of the frame.
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) sheet.at(ox + x, oy + y) = frame.data[(y * 2) * frame.stride + x * 2];
    }
    std::string png = dir + "/" + s.name.substr(0, s.name.find('.')) + "_frames.png";
    if (!write_png(png, sheet)) return false;
  }
  return pylon_in_context(dir, make_pictures());
}

}  // namespace mkdata
