// Render target, screen centre and the depth buckets.
#include "render/pipeline.h"

#include "scene/mesh.h"

image* render_target = nullptr;
screen_point screen_centre = {0, 0};
face* depth_buckets[depth_bucket_count];

namespace {
// Last record of each non-empty chain, so that filing appends in constant time.
face* bucket_tails[depth_bucket_count];
}  // namespace

void set_render_target(image* target, int width, int height) {
  render_target = target;
  screen_centre.x = static_cast<float>(width / 2) - 0.5f;
  screen_centre.y = static_cast<float>(height / 2) - 0.5f;
}

void file_in_depth_bucket(face* record, int index) {
  if (index < 0 || index >= depth_bucket_count) return;  // nearer than 0 or beyond far: not drawn
  if (depth_buckets[index] == nullptr) {
    depth_buckets[index] = record;
  } else {
    bucket_tails[index]->bucket_next = record;
  }
  bucket_tails[index] = record;
}

void drain_depth_buckets() {
  for (int i = 0; i < depth_bucket_count; ++i) {
    face* record = depth_buckets[i];
    depth_buckets[i] = nullptr;
    while (record != nullptr) {
      face* next = record->bucket_next;
      // Unlink before drawing the next one, so a record filed again next frame starts
      // a fresh chain end.
      record->bucket_next = nullptr;
      // A face never bound to a renderer (its object got a mode but no texture) stops
      // the demo with the unimplemented renderer's message instead of a call through null.
      (record->raster ? record->raster : raster_unimplemented)(record);
      record = next;
    }
  }
}

void clear_depth_buckets() {
  for (int i = 0; i < depth_bucket_count; ++i) {
    for (face* record = depth_buckets[i]; record != nullptr;) {
      face* next = record->bucket_next;
      record->bucket_next = nullptr;
      record = next;
    }
    depth_buckets[i] = nullptr;
  }
}
