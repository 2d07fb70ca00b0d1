// The answers that shape the grid: the unit of its cells, what a cell that
// receives no record holds, and how records become cells. The front end
// gives them (FrontEnd), the conversion completes them (the unit's scale,
// the lattice's grid).
#pragma once

#include <cstdint>

#include "base/extended_arithmetic.h"
#include "engine/binning.h"
#include "engine/surface_rule.h"

namespace qrs {

struct GridRule {
  // The unit answer: 0 metres, 1 decimetres, 2 centimetres, 3 millimetres
  // (a negative one stands for metres).
  int32_t unit = 0;
  double coef = 1.0;  // cell values a metre, from the unit (UnitCoef)
  int32_t empty = 0;  // what a cell that receives no record holds at the end
  // How an altitude times coef becomes a cell value, for the records, their
  // range and the empty cells alike; the dialogue always truncates.
  Rounding rounding = Rounding::kTruncate;
  // Only the command line sets it; its defaults are the dialogue's.
  Binning binning;
  // Float32 cells (--type float32): the engine works in whole millimetres
  // (unit 3, to the nearest), and the cells are made the floats nearest to
  // their values in `float_unit`; the descriptor gives the range in that
  // unit by `float_rounding`, as for Int32 cells. Only the command line
  // sets them.
  bool float_cells = false;
  int32_t float_unit = 0;
  Rounding float_rounding = Rounding::kTruncate;
  // Only the command line sets it: the cells from a surface, not binned.
  SurfaceRule surface;
};

}  // namespace qrs
