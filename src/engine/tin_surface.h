// The TIN surface: the Delaunay triangulation of the kept points (one
// vertex for points of equal X and Y, the lowest altitude), and at each
// cell's centre the altitude of the plane of the triangle that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "engine/surface_rule.h"

namespace qrs {

// The centres of a grid's cells: x by column (west to east), y by line
// (north to south).
struct CellCentres {
  std::vector<double> x, y;
};

// Takes line `line` of the surface: one value a column, NaN where empty.
using SurfaceLine = std::function<void(int64_t line, const double* z)>;

// Keeps one point of each X and Y, the lowest (the order of the rest is
// not kept).
void KeepLowest(std::vector<SurfacePoint>* points);

// Every line of the TIN surface of `points` (taken, and cleared) at
// `centres`, to `line` (called from the pool's threads, each line once):
// the triangulation on this thread, the lines in blocks over the pool.
// False with *err when the points make no triangle, or when max_edge
// leaves every cell empty.
bool TinSurface(std::vector<SurfacePoint>* points, const CellCentres& centres, double max_edge, WorkerPool& pool,
                const SurfaceLine& line, std::string* err);

}  // namespace qrs
