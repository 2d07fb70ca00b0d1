#include "engine/record_placer.h"

#include <algorithm>

namespace qrs {

Placer::Placer(const Extent& e, const PlaceRule& rule, Grid& grid, size_t stripes)
    : e_(e),
      rule_(rule),
      coef_(static_cast<uint64_t>(rule.coef)),
      nearest_(rule.rounding == Rounding::kNearest),
      grid_(grid),
      stripes_(stripes),
      stripe_of_line_(static_cast<size_t>(grid.nb_lig)) {
  for (size_t i = 0; i < stripe_of_line_.size(); ++i)
    stripe_of_line_[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * stripes_ / stripe_of_line_.size());
  // The dialogue's cells by thousandths, for kept numbers, unless the
  // tables of the bounds would be large beside the grid (a grid of a
  // few lines, say).
  const int64_t lines = grid.nb_lig, cols = grid.nb_col;
  by_thousandths_ = rule.lattice == nullptr && grid.di_max != nullptr && grid.dj_min != nullptr &&
                    16 * (lines + cols) <= lines * cols &&
                    lines_m_.Lay(grid.di_max, static_cast<int32_t>(lines), false) &&
                    cols_m_.Lay(grid.dj_min, static_cast<int32_t>(cols), true);
}

int64_t Placer::NearestLine(double y) const {
  int64_t i;
  if (rule_.lattice == nullptr) {
    // Bounds above y, less one: the line whose upper bound is above y.
    const double* b = grid_.di_max;
    i = std::upper_bound(b, b + grid_.nb_lig + 1, y, [](double v, double bound) { return bound <= v; }) - b - 1;
  } else {
    i = rule_.lattice->row0 - rule_.lattice->lattice.Row(y);
  }
  return std::clamp<int64_t>(i, 0, grid_.nb_lig - 1);
}

}  // namespace qrs
