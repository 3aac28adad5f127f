// quaternion (w, x, y, z; scalar first): keyframed rotations are interpolated as
// quaternions and turned into a matrix at the end. A rotation by angle a about the
// unit axis n is (cos(a/2), sin(a/2)·n). No operation here renormalises.
#pragma once

#include "anim/matrix.h"

struct quaternion {
  float w = 0, x = 0, y = 0, z = 0;
};

// Hamilton product a·b (not commutative).
quaternion quat_mul(const quaternion& a, const quaternion& b);
float quat_dot(const quaternion& a, const quaternion& b);

// Spherical interpolation along the shorter arc (towards -b when a·b < 0); falls back
// to linear weights when the two are nearly equal. t outside 0..1 extrapolates along
// the same great circle. The result is not normalised.
quaternion slerp(const quaternion& a, const quaternion& b, float t);

// Rotation for row vectors: p·R rotates p by q. Scaled by the actual squared length,
// so any non-zero quaternion gives a proper rotation; the zero quaternion gives the identity.
matrix3 quat_to_matrix3(const quaternion& q);
