// The geometry of the grid. The dialogue's is fixed: 5 m cells centred on
// the points of a 5 m lattice, with line 0 the northernmost and column 0 the
// westernmost, each cell strictly between its bounds. The command line can
// ask for cells of any size, and for cells that line up with a survey-wide
// lattice; those cells are half-open.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/extended_arithmetic.h"

namespace qrs {

inline constexpr double kCellSize = 5.0;
inline constexpr double kHalfCell = 2.5;
// The grid size is counted with the double nearest 1 / 5, carried with a
// 64-bit significand, not by a division (see GridCount).
inline constexpr double kInverseCellSize = 0.2;

// Number of 5 m grid cells spanning lo..hi: truncate((hi - lo) * 0.2) + 1,
// the difference and the product each rounded to a 64-bit significand, 0.2
// being the double nearest 0.2. Returns false when it does not fit in int64.
bool GridCount(double lo, double hi, int64_t* out);

// The outer upper-left corner of the grid: half a cell west of the smallest
// X and north of the largest Y, each evaluated with a 64-bit significand and
// stored as a double.
struct Corner {
  double x_min;
  double y_max;
};
inline Corner UpperLeftCorner(double Xmin, double Ymax) {
  return {SubToDouble(Xmin, kHalfCell), AddToDouble(Ymax, kHalfCell)};
}

// Half-open cells of `size` metres on a lattice through (origin_x,
// origin_y): the cell of lattice index (k, r) is centred on origin + (k, r)
// x size and holds x in [centre - size/2, centre + size/2) and likewise y,
// so its west and south edges are in and its east and north edges out, and
// every point lies in exactly one cell. Aligned grids put the origin at
// (0, 0), so that tiles of one survey share the lattice; others put it at
// (Xmin, Ymax), the centre of the upper-left cell, as the dialogue's grid.
// A lattice of edges (offset 0) has the west and south edges of cell
// (k, r) at origin + (k, r) x size instead: grids aligned on their edges
// put the origin at (0, 0) too, so that tiles cut at whole multiples of the
// size hold whole cells; a grid of given outer edges has it at its
// north-west corner. Indexes are only taken of values within
// kMaxLatticeIndex cells of the origin.
inline constexpr double kMaxLatticeIndex = 4.0e15;

struct Lattice {
  double size = kCellSize;
  double origin_x = 0.0;
  double origin_y = 0.0;
  // 0.5: cells centred on the lattice's points; 0: their west and south
  // edges on them.
  double offset = 0.5;

  int64_t Index(double v, double origin) const {
    return static_cast<int64_t>(std::floor((v - origin) / size + offset));
  }
  int64_t Column(double x) const { return Index(x, origin_x); }
  int64_t Row(double y) const { return Index(y, origin_y); }
  // Whether v is near enough the origin for an index.
  bool Holds(double v, double origin) const { return std::fabs((v - origin) / size) < kMaxLatticeIndex; }
};

// A grid on a lattice: its column 0 is lattice column col0, its line 0 the
// lattice row row0 (rows grow northward, lines southward).
struct LatticeGrid {
  Lattice lattice;
  int64_t col0 = 0;
  int64_t row0 = 0;
  int64_t lines = 0;
  int64_t cols = 0;

  double West() const { return lattice.origin_x + (static_cast<double>(col0) - lattice.offset) * lattice.size; }
  double North() const {
    return lattice.origin_y + (static_cast<double>(row0) + (1.0 - lattice.offset)) * lattice.size;
  }
  double East() const { return West() + static_cast<double>(cols) * lattice.size; }
  double South() const { return North() - static_cast<double>(lines) * lattice.size; }
  // The centre of the upper-left cell.
  double CentreX() const {
    return lattice.origin_x + (static_cast<double>(col0) + (0.5 - lattice.offset)) * lattice.size;
  }
  double CentreY() const {
    return lattice.origin_y + (static_cast<double>(row0) + (0.5 - lattice.offset)) * lattice.size;
  }
};

// Outer edges asked of a grid, in metres: west < east, south < north.
struct GridBounds {
  double west = 0.0;
  double south = 0.0;
  double east = 0.0;
  double north = 0.0;
};

// The grid of `lattice` that holds the extent.
inline LatticeGrid GridOver(const Lattice& lattice, double Xmin, double Xmax, double Ymin, double Ymax) {
  LatticeGrid g;
  g.lattice = lattice;
  g.col0 = lattice.Column(Xmin);
  g.row0 = lattice.Row(Ymax);
  g.cols = lattice.Column(Xmax) - g.col0 + 1;
  g.lines = g.row0 - lattice.Row(Ymin) + 1;
  return g;
}

// The grid of `lattice` whose cells hold the points of [west, east) x
// [south, north): the east and north edges are out, as a cell's are, so
// the last column and the first line are those of the greatest double
// below them. Edges on the lattice are the grid's own.
inline LatticeGrid GridWithin(const Lattice& lattice, const GridBounds& b) {
  LatticeGrid g;
  g.lattice = lattice;
  g.col0 = lattice.Column(b.west);
  g.row0 = lattice.Row(std::nextafter(b.north, -INFINITY));
  g.cols = lattice.Column(std::nextafter(b.east, -INFINITY)) - g.col0 + 1;
  g.lines = g.row0 - lattice.Row(b.south) + 1;
  return g;
}

}  // namespace qrs
