// Matrix, vector and quaternion operations (row-vector convention, see matrix.h).
#include "anim/matrix.h"

#include <cmath>

#include "anim/quaternion.h"
#include "anim/vector.h"
#include "core/portable_math.h"

// Builds 4x4 transforms, takes them apart and applies them to points and directions, and does the
// quaternion arithmetic for keyed rotations. A rotation track chains keys with quat_mul, blends
// them with slerp, then passes the result through quat_to_matrix3 and matrix3_to_matrix, so it can
// be multiplied with the translations and scales made here.
matrix identity_matrix() {
  return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

matrix operator*(const matrix& a, const matrix& b) {
  matrix c;
  for (int r = 0; r < 4; r++)
    for (int col = 0; col < 4; col++) {
      // Summed in double, so each entry is rounded to float only once.
      double sum = 0;
      for (int k = 0; k < 4; k++) sum += double(a.m[r][k]) * b.m[k][col];
      c.m[r][col] = float(sum);
    }
  return c;
}

matrix rotate_x(float angle) {
  float c = portable::cos(angle), s = portable::sin(angle);
  // With row vectors, row i is the image of axis i, hence the minus sign below the diagonal.
  return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

matrix rotate_y(float angle) {
  float c = portable::cos(angle), s = portable::sin(angle);
  return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

matrix rotate_z(float angle) {
  float c = portable::cos(angle), s = portable::sin(angle);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

matrix translate(float x, float y, float z) {
  return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}
matrix translate(vector v) { return translate(v.x, v.y, v.z); }

matrix scale(float sx, float sy, float sz) {
  return {{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {0, 0, 0, 1}}};
}
matrix scale(vector v) { return scale(v.x, v.y, v.z); }
matrix scale_uniform(float s) { return scale(s, s, s); }

matrix rotation_part(const matrix& m) {
  matrix r = identity_matrix();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r.m[i][j] = m.m[i][j];
  return r;
}

float column_length(const matrix& m, int column) {
  double x = m.m[0][column], y = m.m[1][column], z = m.m[2][column];
  return float(std::sqrt(x * x + y * y + z * z));
}

matrix remove_scale(const matrix& m) {
  matrix r = m;
  for (int j = 0; j < 3; j++) {
    // Columns hold the scale factors when scaling is applied last, as in R·S.
    float inverse = 1.0f / column_length(m, j);
    for (int i = 0; i < 4; i++) r.m[i][j] *= inverse;
  }
  return r;
}

// This inverts the rotation only if the 3x3 part is orthonormal, so any scale must be removed
// first.
matrix transpose_rotation(const matrix& m) {
  matrix r = identity_matrix();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r.m[i][j] = m.m[j][i];
  return r;
}

matrix matrix3_to_matrix(const matrix3& r) {
  matrix m = identity_matrix();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m.m[i][j] = r.m[i][j];
  return m;
}

// The fourth column is ignored and nothing is divided by w, so m must be affine.
vector transform_point(vector p, const matrix& m) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

vector transform_direction(vector d, const matrix& m) {
  return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
          d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
          d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// In matrix terms the right factor acts first: p·R(a·b) equals p·R(b)·R(a), the reverse of the
// matrix product.
quaternion quat_mul(const quaternion& a, const quaternion& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
          a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

float quat_dot(const quaternion& a, const quaternion& b) {
  return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

quaternion slerp(const quaternion& a, const quaternion& b, float t) {
  double c = double(a.w) * b.w + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  double sign = 1;
  if (c < 0) {  // run towards -b: the same rotation, by the shorter way
    c = -c;
    sign = -1;
  }
  double s0, s1;
  // The cut-off is an angle of about 0.0014 radians; it also keeps a c rounded above 1 away from
  // acos.
  if (1 - c >= 0.000001) {
    double theta = portable::acos(c);
    double sin_theta = portable::sin(theta);
    // For theta = 90 degrees and t = 1/3 the weights are sin 60 = 0.866 and sin 30 = 0.5.
    s0 = portable::sin(theta - t * theta) / sin_theta;
    s1 = portable::sin(t * theta) / sin_theta;
  } else {  // nearly equal rotations: sin(theta) is too small to divide by
    s0 = 1 - t;
    s1 = t;
  }
  // After a sign flip, t = 1 therefore yields -b, not b.
  s1 *= sign;
  return {float(s0 * a.w + s1 * b.w), float(s0 * a.x + s1 * b.x), float(s0 * a.y + s1 * b.y),
          float(s0 * a.z + s1 * b.z)};
}

matrix3 quat_to_matrix3(const quaternion& q) {
  float w = q.w, x = q.x, y = q.y, z = q.z;
  float n = x * x + y * y + z * z + w * w;
  // Dividing by n cancels the length: (0, 0, 0, 2) has n = 4 and s = 0.5, so 1 - s·z·z = -1, a
  // half turn about z.
  float s = n == 0 ? 1.0f : 2.0f / n;
  return {{{1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
           {s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x)},
           {s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y)}}};
}
