#include "base/extended_arithmetic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qrs {
namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kScaleCoefs[] = {1, 10, 100, 1000, 2047};

bool Same(const Ext64& a, const Ext64& b) {
  return a.neg == b.neg && a.mant == b.mant && a.exp == b.exp;
}

std::string Show(const Ext64& v) {
  std::ostringstream s;
  s << (v.neg ? "-" : "+") << "0x" << std::hex << v.mant << std::dec
    << "*2^" << v.exp;
  return s.str();
}

uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(Numeric, LiteralExamples) {
  struct Scale {
    double z, coef;
    int64_t want;
  };
  const Scale scales[] = {
      {0.3, 10, 2},     {0.15, 100, 14},  {-0.15, 100, -14},
      {1.25, 100, 125}, {-0.5, 100, -50}, {0.5, 1000, 500},
      {-2.75, 10, -27}, {15.75, 10, 157}, {2.5, 100, 250},
  };
  for (const Scale& c : scales) {
    int64_t got = -999;
    EXPECT_TRUE(ScaleAltitude(c.z, c.coef, &got)) << c.z << " x " << c.coef;
    EXPECT_EQ(got, c.want) << c.z << " x " << c.coef;
  }

  EXPECT_EQ(SubToDouble(100.0, 2.5), 97.5);
  EXPECT_EQ(AddToDouble(205.0, 2.5), 207.5);
}

