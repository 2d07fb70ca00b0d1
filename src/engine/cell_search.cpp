#include "engine/cell_search.h"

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

}  // namespace qrs
