// The engine's own elementary functions: accuracy against the C library's long double
// functions over the ranges the scenes use and far beyond (where sin and cos reduce by
// the bits of 2/pi), and the special values of each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/portable_math.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
// Halving only changes the exponent, so pi / 2 and pi / 4 are again the doubles nearest to those
// angles. That is why the special-value tables can use them as exact expected results.
constexpr double pi = std::numbers::pi;

// Units in the last place of the double nearest to want.
double ulps(double got, long double want) {
  // The error is measured from the unrounded want, so a correctly rounded result may still score
  // up to about 0.5, not 0.
  const double nearest = static_cast<double>(want);
  // Stepping from the absolute value towards infinity gives the gap above it for either sign. At a
  // power of two this is the wider of the two neighbouring gaps, and around zero it is the
  // smallest subnormal, so the divisor is not zero.
  const double unit = std::nextafter(std::fabs(nearest), inf) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want)) / unit;
}

// A xorshift generator with a fixed seed, so each test that makes its own sampler sees the same
// arguments on every run, whatever ran before it. The state must not be zero, because the shifts
// and xors would then yield zero for ever.
struct sampler {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  double unit() {  // uniform in [0, 1)
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Dropping 11 bits leaves 53, which a double holds exactly. The largest result is therefore 1
    // - 2^-53, and rounding cannot lift it to 1.
    return static_cast<double>(state >> 11) * 0x1p-53;
  }
};

TEST(PortableMath, AccurateOverEveryRange) {
  struct range {
    const char* name;
    double (*ours)(double);
    long double (*reference)(long double);
    double low, high;
    double bound;  // ulps
  };
  const range ranges[] = {
      {"sin near 0", portable::sin, sinl, -1, 1, 1},
      {"sin of scene clocks", portable::sin, sinl, -3000, 3000, 1},
      {"sin medium", portable::sin, sinl, -8e5, 8e5, 1},
      {"sin large", portable::sin, sinl, 8e5, 1e15, 1},
      {"cos near 0", portable::cos, cosl, -1, 1, 1},
      {"cos of scene clocks", portable::cos, cosl, -3000, 3000, 1},
      {"cos large", portable::cos, cosl, -1e15, -8e5, 1},
      {"atan", portable::atan, atanl, -4, 4, 2},
      {"atan wide", portable::atan, atanl, -1e9, 1e9, 2},
      {"asin", portable::asin, asinl, -1, 1, 1},
      {"acos", portable::acos, acosl, -1, 1, 2.5},
  };
  // One stream runs through all the ranges, so adding or reordering a range moves the sample
  // points of those after it.
  sampler random;
  for (const range& r : ranges) {
    double worst = 0, worst_at = 0;
    for (int i = 0; i < 200000; ++i) {
      // Samples are uniform in value, not in exponent: over [-1, 1) only about one in a thousand
      // falls within 2^-10 of zero. The sweep over exponents below reaches magnitudes this misses.
      const double x = r.low + (r.high - r.low) * random.unit();
      const double error = ulps(r.ours(x), r.reference(x));
      if (error > worst) worst = error, worst_at = x;
    }
    EXPECT_LE(worst, r.bound) << r.name << " at " << worst_at;
  }
  // Every binary exponent up to the largest double, both signs.
  double worst = 0;
  for (int exponent = -30; exponent <= 1023; ++exponent)
    for (double mantissa : {1.0, 1.2345678901234567, 1.75, 1.9999999999999998}) {
      // A negative odd exponent leaves remainder -1, which still counts as true, so odd exponents
      // give positive arguments and even ones negative throughout. The last mantissa is the
      // largest double below 2, and with exponent 1023 it makes the largest finite double.
      const double x = std::ldexp(exponent % 2 ? mantissa : -mantissa, exponent);
      worst = std::max({worst, ulps(portable::sin(x), sinl(x)), ulps(portable::cos(x), cosl(x))});
    }
  EXPECT_LE(worst, 1.0);
  // Known values: 10^22 reduces to a tiny remainder of whole multiples of pi/2, and the
  // double nearest pi/2 leaves the part of pi/2 it misses.
  EXPECT_EQ(portable::sin(1e22), -0.8522008497671888);
  EXPECT_EQ(portable::cos(1e22), 0.52321478539513899);
  EXPECT_EQ(portable::cos(pi / 2), 6.123233995736766e-17);
}

