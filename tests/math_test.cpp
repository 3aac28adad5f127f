// Vector, matrix and quaternion operations: rotation senses, composition order, the
// normal-matrix helpers and the slerp branches.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "anim/matrix.h"
#include "anim/quaternion.h"
#include "anim/vector.h"

namespace {

constexpr float pi = std::numbers::pi_v<float>;

void expect_near(vector actual, vector expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expect_near(const matrix& actual, const matrix& expected, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "entry " << r << "," << c;
}

void expect_near(quaternion actual, quaternion expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.w, expected.w, tolerance);
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

quaternion axis_angle(vector n, float a) {
  float s = std::sin(a / 2);
  return {std::cos(a / 2), s * n.x, s * n.y, s * n.z};
}

matrix matrix_of(quaternion q) { return matrix3_to_matrix(quat_to_matrix3(q)); }

TEST(matrix, single_axis_rotations_turn_the_stated_way) {
  const float a = 0.7f;
  struct {
    matrix m;
    vector in, out;
  } cases[] = {
      {rotate_x(a), {0, 1, 0}, {0, std::cos(a), std::sin(a)}},
      {rotate_y(a), {0, 0, 1}, {std::sin(a), 0, std::cos(a)}},
      {rotate_z(a), {1, 0, 0}, {std::cos(a), std::sin(a), 0}},
      {rotate_y(pi / 2), {0, 0, 1}, {1, 0, 0}},
      {rotate_y(pi / 2), {1, 0, 0}, {0, 0, -1}},
  };
  for (const auto& c : cases) expect_near(transform_point(c.in, c.m), c.out);
}

TEST(matrix, quaternion_of_a_coordinate_axis_matches_the_single_axis_builder) {
  for (float a : {0.3f, -1.2f, 2.5f}) {
    expect_near(matrix_of(axis_angle({1, 0, 0}, a)), rotate_x(a));
    expect_near(matrix_of(axis_angle({0, 1, 0}, a)), rotate_y(a));
    expect_near(matrix_of(axis_angle({0, 0, 1}, a)), rotate_z(a));
  }
}

TEST(matrix, product_applies_the_left_factor_first) {
  matrix t = translate(1, 2, 3) * translate(vector{4, 5, 6});
  expect_near(t, translate(5, 7, 9));

  // Scale first, rotate second, translate last.
  matrix m = scale(2, 2, 2) * rotate_z(pi / 2) * translate(10, 20, 30);
  expect_near(transform_point({1, 0, 0}, m), {10, 22, 30});
  expect_near(transform_point({1, 0, 0}, translate(10, 20, 30) * rotate_z(pi / 2)), {-20, 11, 30});
  expect_near(transform_direction({1, 0, 0}, m), {0, 2, 0});
  expect_near(scale_uniform(3), scale(vector{3, 3, 3}));
}

TEST(matrix, remove_scale_divides_the_translation_row_too) {
  matrix m = scale(2, 3, 4) * translate(2, 3, 4);
  EXPECT_FLOAT_EQ(column_length(m, 0), 2);
  EXPECT_FLOAT_EQ(column_length(m, 1), 3);
  EXPECT_FLOAT_EQ(column_length(m, 2), 4);
  matrix expected = translate(1, 1, 1);
  expect_near(remove_scale(m), expected);
  // Columns scaled after a rotation come back as the pure rotation.
  expect_near(remove_scale(rotation_part(rotate_x(0.4f) * scale(2, 3, 4) * translate(5, 6, 7))), rotate_x(0.4f));
}

TEST(matrix, rotation_part_and_transpose_drop_the_fourth_row_and_column) {
  matrix m;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m.m[r][c] = float(r * 4 + c + 1);
  matrix t = transpose_rotation(m), p = rotation_part(m);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(t.m[i][j], m.m[j][i]);
      EXPECT_EQ(p.m[i][j], m.m[i][j]);
    }
    EXPECT_EQ(t.m[i][3], 0);
    EXPECT_EQ(p.m[i][3], 0);
    EXPECT_EQ(t.m[3][i], 0);
    EXPECT_EQ(p.m[3][i], 0);
  }
  EXPECT_EQ(t.m[3][3], 1);
  EXPECT_EQ(p.m[3][3], 1);
  // The transpose inverts a rotation.
  matrix r = rotate_x(0.3f) * rotate_y(1.1f);
  expect_near(r * transpose_rotation(r), identity_matrix());
}

TEST(quaternion, to_matrix_uses_the_actual_length) {
  expect_near(matrix_of({1, 0, 0, 0}), identity_matrix(), 0);
  expect_near(matrix_of({0, 0, 0, 0}), identity_matrix(), 0);
  expect_near(matrix_of({2, 0, 0, 0}), identity_matrix(), 0);
  quaternion q = axis_angle({0, 1, 0}, 0.8f);
  expect_near(matrix_of({3 * q.w, 3 * q.x, 3 * q.y, 3 * q.z}), rotate_y(0.8f));
}

