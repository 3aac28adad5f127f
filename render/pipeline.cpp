// Render target, screen centre and the depth buckets.
#include "render/pipeline.h"

#include "render/face.h"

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

namespace {

// The first record of the first non-empty bucket from *bucket on, taking it out of the
// bucket; null when none is left.
face* next_chain(int* bucket) {
  for (; *bucket < depth_bucket_count; ++*bucket) {
    face* head = depth_buckets[*bucket];
    if (head != nullptr) {
      depth_buckets[(*bucket)++] = nullptr;
      return head;
    }
  }
  return nullptr;
}

// Asks for a record's corners ahead of its drawing: records are drawn in depth order,
// not in memory order, so their vertices are mostly not in the cache.
inline void prefetch_corners(const face* record) {
  const int n = record->vertex_count < 3 ? record->vertex_count : 3;
  for (int k = 0; k < n; ++k) __builtin_prefetch(record->vertices[k]);
}

}  // namespace

void drain_depth_buckets() {
  int bucket = 0;
  face* record = next_chain(&bucket);
  face* following = nullptr;
  if (record != nullptr) following = record->bucket_next ? record->bucket_next : next_chain(&bucket);
  while (record != nullptr) {
    // Unlink before drawing, so a record filed again next frame starts a fresh chain end.
    record->bucket_next = nullptr;
    // One record ahead: its corners; two ahead: the record itself.
    face* after = nullptr;
    if (following != nullptr) {
      after = following->bucket_next ? following->bucket_next : next_chain(&bucket);
      if (after != nullptr) __builtin_prefetch(after);
      prefetch_corners(following);
    }
    // A face never bound to a renderer (its object got a mode but no texture) stops
    // the demo with the unimplemented renderer's message instead of a call through null.
    (record->raster ? record->raster : raster_unimplemented)(record);
    record = following;
    following = after;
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
