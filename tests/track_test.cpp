// Keys and tracks: Kochanek-Bartels tangents, easing, segment search, rotation
// orientations and Bezier controls, and the fatal messages of key access and evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "anim/track.h"
#include "support/fatal_test.h"

namespace {

constexpr float pi = std::numbers::pi_v<float>;

struct vkey {
  float frame, x;
  float tension = 0, continuity = 0, bias = 0, ease_to = 0, ease_from = 0;
};

// A track whose position keys move along x only.
track position_track(const std::vector<vkey>& keys) {
  track t;
  t.create_position_keys(int(keys.size()));
  for (int i = 0; i < int(keys.size()); i++) {
    key& k = t.position_key(i);
    k.set_frame(keys[i].frame);
    k.set_vector(keys[i].x, 0, 0);
    k.set_tension(keys[i].tension);
    k.set_continuity(keys[i].continuity);
    k.set_bias(keys[i].bias);
    k.set_ease_to(keys[i].ease_to);
    k.set_ease_from(keys[i].ease_from);
  }
  t.prepare();
  return t;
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

quaternion about_y(float a) { return {std::cos(a / 2), 0, std::sin(a / 2), 0}; }

TEST(track, one_key_is_held_at_every_frame) {
  track t = position_track({{7, 3}});
  for (float f : {-100.0f, 6.0f, 7.0f, 8.5f, 1000.0f}) EXPECT_EQ(t.position_at(f).x, 3) << f;
}

TEST(track, two_keys_interpolate_and_hold_outside) {
  track t = position_track({{0, 0}, {10, 10}});
  EXPECT_FLOAT_EQ(t.position_keys.keys[0].tangent_out.x, 10);
  EXPECT_FLOAT_EQ(t.position_keys.keys[1].tangent_in.x, 10);
  struct {
    float frame, x;
  } cases[] = {{5, 5}, {2.5f, 2.5f}, {-1, 0}, {0, 0}, {10, 10}, {20, 10}};
  for (auto c : cases) EXPECT_NEAR(t.position_at(c.frame).x, c.x, 1e-5f) << c.frame;
}

TEST(track, collinear_keys_move_linearly) {
  track t = position_track({{0, 0}, {10, 10}, {20, 20}});
  const key* k = t.position_keys.keys.get();
  EXPECT_FLOAT_EQ(k[0].tangent_out.x, 10);
  EXPECT_FLOAT_EQ(k[1].tangent_in.x, 10);
  EXPECT_FLOAT_EQ(k[1].tangent_out.x, 10);
  EXPECT_FLOAT_EQ(k[2].tangent_in.x, 10);
  for (float f = 0; f <= 20; f += 1.25f) EXPECT_NEAR(t.position_at(f).x, f, 1e-4f) << f;
}

TEST(track, kochanek_bartels_tangents) {
  // Keys 0, 10, 40 (the middle one with the TCB values below); dp = 10 and dq = 30.
  struct {
    float frame2, tension, continuity, bias;
    float in, out;
  } cases[] = {
      {20, 0, 0, 0, 20, 20},      // plain Catmull-Rom
      {20, 0, 0, 1, 10, 10},      // bias 1: all from the previous side
      {20, 0, 0, -1, 30, 30},     // bias -1: all from the next side
      {20, 0, 1, 0, 30, 10},      // continuity 1: incoming leans on dq, outgoing on dp
      {20, 0, -1, 0, 10, 30},     // continuity -1: the reverse corner
      {20, 0.5f, 0, 0, 10, 10},   // tension halves
      {20, 1, 0.3f, 0.7f, 0, 0},  // tension 1 stops at the key
      {30, 0, 0, 0, 40.0f / 3, 80.0f / 3},  // unequal spacing: 10 frames before, 20 after
  };
  for (auto c : cases) {
    track t = position_track({{0, 0}, {10, 10, c.tension, c.continuity, c.bias}, {c.frame2, 40}});
    const key* k = t.position_keys.keys.get();
    EXPECT_NEAR(k[1].tangent_in.x, c.in, 1e-4f) << c.tension << " " << c.continuity << " " << c.bias;
    EXPECT_NEAR(k[1].tangent_out.x, c.out, 1e-4f) << c.tension << " " << c.continuity << " " << c.bias;
  }
  // End keys of equally spaced keys: 1.5·10 - (10/40)·40 = 5 and 1.5·30 - (10/40)·40 = 35.
  track t = position_track({{0, 0, 0}, {10, 10}, {20, 40, 0.5f}});
  EXPECT_FLOAT_EQ(t.position_keys.keys[0].tangent_out.x, 5);
  EXPECT_FLOAT_EQ(t.position_keys.keys[2].tangent_in.x, 35 * 0.5f);
}

TEST(track, curve_passes_through_keys_and_stops_at_tension_one) {
  track t = position_track({{0, 0}, {10, 10, 1}, {20, 40}, {35, -5}});
  const float values[] = {0, 10, 40, -5}, frames[] = {0, 10, 20, 35};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(t.position_at(frames[i]).x, values[i], 1e-4f);
  // Zero tangents at frame 10: the motion comes to rest there.
  EXPECT_NEAR(t.position_at(9.99f).x, 10, 1e-3f);
  EXPECT_NEAR(t.position_at(10.01f).x, 10, 1e-3f);
}

TEST(track, ease_values) {
  for (float u : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
    EXPECT_EQ(ease(u, 0, 0), u);
    EXPECT_NEAR(ease(u, 1, 0), u * u, 1e-6f);
    EXPECT_FLOAT_EQ(ease(u, 1, 1), ease(u, 0.5f, 0.5f));
  }
  EXPECT_FLOAT_EQ(ease(0.5f, 0.5f, 0.5f), 0.5f);
  for (float a : {0.0f, 0.3f, 0.7f, 1.0f}) EXPECT_EQ(ease(1, a, 0), 1) << a;
  EXPECT_NEAR(ease(0.9f, 0, 0.5f), 1 - (1 / 1.5f / 0.5f) * 0.01f, 1e-6f);
  // Every branch joins the next: the remapping runs from 0 to 1 without going back.
  for (auto [a, b] : {std::pair{0.3f, 0.2f}, {0.0f, 0.6f}, {0.8f, 0.9f}, {0.25f, 0.0f}}) {
    float previous = ease(0, a, b);
    EXPECT_NEAR(previous, 0, 1e-6f);
    for (float u = 0.001f; u <= 1; u += 0.001f) {
      float e = ease(u, a, b);
      EXPECT_GE(e, previous - 1e-5f) << a << " " << b << " " << u;
      EXPECT_LE(e - previous, 0.01f) << a << " " << b << " " << u;
      previous = e;
    }
    EXPECT_NEAR(ease(1, a, b), 1, 1e-5f);
  }
}

TEST(track, segment_eases_out_of_its_first_key_and_into_its_second) {
  // Linear motion 0..10, so the position is 10·ease(u, ease_from of key 0, ease_to of key 1).
  track from_first = position_track({{0, 0, 0, 0, 0, 0, 1}, {10, 10}});
  EXPECT_NEAR(from_first.position_at(5).x, 10 * ease(0.5f, 1, 0), 1e-4f);
  EXPECT_NEAR(from_first.position_at(5).x, 2.5f, 1e-4f);
  track into_second = position_track({{0, 0}, {10, 10, 0, 0, 0, 1}});
  EXPECT_NEAR(into_second.position_at(5).x, 7.5f, 1e-4f);
  // The other ease values of the pair do not act on this segment.
  track unused = position_track({{0, 0, 0, 0, 0, 1}, {10, 10, 0, 0, 0, 0, 1}});
  EXPECT_NEAR(unused.position_at(5).x, 5, 1e-4f);
}

TEST(track, scale_and_roll_lists) {
  track t;
  t.create_scale_keys(2);
  t.scale_key(0).set_vector(1, 2, 3);
  t.scale_key(1).set_frame(10);
  t.scale_key(1).set_vector(3, 2, 1);
  t.create_roll_keys(2);
  t.roll_key(1).set_frame(30);
  t.roll_key(1).set_roll(90);
  t.prepare();
  vector s = t.scale_at(5);
  EXPECT_NEAR(s.x, 2, 1e-5f);
  EXPECT_NEAR(s.y, 2, 1e-5f);
  EXPECT_NEAR(s.z, 2, 1e-5f);
  EXPECT_NEAR(t.roll_at(15), 45, 1e-4f);
  EXPECT_EQ(t.roll_at(40), 90);
}

TEST(track, two_rotation_keys_meet_halfway) {
  track t;
  t.create_rotation_keys(2);
  t.rotation_key(0).set_axis_angle({0, 1, 0}, 0);
  t.rotation_key(1).set_frame(10);
  t.rotation_key(1).set_axis_angle({0, 1, 0}, pi / 2);
  t.prepare();
  const key* k = t.rotation_keys.keys.get();
  expect_near(k[0].control_out, about_y(pi / 6));
  expect_near(k[1].control_in, about_y(pi / 3));
  expect_near(t.rotation_at(5), rotate_y(pi / 4));
  expect_near(t.rotation_at(-3), identity_matrix());
  expect_near(t.rotation_at(10), rotate_y(pi / 2));
}

TEST(track, one_rotation_key_is_its_matrix) {
  track t;
  t.create_rotation_keys(1);
  t.rotation_key(0).set_frame(4);
  t.rotation_key(0).set_axis_angle({0, 1, 0}, 0.6f);
  t.prepare();
  for (float f : {0.0f, 4.0f, 9.0f}) expect_near(t.rotation_at(f), rotate_y(0.6f));
  // Rotation only: the translation row stays (0, 0, 0, 1).
  matrix m = t.rotation_at(0);
  EXPECT_EQ(m.m[3][0], 0);
  EXPECT_EQ(m.m[3][3], 1);
}

TEST(track, rotation_keys_are_relative_to_the_previous_orientation) {
  // 45 degrees about Y, then 45 more: orientations 0, 45 and 90 degrees.
  track t;
  t.create_rotation_keys(3);
  for (int i = 0; i < 3; i++) {
    t.rotation_key(i).set_frame(float(10 * i));
    t.rotation_key(i).set_axis_angle({0, 1, 0}, i == 0 ? 0 : pi / 4);
  }
  t.prepare();
  expect_near(t.rotation_keys.keys[2].orientation, about_y(pi / 2));
  // On one great circle with equal spacing the spline runs at constant speed.
  expect_near(t.rotation_at(5), rotate_y(pi / 8));
  expect_near(t.rotation_at(10), rotate_y(pi / 4));
  expect_near(t.rotation_at(17.5f), rotate_y(pi * 7 / 16));

  // A relative key about another axis applies after the previous orientation.
  track turn;
  turn.create_rotation_keys(2);
  turn.rotation_key(0).set_axis_angle({0, 1, 0}, pi / 2);
  turn.rotation_key(1).set_frame(1);
  turn.rotation_key(1).set_axis_angle({1, 0, 0}, pi / 2);
  turn.prepare();
  expect_near(turn.rotation_at(1), rotate_y(pi / 2) * rotate_x(pi / 2));
}

// Three rotation keys with tension, continuity and bias all non-zero: the orientations
// and the four Bezier controls against values worked out from the formulas in double
// precision, apart from the engine (the bias enters g1 as -(1 + B) / 3, the incoming
// control leans on g1 by (1 + C) / 2 and the outgoing by (1 - C) / 2).
TEST(track, rotation_controls_follow_tension_continuity_and_bias) {
  struct {
    vector axis;
    float angle, tension, continuity, bias;
  } keys[] = {{{0, 1, 0}, 0.4f, 0.2f, 0.3f, -0.25f}, {{1, 0, 0}, 0.7f, 0.3f, -0.4f, 0.5f}, {{0, 0, 1}, 0.5f, -0.1f, 0.2f, 0.4f}};
  track t;
  t.create_rotation_keys(3);
  for (int i = 0; i < 3; i++) {
    key& k = t.rotation_key(i);
    k.set_frame(float(10 * i));
    k.set_axis_angle(keys[i].axis, keys[i].angle);
    k.set_tension(keys[i].tension);
    k.set_continuity(keys[i].continuity);
    k.set_bias(keys[i].bias);
  }
  t.prepare();
  const key* k = t.rotation_keys.keys.get();
  expect_near(k[1].orientation, {0.920648f, 0.336063f, 0.186625f, 0.068123f});
  expect_near(k[2].orientation, {0.875173f, 0.279444f, 0.263966f, 0.293777f});
  expect_near(k[0].control_out, {0.976416f, 0.084507f, 0.197929f, 0.017130f});
  expect_near(k[1].control_in, {0.946615f, 0.257596f, 0.188809f, 0.043781f});
  expect_near(k[1].control_out, {0.906086f, 0.365782f, 0.190836f, 0.093771f});
  expect_near(k[2].control_in, {0.896809f, 0.300685f, 0.239489f, 0.219015f});
}

TEST(track, new_track_and_key_lists) {
  track t(track_camera);
  EXPECT_STREQ(t.name, "");
  EXPECT_EQ(t.kind, track_camera);
  EXPECT_EQ(t.pivot(), (vector{0, 0, 0}));
  t.set_pivot({1, 2, 3});
  EXPECT_EQ(t.pivot(), (vector{1, 2, 3}));
  t.create_position_keys(3);
  EXPECT_EQ(t.position_keys.count, 3);
  const key& k = t.position_key(2);
  EXPECT_EQ(k.frame, 0);
  EXPECT_EQ(k.tension, 0);
  EXPECT_EQ(k.rotation.w, 0);
  t.create_position_keys(0);
  EXPECT_EQ(t.position_keys.count, 0);
  EXPECT_EQ(t.position_keys.keys, nullptr);

  key r;
  r.set_axis_angle({0, 2, 0}, pi);  // the axis is used as given, not normalised
  EXPECT_EQ(r.axis_angle.angle, pi);
  EXPECT_EQ(r.axis_angle.axis, (vector{0, 2, 0}));
  EXPECT_NEAR(r.rotation.w, 0, 1e-6f);
  EXPECT_FLOAT_EQ(r.rotation.y, 2);
}

class track_fatal : public fatal_test {};

TEST_F(track_fatal, key_access_past_the_count) {
  track t;
  t.create_position_keys(2);
  t.create_rotation_keys(1);
  EXPECT_FATAL(t.position_key(2), "Position key not created");
  EXPECT_FATAL(t.position_key(-1), "Position key not created");
  EXPECT_FATAL(t.rotation_key(1), "Rotation key not created");
  EXPECT_FATAL(t.scale_key(0), "Scale key not created");
  EXPECT_FATAL(t.roll_key(0), "Camera roll key not created");
}

TEST_F(track_fatal, evaluating_an_empty_list) {
  track t;
  t.create_position_keys(1);
  t.prepare();
  EXPECT_FATAL(t.scale_at(0), "No keys in track");
  EXPECT_FATAL(t.rotation_at(0), "No keys in track");
  EXPECT_FATAL(t.roll_at(0), "No keys in track");
  EXPECT_FATAL(track().position_at(0), "No keys in track");
}

}  // namespace