TEST(quaternion, product_composes_right_factor_first_and_does_not_commute) {
  quaternion qx = axis_angle({1, 0, 0}, pi / 2), qy = axis_angle({0, 1, 0}, pi / 2);
  quaternion xy = quat_mul(qx, qy), yx = quat_mul(qy, qx);
  EXPECT_GT(std::fabs(xy.x - yx.x) + std::fabs(xy.y - yx.y) + std::fabs(xy.z - yx.z), 0.5f);
  // quat_mul(a, b) rotates by b, then by a: with row vectors R(b)·R(a).
  expect_near(matrix_of(xy), rotate_y(pi / 2) * rotate_x(pi / 2));
  expect_near(matrix_of(yx), rotate_x(pi / 2) * rotate_y(pi / 2));
  EXPECT_FLOAT_EQ(quat_dot({1, 2, 3, 4}, {5, 6, 7, 8}), 70);
}

TEST(quaternion, slerp_branches) {
  quaternion id{1, 0, 0, 0};
  quaternion y90 = axis_angle({0, 1, 0}, pi / 2);
  quaternion a = axis_angle(vector{1, 2, 2} * (1.0f / 3), 1.0f);
  quaternion minus_a{-a.w, -a.x, -a.y, -a.z};

  // Spherical branch: halfway is the 45 degree rotation, and t outside 0..1 extrapolates.
  expect_near(slerp(id, y90, 0.5f), axis_angle({0, 1, 0}, pi / 4));
  expect_near(slerp(id, y90, -0.5f), axis_angle({0, 1, 0}, -pi / 4));
  expect_near(slerp(id, y90, 1.5f), axis_angle({0, 1, 0}, 3 * pi / 4));
  // Negative dot: runs towards -b, the same rotation the shorter way.
  quaternion minus_y90{-y90.w, -y90.x, -y90.y, -y90.z};
  expect_near(slerp(id, minus_y90, 0.5f), axis_angle({0, 1, 0}, pi / 4));
  // Linear branch: equal rotations, also after the sign flip.
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 2.0f}) expect_near(slerp(a, a, t), a);
  expect_near(slerp(a, minus_a, 0.5f), a);
  // The result is not renormalised: linear weights between nearly equal but different
  // rotations give a slightly shorter quaternion, never a NaN.
  quaternion close = axis_angle({0, 1, 0}, 0.001f);
  quaternion mid = slerp(id, close, 0.5f);
  EXPECT_FALSE(std::isnan(mid.w));
  EXPECT_LE(quat_dot(mid, mid), 1.0f);
}

// The two branches meet where 1 - cos(theta) is 0.000001. Extrapolating to t = 10 sets
// them far enough apart to tell: just above the threshold the weights are the spherical
// ones, just below the linear 1 - t and t.
TEST(quaternion, slerp_threshold_between_the_branches) {
  const quaternion id{1, 0, 0, 0};
  const float t = 10;
  struct {
    double gap;  // 1 - cos(theta) wanted
    bool spherical;
  } cases[] = {{2e-6, true}, {5e-7, false}};
  for (const auto& c : cases) {
    const double phi = std::acos(1 - c.gap);
    const quaternion b{float(std::cos(phi)), float(std::sin(phi)), 0, 0};
    const double theta = std::acos(double(b.w));
    const double s0 = c.spherical ? std::sin(theta - t * theta) / std::sin(theta) : 1 - t;
    const double s1 = c.spherical ? std::sin(t * theta) / std::sin(theta) : t;
    const double other_w = c.spherical ? (1 - t) + t * double(b.w)
                                       : std::sin(theta - t * theta) / std::sin(theta) + std::sin(t * theta) / std::sin(theta) * double(b.w);
    const quaternion q = slerp(id, b, t);
    EXPECT_NEAR(q.w, s0 + s1 * double(b.w), 1e-6) << "1 - c = " << c.gap;
    EXPECT_NEAR(q.x, s1 * double(b.x), 1e-6) << "1 - c = " << c.gap;
    EXPECT_GT(std::fabs(q.w - other_w), 1e-5) << "1 - c = " << c.gap << " took the other branch";
  }
}

TEST(vector, helpers) {
  vector a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(a + b, (vector{5, 7, 9}));
  EXPECT_EQ(b - a, (vector{3, 3, 3}));
  EXPECT_EQ(2 * a, (vector{2, 4, 6}));
  EXPECT_EQ(dot(a, b), 32);
  EXPECT_EQ(cross(vector{1, 0, 0}, vector{0, 1, 0}), (vector{0, 0, 1}));
  EXPECT_FLOAT_EQ(length(vector{3, 4, 12}), 13);
}

}  // namespace
