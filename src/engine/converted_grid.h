// The grid a conversion made, lent to what becomes of it (ResultSink), with
// what it stands on: the answers that shaped it and the extent of the
// records it holds.
#pragma once

#include "engine/extent_survey.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"

namespace qrs {

struct ConvertedGrid {
  const GridRule& rule;
  const Extent& extent;  // from the first pass
  Grid& grid;
};

}  // namespace qrs
