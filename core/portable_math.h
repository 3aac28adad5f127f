// The elementary functions the engine draws with, computed by code of our own from
// IEEE addition, subtraction, multiplication and division alone, so that every picture
// comes out bit for bit the same on every system the demo is built for. The C
// libraries' sin, cos, atan and the rest differ in the last bit from one system to
// another (and between a system and its emulators), and one such bit moves a pixel.
// Results are within about one unit in the last place (two for acos); the float forms
// are the double results rounded once. pow is kept to float, where a double
// logarithm and exponential are exact enough. Any thread. They read nothing but their
// arguments and change nothing (gnu::const), so calls to them do not keep the compiler
// from vectorising the loops around them, as calls of unknown effect would.
#pragma once

namespace portable {

[[gnu::const]] double sin(double x);
[[gnu::const]] double cos(double x);
[[gnu::const]] double atan(double x);
// The angle of the point (x, y), in [-pi, pi], with the usual signed-zero and infinity cases.
[[gnu::const]] double atan2(double y, double x);
// NaN outside [-1, 1].
[[gnu::const]] double asin(double x);
[[gnu::const]] double acos(double x);

inline float sin(float x) { return static_cast<float>(sin(static_cast<double>(x))); }
inline float cos(float x) { return static_cast<float>(cos(static_cast<double>(x))); }
inline float atan(float x) { return static_cast<float>(atan(static_cast<double>(x))); }
inline float atan2(float y, float x) {
  return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x)));
}
inline float asin(float x) { return static_cast<float>(asin(static_cast<double>(x))); }
inline float acos(float x) { return static_cast<float>(acos(static_cast<double>(x))); }
// x to the power y; x^0 = 1 (also for NaN), 1^y = 1, a negative finite x only with
// whole y; zeros and infinities of either sign as C gives them.
[[gnu::const]] float pow(float x, float y);

// The double forms the content generator computes with, so that its data is the same
// whatever C library the build machine has. exp, log, log2, tan and tanh are within a few
// units in the last place; pow computes e^(y ln x) in double, so its error grows with the
// result's size: about 2 |y ln x| + 2 units (whole powers up to 64 by repeated squaring,
// y = 0.5 as a square root). The special values (zeros, infinities, NaN, overflow and
// underflow) as C gives them.
[[gnu::const]] double exp(double x);
// NaN below 0, -infinity at 0.
[[gnu::const]] double log(double x);
[[gnu::const]] double log2(double x);
[[gnu::const]] double pow(double x, double y);
[[gnu::const]] double tan(double x);
[[gnu::const]] double tanh(double x);

}  // namespace portable