// asin(x) lies just below a power of two b when x does, while x / sqrt(1 - x^2) is
// already above it: 2.87 units were seen near 0.03124 (b = 1/32) where random samples
// never looked. Every such band from 1/2 down to 2^-26, densely.
TEST(PortableMath, AsinWithinOneUnitBelowEachPowerOfTwo) {
  double worst = 0, worst_at = 0;
  for (int k = 1; k <= 26; ++k) {
    const double b = std::ldexp(1.0, -k);
    for (int i = 0; i <= 20000; ++i) {
      // By their series, asin(x) is about x + x^3/6 and the quotient about x + x^3/2, so the two
      // straddle b while x is between b^2/6 and b^2/2 (relative) below it. Sweeping a relative
      // width of b^2 covers that band: for k = 1, x runs from 0.5 down to 0.375. The product is
      // already a double when it is divided, so no step is lost to integer division.
      const double x = b * (1 - b * b * i / 20000);
      const double error = ulps(portable::asin(x), asinl(x));
      if (error > worst) worst = error, worst_at = x;
    }
  }
  EXPECT_LE(worst, 1.0) << "at " << worst_at;
}

TEST(PortableMath, Atan2AccurateInEveryQuadrant) {
  sampler random;
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    // Each coordinate is a signed fraction scaled by 2^-10 to 2^9, chosen separately for y and x.
    // This varies the ratio y / x over many magnitudes as well as covering the four sign
    // combinations.
    const double y = std::ldexp(random.unit() * 2 - 1, static_cast<int>(random.unit() * 20) - 10);
    const double x = std::ldexp(random.unit() * 2 - 1, static_cast<int>(random.unit() * 20) - 10);
    worst = std::max(worst, ulps(portable::atan2(y, x), atan2l(y, x)));
  }
  EXPECT_LE(worst, 2.0);
}

TEST(PortableMath, SpecialValues) {
  struct one_argument {
    double (*function)(double);
    double x, expected;
  };
  // 1e-300 must come back from sin unchanged, since x^3/6 is far below its last place.
  // 1.0000000000000002 is the first double above 1, the closest argument outside the domain of
  // asin.
  const one_argument cases[] = {
      {portable::sin, 0.0, 0.0},        {portable::sin, -0.0, -0.0},      {portable::sin, inf, nan_value},
      {portable::sin, nan_value, nan_value}, {portable::sin, 1e-300, 1e-300},
      {portable::cos, 0.0, 1.0},        {portable::cos, -inf, nan_value},
      {portable::atan, -0.0, -0.0},     {portable::atan, inf, pi / 2},    {portable::atan, -inf, -pi / 2},
      {portable::atan, 1.0, pi / 4},    {portable::atan, nan_value, nan_value},
      {portable::asin, 1.0, pi / 2},    {portable::asin, -1.0, -pi / 2},  {portable::asin, -0.0, -0.0},
      {portable::asin, 1.0000000000000002, nan_value},
      {portable::acos, 1.0, 0.0},       {portable::acos, -1.0, pi},       {portable::acos, 0.0, pi / 2},
      {portable::acos, -1.5, nan_value},
  };
  for (const one_argument& c : cases) {
    const double got = c.function(c.x);
    // NaN compares unequal even to itself, so it needs its own branch.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.x;
    } else {
      EXPECT_EQ(got, c.expected) << c.x;
      // -0.0 == 0.0 holds, so the comparison above cannot tell a lost sign of zero; the sign bit
      // can.
      EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x;
    }
  }
  struct two_arguments {
    double y, x, expected;
  };
  // With a zero y, the sign of x alone chooses between 0 and pi, even when x is itself a zero. In
  // the last row y / x is about -1e-600 and underflows to zero, yet the answer must still be pi
  // because x is negative.
  const two_arguments quadrants[] = {
      {0.0, 1.0, 0.0},     {-0.0, 1.0, -0.0},     {0.0, -1.0, pi},        {-0.0, -1.0, -pi},
      {0.0, -0.0, pi},     {-0.0, 0.0, -0.0},     {1.0, 0.0, pi / 2},     {-1.0, -0.0, -pi / 2},
      {1.0, 1.0, pi / 4},  {1.0, -1.0, 3 * pi / 4}, {-1.0, -1.0, -3 * pi / 4},
      {inf, inf, pi / 4},  {-inf, -inf, -3 * pi / 4}, {1.0, -inf, pi},    {-1.0, inf, -0.0},
      {inf, 5.0, pi / 2},  {1e-300, -1e300, pi},
  };
  for (const two_arguments& c : quadrants) {
    const double got = portable::atan2(c.y, c.x);
    EXPECT_EQ(got, c.expected) << c.y << ", " << c.x;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.y << ", " << c.x;
  }
  EXPECT_TRUE(std::isnan(portable::atan2(nan_value, 1.0)));
}

