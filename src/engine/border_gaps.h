// The empty cells of a grid that its border reaches: those connected to a
// cell of the first or last line or column through empty cells, side by
// side (not by a corner). The others are the holes enclosed by data, which
// a fill of the interior fills alone.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/grid.h"

namespace qrs {

// One byte a cell, line after line: 1 where the cell holds `empty` and
// the border reaches it.
std::vector<uint8_t> BorderGaps(const Grid& grid, int32_t empty);

// The cells `mask` marks set to `empty` again (after a fill).
void EmptyAgain(Grid& grid, const std::vector<uint8_t>& mask, int32_t empty);

}  // namespace qrs
