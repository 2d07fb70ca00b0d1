// Where the grid lies, for every writer that georeferences it: the outer
// upper-left corner and the size of a cell, taken from one place.
#pragma once

#include "engine/conversion.h"
#include "engine/geometry.h"

namespace qrs {

struct RasterGeometry {
  double x_min = 0.0;  // west edge of column 0
  double y_max = 0.0;  // north edge of line 0
  double cell = 0.0;   // width and height of a cell, metres
};

inline RasterGeometry GeometryOf(const Conversion& c) {
  if (c.binning.lattice) {
    const LatticeGrid& g = c.binning.grid;
    return {g.West(), g.North(), g.lattice.size};
  }
  Corner corner = UpperLeftCorner(c.Xmin, c.Ymax);
  return {corner.x_min, corner.y_max, kCellSize};
}

}  // namespace qrs
