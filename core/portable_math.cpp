// sin and cos reduce their argument by whole multiples of pi/2 (three-part pi/2 for the
// arguments a scene meets, the bits of 2/pi for the rest) and sum Taylor polynomials of
// enough terms for double precision on [-pi/4, pi/4], carrying the reduced argument's
// low part. atan steps to the nearest sixteenth c and adds atan(c) from a table to a
// short series in (x - c) / (1 + x c). acos and atan2 are written with atan. asin sums
// its own series up to 1/2 and reduces larger arguments to that (pi/2 - 2 asin s, with
// s = sqrt((1 - x) / 2)): as the atan of x / sqrt(1 - x^2) its error doubled wherever
// that quotient and the angle fall on the two sides of a power of two. pow is written
// with a logarithm and an exponential of our own, which exp, log and the double pow also
// use. Only +, -, *, / and sqrt are used (and masking off low bits of a double), in a
// fixed order, so the results depend on nothing but IEEE double arithmetic.
#include "core/portable_math.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/bit_cast.h"

namespace portable {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

constexpr double pi_hi = 0x1.921fb54442d18p+1, pi_lo = 0x1.1a62633145c07p-53;
constexpr double pio2_hi = 0x1.921fb54442d18p+0, pio2_lo = 0x1.1a62633145c07p-54;
constexpr double pio4 = 0x1.921fb54442d18p-1, pio4_lo = 0x1.1a62633145c07p-55;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
// pi/2 in 33-bit pieces (a whole multiple below 2^20 of each is exact) with the rest of
// pi/2 after each piece.
constexpr double pio2_1 = 0x1.921fb544p+0, pio2_1t = 0x1.0b4611a626331p-34;
constexpr double pio2_2 = 0x1.0b4611a6p-34, pio2_2t = 0x1.3198a2e037073p-69;
constexpr double pio2_3 = 0x1.3198a2ep-69, pio2_3t = 0x1.b839a252049c1p-104;
// Arguments below this reduce with the pieces; larger ones with the bits of 2/pi.
constexpr double medium_limit = 0x1p19 * pio2_hi;

// 2/pi in binary, 64 bits a word, after one word of zeros (for exponents below the
// first bit).
constexpr std::uint64_t two_over_pi_bits[] = {
    0x0000000000000000, 0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561,
    0xb7246e3a424dd2e0, 0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41,
    0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f, 0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7,
    0x4f463f669e5fea2d, 0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab,
    0xf0cfbc209af4361d, 0xa9e391615ee61b08, 0x6599855f14a06840, 0x8dffd8804d732731,
};

// atan(k / 16) for k = 0 to 16 as a sum of two doubles.
struct two_doubles {
  double hi, lo;
};
constexpr two_doubles atan_sixteenths[17] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// ln 2 with a 32-bit leading part (a whole multiple below 2^20 of it is exact).
constexpr double ln2_hi = 0x1.62e42feep-1, ln2_lo = 0x1.a39ef35793c76p-33;
constexpr double inverse_ln2 = 0x1.71547652b82fep+0;
constexpr double sqrt2 = 0x1.6a09e667f3bcdp+0;

std::uint64_t bits_of(double x) { return portable::bit_cast<std::uint64_t>(x); }
int exponent_field(double x) { return static_cast<int>((bits_of(x) >> 52) & 0x7ff); }
bool negative_sign(double x) { return (bits_of(x) >> 63) != 0; }
double magnitude(double x) { return portable::bit_cast<double>(bits_of(x) & ~(std::uint64_t{1} << 63)); }
double signed_as(double value, bool negative) { return negative ? -value : value; }
bool is_nan(double x) { return x != x; }

// The nearest whole number (ties to even), for |x| below 2^51.
double nearest_whole(double x) {
  constexpr double shift = 0x1.8p52;
  return (x + shift) - shift;
}

// 2^n for n in the normal exponent range.
double power_of_two(int n) { return portable::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

// a * b exactly, as the rounded product and its error (Dekker's splitting).
two_doubles exact_product(double a, double b) {
  constexpr double splitter = 0x1p27 + 1;
  const double product = a * b;
  const double ca = splitter * a, a_hi = ca - (ca - a), a_lo = a - a_hi;
  const double cb = splitter * b, b_hi = cb - (cb - b), b_lo = b - b_hi;
  return {product, ((a_hi * b_hi - product) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

// x = n pi/2 + (y0 + y1) with |y0 + y1| about pi/4 at most, for |x| < medium_limit: the
// pieces of pi/2 are taken in turn while the subtraction cancels leading bits.
int reduce_medium(double x, double& y0, double& y1) {
  const double fn = nearest_whole(x * two_over_pi);
  double r = x - fn * pio2_1;
  double w = fn * pio2_1t;
  y0 = r - w;
  const int exponent = exponent_field(x);
  if (exponent - exponent_field(y0) > 16) {
    double t = r;
    w = fn * pio2_2;
    r = t - w;
    w = fn * pio2_2t - ((t - r) - w);
    y0 = r - w;
    if (exponent - exponent_field(y0) > 49) {
      t = r;
      w = fn * pio2_3;
      r = t - w;
      w = fn * pio2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  y1 = (r - y0) - w;
  return static_cast<int>(fn);
}

// The same for any finite x of at least medium_limit: x = m 2^q with a 53-bit whole m,
// and x 2/pi modulo 4 is m times the 192 bits of 2/pi that start where m 2^q times them
// can still reach below 4, in 256-bit whole arithmetic. Returns n modulo 4 (with x's sign).
int reduce_large(double x, double& y0, double& y1) {
  using wide = unsigned __int128;
  const std::uint64_t bits = bits_of(x);
  const int q = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int first = q + 62;  // bit b(q - 1) of 2/pi, counted through the zero word
  const int word = first / 64, shift = first % 64;
  auto take = [&](int i) {
    const std::uint64_t high = two_over_pi_bits[word + i];
    return shift == 0 ? high : (high << shift) | (two_over_pi_bits[word + i + 1] >> (64 - shift));
  };
  const wide low_part = static_cast<wide>(m) * take(2);
  const wide middle = static_cast<wide>(m) * take(1) + (low_part >> 64);
  const wide top = static_cast<wide>(m) * take(0) + (middle >> 64);
  // x 2/pi is the 256-bit product times 2^-190: its whole part (modulo 4 is what counts)
  // and the first 128 bits of its fraction.
  const auto r0 = static_cast<std::uint64_t>(low_part), r1 = static_cast<std::uint64_t>(middle);
  const auto r2 = static_cast<std::uint64_t>(top), r3 = static_cast<std::uint64_t>(top >> 64);
  const std::uint64_t whole = (r3 << 2) | (r2 >> 62);
  const std::uint64_t fraction_hi = (r2 << 2) | (r1 >> 62);
  const std::uint64_t fraction_lo = (r1 << 2) | (r0 >> 62);
  // A fraction of a half or more counts as the next whole number minus the rest.
  int n = static_cast<int>((whole + (fraction_hi >> 63)) & 3);
  const auto fraction = static_cast<__int128>((static_cast<wide>(fraction_hi) << 64) | fraction_lo);
  const bool below = fraction < 0;
  const wide size = below ? -static_cast<wide>(fraction) : static_cast<wide>(fraction);
  double hi = static_cast<double>(size);
  double lo = static_cast<double>(static_cast<__int128>(size - static_cast<wide>(hi)));
  hi *= 0x1p-128;
  lo *= 0x1p-128;
  const two_doubles product = exact_product(hi, pio2_hi);
  const double tail = product.lo + (hi * pio2_lo + lo * pio2_hi);
  y0 = product.hi + tail;
  y1 = tail - (y0 - product.hi);
  if (below != negative_sign(x)) {
    y0 = -y0;
    y1 = -y1;
  }
  if (negative_sign(x)) n = -n;
  return n;
}

int reduce(double x, double& y0, double& y1) {
  return magnitude(x) < medium_limit ? reduce_medium(x, y0, y1) : reduce_large(x, y0, y1);
}

// sin(x + y) and cos(x + y) for |x| up to about pi/4, |y| below half a unit of x's last
// place: x^3 to x^17 and x^4 to x^18 of the Taylor series.
double sin_kernel(double x, double y) {
  constexpr double s1 = -1.0 / 6, s2 = 1.0 / 120, s3 = -1.0 / 5040, s4 = 1.0 / 362880, s5 = -1.0 / 39916800,
                   s6 = 1.0 / 6227020800, s7 = -1.0 / 1307674368000, s8 = 1.0 / 355687428096000;
  const double z = x * x, v = z * x;
  const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * (s6 + z * (s7 + z * s8)))));
  return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

double cos_kernel(double x, double y) {
  constexpr double c1 = 1.0 / 24, c2 = -1.0 / 720, c3 = 1.0 / 40320, c4 = -1.0 / 3628800, c5 = 1.0 / 479001600,
                   c6 = -1.0 / 87178291200, c7 = 1.0 / 20922789888000, c8 = -1.0 / 6402373705728000;
  const double z = x * x;
  const double r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * (c6 + z * (c7 + z * c8)))))));
  const double half_z = 0.5 * z, w = 1.0 - half_z;
  return w + (((1.0 - w) - half_z) + (z * r - x * y));
}

