/*
 * Fills a laid-out grid from a surface through the kept points. The centres of the columns and
 * lines are worked out first, then handed to the TIN or the IDW code with a callback that receives
 * one line of altitudes at a time. The callback turns them into the grid's scaled integers, so
 * both methods share the same clamping, scaling and empty value.
 */
#include "engine/surface_cells.h"

#include <algorithm>
#include <cmath>

#include "engine/idw_surface.h"
#include "engine/tin_surface.h"

namespace qrs {

namespace {

CellCentres CentresOf(const GridRule& rule, const Grid& grid) {
  CellCentres c;
  c.x.resize(static_cast<size_t>(grid.nb_col));
  c.y.resize(static_cast<size_t>(grid.nb_lig));
  const Binning& b = rule.binning;
  for (int64_t j = 0; j < grid.nb_col; ++j) {
    const auto k = static_cast<size_t>(j);
    if (b.lattice) {
      const Lattice& l = b.grid.lattice;
      c.x[k] = l.origin_x + (static_cast<double>(b.grid.col0 + j) + (0.5 - l.offset)) * l.size;
    } else {
      c.x[k] = 0.5 * (grid.dj_min[j] + grid.dj_min[j + 1]);
    }
  }
  for (int64_t i = 0; i < grid.nb_lig; ++i) {
    const auto k = static_cast<size_t>(i);
    if (b.lattice) {
      const Lattice& l = b.grid.lattice;
      c.y[k] = l.origin_y + (static_cast<double>(b.grid.row0 - i) + (0.5 - l.offset)) * l.size;
    } else {
      c.y[k] = 0.5 * (grid.di_max[i] + grid.di_max[i + 1]);
    }
  }
  return c;
}

}  // namespace

bool MakeSurface(const GridRule& rule, const Extent& extent, Grid& grid, std::vector<SurfacePoint>* points,
                 WorkerPool& pool, const std::string& name, std::string* err) {
  const CellCentres centres = CentresOf(rule, grid);
  // A surface's altitude lies within the records' (a mean of theirs), but
  // for the rounding of its sums: kept within them, it scales as theirs do.
  const SurfaceLine line = [&](int64_t i, const double* z) {
    int32_t* cells = grid.itab[i];
    for (int64_t j = 0; j < grid.nb_col; ++j) {
      int64_t v = rule.empty;
      // NaN marks a centre where the surface has no altitude; the cell then keeps rule.empty.
      if (!std::isnan(z[j])) ScaleAltitude(std::clamp(z[j], extent.Zmin, extent.Zmax), rule.coef, rule.rounding, &v);
      cells[j] = static_cast<int32_t>(v);
    }
  };
  const SurfaceRule& s = rule.surface;
  bool made = false;
  if (s.method == SurfaceMethod::kTin) {
    made = TinSurface(points, centres, s.max_edge, pool, line, err);
  } else {
    // For a 10 m cell the default is about 14.14 m, twice the distance from the centre to a
    // corner.
    const double radius = s.radius > 0 ? s.radius : rule.binning.cell_size * std::sqrt(2.0);
    made = IdwSurface(points, centres, radius, s.power, s.min_points, pool, line, err);
  }
  if (!made) *err = name + ": " + *err;
  return made;
}

}  // namespace qrs
