// The lattice of a survey's tiles: square tiles of `tile` metres, their
// edges at whole multiples of it, each holding whole cells of the lattice
// of cells aligned on their edges (--align-edges), so that every cell, and
// with it every record, belongs to exactly one tile. A record's tile
// follows from its cell's lattice column and row, as the conversion of the
// tile finds them, so that the tile's grid and the records gathered for it
// agree on every edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"

namespace qrs {

struct TileKey {
  int64_t tx = 0;  // the tile's column: its west edge is tx * tile metres
  int64_t ty = 0;  // its row: its south edge is ty * tile metres
  bool operator==(const TileKey&) const = default;
  // The lattice's fixed order: south to north, then west to east.
  bool operator<(const TileKey& o) const { return ty != o.ty ? ty < o.ty : tx < o.tx; }
};

class TileLattice {
 public:
  // False with *err when `tile` is not a whole multiple of `cell`, or the
  // cells of a tile would not be laid out at its edges exactly.
  bool Set(double tile, double cell, std::string* err);

  // The tile of the record at (x, y): that of its cell.
  TileKey TileOf(double x, double y) const {
    return {FloorDiv(cells_.Column(x), per_tile_), FloorDiv(cells_.Row(y), per_tile_)};
  }
  // Whether (x, y) lies near enough the origin for a tile.
  bool Holds(double x, double y) const { return cells_.Holds(x, 0.0) && cells_.Holds(y, 0.0); }
  // The tiles that hold a part of [xmin, xmax] x [ymin, ymax].
  void TilesOver(double xmin, double ymin, double xmax, double ymax, TileKey* lo, TileKey* hi) const {
    *lo = TileOf(xmin, ymin);
    *hi = TileOf(xmax, ymax);
  }
  // The outer edges of tile t, whose grid (GridWithin on the cells'
  // lattice) is exactly its cells.
  GridBounds BoundsOf(const TileKey& t) const;
  // Whether the grid within BoundsOf(t) is exactly the cells of t; false
  // when the edges as doubles miss them.
  bool Exact(const TileKey& t) const;
  int64_t CellsPerTile() const { return per_tile_; }
  double TileSize() const { return tile_; }

 private:
  static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

  Lattice cells_;
  double tile_ = 0.0;
  int64_t per_tile_ = 1;
};

}  // namespace qrs
