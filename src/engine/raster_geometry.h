// Where the grid lies, for every writer that georeferences it: the outer
// upper-left corner and the size of a cell, taken from one place.
#pragma once

#include "engine/binning.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"

namespace qrs {

struct RasterGeometry {
  double x_min = 0.0;  // west edge of column 0
  double y_max = 0.0;  // north edge of line 0
  double cell = 0.0;   // width and height of a cell, metres
};

// The grid laid out by `binning` over the records of `extent`.
inline RasterGeometry GeometryOf(const Binning& binning, const Extent& extent) {
  if (binning.lattice) {
    const LatticeGrid& g = binning.grid;
    return {g.West(), g.North(), g.lattice.size};
  }
  Corner corner = UpperLeftCorner(extent.Xmin, extent.Ymax);
  return {corner.x_min, corner.y_max, kCellSize};
}

}  // namespace qrs
