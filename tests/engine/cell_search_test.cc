// The line and column of the cell that encloses a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/extended_arithmetic.h"
#include "engine/cell_search.h"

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

}  // namespace
}  // namespace qrs
