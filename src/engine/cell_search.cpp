#include "engine/cell_search.h"

#include <cmath>

#include "points/kept_numbers.h"

namespace qrs {

int32_t SearchLine(const double* b, int32_t n, double y) {
  int32_t lo = 0, hi = n + 1;  // first bound that is not above y
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] > y)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t i = lo - 1;
  if (i < 0 || i >= n) return -1;
  return b[i + 1] < y ? i : -1;
}

int32_t SearchColumn(const double* b, int32_t n, double x) {
  int32_t lo = 0, hi = n + 1;  // first bound that is not below x
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t j = lo - 1;
  if (j < 0 || j >= n) return -1;
  return b[j + 1] > x ? j : -1;
}

namespace {

// Thousandths beyond this many are not laid out: far within the range where
// every whole number is a double and each value has a thousandth of its own.
constexpr double kMostThousandths = 0x1p50;

// The least m whose value is above b, and the greatest whose value is below
// it; b * 1000 is within a few units of either.
int64_t LeastAbove(double b) {
  auto m = static_cast<int64_t>(b * 1000.0);
  while (KeptNumbers::Value(m) > b) --m;
  while (!(KeptNumbers::Value(m) > b)) ++m;
  return m;
}
int64_t MostBelow(double b) {
  auto m = static_cast<int64_t>(b * 1000.0);
  while (!(KeptNumbers::Value(m) < b)) --m;
  while (KeptNumbers::Value(m + 1) < b) ++m;
  return m;
}

}  // namespace

bool ThousandthsBounds::Lay(const double* b, int32_t n, bool increasing) {
  b_ = b;
  n_ = n;
  increasing_ = increasing;
  from_.assign(static_cast<size_t>(n), 0);
  to_.assign(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k <= n; ++k)
    if (!(std::fabs(b[k]) * 1000.0 < kMostThousandths)) return false;
  for (int32_t k = 0; k < n; ++k) {
    // The cell strictly between b[k] and b[k + 1], the lower of them first.
    const double lo = increasing ? b[k] : b[k + 1], hi = increasing ? b[k + 1] : b[k];
    from_[static_cast<size_t>(k)] = LeastAbove(lo);
    to_[static_cast<size_t>(k)] = MostBelow(hi);
  }
  return true;
}

int32_t ThousandthsBounds::Search(int64_t m) const {
  const double v = KeptNumbers::Value(m);
  return increasing_ ? FindColumn(b_, n_, v) : FindLine(b_, n_, v);
}

}  // namespace qrs
