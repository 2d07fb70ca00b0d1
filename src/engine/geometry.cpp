/*
 * Counts the 5 m cells between two bounds, refusing non-finite bounds and counts that int64 cannot
 * hold.
 */
#include "engine/geometry.h"

#include <cmath>
#include <limits>

namespace qrs {

bool GridCount(double lo, double hi, int64_t* out) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  int64_t cells;
  if (!ExtTrunc(ExtMul(ExtSub(hi, lo), kInverseCellSize), &cells)) return false;
  // Adding one to the largest int64 would overflow.
  if (cells == std::numeric_limits<int64_t>::max()) return false;
  *out = cells + 1;
  return true;
}

}  // namespace qrs
