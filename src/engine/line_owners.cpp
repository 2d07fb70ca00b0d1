#include "engine/line_owners.h"

#include <algorithm>

namespace qrs {

LineOwners::LineOwners(const SurveyResult& survey, const Placer& placer, int64_t lines)
    : owner_(static_cast<size_t>(lines), kNone), final_after_(static_cast<size_t>(lines), 0) {
  // A record shares at most two segments when each has three numbers.
  bool short_segment = false;
  for (size_t k = 0; k < survey.segments.size(); ++k) {
    const FileSegment& seg = survey.segments[k];
    short_segment = short_segment || (seg.numbers < 3 && k + 1 < survey.segments.size());
    if (seg.y_lo > seg.y_hi) continue;
    // North (y_hi) to south (y_lo), a line more on either side.
    int64_t from = std::max<int64_t>(placer.NearestLine(seg.y_hi) - 1, 0);
    int64_t to = std::min<int64_t>(placer.NearestLine(seg.y_lo) + 1, lines - 1);
    for (int64_t i = from; i <= to; ++i) {
      int64_t& o = owner_[static_cast<size_t>(i)];
      o = o == kNone ? static_cast<int64_t>(k) : kShared;
      // Its last segment, and the next, which may end a record begun in it.
      final_after_[static_cast<size_t>(i)] = static_cast<int64_t>(k) + 2;
    }
  }
  // Lines from the first: each is final once those before it are too.
  int64_t all = static_cast<int64_t>(survey.segments.size());
  for (size_t i = 0; i < final_after_.size(); ++i) {
    if (short_segment) final_after_[i] = all;
    if (i > 0) final_after_[i] = std::max(final_after_[i], final_after_[i - 1]);
    final_after_[i] = std::min(final_after_[i], all);
  }
}

int64_t LineOwners::FinalLines(int64_t segments, int64_t from) const {
  int64_t n = from;
  while (n < static_cast<int64_t>(final_after_.size()) && final_after_[static_cast<size_t>(n)] <= segments) ++n;
  return n;
}

}  // namespace qrs
