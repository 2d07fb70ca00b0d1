// The fixed geometry of the dialogue's grid: 5 m cells centred on the points
// of a 5 m lattice, with line 0 the northernmost and column 0 the westernmost.
#pragma once

#include "numeric.h"

namespace qrs {

inline constexpr double kCellSize = 5.0;
inline constexpr double kHalfCell = 2.5;
// The grid size is counted with the double nearest 1 / 5, carried with a
// 64-bit significand, not by a division (see GridCount).
inline constexpr double kInverseCellSize = 0.2;

// The outer upper-left corner of the grid: half a cell west of the smallest
// X and north of the largest Y, each evaluated with a 64-bit significand and
// stored as a double.
struct Corner {
  double x_min;
  double y_max;
};
inline Corner UpperLeftCorner(double Xmin, double Ymax) {
  return {SubToDouble(Xmin, kHalfCell), AddToDouble(Ymax, kHalfCell)};
}

}  // namespace qrs
