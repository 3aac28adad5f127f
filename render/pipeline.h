// Process-wide state of one render: the target image, the screen centre and the
// 4096 depth buckets. scene::render_view sets the target and centre; the object
// render pass files faces into the buckets (file_in_depth_bucket); the pipeline
// drains them far to near, calling each record's raster routine. One render at a
// time, main thread only.
#pragma once

#include <cstdint>

class image;
struct face;

// The image being rendered into; raster routines draw into it (an 8-bit image8).
extern image* render_target;

// cx = (width / 2) - 0.5, cy = (height / 2) - 0.5 of render_target, with integer halves.
struct screen_point {
  float x;
  float y;
};
extern screen_point screen_centre;

// Sets render_target and screen_centre for a target of this size (the part of
// scene::render_view that does not depend on the scene).
void set_render_target(image* target, int width, int height);

// Bucket 0 holds the farthest faces, bucket 4095 the nearest.
constexpr int depth_bucket_count = 4096;

// Heads of the bucket chains, linked through face::bucket_next. Read-only outside
// this module: filing goes through file_in_depth_bucket, which keeps the tails.
extern face* depth_buckets[depth_bucket_count];

// Appends `record` (whose bucket_next must be null) at the end of bucket `index`'s
// chain; an index outside 0 ... 4095 is not filed (the face is not drawn).
void file_in_depth_bucket(face* record, int index);

// Draws every bucket from 0 to 4095, each chain from its head, and unlinks each
// record as it goes (bucket_next back to null), so every bucket is empty afterwards.
void drain_depth_buckets();

// Empties every bucket without drawing (a new scene starts with empty buckets).
void clear_depth_buckets();
