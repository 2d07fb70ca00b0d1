// What the command line says of a grid's cells once the second pass is
// over, read line by line before the lines written as the pass goes are
// given back: how many hold 0, and the lowest and highest of those that do
// not hold the declared empty value.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/grid.h"

namespace qrs {

struct GridTally {
  bool wanted = false;       // tally the cells at all
  bool range = false;        // lowest and highest too, not only the zeros
  bool skip_declared = false;  // leave the cells holding `declared` out of lowest and highest
  int32_t declared = 0;
  int64_t lines = 0;  // lines [0, lines) tallied so far
  int64_t zeros = 0;
  int32_t lowest = INT32_MAX, highest = INT32_MIN;  // none yet while lowest > highest
};

// Tallies lines [t->lines, to) of `grid`, which then count as tallied.
void TallyLines(const Grid& grid, int64_t to, GridTally* t);

}  // namespace qrs
