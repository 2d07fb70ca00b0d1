/*
 * Checks GridCount, which counts the 5-unit steps from lo to hi, both ends included, and refuses
 * spans whose count does not fit an int64_t.
 */
#include "engine/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace qrs {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(Geometry, GridCountOfExamples) {
  struct Grid {
    double lo, hi;
    int64_t want;
  };
  // The span times 0.2 is truncated and one added: 0 to 4.9 gives 0.98, so 1, while 0 to 5 gives
  // 2.
  const Grid grids[] = {
      {24.71, 79.71, 11},  // the product rounded to double would give 12
      {251.02, 256.02, 1}, {0, 100, 21}, {0, 50, 11},   {100, 110, 3},
      {200, 205, 2},       {0, 4.9, 1},  {0, 5, 2},     {3.3, 3.3, 1},
  };
  for (const Grid& c : grids) {
    int64_t got = -999;
    EXPECT_TRUE(GridCount(c.lo, c.hi, &got)) << c.lo << ".." << c.hi;
    EXPECT_EQ(got, c.want) << c.lo << ".." << c.hi;
  }
}

TEST(Geometry, GridCountRefusesCountsOutOfRange) {
  struct Grid {
    double lo, hi;
    bool ok;
    int64_t want;
  };
  const double inf = HUGE_VAL;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The largest accepted count: 0.2 * 2566 is about 513.2, leaving 2^63 - 1.2, which truncates to
  // 2^63 - 2, and adding one gives kMax.
  const Grid grids[] = {
      {0, 1e300, false, 0},
      {-1e300, 1e300, false, 0},
      {1e300, -1e300, false, 0},
      {0, 0x5p63, false, 0},      // 0.2 * 5 * 2^63 is 2^63 + 512
      {2562.5, 0x5p63, false, 0}, // truncates to INT64_MAX, + 1 overflows
      {2566, 0x5p63, true, kMax},
      {0, inf, false, 0},
      {nan, 0, false, 0},
  };
  for (const Grid& c : grids) {
    int64_t got = 12345;
    EXPECT_EQ(GridCount(c.lo, c.hi, &got), c.ok) << c.lo << ".." << c.hi;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.lo << ".." << c.hi;
    }
  }
}

}  // namespace
}  // namespace qrs
