/*
 * Clears a segment's cells and zeroes the stripe bounds Sort counts into.
 */
#include "engine/striped_cells.h"

namespace qrs {

void StripedCells::Reset(size_t stripes) {
  added_.clear();
  begin_.assign(stripes + 1, 0);
  first_stripe_ = 0;
  mixed_ = false;
}

}  // namespace qrs
