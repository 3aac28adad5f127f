// Scene records: adding objects, cameras, lights and tracks within their limits, name
// lookups, preparation and the per-scene setters.
#include "scene/scene.h"

#include <cstring>

#include "anim/track.h"
#include "core/fatal.h"
#include "render/pipeline.h"

namespace {

// ASCII-only case folding: names are compared the same way whatever the C locale says.
bool equal_ignoring_case(const char* a, const char* b) {
  // The mismatch test comes first, so one check for 0 covers both strings. "Box" against "Boxes"
  // stops at 0 against 'e', and neither pointer runs past its terminator.
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// A null name compares and prints as an empty one, since strcmp and %s need a real string.
const char* or_empty(const char* s) { return s ? s : ""; }

// Exact pass, then the case-blind pass; null when both fail.
template <class T>
T* lookup(T* const* list, int count, const char* name) {
  name = or_empty(name);
  // The whole list is tried for an exact match before case is ignored: with "Box" at 0 and "box"
  // at 1, "box" finds 1 and "BOX" finds 0. Among equal names the lowest index wins.
  for (int i = 0; i < count; i++)
    if (std::strcmp(or_empty(list[i]->name), name) == 0) return list[i];
  for (int i = 0; i < count; i++)
    if (equal_ignoring_case(or_empty(list[i]->name), name)) return list[i];
  return nullptr;
}

}  // namespace

scene::scene(const char* scene_name) {
  const char* text = or_empty(scene_name);
  // The size counts the terminator, which memcpy then copies along with the text.
  std::size_t size = std::strlen(text) + 1;
  name_storage_.reset(check_alloc(new (std::nothrow) char[size]));
  std::memcpy(name_storage_.get(), text, size);
  name = name_storage_.get();
  view = identity_matrix();
  clear_depth_buckets();
}

scene::~scene() {
  for (int i = 0; i < object_count; i++) delete objects[i];
  for (int i = 0; i < camera_count; i++) delete cameras[i];
  for (int i = 0; i < light_count; i++) delete lights[i];
  for (int i = 0; i < track_count; i++) delete tracks[i];
}

object* scene::add_object(const char* object_name) {
  // Checked before anything is allocated or stored: with 1000 objects the next index would be
  // 1000, one past the array's end.
  if (object_count >= max_objects) fatal_error("Too many objects in a scene!");
  object* o = check_alloc(new (std::nothrow) object(object_name, this));
  objects[object_count++] = o;
  return o;
}

camera* scene::add_camera(const char* camera_name) {
  if (camera_count >= max_cameras) fatal_error("Too many cameras in a scene!");
  camera* c = check_alloc(new (std::nothrow) camera(camera_name, this));
  cameras[camera_count++] = c;
  if (!active_camera) active_camera = c;
  return c;
}

light* scene::add_light(const char* light_name) {
  if (light_count >= max_lights) fatal_error("Too many lights in a scene!");
  light* l = check_alloc(new (std::nothrow) light(light_name, this));
  lights[light_count++] = l;
  return l;
}

track* scene::add_track(int kind) {
  if (track_count >= max_tracks) fatal_error("Too many tracks in a scene!");
  class track* t = check_alloc(new (std::nothrow) class track(kind));
  tracks[track_count++] = t;
  return t;
}

object* scene::find_object(const char* object_name) const {
  object* o = lookup(objects, object_count, object_name);
  if (!o) fatal_error("Object \"%s\" not found in scene \"%s\"", or_empty(object_name), name);
  return o;
}

camera* scene::find_camera(const char* camera_name) const {
  camera* c = lookup(cameras, camera_count, camera_name);
  if (!c) fatal_error("Camera \"%s\" not found in scene \"%s\"", or_empty(camera_name), name);
  return c;
}

track* scene::find_track(const char* track_name, int kind) const {
  track_name = or_empty(track_name);
  // The kind is part of the key because a camera's position and target tracks are looked up under
  // the same name. A miss is an ordinary result here and has no case-blind second try.
  for (int i = 0; i < track_count; i++)
    if (tracks[i]->kind == kind && std::strcmp(or_empty(tracks[i]->name), track_name) == 0) return tracks[i];
  return nullptr;
}

void scene::prepare() {
  for (int i = 0; i < object_count; i++) objects[i]->prepare();
  // Binding goes by the camera's name, so tracks must be added and named before this runs. A
  // camera without a matching track gets null pointers.
  for (int i = 0; i < camera_count; i++) {
    cameras[i]->position_track = find_track(cameras[i]->name, track_camera);
    cameras[i]->target_track = find_track(cameras[i]->name, track_camera_target);
  }
  for (int i = 0; i < track_count; i++) tracks[i]->prepare();
  // A miss is fatal in find_object, so each light needs an object of its name, at least up to
  // ASCII case.
  for (int i = 0; i < light_count; i++) lights[i]->object = find_object(lights[i]->name);
}

void scene::flip_faces() {
  for (int i = 0; i < object_count; i++) objects[i]->flip_faces();
}

void scene::set_render_mode(const struct render_mode* mode) {
  for (int i = 0; i < object_count; i++) objects[i]->set_render_mode(mode);
}

void scene::set_texture(image* picture) {
  for (int i = 0; i < object_count; i++) objects[i]->set_texture(picture);
}

void scene::set_zoom(float x, float y) {
  zoom_x = x;
  zoom_y = y;
}

void scene::set_far(float distance) { far = distance; }

bsp_object* scene::make_bsp(const char* object_name) {
  const char* wanted = or_empty(object_name);
  for (int i = 0; i < object_count; i++) {
    // One case-blind pass, unlike find_object: with "Box" before "box", asking for "box" replaces
    // "Box".
    if (!equal_ignoring_case(or_empty(objects[i]->name), wanted)) continue;
    std::unique_ptr<object> source(objects[i]);
    // The old object belongs to source from here on; the cleared slot keeps the list from pointing
    // at it while the bsp_object is built.
    objects[i] = nullptr;
    bsp_object* b = check_alloc(new (std::nothrow) bsp_object(std::move(source)));
    objects[i] = b;
    return b;
  }
  fatal_error("Object \"%s\" not found in scene \"%s\"", wanted, name);
}
