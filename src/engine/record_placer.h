// Where a record of the second pass goes: its cell of the grid, no cell,
// or outside the extent of the first pass (the file has changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/extended_arithmetic.h"
#include "engine/cell_search.h"
#include "engine/cell_writer.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"
#include "engine/grid.h"
#include "engine/placement.h"
#include "points/kept_numbers.h"

namespace qrs {

// Places records into the grid, or counts them as placed nowhere. A record
// outside the extent of the first pass means the file has changed.
class Placer {
 public:
  // Records by `rule` into `grid`, whose lines are parted into `stripes`
  // stripes; every record the first pass surveyed lies within `e`.
  Placer(const Extent& e, const PlaceRule& rule, Grid& grid, size_t stripes);

  // kNowhere: on the edge between cells; kBeyond: past the grid's outer
  // edges (the dialogue's grid, whose lines and columns stop short of the
  // extent's far side). Both are records placed in no cell.
  enum class Where { kOutside, kNowhere, kBeyond, kCell };

  // kSurveyed: the record is one the first pass surveyed (kept numbers),
  // within the extent by its making.
  template <bool kSurveyed = false>
  Where Place(double x, double y, double z, Placement* p) const {
    if (!kSurveyed &&
        !(x >= e_.Xmin && x <= e_.Xmax && y >= e_.Ymin && y <= e_.Ymax && z >= e_.Zmin && z <= e_.Zmax))
      return Where::kOutside;
    int64_t i, j;
    if (rule_.lattice == nullptr) {
      i = FindLine(grid_.di_max, static_cast<int32_t>(grid_.nb_lig), y);
      j = FindColumn(grid_.dj_min, static_cast<int32_t>(grid_.nb_col), x);
      if (i < 0 || j < 0) return NowhereOrBeyond(x, y);
    } else {
      const LatticeGrid& g = *rule_.lattice;
      i = g.row0 - g.lattice.Row(y);
      j = g.lattice.Column(x) - g.col0;
      // Half-open cells leave no edge between them: a record in no cell
      // lies beyond the grid's edges (--extent).
      if (i < 0 || i >= grid_.nb_lig || j < 0 || j >= grid_.nb_col) return Where::kBeyond;
    }
    // Fits: Zmin and Zmax were checked, and so was the coefficient.
    *p = {Scale(z), static_cast<int32_t>(i), static_cast<int32_t>(j)};
    return Where::kCell;
  }

  // Whether PlaceKept places records.
  bool ByThousandths() const { return by_thousandths_; }
  // Place<true> of the record of these thousandths (KeptNumbers::Value),
  // where ByThousandths().
  Where PlaceKept(int64_t x, int64_t y, int64_t z, Placement* p) const {
    const int32_t i = lines_m_.CellOf(y), j = cols_m_.CellOf(x);
    if (i < 0 || j < 0) return NowhereOrBeyond(KeptNumbers::Value(x), KeptNumbers::Value(y));
    *p = {Scale(KeptNumbers::Value(z)), i, j};
    return Where::kCell;
  }

  size_t stripes() const { return stripes_; }
  const PlaceRule& rule() const { return rule_; }
  size_t StripeOf(int64_t line) const { return stripe_of_line_[static_cast<size_t>(line)]; }

  // The line a record of this Y goes to, if it goes to any; otherwise a
  // line next to where it would be (within the grid).
  int64_t NearestLine(double y) const;

 private:
  // The cell value of an altitude (fits: Zmin and Zmax were checked at this
  // rounding, and so was the coefficient).
  int32_t Scale(double z) const {
    return nearest_ ? ScaleNearestFittingAltitude(z, coef_) : ScaleFittingAltitude(z, coef_);
  }

  // A record of the dialogue's grid in no cell: past its outer bounds, or
  // on a bound between two cells (or on an outer one).
  Where NowhereOrBeyond(double x, double y) const {
    const bool beyond = y > grid_.di_max[0] || y < grid_.di_max[grid_.nb_lig] || x < grid_.dj_min[0] ||
                        x > grid_.dj_min[grid_.nb_col];
    return beyond ? Where::kBeyond : Where::kNowhere;
  }

  const Extent& e_;
  const PlaceRule& rule_;
  uint64_t coef_;  // rule_.coef, whole
  bool nearest_;   // rule_.rounding is Rounding::kNearest
  Grid& grid_;
  size_t stripes_;
  std::vector<uint32_t> stripe_of_line_;
  bool by_thousandths_ = false;
  ThousandthsBounds lines_m_, cols_m_;
};

}  // namespace qrs