TEST(PortableMath, FloatPowerAccurateAndSpecial) {
  // The gamma tables raise [0, 1) to exponents around 1; allow half a float unit beyond
  // correct rounding.
  double worst = 0;
  for (float exponent : {0.25f, 0.45f, 1.0f, 1.8f, 2.2f, 3.0f, 7.5f})
    for (int i = 1; i < 4096; ++i) {
      // Dividing by 4096 is exact in float, so base carries no rounding error of its own. Zero is
      // left to the table of cases below.
      const float base = static_cast<float>(i) / 4096.0f;
      const float got = portable::pow(base, exponent);
      const long double want = powl(base, exponent);
      const float nearest = static_cast<float>(want);
      // The results lie below 1, so stepping towards 2 is a step upwards. The smallest,
      // (1/4096)^7.5 = 2^-90, is still a normal float, so the unit keeps its full relative
      // precision.
      const float unit = std::nextafter(nearest, 2.0f) - nearest;
      worst = std::max(worst, static_cast<double>(std::fabs(got - want) / unit));
    }
  EXPECT_LE(worst, 1.0);
  const float finf = std::numeric_limits<float>::infinity();
  struct power_case {
    float x, y, expected;
  };
  // Only an odd whole exponent passes on the sign of a negative base, zero and infinity included:
  // -inf ^ 3 is -inf, but -inf ^ 0.5 is +inf. 10 ^ 100 and 10 ^ -100 lie beyond the float range at
  // either end.
  const power_case cases[] = {
      {0.0f, 2.0f, 0.0f},   {0.0f, -1.0f, finf},   {-0.0f, 3.0f, -0.0f}, {-0.0f, -3.0f, -finf},
      {-2.0f, 3.0f, -8.0f}, {-2.0f, 2.0f, 4.0f},   {2.0f, 10.0f, 1024.0f}, {1.0f, finf, 1.0f},
      {-1.0f, finf, 1.0f},  {0.5f, finf, 0.0f},    {2.0f, -finf, 0.0f},  {finf, -1.0f, 0.0f},
      {-finf, 3.0f, -finf}, {10.0f, 100.0f, finf}, {10.0f, -100.0f, 0.0f}, {5.0f, 0.0f, 1.0f},
      {-finf, 0.5f, finf},  {-finf, -0.5f, 0.0f},  {-finf, -3.0f, -0.0f}, {-0.0f, 0.5f, 0.0f},
  };
  for (const power_case& c : cases) {
    const float got = portable::pow(c.x, c.y);
    EXPECT_EQ(got, c.expected) << c.x << " ^ " << c.y;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x << " ^ " << c.y;
  }
  EXPECT_TRUE(std::isnan(portable::pow(-2.0f, 0.5f)));
  EXPECT_EQ(portable::pow(std::numeric_limits<float>::quiet_NaN(), 0.0f), 1.0f);
}

