// The line and column of the cell that encloses a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/extended_arithmetic.h"
#include "engine/cell_search.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "points/kept_numbers.h"

namespace qrs {
namespace {

// The cell search must find what a scan of the bounds from the first finds.
TEST(CellSearch, MatchesALinearSearch) {
  std::mt19937_64 rng(42);
  for (double origin : {0.0, 97.5, 512345.67, 4123456.78, 9999997.5, -250.25}) {
    for (int32_t n : {1, 2, 3, 17, 400}) {
      std::vector<double> down(static_cast<size_t>(n) + 1), up(static_cast<size_t>(n) + 1);
      double b = origin;
      for (double& v : down) {
        v = b;
        b = SubToDouble(b, 5.0);
      }
      b = origin;
      for (double& v : up) {
        v = b;
        b = AddToDouble(b, 5.0);
      }
      auto linear_line = [&](double y) {
        for (int32_t i = 0; i < n; ++i)
          if (y < down[i] && y > down[i + 1]) return i;
        return -1;
      };
      auto linear_column = [&](double x) {
        for (int32_t j = 0; j < n; ++j)
          if (x > up[j] && x < up[j + 1]) return j;
        return -1;
      };
      std::vector<double> probes;
      for (double v : down) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      for (double v : up) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      std::uniform_real_distribution<double> spread(-5.0 * n - 20, 5.0 * n + 20);
      for (int k = 0; k < 2000; ++k) {
        double v = origin + spread(rng);
        probes.push_back(v);
        probes.push_back(std::round(v / 2.5) * 2.5 + origin - std::floor(origin));
      }
      for (double p : probes) {
        ASSERT_EQ(FindLine(down.data(), n, p), linear_line(p)) << origin << " " << n << " " << p;
        ASSERT_EQ(FindColumn(up.data(), n, p), linear_column(p)) << origin << " " << n << " " << p;
      }
    }
  }
}

// The cell of a number kept as thousandths is the cell of its value, by
// the search of the bounds, for grids laid out from corners on the lattice
// and off it, west and east of zero: at every bound and a few thousandths
// either side, where the rounding of the values decides, and at random.
TEST(ThousandthsBounds, CellsAreThoseOfTheValues) {
  const Corner corners[] = {{499997.5, 4120002.5}, {123453.789, 7654323.211}, {-1002.5005, 2.4995},
                            {-0.0025, -9999.9985}};
  std::mt19937_64 rng(11);
  for (const Corner& corner : corners) {
    SCOPED_TRACE(::testing::Message() << corner.x_min << " " << corner.y_max);
    Grid grid;
    grid.nb_lig = 70;
    grid.nb_col = 90;
    std::string err;
    ASSERT_TRUE(LayOutBounds(grid, corner, "t", &err)) << err;
    struct Axis {
      const double* b;
      int32_t n;
      bool increasing;
    };
    for (const Axis& a : {Axis{grid.dj_min, 90, true}, Axis{grid.di_max, 70, false}}) {
      ThousandthsBounds bounds;
      ASSERT_TRUE(bounds.Lay(a.b, a.n, a.increasing));
      auto same = [&](int64_t m) {
        const double v = KeptNumbers::Value(m);
        const int32_t want = a.increasing ? FindColumn(a.b, a.n, v) : FindLine(a.b, a.n, v);
        ASSERT_EQ(bounds.CellOf(m), want) << m;
      };
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (int32_t k = 0; k <= a.n; ++k) {
        const auto at = static_cast<int64_t>(std::llround(a.b[k] * 1000.0));
        lo = std::min(lo, at);
        hi = std::max(hi, at);
        for (int64_t m = at - 4; m <= at + 4; ++m) same(m);
        same(at + 2500);  // a cell's centre, when the bound is on the lattice
      }
      for (int r = 0; r < 20000; ++r) same(lo - 20000 + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 40000)));
      for (int64_t m : {INT64_MIN / 4, int64_t{-1}, int64_t{0}, INT64_MAX / 4}) same(m);
    }
  }
  // A bound whose thousandths are beyond what a double holds one by one
  // is refused.
  const double far[] = {1e13, 1e13 + 5};
  ThousandthsBounds bounds;
  EXPECT_FALSE(bounds.Lay(far, 1, true));
}
}  // namespace
}  // namespace qrs