TEST(Numeric, TiesRoundToEvenAndExactConversions) {
  struct Op {
    const char* what;
    Ext64 got, want;
  };
  const Op ops[] = {
      // 2^64 + 1: tie at bit 64, the kept significand 2^63 is even.
      {"2^64 + 1", ExtAdd(0x1p64, 1.0), {false, kTop, 1}},
      // 2^64 + 3: tie with an odd kept significand rounds up to 2^64 + 4.
      {"2^64 + 3", ExtAdd(0x1p64, 3.0), {false, kTop + 2, 1}},
      // 2^65 - 1 is 65 ones: tie, rounds up and carries into 2^65.
      {"2^65 - 1", ExtSub(0x1p65, 1.0), {false, kTop, 2}},
      // Just above the tie.
      {"2^64 + 1 + 2^-52", ExtAdd(0x1p64, 0x1.0000000000001p0),
       {false, kTop + 1, 1}},
      {"-2^64 - 1", ExtSub(-0x1p64, 1.0), {true, kTop, 1}},
      // Exponents far apart: the small operand only leaves a sticky bit.
      {"2^100 - 2^-100", ExtSub(0x1p100, 0x1p-100), {false, kTop, 37}},
      {"-2^100 + 2^-100", ExtAdd(-0x1p100, 0x1p-100), {true, kTop, 37}},
      // 1 + 2^-53 + 2^-70 rounds to 1 + 2^-53 with 64 bits.
      {"1 + 2^-53 + 2^-70", ExtSub(0x1.0000000000001p0, 0x1.ffffp-54),
       {false, kTop | (1u << 10), -63}},
      {"cancellation", ExtSub(0x1.0000000000001p0, 1.0), {false, kTop, -115}},
      {"x - x", ExtSub(-2.5, -2.5), {false, 0, 0}},
      {"x + -x", ExtAdd(2.5, -2.5), {false, 0, 0}},
      {"-0 + -0", ExtAdd(-0.0, -0.0), {true, 0, 0}},
      {"-0 - 0", ExtSub(-0.0, 0.0), {true, 0, 0}},
      // (1 + 2^-63) * 3 = 3 + 1.5 * 2^-62: tie, odd, rounds up.
      {"mul tie up", ExtMul({false, kTop | 1, -63}, 3.0),
       {false, 0xC000000000000002u, -62}},
      // (1 + 3 * 2^-63) * 3 = 3 + 4.5 * 2^-62: tie, even, stays.
      {"mul tie even", ExtMul({false, kTop | 3, -63}, 3.0),
       {false, 0xC000000000000004u, -62}},
      {"mul sign", ExtMul({true, kTop, 0}, -0.5), {false, kTop, -1}},
      {"mul by subnormal", ExtMul({false, kTop, -63}, 0x1p-1074),
       {false, kTop, -1137}},
      {"from 1", ExtFromDouble(1.0), {false, kTop, -63}},
      {"from -0", ExtFromDouble(-0.0), {true, 0, 0}},
      {"from min subnormal", ExtFromDouble(0x1p-1074), {false, kTop, -1137}},
      {"from 3 * 2^-1071", ExtFromDouble(0x1.8p-1070),
       {false, kTop | (kTop >> 1), -1133}},
      {"from -DBL_MAX", ExtFromDouble(-DBL_MAX),
       {true, 0xFFFFFFFFFFFFF800u, 960}},
  };
  for (const Op& c : ops)
    EXPECT_TRUE(Same(c.got, c.want))
        << c.what << ": got " << Show(c.got) << " want " << Show(c.want);

  struct Store {
    Ext64 v;
    double want;
  };
  const Store stores[] = {
      {{false, kTop | (1u << 10), -63}, 1.0},                    // tie, even
      {{false, kTop | (3u << 10), -63}, 0x1.0000000000002p0},    // tie, odd
      {{false, kTop | (1u << 10) | 1, -63}, 0x1.0000000000001p0},  // above
      {{true, kTop | 0x3ff, -63}, -1.0},                         // below
      {{false, ~uint64_t{0}, -64}, 1.0},                         // carries
      {{false, 0xFFFFFFFFFFFFFBFFu, 960}, DBL_MAX},
      {{false, 0xFFFFFFFFFFFFFC00u, 960}, HUGE_VAL},  // tie rounds to 2^1024
      {{true, ~uint64_t{0}, 961}, -HUGE_VAL},
      {{false, kTop, 5000}, HUGE_VAL},
      // Results in the subnormal range round on the 2^-1074 grid.
      {{false, kTop, -1137}, 0x1p-1074},
      {{false, kTop | (kTop >> 1), -1137}, 0x1p-1073},  // 1.5 steps: even
      {{false, kTop | (kTop >> 1), -1138}, 0x1p-1074},  // 0.75 steps
      {{false, kTop, -1138}, 0.0},                      // 0.5 steps: even
      {{false, kTop + 1, -1138}, 0x1p-1074},
      {{false, kTop | (1u << 11), -1086}, 0x1p-1023},   // tie, even
      {{false, kTop | (3u << 11), -1086}, 0x1.0000000000004p-1023},  // tie, odd
      {{false, ~uint64_t{0}, -1086}, DBL_MIN},  // rounds up into the normals
      {{false, kTop, -100000}, 0.0},
  };
  for (const Store& c : stores) {
    const double got = ExtToDouble(c.v);
    EXPECT_EQ(Bits(got), Bits(c.want))
        << Show(c.v) << " -> " << got << " want " << c.want;
  }
  EXPECT_EQ(Bits(ExtToDouble({true, kTop, -1139})), Bits(-0.0));

  // The exact difference 1 + 2^-53 + 2^-70 is above the halfway point
  // between two doubles, but its 64-bit rounding lands on that point and
  // storing it then goes to even: the double rounding gives 1.0.
  EXPECT_EQ(SubToDouble(0x1.0000000000001p0, 0x1.ffffp-54), 1.0);
  EXPECT_EQ(AddToDouble(0x1.0000000000001p0, -0x1.ffffp-54), 1.0);
}

TEST(Numeric, RefusesResultsOutOfRange) {
  struct Trunc {
    Ext64 v;
    bool ok;
    int64_t want;
  };
  const Trunc truncs[] = {
      {{true, kTop, 0}, true, kMin},
      {{false, kTop, 0}, false, 0},
      {{false, ~uint64_t{0}, -1}, true, kMax},
      {{true, ~uint64_t{0}, -1}, true, -kMax},
      {{true, kTop, -64}, true, 0},
      {{false, 0xC000000000000000u, -62}, true, 3},
      {{true, 0xF000000000000000u, -62}, true, -3},
      {{false, kTop, -1000}, true, 0},
      {{false, kTop, 1000}, false, 0},
      {{false, 0, 0}, true, 0},
  };
  for (const Trunc& c : truncs) {
    int64_t got = 12345;
    EXPECT_EQ(ExtTrunc(c.v, &got), c.ok) << Show(c.v);
    if (c.ok) {
      EXPECT_EQ(got, c.want) << Show(c.v);
    }
  }

  struct Scale {
    double z, coef;
    bool ok;
    int64_t want;
  };
  const double inf = HUGE_VAL;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Scale scales[] = {
      {1e300, 1, false, 0},
      {0x1p63, 1, false, 0},
      {-0x1p63, 1, true, kMin},
      {9223372036854774.0, 1000, true, 9223372036854774000},
      {9223372036854776.0, 1000, false, 0},
      {-9223372036854776.0, 1000, false, 0},
      {0x1p-1074, 1000, true, 0},
      {-0.0, 100, true, 0},
      {1.0, 2047, true, 2047},
      {inf, 1, false, 0},
      {nan, 1, false, 0},
      {1.0, 0, false, 0},
      {1.0, -10, false, 0},
      {1.0, 10.5, false, 0},
      {1.0, 2048, false, 0},
      {1.0, nan, false, 0},
      {1.0, inf, false, 0},
  };
  for (const Scale& c : scales) {
    int64_t got = 12345;
    EXPECT_EQ(ScaleAltitude(c.z, c.coef, &got), c.ok) << c.z << " x " << c.coef;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.z << " x " << c.coef;
    }
  }
}

