// The console lines that report what a conversion does, in the dialogue
// and on the command line (there unless quiet or showing its progress
// bar): the progress of both passes, the extent and size after the first,
// the upper-left corner, the record total before the second and the
// records it could not place.
#pragma once

#include <cstdint>
#include <ostream>

#include "base/progress.h"
#include "engine/extent_survey.h"
#include "engine/geometry.h"
#include "engine/grid.h"

namespace qrs {

class ConsoleReport : public Progress {
 public:
  explicit ConsoleReport(std::ostream& out) : out_(out) {}

  // "\trecord N" for every 100000th record reached, overwriting the last.
  void Reached(int64_t records, int64_t bytes) override;

  void SurveyStarts();                    // before the first pass
  void Surveyed(const Extent& e, const Grid& grid);  // extent, altitude range, image size
  void CornerLaidOut(Corner corner);
  void SecondPassStarts(int64_t records);  // the record total of the first pass
  void NotPlaced(int64_t records);         // after the second pass, when there are any

 private:
  std::ostream& out_;
  int64_t shown_ = 0;  // records the progress lines have reached in this pass
};

}  // namespace qrs
