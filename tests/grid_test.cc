#include "grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qrs {
namespace {

// The threads that set the grid's parts at once must, between them, set
// every cell once, each part a run of whole 2 MiB pieces of the block in
// order (the last the rest), however many parts there are for the pieces.
TEST(Grid, PartsOfTheCellsCoverEveryCellOnceInWholePieces) {
  constexpr int64_t kPieceCells = (int64_t{2} << 20) / 4;
  struct Case {
    int64_t lines, cols;
    size_t parts;
  };
  const Case cases[] = {
      {7, 5, 1},  {7, 5, 3},  // less than a piece: one part has it all
      {1153, 1000, 1}, {1153, 1000, 2}, {1153, 1000, 3}, {1153, 1000, 7},  // 2.2 pieces
      {1024, 512, 2},  // exactly one piece
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lines) + " x " + std::to_string(k.cols) + " in " + std::to_string(k.parts));
    Grid grid;
    std::string err;
    ASSERT_TRUE(AllocateGrid(k.lines, k.cols, "grid", &grid, &err)) << err;
    for (size_t t = 0; t < k.parts; ++t) PrepareCells(grid, static_cast<int32_t>(t + 1), t, k.parts);
    const int32_t* cells = grid.itab[0];
    const int64_t n = k.lines * k.cols;
    int64_t wrong = 0, runs = 0;
    int32_t part = 0;  // no cell is left at 0
    for (int64_t i = 0; i < n; ++i) {
      if (cells[i] != part) {
        // A new part starts: a later one, at the start of a piece.
        if (cells[i] <= part || i % kPieceCells != 0) ++wrong;
        part = cells[i];
        ++runs;
      }
    }
    EXPECT_EQ(wrong, 0);
    // As many parts have cells as there are pieces to share, at most.
    EXPECT_EQ(runs, std::min<int64_t>(static_cast<int64_t>(k.parts), (n + kPieceCells - 1) / kPieceCells));
  }
}

}  // namespace
}  // namespace qrs
