#include "engine/predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace qrs {
namespace {

// Points a few units in the last place off the line y = x through (12, 12)
// and (24, 24): the sign is that of y - x, which a plain evaluation in
// doubles gets wrong for many of them.
TEST(Predicates, OrientNearALineIsExact) {
  const double eps = std::ldexp(1.0, -53);
  int naive_wrong = 0;
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) {
      const double cx = 0.5 + i * eps, cy = 0.5 + j * eps;
      const int want = (j > i) - (j < i);
      EXPECT_EQ(OrientExact(12, 12, 24, 24, cx, cy), want) << i << " " << j;
      const double naive = (12 - cx) * (24 - cy) - (12 - cy) * (24 - cx);
      naive_wrong += ((naive > 0) - (naive < 0)) != want;
    }
  EXPECT_GT(naive_wrong, 0);  // the case is one that needs exact arithmetic
}

// Integers and the same values as doubles (times a power of two, so
// exactly) give the same signs by the two ways, cocircular and collinear
// points (on a small lattice, most quadruples) included.
TEST(Predicates, DoublesAgreeWithIntegers) {
  std::mt19937_64 rng(7);
  for (int64_t range : {int64_t{4}, int64_t{1} << 20, kMaxIntegerSpan - 1}) {
    std::uniform_int_distribution<int64_t> d(0, range);
    int zeros = 0;
    for (int k = 0; k < 20000; ++k) {
      int64_t c[8];
      for (int64_t& v : c) v = d(rng);
      double f[8];
      for (int m = 0; m < 8; ++m) f[m] = std::ldexp(static_cast<double>(c[m]), -7) + 1e6;
      const int o = OrientInteger(c[0], c[1], c[2], c[3], c[4], c[5]);
      EXPECT_EQ(OrientExact(f[0], f[1], f[2], f[3], f[4], f[5]), o);
      const int ic = InCircleInteger(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
      EXPECT_EQ(InCircleExact(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]), ic);
      zeros += ic == 0;
    }
    if (range == 4) {
      EXPECT_GT(zeros, 1000);
    }
  }
}

// In-circle by the definition: (0, 0), (r, 0), (0, r) counterclockwise,
// and points inside, on and outside their circle at the widest span.
TEST(Predicates, InCircleOfKnownPoints) {
  const int64_t r = kMaxIntegerSpan - 1;
  EXPECT_EQ(InCircleInteger(0, 0, r, 0, 0, r, r, r), 0);
  EXPECT_EQ(InCircleInteger(0, 0, r, 0, 0, r, r - 1, r), 1);
  EXPECT_EQ(InCircleInteger(0, 0, r, 0, 0, r, r, r + 1), -1);
  EXPECT_EQ(InCircleInteger(0, 0, 0, r, r, 0, r - 1, r), -1);  // clockwise
  const double e = std::ldexp(1.0, -40);
  EXPECT_EQ(InCircleExact(0, 0, 1, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(InCircleExact(0, 0, 1, 0, 0, 1, 1 - e, 1), 1);
  EXPECT_EQ(InCircleExact(0, 0, 1, 0, 0, 1, 1, 1 + e), -1);
}

}  // namespace
}  // namespace qrs
