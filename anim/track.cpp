// Keys and tracks: Kochanek-Bartels tangents for the vector lists, Bezier control
// rotations on the sphere for the rotation list, and the evaluators.
#include "anim/track.h"

#include <cmath>
#include <new>

#include "core/fatal.h"
#include "core/portable_math.h"

void key::set_axis_angle(vector axis, float angle) {
  axis_angle = {angle, axis};
  float s = portable::sin(angle * 0.5f);
  rotation = {portable::cos(angle * 0.5f), s * axis.x, s * axis.y, s * axis.z};
}

namespace {

void create_keys(key_list& list, int n) {
  if (n < 0) n = 0;  // a negative count would defeat the index checks below
  list.count = n;
  list.keys.reset(n > 0 ? check_alloc(new (std::nothrow) key[n]()) : nullptr);
}

key& key_at(key_list& list, int i, const char* message) {
  if (i < 0 || i >= list.count) fatal_error("%s", message);
  return list.keys[i];
}

// Tangents of one list of n keys (see track::prepare).
void prepare_tangents(key_list& list) {
  int n = list.count;
  key* k = list.keys.get();
  if (n < 2) return;
  if (n == 2) {
    vector d = k[1].value - k[0].value;
    k[0].tangent_out = (1 - k[0].tension) * d;
    k[1].tangent_in = (1 - k[1].tension) * d;
    return;
  }
  for (int i = 1; i < n - 1; i++) {
    const key &p = k[i - 1], &q = k[i + 1];
    key& c = k[i];
    vector dp = c.value - p.value, dq = q.value - c.value;
    float t = c.tension, cont = c.continuity, b = c.bias;
    float a1 = (1 - t) * (1 - cont) * (1 + b);
    float a2 = (1 - t) * (1 + cont) * (1 - b);
    float a3 = (1 - t) * (1 + cont) * (1 + b);
    float a4 = (1 - t) * (1 - cont) * (1 - b);
    // Kochanek-Bartels derivatives with their factor 1/2 folded into the adjustment
    // for unequal frame spacing on either side of the key.
    float span = q.frame - p.frame;
    c.tangent_in = (a1 * dp + a2 * dq) * ((c.frame - p.frame) / span);
    c.tangent_out = (a3 * dp + a4 * dq) * ((q.frame - c.frame) / span);
  }
  int l = n - 1;
  k[0].tangent_out = (1 - k[0].tension) * (1.5f * (k[1].value - k[0].value) -
                                           ((k[1].frame - k[0].frame) / (2 * (k[2].frame - k[0].frame))) *
                                               (k[2].value - k[0].value));
  k[l].tangent_in = (1 - k[l].tension) * (1.5f * (k[l].value - k[l - 1].value) -
                                          ((k[l].frame - k[l - 1].frame) / (2 * (k[l].frame - k[l - 2].frame))) *
                                              (k[l].value - k[l - 2].value));
}

void prepare_rotations(key_list& list) {
  int n = list.count;
  key* k = list.keys.get();
  if (n < 1) return;
  k[0].orientation = k[0].rotation;
  for (int i = 1; i < n; i++) k[i].orientation = quat_mul(k[i].rotation, k[i - 1].orientation);
  if (n < 2) return;
  int l = n - 1;
  k[0].control_out =
      slerp(k[0].orientation, k[1].orientation, (1 - k[0].tension) * (1 + k[0].continuity * k[0].bias) / 3);
  k[l].control_in =
      slerp(k[l].orientation, k[l - 1].orientation, (1 - k[l].tension) * (1 - k[l].continuity * k[l].bias) / 3);
  for (int i = 1; i < l; i++) {
    key& c = k[i];
    float t = c.tension, cont = c.continuity, b = c.bias;
    // g1 extrapolates beyond this key away from the previous one; g2 leans to the next.
    quaternion g1 = slerp(c.orientation, k[i - 1].orientation, -(1 + b) / 3);
    quaternion g2 = slerp(c.orientation, k[i + 1].orientation, (1 - b) / 3);
    c.control_in = slerp(c.orientation, slerp(g1, g2, (1 + cont) / 2), t - 1);
    c.control_out = slerp(c.orientation, slerp(g1, g2, (1 - cont) / 2), 1 - t);
  }
}

// Where frame t falls in a list: `held` is the key whose value is held (one key, or t
// outside the keys); otherwise the segment's two keys and the eased parameter u.
struct segment {
  const key* held = nullptr;
  const key* from = nullptr;
  const key* to = nullptr;
  float u = 0;
};

segment find_segment(const key_list& list, float t) {
  int n = list.count;
  if (n == 0) fatal_error("No keys in track");
  const key* k = list.keys.get();
  segment s;
  if (n == 1 || t < k[0].frame) {
    s.held = &k[0];
    return s;
  }
  if (t >= k[n - 1].frame) {
    s.held = &k[n - 1];
    return s;
  }
  // The smallest i whose successor is at or after t: a t on a key's frame falls into
  // the segment that ends at that key.
  int i = 0;
  while (i < n - 2 && k[i + 1].frame < t) i++;
  s.from = &k[i];
  s.to = &k[i + 1];
  s.u = ease((t - s.from->frame) / (s.to->frame - s.from->frame), s.from->ease_from, s.to->ease_to);
  return s;
}

vector hermite(const segment& s) {
  float u = s.u, u2 = u * u, u3 = u2 * u;
  float h1 = 2 * u3 - 3 * u2 + 1;
  float h2 = 3 * u2 - 2 * u3;
  float h3 = u3 - 2 * u2 + u;
  float h4 = u3 - u2;
  return h1 * s.from->value + h2 * s.to->value + h3 * s.from->tangent_out + h4 * s.to->tangent_in;
}

vector vector_at(const key_list& list, float t) {
  segment s = find_segment(list, t);
  return s.held ? s.held->value : hermite(s);
}

}  // namespace

