// When the mapped bytes of the segments merged are let go: some segments at
// a time, as letting go makes every core that runs the process drop what it
// knew of those pages.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qrs {

// At most how many merged segments' mapped bytes are let go at once.
inline constexpr int64_t kLetGoSegments = 16;

// Follows the merges of one pass, on the thread that merges, and says which
// bytes of the file may be let go after each.
class MappedRelease {
 public:
  // For a pass on `threads` threads: the more threads, the more segments at
  // once, up to kLetGoSegments.
  explicit MappedRelease(int64_t threads) : every_(std::min<int64_t>(kLetGoSegments, 2 * threads)) {}

  // After the merge of segment k, read from the mapping when `mapped`: the
  // bytes [*begin, *end) of the file whose mapping may be let go from now
  // on, left as they are when there are none; with `all`, whatever is left.
  // No segment after k reads them: each starts at or after the place where
  // k's nominal span ends.
  void Merged(int64_t k, bool mapped, bool all, int64_t* begin, int64_t* end);

 private:
  const int64_t every_;  // segments merged
  // The first segment whose mapped bytes are not let go, and whether any
  // since was read from the mapping.
  int64_t from_ = 0;
  bool mapped_ = false;
};

}  // namespace qrs
