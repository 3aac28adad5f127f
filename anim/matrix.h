// matrix (4x4) and matrix3 (3x3 rotation), used with row vectors: p' = p·M, the
// translation in row 3, and in a product A·B the matrix A acts first (the engine
// composes S·R·T·V). Every matrix built here has a fourth column of (0, 0, 0, 1).
// Angles are radians. Plain values; no state, no allocation, nothing here can fail.
#pragma once

#include "anim/vector.h"

struct matrix {
  float m[4][4];  // m[row][column]
};

// Rotation only, row by row; produced by quat_to_matrix3 and widened by matrix3_to_matrix.
struct matrix3 {
  float m[3][3];
};

matrix identity_matrix();

// C[r][c] = sum over k of A[r][k]·B[k][c]: A acts first on a row vector.
matrix operator*(const matrix& a, const matrix& b);

// rotate_x(a) maps (0, 1, 0) to (0, cos a, sin a); rotate_y(a) maps (0, 0, 1) to
// (sin a, 0, cos a); rotate_z(a) maps (1, 0, 0) to (cos a, sin a, 0).
matrix rotate_x(float angle);
matrix rotate_y(float angle);
matrix rotate_z(float angle);

// Identity with row 3 = (x, y, z, 1).
matrix translate(float x, float y, float z);
matrix translate(vector v);
// Diagonal (sx, sy, sz, 1).
matrix scale(float sx, float sy, float sz);
matrix scale(vector v);
matrix scale_uniform(float s);

// The upper-left 3x3 of m with the identity's fourth column and row 3.
matrix rotation_part(const matrix& m);
// Length of column j (0..2) over rows 0..2.
float column_length(const matrix& m, int column);
// m·scale(1/L0, 1/L1, 1/L2): divides every entry of columns 0..2, row 3 included, by
// that column's length. Applied to rotation_part of an object-to-camera matrix it gives
// the matrix for normals. A zero column length gives non-finite entries.
matrix remove_scale(const matrix& m);
// Transposed upper-left 3x3; fourth column and row 3 as in the identity.
matrix transpose_rotation(const matrix& m);

matrix matrix3_to_matrix(const matrix3& r);

// p·M for the point (p, 1), and p·M without the translation row for a direction.
vector transform_point(vector p, const matrix& m);
vector transform_direction(vector d, const matrix& m);
