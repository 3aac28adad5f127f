// Scenes: everything one .3ds file describes (objects, cameras, lights, tracks) plus
// the view settings the renderer uses for it. The reader fills a scene through the add
// operations and finishes it with scene::prepare; scene code then looks objects and
// cameras up by name, sets modes, textures, zoom and far distance, and may turn an
// object into a bsp_object. A scene owns everything it lists. Fixed limits of 1000
// objects, cameras, lights and tracks; failed object and camera lookups are fatal.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "anim/matrix.h"
#include "anim/vector.h"
#include "scene/mesh.h"

class image;
class track;
class scene;
class bsp_object;

class camera {
 public:
  camera(const char* name, class scene* owner) : name(name), scene(owner) {}

  // World-to-camera matrix at frame t; updates position, target and roll from the
  // tracks (render/).
  matrix view_at(float t);

  const char* name;
  class scene* scene;
  class track* position_track = nullptr;  // bound by scene::prepare
  class track* target_track = nullptr;
  vector position;
  vector target;
  float roll = 0;  // bank angle in degrees, as read
};

class light {
 public:
  light(const char* name, class scene* owner) : name(name), scene(owner) {}

  const char* name;
  class object* object = nullptr;  // object of the same name, bound by scene::prepare
  class scene* scene;
};

class scene {
 public:
  static constexpr int max_objects = 1000;
  static constexpr int max_cameras = 1000;
  static constexpr int max_lights = 1000;
  static constexpr int max_tracks = 1000;

  // The name (a copy is kept) is used in messages. Empties the depth buckets.
  explicit scene(const char* name);
  scene(const scene&) = delete;
  scene& operator=(const scene&) = delete;
  ~scene();

  const char* name;
  std::uint8_t target_kind = 0;  // pixel kind of the image last rendered into
  float zoom_x = 1.6f;           // projection scale of camera-space x
  float zoom_y = 2.1333334f;     // and y (square pixels at 640x480: focal length 512)
  float near = 0.1f;             // only scales vertex::inv_z
  float far = 5000.0f;           // depth of bucket 0
  std::int32_t object_count = 0;
  object* objects[max_objects] = {};
  std::int32_t camera_count = 0;
  camera* cameras[max_cameras] = {};
  camera* active_camera = nullptr;  // the first camera added
  std::int32_t light_count = 0;
  light* lights[max_lights] = {};
  std::int32_t track_count = 0;
  class track* tracks[max_tracks] = {};
  matrix view;  // world to camera of the current frame, without the projection scale

  // Append a new record; the 1001st is fatal ("Too many objects in a scene!"...).
  object* add_object(const char* name);
  camera* add_camera(const char* name);
  light* add_light(const char* name);
  class track* add_track(int kind);

  // Exact name first, then without regard to ASCII case; fatal when neither matches
  // ("Object \"%s\" not found in scene \"%s\"", "Camera ...").
  object* find_object(const char* name) const;
  camera* find_camera(const char* name) const;
  // Exact name and kind; null when none.
  class track* find_track(const char* name, int kind) const;

  // Objects, camera tracks, track splines, light objects.
  void prepare();
  void flip_faces();
  void set_render_mode(const struct render_mode* mode);
  void set_texture(image* picture);
  void set_zoom(float x, float y);
  void set_far(float distance);

  // Replaces the object named (ASCII case ignored, first match) by a bsp_object built
  // from it, in the same place of objects; fatal when no object matches. Call after
  // prepare.
  bsp_object* make_bsp(const char* name);

  // Rendering (render/): with the active camera ("Active camera not defined" without
  // one), or with a view matrix of the caller's.
  void render(image* target, float t);
  void render_view(image* target, float t, const matrix& view_matrix);
  void set_active_camera(camera* c);

 private:
  std::unique_ptr<char[]> name_storage_;
};
