// vector: three floats, used for positions, directions, scale factors and pivots.
// A plain value type: no state, no allocation, nothing here can fail.
#pragma once

#include <cmath>

struct vector {
  float x = 0, y = 0, z = 0;
};

inline vector operator+(vector a, vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vector operator-(vector a, vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vector operator-(vector a) { return {-a.x, -a.y, -a.z}; }
inline vector operator*(vector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vector operator*(float s, vector a) { return {a.x * s, a.y * s, a.z * s}; }
inline vector& operator+=(vector& a, vector b) { return a = a + b; }
inline vector& operator-=(vector& a, vector b) { return a = a - b; }
inline bool operator==(vector a, vector b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline float dot(vector a, vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vector cross(vector a, vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(vector a) { return std::sqrt(dot(a, a)); }
