// A grid's cells made from a surface through the kept records (TIN or
// IDW, surface_rule.h) instead of by the statistic of the records in each:
// each cell the surface's altitude at its centre, scaled as a record's is,
// or the empty value where the surface has none.
#pragma once

#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "engine/extent_survey.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"
#include "engine/surface_rule.h"

namespace qrs {

// The cells of `grid` (laid out) from `points` (taken, and cleared) by
// rule.surface. False with *err, naming `name`, when the surface cannot be
// made.
bool MakeSurface(const GridRule& rule, const Extent& extent, Grid& grid, std::vector<SurfacePoint>* points,
                 WorkerPool& pool, const std::string& name, std::string* err);

}  // namespace qrs