// atan(a) for 0 <= a <= 1.
double atan_unit(double a) {
  const int k = static_cast<int>(nearest_whole(a * 16));
  const double c = k * 0.0625;
  const double u = (a - c) / (1 + a * c);  // atan(a) = atan(c) + atan(u), |u| <= 1/32
  const double z = u * u;
  const double p = u * z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11)))));
  return atan_sixteenths[k].hi + (u + (atan_sixteenths[k].lo + p));
}

// ln a for finite a > 0: a = 2^k m with m within [sqrt(1/2), sqrt(2)], and
// ln m = 2 atanh(s), s = (m - 1) / (m + 1).
double log_positive(double a) {
  int k = 0;
  if (exponent_field(a) == 0) {  // subnormal
    a *= 0x1p54;
    k = -54;
  }
  const std::uint64_t bits = bits_of(a);
  k += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  double m = portable::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
  if (m > sqrt2) {
    m *= 0.5;
    ++k;
  }
  const double s = (m - 1) / (m + 1), z = s * s;
  // 2/3 + 2/5 z + ... + 2/21 z^9
  const double p = 2.0 / 3 + z * (2.0 / 5 + z * (2.0 / 7 + z * (2.0 / 9 + z * (2.0 / 11 + z * (2.0 / 13 + z * (
                   2.0 / 15 + z * (2.0 / 17 + z * (2.0 / 19 + z * (2.0 / 21)))))))));
  return k * ln2_hi + (k * ln2_lo + (2 * s + s * z * p));
}

