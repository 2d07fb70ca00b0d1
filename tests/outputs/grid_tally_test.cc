#include "outputs/grid_tally.h"

#include <gtest/gtest.h>

#include <string>

namespace qrs {
namespace {

// Tallied in two parts (as the raster's writer and then the sink do) or in
// one, the same: the zeros, and the range but the declared cells'.
TEST(GridTally, ZerosAndRangeInPartsOrWhole) {
  Grid grid;
  std::string err;
  ASSERT_TRUE(AllocateGrid(3, 4, "t", &grid, &err)) << err;
  const int32_t cells[3][4] = {{0, 5, -9, 0}, {7, -9, 0, 2}, {-9, 1, 3, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) grid.itab[i][j] = cells[i][j];
  struct Row {
    bool skip;
    int32_t lowest, highest;
  } rows[] = {{false, -9, 7}, {true, 0, 7}};
  for (const Row& row : rows) {
    for (int64_t first : {0, 1, 2, 3}) {
      GridTally t;
      t.range = true;
      t.skip_declared = row.skip;
      t.declared = -9;
      TallyLines(grid, first, &t);
      TallyLines(grid, 3, &t);
      TallyLines(grid, 2, &t);  // lines already tallied count once
      EXPECT_EQ(t.zeros, 4) << first;
      EXPECT_EQ(t.lowest, row.lowest) << first;
      EXPECT_EQ(t.highest, row.highest) << first;
      EXPECT_EQ(t.lines, 3);
    }
  }
  // Zeros alone: no range.
  GridTally zeros;
  TallyLines(grid, 3, &zeros);
  EXPECT_EQ(zeros.zeros, 4);
  EXPECT_GT(zeros.lowest, zeros.highest);
}

}  // namespace
}  // namespace qrs