// The double forms behind the content generator: its pictures and samples sweep these
// ranges, and one bit of difference between build machines changes the data.
TEST(PortableMath, DoubleExponentialsAccurate) {
  struct range {
    const char* name;
    double (*ours)(double);
    long double (*reference)(long double);
    double low, high;
    double bound;  // ulps
  };
  // Below about -708.4 exp turns subnormal and the unit stays at 2^-1074, so the bound there means
  // two of the smallest steps. The upper limit 709.78 stops just short of overflow, which begins
  // near 709.783.
  const range ranges[] = {
      {"exp of envelopes", portable::exp, expl, -40, 5, 2},
      {"exp wide", portable::exp, expl, -700, 700, 2},
      {"exp into subnormals", portable::exp, expl, -745, -709, 2},
      {"exp near overflow", portable::exp, expl, 705, 709.78, 2},
      {"log", portable::log, logl, 1e-6, 10, 2},
      {"log wide", portable::log, logl, 1e-300, 1e300, 2},
      {"log2", portable::log2, log2l, 1e-3, 1e3, 2},
      {"tan", portable::tan, tanl, -1.5, 1.5, 3},
      {"tan wide", portable::tan, tanl, -3000, 3000, 3},
      {"tanh", portable::tanh, tanhl, -25, 25, 3},
  };
  sampler random;
  for (const range& r : ranges) {
    double worst = 0, worst_at = 0;
    for (int i = 0; i < 100000; ++i) {
      const double x = r.low + (r.high - r.low) * random.unit();
      const double error = ulps(r.ours(x), r.reference(x));
      if (error > worst) worst = error, worst_at = x;
    }
    EXPECT_LE(worst, r.bound) << r.name << " at " << worst_at;
  }
  // pow within its stated bound of 2 |y ln x| + 2 units, and exact for small whole powers.
  double worst = 0, worst_at_x = 0, worst_at_y = 0;
  for (int i = 0; i < 100000; ++i) {
    // x stays below 1.5 * 2^19 and |y| is at most 4, so the powers stay under about 2^79 and
    // neither overflow nor underflow enters this sweep.
    const double x = std::ldexp(random.unit() + 0.5, static_cast<int>(random.unit() * 40) - 20);
    const double y = random.unit() * 8 - 4;
    // An absolute error in y ln x becomes a relative error of the power, so the allowance grows
    // with it. For x = 1024 and y = 3, y ln x is about 20.8 and 43.6 units are allowed in all;
    // subtracting the varying 41.6 leaves the constant 2 to check.
    const double excess = ulps(portable::pow(x, y), powl(x, y)) - 2 * std::fabs(y * std::log(x));
    if (excess > worst) worst = excess, worst_at_x = x, worst_at_y = y;
  }
  EXPECT_LE(worst, 2) << "pow at " << worst_at_x << " ^ " << worst_at_y;
  // 3^20 is below 2^53 and so has an exact double. 0.01 has none, so the next line expects the
  // correctly rounded quotient.
  EXPECT_EQ(portable::pow(3.0, 20.0), 3486784401.0);
  EXPECT_EQ(portable::pow(10.0, -2.0), 1 / 100.0);
  for (int n = -10; n <= 10; ++n) EXPECT_EQ(portable::log2(std::ldexp(1.0, n)), n);
}

TEST(PortableMath, DoubleExponentialsSpecialValues) {
  struct unary_case {
    double (*function)(double);
    double x, expected;
  };
  const unary_case unary[] = {
      {portable::exp, -inf, 0.0},  {portable::exp, inf, inf},   {portable::exp, 0.0, 1.0},
      {portable::exp, 800, inf},   {portable::exp, -800, 0.0},  {portable::log, 0.0, -inf},
      {portable::log, inf, inf},   {portable::log, 1.0, 0.0},   {portable::log2, 0.0, -inf},
      {portable::tanh, inf, 1.0},  {portable::tanh, -inf, -1.0}, {portable::tanh, -0.0, -0.0},
      {portable::tan, -0.0, -0.0},
  };
  // Results are compared directly here, so a row expecting NaN could not pass; those cases are
  // checked one by one with isnan below.
  for (const unary_case& c : unary) {
    const double got = c.function(c.x);
    EXPECT_EQ(got, c.expected) << c.x;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x;
  }
  for (double x : {-1.0, -inf, nan_value}) {
    EXPECT_TRUE(std::isnan(portable::log(x))) << x;
    EXPECT_TRUE(std::isnan(portable::log2(x))) << x;
  }
  EXPECT_TRUE(std::isnan(portable::tan(inf)));
  EXPECT_TRUE(std::isnan(portable::exp(nan_value)));
  struct power_case {
    double x, y, expected;
  };
  const power_case powers[] = {
      {-inf, 0.5, inf},   {-inf, -0.5, 0.0},  {-inf, 3.0, -inf}, {-inf, -3.0, -0.0}, {-0.0, -0.5, inf},
      {-0.0, 0.5, 0.0},   {-0.0, 3.0, -0.0},  {0.0, -1.0, inf},  {-2.0, 3.0, -8.0},  {2.0, 0.5, std::sqrt(2.0)},
      {10.0, 400.0, inf}, {10.0, -400.0, 0.0}, {-1.0, inf, 1.0}, {0.5, -inf, inf},   {nan_value, 0.0, 1.0},
  };
  for (const power_case& c : powers) {
    const double got = portable::pow(c.x, c.y);
    EXPECT_EQ(got, c.expected) << c.x << " ^ " << c.y;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x << " ^ " << c.y;
  }
  // A finite negative base with a fractional exponent has no real result, unlike the -inf and -0.0
  // rows above, which do have defined values.
  EXPECT_TRUE(std::isnan(portable::pow(-2.0, 0.5)));
}

}  // namespace
