/*
 * Ties square tiles to the lattice of cells through a whole count of cells per tile, which Set
 * must fix before edges are computed or checked.
 */
#include "engine/tile_lattice.h"

#include <cmath>

#include "base/text_format.h"

namespace qrs {

bool TileLattice::Set(double tile, double cell, std::string* err) {
  const double ratio = tile / cell;
  const double whole = std::round(ratio);
  // Negated so that a NaN ratio is refused too. A tile of 1 with a cell of 0.3 gives 3.33 against
  // 3 and fails.
  if (!(whole >= 1.0) || whole > 1.0e6 || std::fabs(ratio - whole) > 1e-9 * whole) {
    *err = "--tile-size " + FormatShortest(tile) + " is not a whole multiple of --cell " + FormatShortest(cell);
    return false;
  }
  tile_ = tile;
  per_tile_ = static_cast<int64_t>(whole);
  cells_.size = cell;
  cells_.origin_x = 0.0;
  cells_.origin_y = 0.0;
  cells_.offset = 0.0;
  return true;
}

GridBounds TileLattice::BoundsOf(const TileKey& t) const {
  GridBounds b;
  const double c = cells_.size;
  // The product of whole numbers comes first, so neighbouring tiles get the very same double for
  // their shared edge.
  b.west = static_cast<double>(t.tx * per_tile_) * c;
  b.east = static_cast<double>((t.tx + 1) * per_tile_) * c;
  b.south = static_cast<double>(t.ty * per_tile_) * c;
  b.north = static_cast<double>((t.ty + 1) * per_tile_) * c;
  return b;
}

bool TileLattice::Exact(const TileKey& t) const {
  const LatticeGrid g = GridWithin(cells_, BoundsOf(t));
  // Rows count northwards and row0 is the top one: with 10 cells a tile, ty = 2 holds rows 20 to
  // 29, so row0 must be 29.
  return g.col0 == t.tx * per_tile_ && g.cols == per_tile_ && g.row0 == (t.ty + 1) * per_tile_ - 1 &&
         g.lines == per_tile_;
}

}  // namespace qrs
