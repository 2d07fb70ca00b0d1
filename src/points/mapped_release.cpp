/*
 * Joins consecutive merged segments into one byte range to let go.
 */
#include "points/mapped_release.h"

#include "points/segment_cut.h"

namespace qrs {

void MappedRelease::Merged(int64_t k, bool mapped, bool all, int64_t* begin, int64_t* end) {
  mapped_ = mapped_ || mapped;
  if (!all && k + 1 - from_ < every_) return;
  if (mapped_) {
    *begin = from_ * kSegmentBytes;
    *end = (k + 1) * kSegmentBytes;
  }
  // Moves on even when no range was given, so a wholly unmapped run is skipped.
  from_ = k + 1;
  mapped_ = false;
}

}  // namespace qrs
