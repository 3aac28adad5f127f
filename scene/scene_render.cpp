// The per-frame scene render: camera view, object animation, object passes, and the
// back-to-front drain of the depth buckets.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "anim/track.h"
#include "core/fatal.h"
#include "core/portable_math.h"
#include "image/image.h"
#include "render/pipeline.h"
#include "render/render_buffers.h"
#include "render/render_mode.h"
#include "scene/mesh.h"
#include "scene/scene.h"

matrix camera::view_at(float t) {
  if (position_track) {
    position = position_track->position_at(t);
    roll = position_track->roll_at(t);
  }
  if (target_track) target = target_track->position_at(t);

  const double dx = double(target.x) - position.x;
  const double dy = double(target.y) - position.y;
  const double dz = double(target.z) - position.z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double horizontal = std::sqrt(dx * dx + dz * dz);
  // Rounding can push the ratios a hair past +-1; clamp so the angles stay defined.
  // A target straight above or below (or at) the position has no heading: yaw 0.
  double pitch = length > 0 ? portable::asin(std::clamp(dy / length, -1.0, 1.0)) : 0.0;
  double yaw = horizontal > 0 ? portable::acos(std::clamp(dz / horizontal, -1.0, 1.0)) : 0.0;
  if (target.x > position.x) yaw = -yaw;
  const double roll_radians = roll * 2.0 * std::numbers::pi / 360.0;
  return translate(-position) * rotate_y(static_cast<float>(yaw)) * rotate_x(static_cast<float>(pitch)) *
         rotate_z(static_cast<float>(roll_radians));
}

void object::animate(float t) {
  if (track == nullptr) {  // vertices are world coordinates; position keeps its value
    to_camera = view;
    return;
  }
  position = track->position_at(t);
  if (vertex_count == 0) {
    anim = translate(position);  // a dummy object: no scale or rotation keys are read
  } else {
    // Scale first, then rotation, then translation.
    anim = scale(track->scale_at(t)) * track->rotation_at(t) * translate(position);
  }
  to_camera = anim * view;
}

void scene::set_active_camera(camera* c) { active_camera = c; }

void scene::render(image* target, float t) {
  if (active_camera == nullptr) fatal_error("Active camera not defined");
  render_view(target, t, active_camera->view_at(t));
}

void scene::render_view(image* target, float t, const matrix& view_matrix) {
  if (target->pixel_kind != target_kind) {
    target_kind = target->pixel_kind;
    for (int i = 0; i < object_count; ++i) bind_renderer(*objects[i]);
  }
  set_render_target(target, target->width, target->height);

  // The projection scale goes into every object's view once per frame, so the object
  // pass clips against |x| <= z, |y| <= z and projects with half the image size.
  const matrix scaled_view = view_matrix * scale(zoom_x, zoom_y, 1.0f);
  for (int i = 0; i < object_count; ++i) objects[i]->view = scaled_view;
  for (int i = 0; i < object_count; ++i) objects[i]->animate(t);
  view = view_matrix;

  reset_render_buffers();
  for (int i = 0; i < object_count; ++i) objects[i]->render();
  drain_depth_buckets();
}
