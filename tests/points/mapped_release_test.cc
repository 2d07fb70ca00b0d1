#include "points/mapped_release.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "points/segment_cut.h"

namespace qrs {
namespace {

// What Merged gives for segment k: the range, or {-1, -1} for none.
struct Range {
  int64_t begin = -1, end = -1;
};
Range MergedRange(MappedRelease& release, int64_t k, bool mapped, bool all) {
  Range r;
  release.Merged(k, mapped, all, &r.begin, &r.end);
  return r;
}

// With two threads the mapped bytes go four segments at a time, from the
// first segment not let go to the end of the nominal span of the last.
TEST(MappedRelease, LetsGoSomeSegmentsAtATime) {
  MappedRelease release(2);
  for (int64_t k = 0; k < 3; ++k) EXPECT_EQ(MergedRange(release, k, true, false).end, -1) << k;
  Range r = MergedRange(release, 3, true, false);
  EXPECT_EQ(r.begin, 0);
  EXPECT_EQ(r.end, 4 * kSegmentBytes);
  EXPECT_EQ(MergedRange(release, 4, true, false).end, -1);
  // The end of the pass lets go what is left.
  r = MergedRange(release, 5, false, true);
  EXPECT_EQ(r.begin, 4 * kSegmentBytes);
  EXPECT_EQ(r.end, 6 * kSegmentBytes);
}

// Segments none of which was read from the mapping leave nothing to let go,
// and are not let go with the mapped ones after them.
TEST(MappedRelease, SegmentsNotMappedLeaveNothing) {
  MappedRelease release(2);
  for (int64_t k = 0; k < 4; ++k) EXPECT_EQ(MergedRange(release, k, false, false).end, -1) << k;
  for (int64_t k = 4; k < 7; ++k) EXPECT_EQ(MergedRange(release, k, k == 5, false).end, -1) << k;
  Range r = MergedRange(release, 7, false, false);
  EXPECT_EQ(r.begin, 4 * kSegmentBytes);
  EXPECT_EQ(r.end, 8 * kSegmentBytes);
}

// However many threads, at most kLetGoSegments segments go at once.
TEST(MappedRelease, AtMostSoManySegmentsAtOnce) {
  MappedRelease release(64);
  for (int64_t k = 0; k + 1 < kLetGoSegments; ++k) EXPECT_EQ(MergedRange(release, k, true, false).end, -1) << k;
  Range r = MergedRange(release, kLetGoSegments - 1, true, false);
  EXPECT_EQ(r.begin, 0);
  EXPECT_EQ(r.end, kLetGoSegments * kSegmentBytes);
}

}  // namespace
}  // namespace qrs
