// The grid: its allocation, its initial values, the bounds of its cells and
// the second pass that fills it.
#pragma once

#include <ostream>
#include <string>

#include "conversion.h"

namespace qrs {

// Checks that the surveyed altitudes fit in 32 bits in the chosen unit.
bool CheckAltitudeRange(const Conversion& c, std::string* err);

// Allocates itab, nb_lig x nb_col, zero-filled; fails with the size asked
// for when it cannot be had.
bool AllocateGrid(Conversion& c, std::string* err);

// Sets every cell to alti_fondo (coverage 1) or 0 (coverage 0).
void InitialiseGrid(Conversion& c);

// Prints the upper-left corner and lays out di_max and dj_min.
bool LayOutBounds(Conversion& c, std::ostream& out, std::string* err);

// Prints the record total and fills the grid from the second pass.
bool FillGrid(Conversion& c, std::ostream& out, std::string* err);

}  // namespace qrs
