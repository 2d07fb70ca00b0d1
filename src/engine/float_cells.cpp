#include "engine/float_cells.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace qrs {

float NearestFloat(int64_t num, int64_t den) {
  const double n = static_cast<double>(num), d = static_cast<double>(den);  // exact below 2^53
  // num / den rounded to a double, then to a float, may land a step off the
  // nearest float when it lies next to the midpoint of two: the float and
  // its neighbours are measured by |c * den - num|, exact here (c * den has
  // at most 24 + 29 bits, and lies within a factor 2 of num).
  const float f = static_cast<float>(n / d);
  if (!std::isfinite(f)) return f;
  float best = f;
  double best_err = std::fabs(std::fma(static_cast<double>(f), d, -n));
  for (float c : {std::nextafter(f, -std::numeric_limits<float>::infinity()),
                  std::nextafter(f, std::numeric_limits<float>::infinity())}) {
    const double e = std::fabs(std::fma(static_cast<double>(c), d, -n));
    if (e < best_err || (e == best_err && (FloatCell(c) & 1) == 0)) {
      best = c;
      best_err = e;
    }
  }
  return best;
}

}  // namespace qrs
