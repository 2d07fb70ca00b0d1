// The lattice of a survey's tiles: a record's tile is that of its cell, the
// grid within a tile's edges is exactly its cells, and a tile size that is
// not a whole multiple of the cell is refused.
#include "engine/tile_lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qrs {
namespace {

TEST(TileLattice, RecordsOnEdgesGoToTheTileOfTheirCell) {
  TileLattice t;
  std::string err;
  ASSERT_TRUE(t.Set(1000.0, 2.0, &err)) << err;
  struct Row {
    double x, y;
    int64_t tx, ty;
  } rows[] = {
      {431000.0, 4582000.0, 431, 4582},                                      // a corner is the tile's own
      {std::nextafter(431000.0, 0.0), 4582999.99, 430, 4582},                // just west of an edge
      {431999.99, std::nextafter(4583000.0, 0.0), 431, 4582},                // just south of one
      {-0.01, -1000.0, -1, -1},                                              // below the origin
      {-1000.0, std::nextafter(-1000.0, 0.0), -1, -1},
  };
  for (const Row& r : rows) {
    const TileKey k = t.TileOf(r.x, r.y);
    EXPECT_EQ(k.tx, r.tx) << r.x;
    EXPECT_EQ(k.ty, r.ty) << r.y;
  }
}

TEST(TileLattice, ATileHoldsWholeCells) {
  std::string err;
  for (double cell : {0.5, 1.0, 2.0, 0.25, 5.0}) {
    TileLattice t;
    ASSERT_TRUE(t.Set(500.0, cell, &err)) << err;
    EXPECT_EQ(t.CellsPerTile(), static_cast<int64_t>(500.0 / cell));
    for (TileKey k : {TileKey{862, 9164}, TileKey{-3, -2}, TileKey{0, 0}}) {
      EXPECT_TRUE(t.Exact(k)) << cell;
      const GridBounds b = t.BoundsOf(k);
      EXPECT_EQ(b.west, static_cast<double>(k.tx) * 500.0);
      EXPECT_EQ(b.north, static_cast<double>(k.ty + 1) * 500.0);
    }
  }
}

TEST(TileLattice, ASizeNotAWholeMultipleOfTheCellIsRefused) {
  std::string err;
  TileLattice t;
  EXPECT_FALSE(t.Set(1000.0, 3.0, &err));
  EXPECT_EQ(err, "--tile-size 1000 is not a whole multiple of --cell 3");
  EXPECT_FALSE(t.Set(1.0, 2.0, &err));
  EXPECT_TRUE(t.Set(1000.0, 2.5, &err));
}

}  // namespace
}  // namespace qrs