// e^t as p 2^n, for |t| up to about 750: t = n ln 2 + r, |r| <= ln 2 / 2, and p = e^r
// from its Taylor series to r^14.
double exp_reduced(double t, int& n) {
  const double fn = nearest_whole(t * inverse_ln2);
  const double r = (t - fn * ln2_hi) - fn * ln2_lo;
  // 1/0! + r/1! + ... + r^14/14!, the coefficients divided out at compile time
  constexpr auto inverse_factorials = [] {
    std::array<double, 15> c{};
    double factorial = 1;
    for (int k = 0; k < 15; ++k) {
      if (k > 0) factorial *= k;
      c[static_cast<std::size_t>(k)] = 1 / factorial;
    }
    return c;
  }();
  double p = inverse_factorials[14];
  for (int k = 13; k >= 0; --k) p = inverse_factorials[static_cast<std::size_t>(k)] + r * p;
  n = static_cast<int>(fn);
  return p;
}

// e^t for |t| up to about 700, where 2^n is a normal double.
double exp_moderate(double t) {
  int n;
  const double p = exp_reduced(t, n);
  return p * power_of_two(n);
}

// e^t - 1 for |t| <= 1, without the cancellation of e^t - 1: t + t^2/2! + ... + t^20/20!.
double exp_minus_one_small(double t) {
  double p = 0;
  double coefficient = 1;
  constexpr int terms = 20;
  std::array<double, terms> c{};
  for (int k = 1; k <= terms; ++k) {
    coefficient /= k;
    c[static_cast<std::size_t>(k - 1)] = coefficient;
  }
  for (int k = terms - 1; k >= 0; --k) p = c[static_cast<std::size_t>(k)] + t * p;
  return t * p;
}

