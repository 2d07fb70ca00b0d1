// How a grid's cells are made from the records when not by binning them:
// a surface through the kept points, evaluated at each cell's centre, by
// the Delaunay triangulation's planes (TIN) or by the inverse-distance
// weighting of the points near the centre (IDW).
#pragma once

#include <cstdint>

namespace qrs {

enum class SurfaceMethod { kBin, kTin, kIdw };

struct SurfaceRule {
  SurfaceMethod method = SurfaceMethod::kBin;
  // TIN: a cell in a triangle with an edge longer than this (metres) stays
  // empty; 0 or below: no limit.
  double max_edge = 0.0;
  // IDW: the points within `radius` metres of a cell's centre, weighted by
  // 1 / distance^power; a cell with fewer than min_points of them stays
  // empty. A radius of 0 stands for the cell size times the square root of 2.
  double radius = 0.0;
  double power = 1.0;
  int64_t min_points = 1;
};

// A kept record, as the surfaces take it.
struct SurfacePoint {
  double x, y, z;
};

}  // namespace qrs
