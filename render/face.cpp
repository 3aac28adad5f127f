/*
 * Derives a face's plane; corner order decides the normal's side.
 */
#include "render/face.h"

void face::compute_plane() {
  if (vertex_count < 3 || !vertices) {
    plane[0] = plane[1] = plane[2] = plane[3] = 0;
    return;
  }
  vector v0 = vertices[0]->pos;
  vector n = cross(vertices[1]->pos - v0, vertices[2]->pos - v0);
  float len = length(n);
  // Collinear corners give length 0; skipping the division leaves zeros, not NaN.
  if (len > 0) n = n * (1.0f / len);
  plane[0] = n.x;
  plane[1] = n.y;
  plane[2] = n.z;
  plane[3] = dot(n, v0);
}