// asin a - a for 0 <= a <= 1/2, given z = a^2: a^3/6 + 3a^5/40 + ..., the series
// sum over n >= 1 of (2n)! / (4^n (n!)^2 (2n + 1)) a^(2n+1), 27 terms (z^27 < 2^-54).
// The rest is at most 5 % of a, so the rounding of its terms stays far below a unit of
// the result: a + rest is within about half a unit.
double asin_rest(double a, double z) {
  constexpr int terms = 27;
  constexpr std::array<double, terms> c = [] {
    std::array<double, terms> coefficients{};
    double central = 1;  // (2n)! / (4^n (n!)^2)
    for (int n = 1; n <= terms; ++n) {
      central = central * (2 * n - 1) / (2 * n);
      coefficients[static_cast<std::size_t>(n - 1)] = central / (2 * n + 1);
    }
    return coefficients;
  }();
  double p = 0;
  for (int n = terms - 1; n >= 0; --n) p = c[static_cast<std::size_t>(n)] + z * p;
  return a * z * p;
}

}  // namespace

double sin(double x) {
  if (magnitude(x) <= pio4) return sin_kernel(x, 0.0);
  if (!(magnitude(x) < infinity)) return x - x;  // NaN for NaN and infinities
  double y0, y1;
  switch (reduce(x, y0, y1) & 3) {
    case 0: return sin_kernel(y0, y1);
    case 1: return cos_kernel(y0, y1);
    case 2: return -sin_kernel(y0, y1);
    default: return -cos_kernel(y0, y1);
  }
}

double cos(double x) {
  if (magnitude(x) <= pio4) return cos_kernel(x, 0.0);
  if (!(magnitude(x) < infinity)) return x - x;
  double y0, y1;
  switch (reduce(x, y0, y1) & 3) {
    case 0: return cos_kernel(y0, y1);
    case 1: return -sin_kernel(y0, y1);
    case 2: return -cos_kernel(y0, y1);
    default: return sin_kernel(y0, y1);
  }
}

double atan(double x) {
  if (is_nan(x)) return x + x;
  const double a = magnitude(x);
  double result;
  if (a <= 1)
    result = atan_unit(a);
  else if (a < 0x1p60)
    result = pio2_hi - (atan_unit(1 / a) - pio2_lo);  // pi/2 - atan(1/a)
  else
    result = pio2_hi;
  return signed_as(result, negative_sign(x));
}

double atan2(double y, double x) {
  if (is_nan(x) || is_nan(y)) return x + y;
  const bool below = negative_sign(y);
  const bool left = negative_sign(x);  // -0 counts as left, as in C
  if (y == 0) return left ? signed_as(pi_hi, below) : y;
  if (x == 0) return signed_as(pio2_hi, below);
  const bool x_infinite = magnitude(x) == infinity, y_infinite = magnitude(y) == infinity;
  if (x_infinite && y_infinite) return signed_as(left ? 3 * pio4 : pio4, below);
  if (x_infinite) return left ? signed_as(pi_hi, below) : signed_as(0.0, below);
  if (y_infinite) return signed_as(pio2_hi, below);
  const double t = atan(magnitude(y) / magnitude(x));
  return signed_as(left ? pi_hi - (t - pi_lo) : t, below);
}

