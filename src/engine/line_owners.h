// Which segment of the point file writes the cells of each grid line as it
// is scanned, and when a line's cells are final.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/extent_survey.h"
#include "engine/record_placer.h"

namespace qrs {

// Which segment may write the cells of each grid line as it is scanned,
// with no regard to the others: the only one whose Y numbers (by the first
// pass) fall on the line, or the line next to it. The cells of shared lines
// are written in file order after the merges.
class LineOwners {
 public:
  static constexpr int64_t kShared = -1;

  // The owners of the `lines` lines of the grid, by the Y extremes the
  // first pass found in each segment.
  LineOwners(const SurveyResult& survey, const Placer& placer, int64_t lines);

  // How many lines from the first are written by no segment past the first
  // `segments` ones.
  int64_t FinalLines(int64_t segments, int64_t from) const;

  // The segment that owns line i, or a negative value when none does.
  int64_t Owner(int64_t i) const {
    int64_t o = owner_[static_cast<size_t>(i)];
    return o == kNone ? kShared : o;
  }

 private:
  static constexpr int64_t kNone = -2;  // no Y falls on the line
  std::vector<int64_t> owner_;
  std::vector<int64_t> final_after_;  // by line: segments after whose writes it and those before are final
};

}  // namespace qrs
