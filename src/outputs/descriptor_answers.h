// The answers that the descriptor states as they were given, and that
// decide the NODATA value the result files declare: the pixel size and
// whether the point file covers the whole area. The grid does not follow
// the pixel size; the background's scaled value is also the value of its
// empty cells (GridRule::empty).
#pragma once

#include <cstdint>

namespace qrs {

struct DescriptorAnswers {
  // How the pixel size was given: 1 a decimal value (decimal_pixel_size),
  // 0 a whole one (pixel_size), -1 not at all.
  int32_t pixel_kind = -1;
  int32_t pixel_size = 0;
  double decimal_pixel_size = 0.0;
  // 0: the file covers the whole area; 1: it does not, and the cells no
  // record reaches hold the background (background_m metres, `background`
  // at the unit's scale); any other: neither is said.
  int32_t coverage = 0;
  double background_m = 0.0;
  int32_t background = 0;
};

}  // namespace qrs