double asin(double x) {
  if (is_nan(x)) return x + x;
  const double a = magnitude(x);
  if (a > 1) return not_a_number;
  if (a == 1) return signed_as(pio2_hi, negative_sign(x));
  if (a < 0x1p-27) return x;  // asin(x) = x + x^3/6 + ...: x^3/6 is below half a unit
  if (a <= 0.5) return signed_as(a + asin_rest(a, a * a), negative_sign(x));
  // asin a = pi/2 - 2 asin s with s = sqrt((1 - a) / 2) <= 1/2, where (1 - a) / 2 is
  // exact. s is carried as s_hi + s_lo: s_hi keeps the leading 20 bits of the square root,
  // so that s_hi^2 is exact and the rest of s comes out to twice the precision.
  const double z = (1 - a) * 0.5;
  const double s = std::sqrt(z);
  const double s_hi = portable::bit_cast<double>(bits_of(s) & 0xFFFFFFFF00000000ull);
  const double s_lo = (z - s_hi * s_hi) / (s + s_hi);
  // pi/2 - 2 (s_hi + s_lo + rest) = 2 ((pi/4 - s_hi) - (s_lo + rest - the low part of pi/4))
  const double result = 2 * ((pio4 - s_hi) - ((s_lo + asin_rest(s, z)) - pio4_lo));
  return signed_as(result, negative_sign(x));
}

double acos(double x) {
  if (is_nan(x)) return x + x;
  if (magnitude(x) > 1) return not_a_number;
  if (x == -1) return pi_hi;
  return 2 * atan(std::sqrt((1 - x) / (1 + x)));  // acos x = 2 atan(tan(acos(x) / 2))
}

float pow(float base, float exponent) {
  const double x = base, y = exponent;
  if (y == 0 || x == 1) return 1.0f;
  if (is_nan(x) || is_nan(y)) return static_cast<float>(x + y);
  const double a = magnitude(x);
  if (magnitude(y) == infinity) {
    if (a == 1) return 1.0f;  // (-1)^(+-infinity)
    return (a < 1) == (y > 0) ? 0.0f : static_cast<float>(infinity);
  }
  // Floats of 2^24 and more are even whole numbers.
  const bool whole = magnitude(y) >= 0x1p24 || nearest_whole(y) == y;
  const bool odd = whole && magnitude(y) < 0x1p24 && (static_cast<std::int64_t>(y) & 1) != 0;
  const bool negative = negative_sign(x) && odd;
  // Zeros and infinities before the NaN of a negative x: (-inf)^0.5 is +inf and
  // (-inf)^-0.5 is +0 in C, as for the double form.
  if (a == 0) return static_cast<float>(signed_as(y < 0 ? infinity : 0.0, negative));
  if (a == infinity) return static_cast<float>(signed_as(y < 0 ? 0.0 : infinity, negative));
  if (negative_sign(x) && !whole) return static_cast<float>(not_a_number);
  const double t = y * log_positive(a);
  if (t > 100) return static_cast<float>(signed_as(infinity, negative));
  if (t < -120) return static_cast<float>(signed_as(0.0, negative));
  return static_cast<float>(signed_as(exp_moderate(t), negative));
}

double exp(double x) {
  if (is_nan(x)) return x + x;
  if (x > 0x1.62e42fefa39efp+9) return infinity;  // above ln(largest double)
  if (x < -0x1.74910d52d3052p+9) return 0.0;      // below ln(smallest subnormal / 2)
  int n;
  const double p = exp_reduced(x, n);
  // 2^n beyond the normal exponents is applied in two steps: near the top, 2^1024 has no
  // double; below the normal range the last step rounds to a subnormal, once.
  if (n > 1000) return p * power_of_two(n - 64) * 0x1p64;
  if (n < -1000) return p * power_of_two(n + 64) * 0x1p-64;
  return p * power_of_two(n);
}