void track::create_position_keys(int n) { create_keys(position_keys, n); }
void track::create_rotation_keys(int n) { create_keys(rotation_keys, n); }
void track::create_scale_keys(int n) { create_keys(scale_keys, n); }
void track::create_roll_keys(int n) { create_keys(roll_keys, n); }

key& track::position_key(int i) { return key_at(position_keys, i, "Position key not created"); }
key& track::rotation_key(int i) { return key_at(rotation_keys, i, "Rotation key not created"); }
key& track::scale_key(int i) { return key_at(scale_keys, i, "Scale key not created"); }
key& track::roll_key(int i) { return key_at(roll_keys, i, "Camera roll key not created"); }

void track::prepare() {
  prepare_tangents(position_keys);
  prepare_rotations(rotation_keys);
  prepare_tangents(scale_keys);
  prepare_tangents(roll_keys);  // roll keeps y and z at 0, so only x carries data
}

vector track::position_at(float t) const { return vector_at(position_keys, t); }
vector track::scale_at(float t) const { return vector_at(scale_keys, t); }
float track::roll_at(float t) const { return vector_at(roll_keys, t).x; }

matrix track::rotation_at(float t) const {
  segment s = find_segment(rotation_keys, t);
  quaternion q;
  if (s.held) {
    q = s.held->orientation;
  } else {
    // Cubic Bezier on the sphere by repeated slerp (de Casteljau).
    float u = s.u;
    quaternion p1 = slerp(s.from->orientation, s.from->control_out, u);
    quaternion p2 = slerp(s.from->control_out, s.to->control_in, u);
    quaternion p3 = slerp(s.to->control_in, s.to->orientation, u);
    quaternion p4 = slerp(p1, p2, u);
    quaternion p5 = slerp(p2, p3, u);
    q = slerp(p4, p5, u);
  }
  return matrix3_to_matrix(quat_to_matrix3(q));
}

float ease(float u, float a, float b) {
  float s = a + b;
  if (s == 0) return u;
  if (s > 1) {
    a /= s;
    b /= s;
  }
  // Divided by d = 2 - a - b rather than multiplied by 1/d, so that with b = 0 the
  // middle branch gives exactly 1 at u = 1.
  float d = 2 - a - b;
  if (u < a) return u * u / (a * d);
  if (u < 1 - b || b == 0) return (2 * u - a) / d;
  return 1 - (1 - u) * (1 - u) / (b * d);
}
