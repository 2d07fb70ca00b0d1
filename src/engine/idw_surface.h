// The IDW surface: at each cell's centre, the mean of the altitudes of the
// points within a radius of it, each weighted by 1 / distance^power; a
// point at the centre itself gives its altitude (the lowest of several).
// The points near a centre are found through an index of square buckets
// the radius wide, so that each centre looks at nine buckets at most.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "engine/surface_rule.h"
#include "engine/tin_surface.h"

namespace qrs {

// Every line of the IDW surface of `points` (taken, and cleared) at
// `centres`, to `line`, by radius, power and min_points (radius > 0 and
// finite, power finite): the lines in blocks over the pool. NaN: fewer
// than min_points points within the radius.
bool IdwSurface(std::vector<SurfacePoint>* points, const CellCentres& centres, double radius, double power,
                int64_t min_points, WorkerPool& pool, const SurfaceLine& line, std::string* err);

}  // namespace qrs