double log(double x) {
  if (is_nan(x)) return x + x;
  if (x < 0) return not_a_number;
  if (x == 0) return -infinity;
  if (x == infinity) return infinity;
  return log_positive(x);
}

double log2(double x) {
  if (is_nan(x)) return x + x;
  if (x < 0) return not_a_number;
  if (x == 0) return -infinity;
  if (x == infinity) return infinity;
  // Powers of two exactly, as the generator's octave arithmetic expects.
  const std::uint64_t bits = bits_of(x);
  if ((bits & ((std::uint64_t{1} << 52) - 1)) == 0 && exponent_field(x) != 0)
    return static_cast<double>(exponent_field(x) - 1023);
  return log_positive(x) * inverse_ln2;
}

double pow(double x, double y) {
  if (y == 0 || x == 1) return 1.0;
  if (is_nan(x) || is_nan(y)) return x + y;
  const double a = magnitude(x);
  if (magnitude(y) == infinity) {
    if (a == 1) return 1.0;  // (-1)^(+-infinity)
    return (a < 1) == (y > 0) ? 0.0 : infinity;
  }
  // Doubles of 2^53 and more are even whole numbers.
  const bool whole = magnitude(y) >= 0x1p53 || nearest_whole(y) == y;
  const bool odd = whole && magnitude(y) < 0x1p53 && (static_cast<std::int64_t>(y) & 1) != 0;
  const bool negative = negative_sign(x) && odd;
  // Zeros and infinities first: (-inf)^0.5 is +inf and (-0)^-0.5 is +inf in C, so the
  // sign only follows x for odd whole y.
  if (a == 0) return signed_as(y < 0 ? infinity : 0.0, negative);
  if (a == infinity) return signed_as(y < 0 ? 0.0 : infinity, negative);
  if (negative_sign(x) && !whole) return not_a_number;
  // Small whole powers by repeated squaring, so 2^3 or 10^2 come out exact as in C.
  if (whole && magnitude(y) <= 64) {
    auto count = static_cast<unsigned>(magnitude(y));
    double result = 1, factor = a;
    for (; count != 0; count >>= 1, factor *= factor)
      if (count & 1) result *= factor;
    return signed_as(y < 0 ? 1 / result : result, negative);
  }
  if (y == 0.5) return std::sqrt(a);  // correctly rounded, as C's pow is here
  return signed_as(exp(y * log_positive(a)), negative);
}

double tan(double x) {
  if (!(magnitude(x) < infinity)) return x - x;
  if (magnitude(x) <= pio4) return sin_kernel(x, 0.0) / cos_kernel(x, 0.0);
  double y0, y1;
  const int n = reduce(x, y0, y1);
  const double s = sin_kernel(y0, y1), c = cos_kernel(y0, y1);
  return (n & 1) ? -c / s : s / c;
}

double tanh(double x) {
  if (is_nan(x)) return x + x;
  const double a = magnitude(x);
  if (a > 22) return signed_as(1.0, negative_sign(x));  // 1 - 2e^-44 rounds to 1
  if (a < 0x1p-28) return x;
  if (a <= 0.5) {  // tanh a = (e^2a - 1) / (e^2a + 1), with e^2a - 1 free of cancellation
    const double m = exp_minus_one_small(2 * a);
    return signed_as(m / (m + 2), negative_sign(x));
  }
  // tanh a = (1 - e^-2a) / (1 + e^-2a), where e^-2a <= 1/e leaves no cancellation
  const double e = exp_moderate(-2 * a);
  return signed_as((1 - e) / (1 + e), negative_sign(x));
}

}  // namespace portable