// Altitudes for the scalings to be compared on: zeros of both signs,
// subnormals, the last and first doubles on either side of each whole
// scaled value and of each half (x.5) one, and random altitudes of every
// magnitude.
std::vector<double> AltitudesToScale() {
  std::mt19937_64 rng(11);
  std::vector<double> zs = {0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 1054.59, -12.125, 0.001, -0.001, 8848.86};
  for (double whole : {1.0, 7.0, 1054.0, 2147483.0, 2147483647.0, 2147483648.0, 0.5, 2.5, 52051.5, 2147483647.5}) {
    for (double coef : kScaleCoefs) {
      const double at = whole / coef;  // near a whole (or half) scaled value
      zs.push_back(at);
      zs.push_back(std::nextafter(at, 0.0));
      zs.push_back(std::nextafter(at, 1e300));
      zs.push_back(-at);
      zs.push_back(-std::nextafter(at, 0.0));
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::ldexp(1.0, static_cast<int>(rng() % 60) - 28);
    zs.push_back((static_cast<double>(rng() >> 11) / 0x1p53 - 0.5) * magnitude);
  }
  return zs;
}

// The inline scaling of the second pass gives what ScaleAltitude gives for
// every altitude whose scaled value fits in 32 bits, truncated or rounded.
TEST(Numeric, FittingAltitudesScaleAsScaleAltitudeDoes) {
  const std::vector<double> zs = AltitudesToScale();
  for (double coef : kScaleCoefs) {
    for (double z : zs) {
      int64_t want = 0;
      if (ScaleAltitude(z, coef, &want) && FitsInt32(want)) {
        ASSERT_EQ(ScaleFittingAltitude(z, static_cast<uint64_t>(coef)), want) << z << " x " << coef;
      }
      if (ScaleAltitude(z, coef, Rounding::kNearest, &want) && FitsInt32(want)) {
        ASSERT_EQ(ScaleNearestFittingAltitude(z, static_cast<uint64_t>(coef)), want) << z << " x " << coef;
      }
    }
  }
}

// Rounded to the nearest, halves away from zero, of the exact product: a
// half is a half only when the double is one (0.5, 2.5, 0.125 x 100 is
// 12.5), and the double nearest 0.015 lies below it (0.01499999...), so
// 1.5 cm is not reached, though 0.015 * 100 in doubles is 1.5.
TEST(Numeric, NearestRoundsTheExactProduct) {
  const struct {
    double z, coef;
    int64_t truncated, nearest;
  } rows[] = {
      {520.51, 100, 52050, 52051},  {0.15, 100, 14, 15},       {-0.15, 100, -14, -15},
      {0.5, 1, 0, 1},               {-0.5, 1, 0, -1},          {2.5, 1, 2, 3},
      {-2.5, 1, -2, -3},            {0.125, 100, 12, 13},      {0.015, 100, 1, 1},
      {0.005, 100, 0, 1},           {0.4999999999999999, 1, 0, 0}, {1054.59, 1000, 1054589, 1054590},
      {0x1p-1074, 1000, 0, 0},      {0x1.fffp-12, 2047, 0, 1}, {-0x1.fffp-12, 2047, 0, -1},
      {0x1p-13, 2047, 0, 0},        {0.0, 10, 0, 0},           {-0.0, 10, 0, 0},
      {2147483647.4, 1, 2147483647, 2147483647}, {9.2233720368547748e18, 1, kMax - 1023, kMax - 1023},
  };
  for (const auto& r : rows) {
    int64_t t = 7, n = 7;
    ASSERT_TRUE(ScaleAltitude(r.z, r.coef, Rounding::kTruncate, &t)) << r.z;
    ASSERT_TRUE(ScaleAltitude(r.z, r.coef, Rounding::kNearest, &n)) << r.z;
    EXPECT_EQ(t, r.truncated) << r.z << " x " << r.coef;
    EXPECT_EQ(n, r.nearest) << r.z << " x " << r.coef;
  }
  int64_t v = 0;
  EXPECT_FALSE(ScaleAltitude(9.2233720368547758e18, 1, Rounding::kNearest, &v));
  EXPECT_FALSE(ScaleAltitude(std::nan(""), 1, Rounding::kNearest, &v));
  EXPECT_FALSE(ScaleAltitude(1.0, 3.5, Rounding::kNearest, &v));
}

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Wide;

// Against the exact rational product, in 128-bit integers: z = m * 2^e,
// and |z| * coef rounded half up is floor((2 m coef + 2^-e) / 2^(1-e)).
TEST(Numeric, NearestIsWithinAHalfOfTheExactProduct) {
  for (double coef : kScaleCoefs) {
    for (double z : AltitudesToScale()) {
      int exp = 0;
      const double f = std::frexp(std::fabs(z), &exp);
      if (f == 0 || exp - 53 < -120 || exp - 53 > 0) continue;
      const auto m = static_cast<Wide>(std::ldexp(f, 53));  // |z| = m * 2^(exp - 53)
      const int s = 53 - exp;
      const Wide two_p = 2 * m * static_cast<Wide>(coef);
      const auto want = static_cast<int64_t>((two_p + (static_cast<Wide>(1) << s)) >> (s + 1));
      int64_t got = 0;
      ASSERT_TRUE(ScaleAltitude(z, coef, Rounding::kNearest, &got)) << z;
      ASSERT_EQ(got, std::signbit(z) ? -want : want) << z << " x " << coef;
    }
  }
}
#endif

#if LDBL_MANT_DIG == 64
double FromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// The native extended value as an Ext64.
Ext64 FromNative(long double r) {
  Ext64 e;
  e.neg = std::signbit(r);
  if (r == 0) return e;
  int ex = 0;
  const long double f = std::frexp(std::fabs(r), &ex);  // [0.5, 1)
  e.mant = static_cast<uint64_t>(std::ldexp(f, 64));
  e.exp = ex - 64;
  return e;
}

// Truncation of a native value; false when it does not fit in int64.
bool NativeTrunc(long double v, int64_t* out) {
  // -2^63 - 1 is exact with a 64-bit significand.
  if (!(v > -0x1p63L - 1.0L && v < 0x1p63L)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

double RandomFinite(std::mt19937_64& rng) {
  uint64_t b = rng();
  if (((b >> 52) & 0x7ff) == 0x7ff) b &= ~(uint64_t{1} << 62);
  return FromBits(b);
}

// A double with the given biased exponent field and random fraction/sign.
double WithExponent(std::mt19937_64& rng, int biased) {
  const uint64_t b = rng();
  return FromBits((b & 0x800FFFFFFFFFFFFFu) |
                  (static_cast<uint64_t>(biased) << 52));
}

// Draws a pair of operands of one of several kinds.
void RandomPair(std::mt19937_64& rng, int kind, double* a, double* b) {
  const double sign = (rng() & 1) ? -1.0 : 1.0;
  switch (kind) {
    case 0:  // any finite bit patterns
      *a = RandomFinite(rng);
      *b = RandomFinite(rng);
      break;
    case 1: {  // map coordinates with two decimals
      const bool northing = rng() & 1;
      const uint64_t range = northing ? 1000000000 : 90000000;
      const uint64_t off = northing ? 0 : 10000000;
      *a = static_cast<double>(off + rng() % range) / 100.0;
      *b = static_cast<double>(off + rng() % range) / 100.0;
      break;
    }
    case 2: {  // near powers of two, close exponents
      const int k = static_cast<int>(rng() % 2000) - 1000;
      *a = std::ldexp(1.0, k);
      *b = sign * std::ldexp(1.0, k + static_cast<int>(rng() % 5) - 2);
      for (int i = static_cast<int>(rng() % 4); i > 0; --i)
        *a = std::nextafter(*a, 0.0);
      for (int i = static_cast<int>(rng() % 4); i > 0; --i)
        *b = std::nextafter(*b, sign * HUGE_VAL);
      break;
    }
    case 3: {  // close exponents, near cancellation
      const int e = 3 + static_cast<int>(rng() % 2040);
      *a = WithExponent(rng, e);
      const uint64_t low = rng() >> (rng() % 64);
      const int eb = e + static_cast<int>(rng() % 5) - 2;
      *b = FromBits(((Bits(*a) ^ (low & 0x800FFFFFFFFFFFFFu)) &
                     0x800FFFFFFFFFFFFFu) |
                    (static_cast<uint64_t>(eb) << 52));
      break;
    }
    case 4: {  // exponents far apart, around the sticky boundary
      const int e = 200 + static_cast<int>(rng() % 1840);
      *a = WithExponent(rng, e);
      *b = WithExponent(rng, e - 50 - static_cast<int>(rng() % 100));
      if (rng() & 1) std::swap(*a, *b);
      break;
    }
    default: {  // subnormals and small normals
      *a = FromBits(rng() & 0x800FFFFFFFFFFFFFu);
      *b = (rng() & 1) ? FromBits(rng() & 0x800FFFFFFFFFFFFFu)
                       : WithExponent(rng, 1 + static_cast<int>(rng() % 60));
      break;
    }
  }
}
#endif

TEST(Numeric, MatchesNativeExtendedPrecision) {
#if LDBL_MANT_DIG == 64
  // The x87 may be set to a shorter precision (some Windows runtimes do).
  volatile long double one = 1.0L, tiny = 0x1p-63L;
  if ((one + tiny) - one != tiny)
    GTEST_SKIP() << "long double does not evaluate with a 64-bit significand";

  std::mt19937_64 rng(20240611);
  const double coefs[] = {1, 10, 100, 1000};
  const long double fifth = static_cast<long double>(0.2);
  for (int i = 0; i < 1000000; ++i) {
    double a, b;
    RandomPair(rng, i % 6, &a, &b);
    const long double la = a, lb = b;

    const Ext64 fa = ExtFromDouble(a);
    if (!Same(fa, FromNative(la)))
      FAIL() << "from " << a << ": " << Show(fa);

    struct {
      const char* op;
      Ext64 got;
      long double want;
    } const sums[] = {{"-", ExtSub(a, b), la - lb},
                      {"+", ExtAdd(a, b), la + lb}};
    for (const auto& s : sums) {
      if (!Same(s.got, FromNative(s.want)))
        FAIL() << a << s.op << b << ": " << Show(s.got) << " want "
               << Show(FromNative(s.want));
      const volatile double stored = static_cast<double>(s.want);
      if (Bits(ExtToDouble(s.got)) != Bits(stored))
        FAIL() << a << s.op << b << " stored: " << ExtToDouble(s.got)
               << " want " << stored;
    }

    // (hi - lo) * 0.2 truncated, and a product by an arbitrary double.
    const Ext64 diff = sums[0].got;
    const long double ldiff = sums[0].want;
    struct {
      double by;
      long double want;
    } const prods[] = {{0.2, ldiff * fifth}, {b, ldiff * lb}};
    for (const auto& p : prods) {
      const Ext64 got = ExtMul(diff, p.by);
      if (!Same(got, FromNative(p.want)))
        FAIL() << "(" << a << "-" << b << ")*" << p.by << ": " << Show(got)
               << " want " << Show(FromNative(p.want));
      const volatile double stored = static_cast<double>(p.want);
      if (Bits(ExtToDouble(got)) != Bits(stored))
        FAIL() << "(" << a << "-" << b << ")*" << p.by
               << " stored: " << ExtToDouble(got) << " want " << stored;
      int64_t t = 0, nt = 0;
      const bool ok = ExtTrunc(got, &t);
      if (ok != NativeTrunc(p.want, &nt) || (ok && t != nt))
        FAIL() << "trunc (" << a << "-" << b << ")*" << p.by << ": " << ok
               << " " << t << " want " << nt;
    }

    const double coef = coefs[(i / 6) % 4];
    int64_t s = 0, ns = 0;
    const bool ok = ScaleAltitude(a, coef, &s);
    if (ok != NativeTrunc(la * static_cast<long double>(coef), &ns) ||
        (ok && s != ns))
      FAIL() << "scale " << a << " x " << coef << ": " << ok << " " << s
             << " want " << ns;
  }
#else
  GTEST_SKIP() << "long double has no 64-bit significand here; "
                  "the emulation is only compared against native x87";
#endif
}

}  // namespace
}  // namespace qrs
