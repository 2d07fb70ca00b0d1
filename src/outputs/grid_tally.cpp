/*
 * Counts a grid's zero cells and, if asked, finds its lowest and highest values, resuming at the
 * first line not yet tallied.
 */
#include "outputs/grid_tally.h"

#include <algorithm>

namespace qrs {

void TallyLines(const Grid& grid, int64_t to, GridTally* t) {
  for (int64_t i = t->lines; i < to; ++i) {
    const int32_t* line = grid.itab[i];
    t->zeros += std::count(line, line + grid.nb_col, 0);
    if (!t->range) continue;
    for (int64_t j = 0; j < grid.nb_col; ++j) {
      const int32_t v = line[j];
      if (t->skip_declared && v == t->declared) continue;
      t->lowest = std::min(t->lowest, v);
      t->highest = std::max(t->highest, v);
    }
  }
  // The maximum keeps a smaller `to` from moving the count back, which would tally lines twice.
  t->lines = std::max(t->lines, to);
}

}  // namespace qrs
